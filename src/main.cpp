// The entry: starts SDL video, opens the window, and drives one playfield
// frame by frame (events, update, show, wait) until Escape or the window's
// close button ends the loop.
#include <cstdio>
#include <cstdlib>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "SDL.h"
#include "frame_loop.h"
#include "pacing.h"
#include "playfield.h"

namespace {

// Returns the window surface, or ends the process with status 1.
SDL_Surface *initVideo() {
    const char *failure = nullptr;
    SDL_Surface *screen = openWindow(failure);
    if (screen == nullptr) {
        std::printf("%s%s\n", failure, SDL_GetError());
        std::exit(1);
    }
    return screen;
}

// Milliseconds to wait before the next frame.
Uint32 timeLeft() {
    static Uint32 nextTick = 0;
    return waitForDeadline(SDL_GetTicks(), nextTick);
}

}  // namespace

// Command-line arguments are accepted and ignored.
int main(int /*argc*/, char * /*argv*/[]) {
    SDL_Surface *screen = initVideo();
    SDL_WM_SetCaption(WindowTitle, nullptr);
    {
        Playfield playfield(screen);
        runLoop(
            screen, [&playfield] { playfield.update(); }, timeLeft);
    }
#ifdef __EMSCRIPTEN__
    // A web page's program stays alive after main returns; ending it is what
    // tells the page (Module.onExit) that the game is over.
    emscripten_force_exit(0);
#endif
    return 0;
}
