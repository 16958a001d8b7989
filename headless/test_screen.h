// The game's window without a display, for every program that plays the game
// in-process: the unit tests, the soak, the memcheck games, the benchmarks and
// the icon renderer. Beside the window: the held keys, a fresh game, one
// frame driven as the game's loop drives it, pixel reading and snapshots of
// the screen. Pixels are the screen's, origin top-left, y growing downward.
// No test framework is needed here.
#ifndef VELLANTO_HEADLESS_TEST_SCREEN_H
#define VELLANTO_HEADLESS_TEST_SCREEN_H

#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SDL.h"
#include "frame_loop.h"
#include "playfield.h"

// The video driver testScreen opens the window on.
enum class ScreenDriver {
    Dummy,            // SDL's dummy driver, whatever SDL_VIDEODRIVER says
    FromEnvironment,  // the driver SDL_VIDEODRIVER names, dummy when it is unset
};

// The game's window, opened with the game's own openWindow and caption by the
// first call and returned by every later one: the first call's driver stands
// for the whole program. Null when SDL could not open it (SDL_GetError says
// why). The mouse cursor is hidden, so that no driver paints it into the pixels.
SDL_Surface *testScreen(ScreenDriver driver = ScreenDriver::Dummy);

// Paints the whole screen black and lets every key go.
void resetScreenAndKeys();

// Holds a key down, or lets it go, in the keyboard state that update reads.
void setKey(SDLKey key, bool down);

// A new game on the test screen: black and shown, every key up, and the
// winner's blink starting from black, as when the game starts.
std::unique_ptr<Playfield> freshGame();

// One frame as the game's loop runs it (events, update, flip), asking for a
// wait of 0 ms, on the screen given (testScreen's). Returns true when the
// frame saw the request to quit.
template <class Update>
bool runUnpacedFrame(SDL_Surface *screen, Update &update) {
    auto noWait = [] { return Uint32{0}; };
    return runFrame(screen, update, noWait);
}

// The pixel value at (x, y), whatever the screen's bytes per pixel.
Uint32 pixelAt(int x, int y);
Uint32 mapRgb(Uint8 r, Uint8 g, Uint8 b);

// True when every pixel of the rectangle has the colour.
bool filledWith(const SDL_Rect &r, Uint32 color);

// A copy of every pixel, to find out what a frame changed.
std::vector<Uint32> snapshot();

// The pixels that differ between two snapshots, as (x, y) pairs.
std::vector<std::pair<int, int>> changedPixels(const std::vector<Uint32> &before,
                                               const std::vector<Uint32> &after);

// The bounding box of a set of pixels; all zero when the set is empty.
SDL_Rect boundingBox(const std::vector<std::pair<int, int>> &pixels);

bool operator==(const SDL_Rect &a, const SDL_Rect &b);
// "(x, y, w, h)"
std::string rectText(const SDL_Rect &r);
std::ostream &operator<<(std::ostream &os, const SDL_Rect &r);

#endif
