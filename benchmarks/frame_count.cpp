// A fixed stretch of play for counting instructions under callgrind: the
// game's window on SDL's dummy video driver, the game's own frame loop, and
// the paddle keys held on a script that keeps both paddles on the move. Every
// wait is left out (this program's SDL_Delay returns at once) and nothing
// reads the clock, so the same binary plays the same frames, and callgrind
// counts the same instructions, every time.
//
//   vellanto_frame_count [FRAMES]     (3000 when not given)
//
// benchmarks/run runs it with callgrind collecting only inside countedFrame
// (a whole frame) or only inside Playfield::update. It exits with status 1
// if the game is won within the stretch, since the stretch is meant to be
// play, not the blink that follows a win.
#include <cstdio>
#include <cstdlib>

#include "SDL.h"
#include "frame_loop.h"
#include "playfield.h"

namespace {

long waitsAsked = 0;

// Frames a side paddle takes from one end of its travel to the other: from
// y 51 to y 475 at 2 pixels a frame.
constexpr int Sweep = 212;

// Red first goes up and blue down, each from the middle (half a sweep), then
// each sweeps to the other end and back, so both paddles move in every frame
// but the few in which one turns at an end.
void holdKeys(long frame) {
    const long phase = (frame + Sweep / 2) / Sweep;
    const bool redUp = phase % 2 == 0;
    Uint8 *keys = SDL_GetKeyState(nullptr);
    keys[SDLK_a] = redUp;
    keys[SDLK_z] = !redUp;
    keys[SDLK_DOWN] = redUp;
    keys[SDLK_UP] = !redUp;
}

// One frame as the game's loop runs it: events, update, flip, wait. Kept out
// of line so that callgrind can collect inside it alone.
[[gnu::noinline]] void countedFrame(SDL_Surface *screen, Playfield &field, bool &inPlay) {
    auto update = [&field, &inPlay] { inPlay = field.update() && inPlay; };
    auto timeLeft = [] { return Uint32{0}; };
    runFrame(screen, update, timeLeft);
}

}  // namespace

// This program's SDL_Delay: the linker takes it before the library's for the
// game code linked in here. It only counts the request.
void SDL_Delay(Uint32 /*ms*/) {
    ++waitsAsked;
}

int main(int argc, char **argv) {
    const long frames = argc > 1 ? std::atol(argv[1]) : 3000;
    if (frames < 1) {
        std::printf("usage: %s [FRAMES], FRAMES at least 1\n", argv[0]);
        return 2;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const char *failure = nullptr;
    SDL_Surface *screen = openWindow(failure);
    if (screen == nullptr) {
        std::printf("%s%s\n", failure, SDL_GetError());
        return 1;
    }
    bool inPlay = true;
    {
        Playfield field(screen);
        for (long frame = 0; frame < frames; ++frame) {
            holdKeys(frame);
            countedFrame(screen, field, inPlay);
        }
    }
    std::printf("%ld frames on a %d-bit dummy screen, %ld waits left out, %s\n", frames,
                screen->format->BitsPerPixel, waitsAsked,
                inPlay ? "still in play" : "the game was won within the stretch");
    return inPlay ? 0 : 1;
}
