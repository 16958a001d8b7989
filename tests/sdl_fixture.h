// The GoogleTest fixture over the headless kit's test screen (harness.h):
// each test starts on a black screen with every key up.
#ifndef VELLANTO_TESTS_SDL_FIXTURE_H
#define VELLANTO_TESTS_SDL_FIXTURE_H

#include <gtest/gtest.h>

#include "SDL.h"
#include "court.h"
#include "harness.h"
#include "pixels.h"
#include "rect_text.h"

class ScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        screen = testScreen();
        ASSERT_NE(screen, nullptr) << SDL_GetError();
        resetScreenAndKeys();
    }
    SDL_Surface *screen = nullptr;
};

// A court colour as the test screen's pixel value.
inline Uint32 courtColor(const court::Rgb &c) {
    return mapRgb(c.r, c.g, c.b);
}

#endif
