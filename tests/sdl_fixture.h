// A real 800 by 600 16-bit surface from SDL's dummy video driver, shared by
// the tests that look at pixels, and helpers to read it.
#ifndef VELLANTO_TESTS_SDL_FIXTURE_H
#define VELLANTO_TESTS_SDL_FIXTURE_H

#include <gtest/gtest.h>

#include <vector>

#include "SDL.h"

// The window surface, opened once for the whole test program.
SDL_Surface *testScreen();

// Paints the whole screen black and releases every key.
void resetScreenAndKeys();

// Holds a key down, or lets it go, in the state update reads.
void setKey(SDLKey key, bool down);

Uint32 pixelAt(int x, int y);
Uint32 mapRgb(Uint8 r, Uint8 g, Uint8 b);

// True when every pixel of the rectangle has the colour.
bool filledWith(const SDL_Rect &r, Uint32 color);

SDL_Rect rectOf(int x, int y, int w, int h);

// A copy of every pixel, to find out what a frame changed.
std::vector<Uint32> snapshot();

// The pixels that differ between two snapshots, as (x, y) pairs.
std::vector<std::pair<int, int>> changedPixels(const std::vector<Uint32> &before,
                                               const std::vector<Uint32> &after);

// The bounding box of a set of pixels; all zero when the set is empty.
SDL_Rect boundingBox(const std::vector<std::pair<int, int>> &pixels);

bool operator==(const SDL_Rect &a, const SDL_Rect &b);
std::ostream &operator<<(std::ostream &os, const SDL_Rect &r);

class ScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        screen = testScreen();
        ASSERT_NE(screen, nullptr);
        resetScreenAndKeys();
    }
    SDL_Surface *screen = nullptr;
};

#endif
