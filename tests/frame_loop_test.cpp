// The frame loop, in-process on the dummy driver: what a frame drains, the
// order of its steps, when it quits, and the waits it makes. The waits are
// seen where the loop makes them, in SDL_Delay (delay_stand_in.h),
// and the flips in this program's own SDL_Flip below; the clock is scripted.
#include "frame_loop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "case_table.h"
#include "delay_stand_in.h"
#include "pacing.h"
#include "sdl_fixture.h"

namespace {

long flips = 0;
SDL_Surface *lastFlipped = nullptr;

}  // namespace

// This program's SDL_Flip: the linker takes it before SDL's for the loop
// linked in here. It counts the flip and shows nothing, which is all that
// SDL's own flip does on the dummy driver.
int SDL_Flip(SDL_Surface *screen) {
    ++flips;
    lastFlipped = screen;
    return 0;
}

namespace {

// Events still in SDL's queue.
int pendingEvents() {
    SDL_Event events[64];
    return SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_ALLEVENTS);
}

SDL_Event event(Uint8 type) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    return e;
}

SDL_Event key(Uint8 type, SDLKey sym) {
    SDL_Event e = event(type);
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    return e;
}

// Clock readings handed out one a call, as SDL_GetTicks would give them.
class ScriptedClock {
  public:
    explicit ScriptedClock(std::vector<Uint32> readings) : readings(std::move(readings)) {}
    Uint32 now() { return readings.at(next++); }
    size_t used() const { return next; }

  private:
    std::vector<Uint32> readings;
    size_t next = 0;
};

class FrameLoopTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        SDL_Event e;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_ALLEVENTS) > 0) {
        }
        flips = 0;
        lastFlipped = nullptr;
    }
};

struct EventCase {
    const char *name;
    std::vector<SDL_Event> events;
    bool quits;
};

using FrameEventTest = CaseTest<EventCase, FrameLoopTest>;

// One frame: every event is gone before update runs; then come the flip and
// the wait timeLeft asks for, in that order, whether the frame quits or not.
TEST_P(FrameEventTest, DrainsEventsThenUpdatesFlipsAndWaits) {
    const EventCase &c = GetParam();
    for (SDL_Event e : c.events) {
        ASSERT_EQ(SDL_PushEvent(&e), 0) << SDL_GetError();
    }
    ASSERT_EQ(pendingEvents(), static_cast<int>(c.events.size()));
    DelayRecording waits;
    int updates = 0, pendingAtUpdate = -1;
    long flipsAtUpdate = -1, flipsAtTimeLeft = -1, waitsAtTimeLeft = -1;
    auto update = [&] {
        ++updates;
        pendingAtUpdate = pendingEvents();
        flipsAtUpdate = flips;
    };
    auto timeLeft = [&] {
        flipsAtTimeLeft = flips;
        waitsAtTimeLeft = waits.count();
        return Uint32{3};
    };
    EXPECT_EQ(runFrame(screen, update, timeLeft), c.quits) << c.name;
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(pendingAtUpdate, 0) << "events left in the queue when update ran";
    EXPECT_EQ(flipsAtUpdate, 0) << "flipped before update";
    EXPECT_EQ(flipsAtTimeLeft, 1) << "not flipped between update and the wait";
    EXPECT_EQ(lastFlipped, screen);
    EXPECT_EQ(waitsAtTimeLeft, 0);
    EXPECT_EQ(waits.requests(), std::vector<Uint32>{3}) << "the frame's wait";
    EXPECT_EQ(flips, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Events, FrameEventTest,
    ::testing::Values(EventCase{"no event", {}, false},
                      EventCase{"a paddle key pressed and released",
                                {key(SDL_KEYDOWN, SDLK_a), key(SDL_KEYUP, SDLK_a)},
                                false},
                      EventCase{"Escape released", {key(SDL_KEYUP, SDLK_ESCAPE)}, false},
                      EventCase{
                          "other keys, the mouse, focus and exposure",
                          {key(SDL_KEYDOWN, SDLK_q), key(SDL_KEYDOWN, SDLK_UP),
                           event(SDL_MOUSEMOTION), event(SDL_MOUSEBUTTONDOWN),
                           event(SDL_ACTIVEEVENT), event(SDL_VIDEOEXPOSE), event(SDL_USEREVENT)},
                          false},
                      EventCase{"Escape pressed", {key(SDL_KEYDOWN, SDLK_ESCAPE)}, true},
                      EventCase{"Escape pressed and released in one frame",
                                {key(SDL_KEYDOWN, SDLK_ESCAPE), key(SDL_KEYUP, SDLK_ESCAPE)},
                                true},
                      EventCase{"Escape pressed after other events",
                                {event(SDL_MOUSEMOTION), key(SDL_KEYDOWN, SDLK_z),
                                 key(SDL_KEYDOWN, SDLK_ESCAPE), event(SDL_ACTIVEEVENT)},
                                true},
                      EventCase{"the window closed", {event(SDL_QUIT)}, true},
                      EventCase{"the window closed and Escape pressed in one frame",
                                {event(SDL_QUIT), key(SDL_KEYDOWN, SDLK_ESCAPE)},
                                true}));

// The loop with the game's pacing rule on a scripted clock: each frame waits
// what the rule gives for that frame's reading, and the frame that sees the
// window close still updates, flips and waits, and is the last.
TEST_F(FrameLoopTest, WaitsFollowThePacingRuleUntilTheQuitFrame) {
    struct Frame {
        Uint32 now;   // the clock when the frame asks how long to wait
        Uint32 wait;  // what the pacing rule gives
    };
    const Frame frames[] = {
        {0, 0},   // sets the deadline 5 ms ahead and goes on
        {2, 3},   // waits for it
        {5, 0},   // meets it: a new deadline at 10
        {13, 0},  // long past it: a new deadline at 18
        {14, 4}, {18, 0}, {21, 2}, {23, 0}, {27, 1},
    };
    const size_t count = sizeof frames / sizeof frames[0];
    std::vector<Uint32> readings, expected;
    for (const Frame &f : frames) {
        readings.push_back(f.now);
        expected.push_back(f.wait);
    }
    ScriptedClock clock(readings);
    Uint32 nextTick = 0;
    size_t updates = 0;
    DelayRecording waits;
    runLoop(
        screen,
        [&] {
            // The window is closed during the next-to-last frame; the loop sees
            // it at the start of the last one.
            if (++updates == count - 1) {
                SDL_Event close = event(SDL_QUIT);
                SDL_PushEvent(&close);
            }
        },
        [&] { return waitForDeadline(clock.now(), nextTick); });
    EXPECT_EQ(updates, count);
    EXPECT_EQ(flips, static_cast<long>(count));
    EXPECT_EQ(clock.used(), count);
    EXPECT_EQ(waits.requests(), expected);
}

}  // namespace
