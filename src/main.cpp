// The entry: starts SDL video, opens the window, and drives one playfield
// frame by frame (events, update, show, wait) until Escape or the window's
// close button ends the loop.
#include <cstdio>
#include <cstdlib>

#include "SDL.h"
#include "pacing.h"
#include "playfield.h"

namespace {

constexpr int ScreenWidth = 800;
constexpr int ScreenHeight = 600;
constexpr int ScreenDepth = 16;

// Returns the window surface, or ends the process with status 1.
SDL_Surface *initVideo() {
    if (SDL_Init(SDL_INIT_VIDEO) == -1) {
        std::printf("Can't init SDL: %s\n", SDL_GetError());
        std::exit(1);
    }
    // From here on SDL shuts down on every exit, normal or not.
    std::atexit(SDL_Quit);
    SDL_Surface *screen =
        SDL_SetVideoMode(ScreenWidth, ScreenHeight, ScreenDepth, SDL_DOUBLEBUF | SDL_ANYFORMAT);
    if (screen == nullptr) {
        std::printf("Can't set video mode: %s\n", SDL_GetError());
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
    SDL_WM_SetCaption("Vellanto", nullptr);
    {
        Playfield playfield(screen);
        bool quit = false;
        while (!quit) {
            // The paddle keys are read from the keyboard state in update;
            // events only end the game.
            SDL_Event event;
            while (SDL_PollEvent(&event)) {
                if ((event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) ||
                    event.type == SDL_QUIT) {
                    quit = true;
                }
            }
            playfield.update();
            SDL_Flip(screen);
            // The frame in which quit was seen still updates, shows and waits.
            SDL_Delay(timeLeft());
        }
    }
    return 0;
}
