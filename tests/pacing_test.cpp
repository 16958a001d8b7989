#include "pacing.h"

#include <gtest/gtest.h>

namespace {

struct Call {
    Uint32 now;
    Uint32 wait;
    Uint32 deadlineAfter;
};

// Feeds a sequence of clock readings to one deadline, as consecutive frames do.
void expectSequence(Uint32 startDeadline, const std::vector<Call> &calls) {
    Uint32 nextTick = startDeadline;
    for (const Call &c : calls) {
        EXPECT_EQ(waitForDeadline(c.now, nextTick), c.wait) << "at " << c.now;
        EXPECT_EQ(nextTick, c.deadlineAfter) << "at " << c.now;
    }
}

TEST(PacingTest, FramesAlternateBetweenSettingAndAwaitingTheDeadline) {
    expectSequence(0, {
                          {0, 0, 5},    // first call: no wait, deadline 5 ms ahead
                          {2, 3, 5},    // 2 ms later: wait out the rest
                          {5, 0, 10},   // at the deadline: no wait, new deadline
                          {13, 0, 18},  // well past it: the same
                          {14, 4, 18},
                      });
}

TEST(PacingTest, FirstCallWithALateClockDoesNotWait) {
    expectSequence(0, {{123456, 0, 123461}, {123457, 4, 123461}});
}

TEST(PacingTest, NoWaitExceedsOneFramePeriodAcrossTheClockWrap) {
    const Uint32 top = 0xFFFFFFFFu;
    expectSequence(0, {
                          {top - 6, 0, top - 1},
                          {top - 4, 3, top - 1},
                          {top - 1, 0, 3},  // the new deadline wraps past zero
                          {top, 4, 3},      // and is still 4 ms ahead of the clock
                          {0, 3, 3},
                          {3, 0, 8},
                      });
    // A deadline just below the wrap, met by a clock that has already wrapped.
    expectSequence(top - 2, {{1, 0, 6}});
}

TEST(PacingTest, NeverWaitsLongerThanAFramePeriodWhateverTheClockStartsAt) {
    for (Uint32 start : {0u, 1u, 4u, 5u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFBu, 0xFFFFFFFFu}) {
        Uint32 nextTick = 0;
        for (Uint32 t = 0; t < 20; ++t) {
            EXPECT_LE(waitForDeadline(start + t, nextTick), FramePeriod) << start << "+" << t;
        }
    }
}

}  // namespace
