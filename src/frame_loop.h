// The game's window and its frame loop, written once, so that a program that
// opens the window or runs frames opens the game's own window and runs the
// game's own frame. A frame is events, update, show, wait.
#ifndef VELLANTO_FRAME_LOOP_H
#define VELLANTO_FRAME_LOOP_H

#include "SDL.h"

constexpr int ScreenWidth = 800;
constexpr int ScreenHeight = 600;
constexpr int ScreenDepth = 16;
// Double-buffered, and SDL may give another pixel format than the one asked.
constexpr Uint32 ScreenFlags = SDL_DOUBLEBUF | SDL_ANYFORMAT;
constexpr const char *WindowTitle = "Vellanto";

// Starts SDL's video and sets the game's video mode, after choosing
// sdl12-compat's software path unless the player chose (render_hints.h). A
// driver SDL fell back to that shows the game to nobody fails the start as
// SDL_Init would (video_driver.h).
// SDL_Quit is registered with atexit as soon as SDL has started, so it runs at
// every later exit.
// Returns the window surface; on failure returns null and points failure at
// the message of the step that failed ("Can't init SDL: " or "Can't set video
// mode: "), which SDL_GetError() completes.
SDL_Surface *openWindow(const char *&failure);

// The same with another depth or other flags than the game's, so that what
// the game's video mode costs can be measured against another.
SDL_Surface *openWindow(const char *&failure, int depth, Uint32 flags);

// Drains SDL's event queue. Returns true when it held an Escape press or a
// window close; every other event is dropped.
bool drainEvents();

// Waits ms milliseconds with SDL_Delay, as the pacing rule asked. In a
// browser the wait lasts until the next frame is due on the frame schedule
// (frame_schedule.h), which the browser's animation frames, turns and tab
// keep.
void waitFor(Uint32 ms);

#ifdef __EMSCRIPTEN__
// The clock the pacing rule reads in a browser: the due time of the frame
// that runs, in milliseconds (FrameSchedule::clock).
Uint32 frameClock();

// Returns at once while the page's tab is shown. While it is hidden, hands
// the browser control until it is shown again: a browser still runs a hidden
// tab's timers, only slower, and the game would go on where nobody sees it.
void waitWhileHidden();
#endif

// One frame: drain the events, update, flip, wait as long as timeLeft says.
// Returns true when the frame saw the request to quit; that frame still
// updates, shows and waits. Both callables are called directly, never through
// a pointer, so that a wait inside update stays a direct call: the web build
// (-sASYNCIFY_IGNORE_INDIRECT) can pause the game only inside direct calls,
// and the playfield's blink waits in update. In a browser a frame starts only
// while the tab is shown.
template <class Update, class TimeLeft>
bool runFrame(SDL_Surface *screen, Update &update, TimeLeft &timeLeft) {
#ifdef __EMSCRIPTEN__
    waitWhileHidden();
#endif
    const bool quit = drainEvents();
    update();
    SDL_Flip(screen);
    waitFor(timeLeft());
    return quit;
}

// Frames until one sees the request to quit.
template <class Update, class TimeLeft>
void runLoop(SDL_Surface *screen, Update update, TimeLeft timeLeft) {
    while (!runFrame(screen, update, timeLeft)) {
    }
}

#endif
