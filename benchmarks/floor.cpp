// The floor: what any SDL 1.2 program pays for the game's window and frame
// loop. It is the game's own start-up and loop, with no playfield: the same
// window, the same event drain and pacing rule, a flip every frame, nothing
// drawn. Whatever the game costs beyond this program is the game's own work.
//
//   vellanto_floor                 the game's own window
//   vellanto_floor DEPTH [async]   the same window at another depth, and with
//                                  SDL_ASYNCBLIT added to the game's flags
//
// The second form measures what the game's video mode costs on a platform:
// how fast the same loop would run with a mode the game does not ask for.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SDL.h"
#include "frame_loop.h"
#include "pacing.h"

int main(int argc, char *argv[]) {
    const char *failure = nullptr;
    SDL_Surface *screen = nullptr;
    if (argc > 1) {
        const bool async = argc > 2 && std::strcmp(argv[2], "async") == 0;
        screen = openWindow(failure, std::atoi(argv[1]), ScreenFlags | (async ? SDL_ASYNCBLIT : 0));
    } else {
        screen = openWindow(failure);
    }
    if (screen == nullptr) {
        std::printf("%s%s\n", failure, SDL_GetError());
        return 1;
    }
    SDL_WM_SetCaption(WindowTitle, nullptr);
    Uint32 nextTick = 0;
    runLoop(
        screen, [] {}, [&nextTick] { return waitForDeadline(SDL_GetTicks(), nextTick); });
    return 0;
}
