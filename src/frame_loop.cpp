#include "frame_loop.h"

#include <cstdlib>

SDL_Surface *openWindow(const char *&failure) {
    failure = nullptr;
    if (SDL_Init(SDL_INIT_VIDEO) == -1) {
        failure = "Can't init SDL: ";
        return nullptr;
    }
    std::atexit(SDL_Quit);
    SDL_Surface *screen = SDL_SetVideoMode(ScreenWidth, ScreenHeight, ScreenDepth, ScreenFlags);
    if (screen == nullptr) {
        failure = "Can't set video mode: ";
    }
    return screen;
}

bool drainEvents() {
    // The paddle keys are read from the keyboard state in update; events only
    // end the game.
    bool quit = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if ((event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) ||
            event.type == SDL_QUIT) {
            quit = true;
        }
    }
    return quit;
}

void waitFor(Uint32 ms) {
    SDL_Delay(ms);
}
