// The browser's frame schedule, played out on a stand-in clock: the frame
// loop as the page runs it (a frame, the pacing rule's wait, then what the
// schedule says), with animation frames at 60 Hz that each come as late as
// the case says, a turn handed to the browser that comes back at once, and
// spans where the tab is hidden or the browser runs nothing of the page's.
#include "frame_schedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "case_table.h"
#include "pacing.h"

namespace {

constexpr double VsyncMs = 1000.0 / 60;
// A handed-over turn comes back this long after (a message to the page's
// own port).
constexpr double YieldMs = 0.01;
constexpr double RunMs = 1000;

struct Span {
    double from = 0, to = 0;
    bool holds(double t) const { return t >= from && t < to; }
};

struct Frame {
    double start;  // when it began, on the stand-in clock
    int task;      // the browser's task it ran in
    bool hidden;   // the tab was hidden as it began
};

struct Run {
    std::vector<Frame> frames;
    std::vector<double> taskStarts;  // by task, when the browser gave the page its turn
    std::vector<double> taskEnds;    // and when its last frame ended

    int framesIn(double from, double to) const {
        int n = 0;
        for (const Frame &f : frames) {
            n += f.start >= from && f.start < to;
        }
        return n;
    }
    int framesOfTask(int task) const {
        int n = 0;
        for (const Frame &f : frames) {
            n += f.task == task;
        }
        return n;
    }
    // The first task that began at or after t.
    int firstTaskFrom(double t) const {
        for (const Frame &f : frames) {
            if (f.start >= t) {
                return f.task;
            }
        }
        return -1;
    }
};

struct ScheduleCase {
    const char *name;
    double frameMs;              // how long each frame runs
    std::vector<double> lateMs;  // how late the animation frames come, in turn
    Span hidden;                 // the tab hidden
    Span stall;                  // the browser runs nothing of the page's
    int slowFrom;                // from this frame on (-1: none),
    int slowCount;               // for so many frames,
    double slowMs;               // each frame runs this long
    std::function<void(const Run &)> check;
};

// The frame loop on the stand-in clock for RunMs, from a first frame at 0.
Run play(const ScheduleCase &c) {
    FrameSchedule schedule;
    Uint32 nextTick = 0;
    Run run;
    run.taskStarts.push_back(0);
    double now = 0;
    int task = 0;
    long vsync = 0;
    auto nextAnimationFrame = [&](double after) {
        // The animation frames of a hidden tab or a stalled browser never come.
        for (;; ++vsync) {
            const double at = vsync * VsyncMs + c.lateMs[vsync % c.lateMs.size()];
            if (at > after && !c.hidden.holds(at) && !c.stall.holds(at)) {
                return at;
            }
        }
    };
    auto wakeAt = [&](double t) { return c.stall.holds(t) ? c.stall.to : t; };
    while (now < RunMs) {
        const int index = static_cast<int>(run.frames.size());
        run.frames.push_back({now, task, c.hidden.holds(now)});
        const bool slow =
            c.slowFrom >= 0 && index >= c.slowFrom && index < c.slowFrom + c.slowCount;
        now += slow ? c.slowMs : c.frameMs;
        run.taskEnds.resize(task + 1);
        run.taskEnds[task] = now;
        FrameSchedule::Next next = schedule.afterFrame(waitForDeadline(schedule.clock(), nextTick),
                                                       now, c.hidden.holds(now));
        while (next != FrameSchedule::Next::Frame) {
            const double waited = now;
            switch (next) {
                case FrameSchedule::Next::Yield:
                    now = wakeAt(now + YieldMs);
                    break;
                case FrameSchedule::Next::AnimationFrame:
                    now = nextAnimationFrame(now);
                    break;
                default:  // Shown
                    now = wakeAt(now > c.hidden.to ? now : c.hidden.to);
                    break;
            }
            const bool hid = c.hidden.to > waited && c.hidden.from < now;
            ++task;
            run.taskStarts.push_back(now);
            next = schedule.woke(now, c.hidden.holds(now), hid);
        }
    }
    return run;
}

// Every frame due by the last wake has run: two at the start and two more
// every period.
void expectFullSpeed(const Run &run) {
    const double lastWake = run.taskStarts.at(run.frames.back().task);
    ASSERT_GE(lastWake, RunMs - VsyncMs);
    const int due = 2 * (static_cast<int>(lastWake / FramePeriod) + 1);
    EXPECT_NEAR(static_cast<int>(run.frames.size()), due, 1) << "by " << lastWake << " ms";
}

void expectShortTasks(const Run &run, double longestFrame) {
    for (size_t i = 0; i < run.frames.size(); ++i) {
        const Frame &f = run.frames[i];
        // The first task holds the first frame too, which ran before the
        // schedule began.
        if (f.task > 0 && run.frames[i - 1].task != f.task) {
            EXPECT_LE(run.taskEnds[f.task] - f.start, TaskBudgetMs + longestFrame)
                << "task " << f.task << " from " << f.start << " ms";
        }
    }
}

using ScheduleTest = CaseTest<ScheduleCase>;

TEST_P(ScheduleTest, KeepsItsRules) {
    GetParam().check(play(GetParam()));
}

const Span none{};

INSTANTIATE_TEST_SUITE_P(
    Browser, ScheduleTest,
    ::testing::Values(
        // Each wake lost would be a frame lost: the rule reads the due time,
        // not the time the browser ran the frame.
        ScheduleCase{"late wakes keep the full speed of play",
                     0.05,
                     {0.1, 0.5, 4.0, 0.2, 1.0, 12.0, 0.3},
                     none,
                     none,
                     -1,
                     0,
                     0,
                     [](const Run &run) { expectFullSpeed(run); }},
        // Frames longer than the rule's period fall behind at every frame:
        // they still hand the browser its turn every few milliseconds.
        ScheduleCase{"slow frames give the browser its turn",
                     8.0,
                     {0.2},
                     none,
                     none,
                     -1,
                     0,
                     0,
                     [](const Run &run) {
                         expectShortTasks(run, 8.0);
                         EXPECT_NEAR(static_cast<int>(run.frames.size()), RunMs / 8.0, 1);
                     }},
        // One frame of 30 ms: the frames it held up run after it, and the
        // run keeps the full speed.
        ScheduleCase{"after a slow frame the owed frames run",
                     0.05,
                     {0.2},
                     none,
                     none,
                     100,
                     1,
                     30,
                     [](const Run &run) { expectFullSpeed(run); }},
        // At 60 Hz some 6.7 frames are due at each animation frame, two at
        // each 5 ms: all run in it, one after another, and no frame runs
        // between two of them.
        ScheduleCase{"frames due together run in one animation frame",
                     0.05,
                     {0.0},
                     none,
                     none,
                     -1,
                     0,
                     0,
                     [](const Run &run) {
                         expectFullSpeed(run);
                         for (int task = 2; task < run.frames.back().task; ++task) {
                             const int n = run.framesOfTask(task);
                             EXPECT_TRUE(n == 6 || n == 8) << n << " frames in task " << task;
                         }
                     }},
        // Half a second with nothing of the page run: the frames owed are
        // dropped, not raced through, and play goes on at its speed.
        ScheduleCase{"a long stall drops the frames owed",
                     0.05,
                     {0.2},
                     none,
                     {300, 800},
                     -1,
                     0,
                     0,
                     [](const Run &run) {
                         EXPECT_EQ(run.framesIn(300, 800), 0);
                         // In the 100 ms after it, no more than the rule's
                         // 40 frames and the first one.
                         EXPECT_LE(run.framesIn(800, 900), 41);
                     }},
        // A stall shorter than the limit is made up.
        ScheduleCase{"a short stall is made up",
                     0.05,
                     {0.2},
                     none,
                     {300, 330},
                     -1,
                     0,
                     0,
                     [](const Run &run) { expectFullSpeed(run); }},
        // Hidden mid-task, where the frames run on handed-over turns: none
        // runs until the tab is shown.
        ScheduleCase{"a hidden tab runs no frame",
                     8.0,
                     {0.2},
                     {300, 500},
                     none,
                     -1,
                     0,
                     0,
                     [](const Run &run) {
                         for (const Frame &f : run.frames) {
                             EXPECT_FALSE(f.hidden) << "a frame at " << f.start << " ms";
                         }
                         EXPECT_GT(run.framesIn(500, RunMs), 0);
                     }},
        // Shown again after 30 ms (too little to drop), the schedule starts
        // from the clock: the frames of the hidden time are not owed.
        ScheduleCase{"a tab shown again starts the schedule afresh",
                     0.05,
                     {0.2},
                     {300, 330},
                     none,
                     -1,
                     0,
                     0,
                     [](const Run &run) {
                         const int first = run.firstTaskFrom(330);
                         EXPECT_LE(run.framesOfTask(first), 2);
                         EXPECT_LE(run.framesIn(330, 430), 41);
                     }},
        // The winner's blink waits 333 ms inside each frame's update: each
        // blink follows the one before as soon as its wait is over.
        ScheduleCase{"the winner's waits are kept",
                     0.05,
                     {0.2},
                     none,
                     none,
                     20,
                     1000,
                     333,
                     [](const Run &run) {
                         ASSERT_GT(run.frames.size(), 22u);
                         for (size_t i = 21; i < run.frames.size(); ++i) {
                             const double gap = run.frames[i].start - run.frames[i - 1].start;
                             EXPECT_GE(gap, 333) << "blink " << i;
                             EXPECT_LE(gap, 333 + 2 * YieldMs) << "blink " << i;
                         }
                     }}));

}  // namespace
