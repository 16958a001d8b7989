#include "frame_loop.h"

#include <cstdlib>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "render_hints.h"
#include "video_driver.h"

SDL_Surface *openWindow(const char *&failure) {
    return openWindow(failure, ScreenDepth, ScreenFlags);
}

SDL_Surface *openWindow(const char *&failure, int depth, Uint32 flags) {
    failure = nullptr;
    preferSoftwareRendering();
    quietTerminalDriver();
    if (SDL_Init(SDL_INIT_VIDEO) == -1) {
        failure = "Can't init SDL: ";
        return nullptr;
    }
    std::atexit(SDL_Quit);
    if (const char *reason = unseenDriver()) {
        SDL_SetError("%s", reason);
        failure = "Can't init SDL: ";
        return nullptr;
    }
    SDL_Surface *screen = SDL_SetVideoMode(ScreenWidth, ScreenHeight, depth, flags);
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
#ifdef __EMSCRIPTEN__
    // A browser stretches every timer wait, 0 ms included, to about 4 ms, which
    // would slow play to some two thirds of its desktop speed. So the page skips
    // a wait of 0 ms, but never two in a row: each wait hands the browser its
    // turn to show the canvas and deliver the keys, and frames that each take
    // longer than the pacing rule's period, which then asks for no wait at
    // all, would otherwise never give the page back. While frames are short the
    // rule asks for time every other frame, and no 0 ms wait is made.
    static bool skippedLast = false;
    if (ms == 0 && !skippedLast) {
        skippedLast = true;
        return;
    }
    skippedLast = false;
#endif
    SDL_Delay(ms);
}

#ifdef __EMSCRIPTEN__
// clang-format off
EM_JS(int, tabHidden, (), { return document.hidden ? 1 : 0; });

// Asyncify pauses the game here until the promise settles, and only the tab's
// visibilitychange event settles it: no timer of the game's runs meanwhile.
// A pause costs an unwind and a rewind of the stack, so it is made only while
// the tab is hidden.
EM_ASYNC_JS(void, untilTabShown, (), {
    await new Promise(function (resolve) {
        document.addEventListener('visibilitychange', function shown() {
            if (document.hidden) return;
            document.removeEventListener('visibilitychange', shown);
            resolve();
        });
    });
});
// clang-format on

void waitWhileHidden() {
    if (tabHidden() != 0) {
        untilTabShown();
    }
}
#endif
