#include "frame_schedule.h"

FrameSchedule::Next FrameSchedule::afterFrame(Uint32 ms, double now, bool hidden) {
    if (!started) {
        // The first frame was due when it ran.
        started = true;
        fresh = false;
        origin = now;
        taskStart = now;
        horizon = now;
    }
    due += ms;
    return decide(now, hidden);
}

FrameSchedule::Next FrameSchedule::woke(double now, bool hidden, bool hid) {
    // A hidden tab gets no animation frame: the wait for one may have lasted
    // through a hidden spell that the frame loop never saw.
    if (hid) {
        fresh = true;
    }
    taskStart = now;
    horizon = now;
    return decide(now, hidden);
}

void FrameSchedule::catchUp(double now) {
    if (!fresh && now - dueAt() <= MostBehindMs) {
        return;
    }
    fresh = false;
    // The clock only goes forward, by whole milliseconds as the rule counts.
    const double since = now - origin;
    if (since > due) {
        due = static_cast<Uint32>(since);
    }
    // The frame that starts the schedule again is due at once.
    if (dueAt() > horizon) {
        horizon = dueAt();
    }
}

FrameSchedule::Next FrameSchedule::decide(double now, bool hidden) {
    if (hidden) {
        fresh = true;
        return Next::Shown;
    }
    catchUp(now);
    if (dueAt() > horizon) {
        return Next::AnimationFrame;
    }
    if (now - taskStart >= TaskBudgetMs) {
        return Next::Yield;
    }
    return Next::Frame;
}
