// Counts the frames a program shows, without changing the program: it stands
// in for SDL_Flip, counts the call and hands it on to the real one. At exit it
// writes "flips seconds" to the file that VELLANTO_FLIP_COUNT names, where
// seconds run from the first flip to the last.
//
// On Linux it is loaded with LD_PRELOAD in front of SDL, and the real SDL_Flip
// is the next one in the search order (SDL 1.2, or sdl12-compat when that is
// preloaded after this library). Windows has no preloading: there it is built
// as a stand-in SDL.dll, laid beside the program in place of the real DLL,
// which it expects renamed to SDL_real.dll; every other export of the stand-in
// forwards to that one (see CMakeLists.txt).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

struct SDL_Surface;

namespace {

using FlipFunction = int (*)(SDL_Surface *);
using Clock = std::chrono::steady_clock;

long flips = 0;
Clock::time_point first;
Clock::time_point last;

FlipFunction realFlip() {
#ifdef _WIN32
    HMODULE real = LoadLibraryA("SDL_real.dll");
    if (real == nullptr) {
        return nullptr;
    }
    // Through void *: FARPROC is declared with no parameters.
    return reinterpret_cast<FlipFunction>(
        reinterpret_cast<void *>(GetProcAddress(real, "SDL_Flip")));
#else
    return reinterpret_cast<FlipFunction>(dlsym(RTLD_NEXT, "SDL_Flip"));
#endif
}

void report() {
    const char *path = std::getenv("VELLANTO_FLIP_COUNT");
    if (path == nullptr) {
        return;
    }
    if (std::FILE *out = std::fopen(path, "w")) {
        const std::chrono::duration<double> span = last - first;
        std::fprintf(out, "%ld %.6f\n", flips, span.count());
        std::fclose(out);
    }
}

}  // namespace

extern "C" int SDL_Flip(SDL_Surface *screen) {
    static const FlipFunction next = realFlip();
    if (next == nullptr) {
        return -1;
    }
    const Clock::time_point now = Clock::now();
    if (flips == 0) {
        first = now;
        std::atexit(report);
    }
    last = now;
    ++flips;
    return next(screen);
}
