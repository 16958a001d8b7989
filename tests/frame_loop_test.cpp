// The frame loop on the desktop: every frame shows, then hands SDL_Delay
// whatever the pacing asked for, 0 ms included. Its own program, because it
// replaces SDL_Delay and SDL_Flip with recorders.
#include "frame_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SDL.h"
#include "sdl_fixture.h"

namespace {

// What the loop did, in order: "update", "flip", "wait N".
std::vector<std::string> calls;

}  // namespace

// The linker takes these before SDL's own for the loop code linked in here.
extern "C" {
void SDL_Delay(Uint32 ms) {
    calls.push_back("wait " + std::to_string(ms));
}
int SDL_Flip(SDL_Surface * /*screen*/) {
    calls.push_back("flip");
    return 0;
}
}

namespace {

class FrameLoopTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
        calls.clear();
    }
};

void pushEscape() {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = SDLK_ESCAPE;
    SDL_PushEvent(&event);
}

TEST_F(FrameLoopTest, EveryFrameWaitsWhatThePacingAsks) {
    const std::vector<Uint32> asked = {0, 5, 3, 0, 0, 1};
    size_t frame = 0;
    auto update = [] { calls.push_back("update"); };
    auto timeLeft = [&] { return asked[frame++]; };
    std::vector<std::string> expected;
    for (Uint32 ms : asked) {
        EXPECT_FALSE(runFrame(screen, update, timeLeft));
        expected.insert(expected.end(), {"update", "flip", "wait " + std::to_string(ms)});
    }
    EXPECT_EQ(calls, expected);
}

TEST_F(FrameLoopTest, TheFrameThatSeesEscapeStillUpdatesShowsAndWaits) {
    int updates = 0;
    runLoop(
        screen,
        [&updates] {
            calls.push_back("update");
            if (++updates == 3) {
                pushEscape();  // seen by the next frame's events
            }
        },
        [] { return Uint32{0}; });
    const std::vector<std::string> frame = {"update", "flip", "wait 0"};
    std::vector<std::string> expected;
    for (int i = 0; i < 4; ++i) {
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    EXPECT_EQ(calls, expected);
}

}  // namespace
