// The floor: what any SDL 1.2 program pays for the game's window and frame
// loop. It opens the same window as the game, drains events the same way and
// paces its frames by the same rule, flipping the whole window every frame,
// but has no playfield and draws nothing. Whatever the game costs beyond this
// program is the game's own work.
#include <cstdio>
#include <cstdlib>

#include "SDL.h"
#include "pacing.h"

int main(int /*argc*/, char * /*argv*/[]) {
    if (SDL_Init(SDL_INIT_VIDEO) == -1) {
        std::printf("Can't init SDL: %s\n", SDL_GetError());
        return 1;
    }
    std::atexit(SDL_Quit);
    SDL_Surface *screen = SDL_SetVideoMode(800, 600, 16, SDL_DOUBLEBUF | SDL_ANYFORMAT);
    if (screen == nullptr) {
        std::printf("Can't set video mode: %s\n", SDL_GetError());
        return 1;
    }
    SDL_WM_SetCaption("Vellanto", nullptr);
    Uint32 nextTick = 0;
    bool quit = false;
    while (!quit) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if ((event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) ||
                event.type == SDL_QUIT) {
                quit = true;
            }
        }
        SDL_Flip(screen);
        SDL_Delay(waitForDeadline(SDL_GetTicks(), nextTick));
    }
    return 0;
}
