// A fixed stretch of play for counting instructions under callgrind: the
// game's window on SDL's dummy video driver, the game's own frame loop, and
// the paddle keys held on a script that keeps both paddles on the move. Every
// wait is left out (the delay stand-in records it and returns at once) and
// nothing reads the clock, so the same binary plays the same frames, and
// callgrind counts the same instructions, every time.
//
//   vellanto_frame_count [FRAMES]     (3000 when not given)
//
// A whole frame is countedFrame, so that callgrind can collect inside it
// alone, or inside Playfield::update alone. It exits with status 1 if the
// game is won within the stretch, since the stretch is meant to be play, not
// the blink that follows a win.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "SDL.h"
#include "delay_stand_in.h"
#include "frame_loop.h"
#include "harness.h"
#include "playfield.h"

namespace {

// Frames a side paddle takes from one end of its travel to the other: from
// y 51 to y 475 at 2 pixels a frame.
constexpr int Sweep = 212;

// Red first goes up and blue down, each from the middle (half a sweep), then
// each sweeps to the other end and back, so both paddles move in every frame.
void holdKeys(long frame) {
    const bool redUp = (frame + Sweep / 2) / Sweep % 2 == 0;
    setKey(SDLK_a, redUp);
    setKey(SDLK_z, !redUp);
    setKey(SDLK_DOWN, redUp);
    setKey(SDLK_UP, !redUp);
}

// One frame as the game's loop runs it: events, update, flip, wait. Kept out
// of line so that callgrind can collect inside it alone.
[[gnu::noinline]] void countedFrame(SDL_Surface *screen, Playfield &field, bool &inPlay) {
    auto update = [&field, &inPlay] { inPlay = field.update() && inPlay; };
    runUnpacedFrame(screen, update);
}

}  // namespace

int main(int argc, char **argv) {
    const long frames = argc > 1 ? std::atol(argv[1]) : 3000;
    if (frames < 1) {
        std::printf("usage: %s [FRAMES], FRAMES at least 1\n", argv[0]);
        return 2;
    }
    SDL_Surface *screen = testScreen();
    if (screen == nullptr) {
        std::printf("no dummy screen: %s\n", SDL_GetError());
        return 1;
    }
    bool inPlay = true;
    long waits = 0;
    {
        std::unique_ptr<Playfield> field = freshGame();
        const DelayRecording delays;
        for (long frame = 0; frame < frames; ++frame) {
            holdKeys(frame);
            countedFrame(screen, *field, inPlay);
        }
        waits = delays.count();
    }
    std::printf("%ld frames on a %d-bit dummy screen, %ld waits left out, %s\n", frames,
                screen->format->BitsPerPixel, waits,
                inPlay ? "still in play" : "the game was won within the stretch");
    return inPlay ? 0 : 1;
}
