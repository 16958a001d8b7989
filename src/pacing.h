// Frame pacing: how long to wait before the next frame, in milliseconds.
#ifndef VELLANTO_PACING_H
#define VELLANTO_PACING_H

#include "SDL.h"

// The milliseconds between a frame that sets a deadline and the frame after.
constexpr Uint32 FramePeriod = 5;

// Given the clock and the deadline, returns the wait before the next frame.
// A deadline still ahead is waited for and kept; a passed one is moved to
// FramePeriod after now and the frame goes on at once. The comparison is made
// on the difference, so a clock that wraps around never asks for a wait
// longer than FramePeriod.
Uint32 waitForDeadline(Uint32 now, Uint32 &nextTick);

#endif
