// Counts the frames a program shows, without changing the program: loaded
// with LD_PRELOAD in front of SDL, it stands in for SDL_Flip, counts the call
// and hands it on to the next SDL_Flip in the search order (SDL 1.2, or
// sdl12-compat when that is preloaded after this library). At exit it writes
// "flips seconds" to the file that VELLANTO_FLIP_COUNT names, where seconds
// run from the first flip to the last.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "SDL.h"

namespace {

using FlipFunction = int (*)(SDL_Surface *);

long flips = 0;
timespec first = {0, 0};
timespec last = {0, 0};

double secondsBetween(const timespec &a, const timespec &b) {
    return static_cast<double>(b.tv_sec - a.tv_sec) +
           static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e9;
}

void report() {
    const char *path = std::getenv("VELLANTO_FLIP_COUNT");
    if (path == nullptr) {
        return;
    }
    if (std::FILE *out = std::fopen(path, "w")) {
        std::fprintf(out, "%ld %.6f\n", flips, secondsBetween(first, last));
        std::fclose(out);
    }
}

}  // namespace

extern "C" int SDL_Flip(SDL_Surface *screen) {
    static const FlipFunction next = reinterpret_cast<FlipFunction>(dlsym(RTLD_NEXT, "SDL_Flip"));
    if (next == nullptr) {
        return -1;
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (flips == 0) {
        first = now;
        std::atexit(report);
    }
    last = now;
    ++flips;
    return next(screen);
}
