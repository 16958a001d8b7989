// The browser's frame schedule: when the page runs the next frame. It reads
// no clock of its own; the frame loop hands it the browser's clock
// (performance.now(), in milliseconds) and does what it says.
//
// The pacing rule (pacing.h) reads, in a browser, the clock that this schedule
// keeps: the frame's due time, the sum of the waits the rule asked for since
// the first frame. A browser wakes a page late, and by whole milliseconds in
// some; a rule that measured from the time the frame ran would lose each late
// wake's time for good, and play would run slower than on the desktop. Kept
// on its due times, the page runs as many frames as the rule allows.
//
// The page runs its frames in the browser's animation frames: at each one,
// every frame due by then, so that the browser shows the last of them (and
// the keys it read) in the picture it paints next. Frames that have run for
// TaskBudgetMs in one task hand the browser its turn, then go on. A page
// more than MostBehindMs behind its schedule (a stalled tab, a device too
// slow for the rule) drops the frames it owes and starts the schedule again
// from the clock, as a desktop loses them: it never races to catch up. While
// the tab is hidden no frame runs, and the schedule starts afresh when it is
// shown.
#ifndef VELLANTO_FRAME_SCHEDULE_H
#define VELLANTO_FRAME_SCHEDULE_H

#include "SDL.h"

// How long the frames of one task may run before the page gives the browser
// its turn, to show the canvas and to deliver the keys.
constexpr double TaskBudgetMs = 4.0;
// How far behind its schedule the page may fall and still run the frames it
// owes.
constexpr double MostBehindMs = 50.0;

class FrameSchedule {
  public:
    // What the frame loop does before the next frame.
    enum class Next {
        Frame,           // run it now
        Yield,           // give the browser its turn, then wake
        AnimationFrame,  // wake at the browser's next animation frame
        Shown,           // wake when the tab is shown again
    };

    // The clock the pacing rule reads: the due time of the frame that runs,
    // in milliseconds from the first frame.
    Uint32 clock() const { return due; }

    // A frame has run and the pacing rule asked for ms of wait; now is the
    // browser's clock, hidden whether the tab is hidden.
    Next afterFrame(Uint32 ms, double now, bool hidden);

    // The browser has given the page its turn again, as the last Next asked;
    // hid whether the tab was hidden at any time since the page waited.
    Next woke(double now, bool hidden, bool hid);

  private:
    // The next frame's due time on the browser's clock.
    double dueAt() const { return origin + due; }
    // Starts the schedule again from the clock when it is new, was hidden,
    // or has fallen more than MostBehindMs behind.
    void catchUp(double now);
    Next decide(double now, bool hidden);

    bool started = false;
    bool fresh = true;  // the next wake starts the schedule from the clock
    double origin = 0;  // the browser's clock at the first frame
    Uint32 due = 0;
    double taskStart = 0;  // when the browser last gave the page its turn
    double horizon = 0;    // the frames due by this time run in this task
};

#endif
