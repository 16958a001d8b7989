/*
 * Sets a deadline one FramePeriod ahead, then waits out what remains of it.
 */
#include "pacing.h"

Uint32 waitForDeadline(Uint32 now, Uint32 &nextTick) {
    const Uint32 ahead = nextTick - now;  // modulo 2^32
    if (ahead != 0 && ahead <= FramePeriod) {
        return ahead;
    }
    nextTick = now + FramePeriod;
    return 0;
}
