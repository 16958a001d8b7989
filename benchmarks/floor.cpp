// The floor: what any SDL 1.2 program pays for the game's window and frame
// loop. It is the game's own start-up and loop, with no playfield: the same
// window, the same event drain and pacing rule, a flip every frame, nothing
// drawn. Whatever the game costs beyond this program is the game's own work.
#include <cstdio>

#include "SDL.h"
#include "frame_loop.h"
#include "pacing.h"

int main(int /*argc*/, char * /*argv*/[]) {
    const char *failure = nullptr;
    SDL_Surface *screen = openWindow(failure);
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
