// SDL_Delay, taken over. A program that links delay_stand_in.cpp runs this
// SDL_Delay in place of SDL's, for all of its code, the game's included: the
// linker takes a program's own definition before the library's. Calls to it
// stay direct calls. It sleeps as SDL's does, except while a DelayRecording
// exists: then it keeps each request and returns at once, so that a test sees
// exactly what was asked for and a won frame's 333 ms cost no time.
#ifndef VELLANTO_HEADLESS_DELAY_STAND_IN_H
#define VELLANTO_HEADLESS_DELAY_STAND_IN_H

#include <vector>

#include "SDL.h"

// The SDL_Delay requests made while it exists; one at a time. Recording
// allocates nothing.
class DelayRecording {
  public:
    // The requests kept, from the first; later ones are only counted.
    static constexpr long Kept = 4096;

    DelayRecording();
    ~DelayRecording();
    DelayRecording(const DelayRecording &) = delete;
    DelayRecording &operator=(const DelayRecording &) = delete;

    // How many requests were made so far.
    long count() const;
    // The requests so far, in order, in milliseconds: the first Kept of them.
    std::vector<Uint32> requests() const;
};

#endif
