// Frames allocate nothing: this program counts every allocation, C++ and C,
// while the game runs frames. It replaces the global operator new and delete
// and, on glibc, also malloc, calloc and realloc (handing them on to glibc's
// own allocator), so that an allocation made inside SDL is counted as well.
// Counting is off except between start and stop of an AllocationCount.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "SDL.h"
#include "case_table.h"
#include "court.h"
#include "frame_loop.h"
#include "pacing.h"
#include "playfield.h"
#include "playfield_probe.h"
#include "sdl_fixture.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> newCalls{0};
std::atomic<long> mallocCalls{0};

void *countedNew(std::size_t size) {
    if (counting) {
        ++newCalls;
    }
    if (void *p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void *countedAlignedNew(std::size_t size, std::align_val_t align) {
    if (counting) {
        ++newCalls;
    }
    const std::size_t a = static_cast<std::size_t>(align);
    const std::size_t rounded = (size + a - 1) / a * a;
    if (void *p = std::aligned_alloc(a, rounded == 0 ? a : rounded)) {
        return p;
    }
    throw std::bad_alloc();
}

// Counts what is allocated between its construction and stop().
class AllocationCount {
  public:
    AllocationCount() {
        newCalls = 0;
        mallocCalls = 0;
        counting = true;
    }
    ~AllocationCount() { counting = false; }
    void stop() {
        counting = false;
        news = newCalls;
        mallocs = mallocCalls;
    }
    long news = 0;
    long mallocs = 0;
};

}  // namespace

void *operator new(std::size_t size) {
    return countedNew(size);
}
void *operator new[](std::size_t size) {
    return countedNew(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return countedNew(size);
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return countedNew(size);
    } catch (...) {
        return nullptr;
    }
}
void *operator new(std::size_t size, std::align_val_t align) {
    return countedAlignedNew(size, align);
}
void *operator new[](std::size_t size, std::align_val_t align) {
    return countedAlignedNew(size, align);
}
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete[](void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void *p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void *p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void *p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

#ifdef __GLIBC__
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t n, std::size_t size);
void *__libc_realloc(void *p, std::size_t size);

void *malloc(std::size_t size) {
    if (counting) {
        ++mallocCalls;
    }
    return __libc_malloc(size);
}
void *calloc(std::size_t n, std::size_t size) {
    if (counting) {
        ++mallocCalls;
    }
    return __libc_calloc(n, size);
}
void *realloc(void *p, std::size_t size) {
    if (counting) {
        ++mallocCalls;
    }
    return __libc_realloc(p, size);
}
}
#endif

namespace {

// The counter must see what it claims to see, or a zero below means nothing.
TEST(AllocationCountTest, SeesCxxAndSdlAllocations) {
    ASSERT_NE(testScreen(), nullptr);
    AllocationCount count;
    auto text = std::make_unique<std::string>(100, 'x');
    SDL_Surface *surface = SDL_CreateRGBSurface(SDL_SWSURFACE, 8, 8, 16, 0, 0, 0, 0);
    count.stop();
    SDL_FreeSurface(surface);
    EXPECT_GE(count.news, 2);  // the string object and its characters
#ifdef __GLIBC__
    // SDL is C: its surface comes from malloc, not from operator new.
    EXPECT_GE(count.mallocs, count.news + 1);
#endif
}

TEST(AllocationCountTest, SeesAPlayfieldBeingBuilt) {
    ASSERT_NE(testScreen(), nullptr);
    AllocationCount count;
    auto field = std::make_unique<Playfield>(testScreen());
    count.stop();
    EXPECT_GT(count.news, 10);  // walls, paddles, players, ball, lists, settings
}

// A game brought to the frames to count.
struct FrameCase {
    const char *name;
    std::function<void(PlayfieldProbe &)> setUp;
    int frames;
    bool wholeLoop;  // the game loop's frame: events, update, flip, wait
    // True once the frames did what the case is named for.
    std::function<bool(const Playfield &)> reached;
};

void holdOpposite(PlayfieldProbe &) {
    // "Player 1" up, "Player 2" down: both paddles move, then rest at a wall.
    setKey(SDLK_a, true);
    setKey(SDLK_DOWN, true);
}

// Puts the ball on the right wall, for a goal in the next frame.
void ballOnTheRightWall(PlayfieldProbe &p) {
    p.placeBall(court::RightWall.x - 5, 300, court::Speed, court::Speed);
}

// A goal frame serves the ball and steps it; two frames later it is two more
// steps on.
bool pastTheServe(const Playfield &f) {
    const SDL_Rect &ball = f.getBall().rect;
    return ball.x == court::ServedBallStepped.x + 2 * court::Speed &&
           ball.y == court::ServedBallStepped.y + 2 * court::Speed;
}

const FrameCase FrameCases[] = {
    // Both paddles rest at their walls after 400 frames.
    {"PlayWithBothPaddlesHeld", holdOpposite, 400, false,
     [](const Playfield &f) {
         return f.getPaddle(1).rect.y == court::SidePaddleTopY &&
                f.getPaddle(0).rect.y == court::SidePaddleBottomY;
     }},
    {"GoalWithNobodyTouchingThenServe", ballOnTheRightWall, 3, false,
     [](const Playfield &f) { return pastTheServe(f) && f.getPlayer(0).score == 0; }},
    {"GoalThatScoresDrawsTheBarAndServes",
     [](PlayfieldProbe &p) {
         p.setLastHitter(0);
         ballOnTheRightWall(p);
     },
     3, false, [](const Playfield &f) { return pastTheServe(f) && f.getPlayer(0).score == 1; }},
    {"WinningGoalThenOneBlink",
     [](PlayfieldProbe &p) {
         p.setScore(0, court::WinScore - 1);
         p.setLastHitter(0);
         ballOnTheRightWall(p);
     },
     2, false,
     // Two blinks: on, then off again.
     [](const Playfield &f) { return f.hasWinner() && Playfield::getFlashColor() == 0; }},
    {"WholeLoopFramesInPlay", holdOpposite, 60, true,
     [](const Playfield &f) {
         return f.getBall().rect.x == court::ServedBall.x + 60 * court::Speed;
     }},
};

using FrameAllocationTest = CaseTest<FrameCase, ScreenTest>;

TEST_P(FrameAllocationTest, AllocatesNothing) {
    const FrameCase &c = GetParam();
    const std::unique_ptr<Playfield> field = freshGame();
    PlayfieldProbe probe(*field);
    c.setUp(probe);
    Uint32 nextTick = 0;
    auto update = [&field] { field->update(); };
    auto timeLeft = [&nextTick] { return waitForDeadline(SDL_GetTicks(), nextTick); };
    AllocationCount count;
    for (int frame = 0; frame < c.frames; ++frame) {
        if (c.wholeLoop) {
            runFrame(screen, update, timeLeft);
        } else {
            update();
        }
    }
    count.stop();
    EXPECT_TRUE(c.reached(*field)) << "the frames did not play out as the case says";
    EXPECT_EQ(count.news, 0) << c.frames << " frames";
    EXPECT_EQ(count.mallocs, 0) << c.frames << " frames";
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameAllocationTest, ::testing::ValuesIn(FrameCases));

}  // namespace
