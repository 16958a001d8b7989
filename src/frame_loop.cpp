#include "frame_loop.h"

#include <cstdlib>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#ifdef __EMSCRIPTEN__
#include "frame_schedule.h"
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

#ifndef __EMSCRIPTEN__
void waitFor(Uint32 ms) {
    SDL_Delay(ms);
}
#endif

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

// Whether the tab was hidden since the last call. The first call starts the
// watch: a hidden tab gets no animation frame, so a wait for one can last
// through a hidden spell that no frame saw.
EM_JS(int, tabWasHidden, (), {
    var seen = Module.vellantoTabHid;
    if (seen === undefined) {
        document.addEventListener('visibilitychange', function () {
            if (document.hidden) Module.vellantoTabHid = true;
        });
    }
    Module.vellantoTabHid = document.hidden;
    return seen ? 1 : 0;
});

// Wakes in the browser's next animation frame, before it paints: the frames
// run then are the ones it shows.
EM_ASYNC_JS(void, untilAnimationFrame, (), {
    await new Promise(function (resolve) { requestAnimationFrame(function () { resolve(); }); });
});

// Gives the browser its turn (its events, its painting) and wakes right
// after. A message to a port of the page's own comes back at once, where a
// timer of 0 ms would be stretched to some milliseconds.
EM_ASYNC_JS(void, untilBrowserTurn, (), {
    await new Promise(function (resolve) {
        var channel = new MessageChannel();
        channel.port1.onmessage = function () { channel.port1.close(); resolve(); };
        channel.port2.postMessage(0);
    });
});
// clang-format on

void waitWhileHidden() {
    if (tabHidden() != 0) {
        untilTabShown();
    }
}

namespace {

FrameSchedule schedule;

}  // namespace

Uint32 frameClock() {
    return schedule.clock();
}

void waitFor(Uint32 ms) {
    FrameSchedule::Next next = schedule.afterFrame(ms, emscripten_get_now(), tabHidden() != 0);
    tabWasHidden();
    while (next != FrameSchedule::Next::Frame) {
        switch (next) {
            case FrameSchedule::Next::Yield:
                untilBrowserTurn();
                break;
            case FrameSchedule::Next::AnimationFrame:
                untilAnimationFrame();
                break;
            default:  // Shown
                untilTabShown();
                break;
        }
        next = schedule.woke(emscripten_get_now(), tabHidden() != 0, tabWasHidden() != 0);
    }
}
#endif
