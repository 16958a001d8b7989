// The game played in-process without a display: its window, the held keys, a
// fresh game and one frame driven as the game's loop drives it. The programs
// that play the game this way need no test framework. Reading the window's
// pixels is pixels.h; showing a rectangle in a message is rect_text.h.
#ifndef VELLANTO_HEADLESS_HARNESS_H
#define VELLANTO_HEADLESS_HARNESS_H

#include <memory>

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

#endif
