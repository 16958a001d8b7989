// A trace of what the game draws and waits, to show that a change leaves both
// as they were. Loaded with LD_PRELOAD into the real game, it writes one line
// for each SDL_FillRect, SDL_UpdateRect, SDL_UpdateRects, SDL_Flip and
// SDL_Delay that the game makes itself, and hands each call on to SDL. Calls
// that SDL makes from inside one of those, or from inside SDL_SetVideoMode
// (which clears the new screen), are handed on without a line.
//
// The run is made the same every time: SDL_Delay does not sleep but moves a
// clock forward, each flip adds 1 ms to it, and SDL_GetTicks returns it; the
// paddle keys are held by a fixed script of the flip count; and after the
// last flip asked for, an Escape press is queued so that the game ends
// normally. Settings come from the environment:
//   VELLANTO_TRACE_FILE   where the trace goes (standard error when unset)
//   VELLANTO_TRACE_FLIPS  the flip after which Escape is pressed (never when
//                         unset or 0); the game shows one frame more
//   VELLANTO_TRACE_SHIFT  frames added to the flip count where the key script
//                         is read, for a run of other play (0 when unset; 333
//                         makes a 3-2 win for the left player)
//
// Lines:
//   fill X Y W H PIXEL   (fill all PIXEL for the whole surface)
//   update X Y W H       (SDL_UpdateRect)
//   updates X Y W H, ... (SDL_UpdateRects, every rectangle in order)
//   flip N               (the Nth flip, from 1)
//   delay MS
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "SDL.h"

namespace {

// The real function of that name: the next definition after this library.
template <class Function>
Function next(const char *name) {
    void *found = dlsym(RTLD_NEXT, name);
    if (found == nullptr) {
        std::fprintf(stderr, "tracer: SDL has no %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(found);
}

long numberFromEnv(const char *name) {
    const char *text = std::getenv(name);
    return text != nullptr ? std::strtol(text, nullptr, 10) : 0;
}

std::FILE *trace() {
    static std::FILE *const out = [] {
        const char *path = std::getenv("VELLANTO_TRACE_FILE");
        if (path == nullptr) {
            return stderr;
        }
        std::FILE *file = std::fopen(path, "w");
        if (file == nullptr) {
            std::perror(path);
            std::abort();
        }
        return file;
    }();
    return out;
}

// How many traced calls are under way on this thread: a call made while one
// is, is SDL's own and gets no line.
thread_local int depth = 0;

// Marks a traced call for as long as it lasts; logs() is true when the game
// made it.
class TracedCall {
  public:
    TracedCall() { ++depth; }
    ~TracedCall() { --depth; }
    TracedCall(const TracedCall &) = delete;
    TracedCall &operator=(const TracedCall &) = delete;

    bool logs() const { return depth == 1; }
};

Uint32 clockMs = 0;
long flips = 0;

// The paddle keys held from one frame of the key script to the next entry's.
struct Stretch {
    long from;
    bool a, z;      // the left paddle's up and down
    bool up, down;  // the right paddle's
};

// One cycle of the key script, by frame (the number of flips so far). Every
// serve takes the same path, so the script is timed to it. The game it plays:
// the right paddle returns the first serve; four times a moving paddle meets
// the ball with its end, which turns the ball back each frame it stays inside
// and lets it go either way; one serve goes untouched; each player scores, and
// the right one wins 3-1 after 1337 flips. From then on the keys are not read.
constexpr long KeyCycle = 1500;
constexpr Stretch KeyScript[] = {
    {0, false, true, false, true},  // left down; right to the bottom, where the serve meets it
    {71, false, false, false, true},
    {160, false, false, true, false},  // right back to the middle
    {266, false, false, false, false},
    {416, true, false, false, false},  // left up into the returned ball: left scores
    {478, false, false, false, false},
    {631, false, false, false, true},  // right down onto the serve: right scores
    {693, false, false, false, false},
    {743, false, false, true, false},  // right out of the serve's way: no point
    {805, false, false, false, false},
    {1013, false, false, false, true},  // right down onto the serve: right scores
    {1075, false, false, false, false},
    {1125, false, false, true, false},  // right back up, and down onto the serve: right wins
    {1187, false, false, false, false},
    {1225, false, false, false, true},
    {1287, false, false, false, false},
};

const Stretch &stretchAt(long frame) {
    const long at = (frame % KeyCycle + KeyCycle) % KeyCycle;  // a shift may be negative
    const Stretch *held = &KeyScript[0];
    for (const Stretch &s : KeyScript) {
        if (s.from <= at) {
            held = &s;
        }
    }
    return *held;
}

void printRect(const SDL_Rect &r) {
    std::fprintf(trace(), "%d %d %u %u", r.x, r.y, r.w, r.h);
}

void pressEscape() {
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = SDLK_ESCAPE;
    static const auto push = next<int (*)(SDL_Event *)>("SDL_PushEvent");
    push(&event);
}

}  // namespace

extern "C" {

SDL_Surface *SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags) {
    static const auto real = next<SDL_Surface *(*)(int, int, int, Uint32)>("SDL_SetVideoMode");
    const TracedCall call;
    return real(width, height, bpp, flags);
}

int SDL_FillRect(SDL_Surface *dst, SDL_Rect *rect, Uint32 color) {
    static const auto real = next<int (*)(SDL_Surface *, SDL_Rect *, Uint32)>("SDL_FillRect");
    const TracedCall call;
    if (call.logs()) {
        // Logged before SDL clips the rectangle in place.
        if (rect == nullptr) {
            std::fprintf(trace(), "fill all %#x\n", color);
        } else {
            std::fputs("fill ", trace());
            printRect(*rect);
            std::fprintf(trace(), " %#x\n", color);
        }
    }
    return real(dst, rect, color);
}

void SDL_UpdateRect(SDL_Surface *screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h) {
    static const auto real =
        next<void (*)(SDL_Surface *, Sint32, Sint32, Uint32, Uint32)>("SDL_UpdateRect");
    const TracedCall call;
    if (call.logs()) {
        std::fprintf(trace(), "update %d %d %u %u\n", x, y, w, h);
    }
    real(screen, x, y, w, h);
}

void SDL_UpdateRects(SDL_Surface *screen, int count, SDL_Rect *rects) {
    static const auto real = next<void (*)(SDL_Surface *, int, SDL_Rect *)>("SDL_UpdateRects");
    const TracedCall call;
    if (call.logs()) {
        std::fputs("updates", trace());
        for (int i = 0; i < count; ++i) {
            std::fputs(i == 0 ? " " : ", ", trace());
            printRect(rects[i]);
        }
        std::fputc('\n', trace());
    }
    real(screen, count, rects);
}

int SDL_Flip(SDL_Surface *screen) {
    static const auto real = next<int (*)(SDL_Surface *)>("SDL_Flip");
    static const long lastFlip = numberFromEnv("VELLANTO_TRACE_FLIPS");
    const TracedCall call;
    if (call.logs()) {
        ++flips;
        ++clockMs;
        std::fprintf(trace(), "flip %ld\n", flips);
        if (flips == lastFlip) {
            pressEscape();
        }
    }
    return real(screen);
}

void SDL_Delay(Uint32 ms) {
    const TracedCall call;
    if (call.logs()) {
        std::fprintf(trace(), "delay %u\n", ms);
    }
    clockMs += ms;
}

Uint32 SDL_GetTicks() {
    return clockMs;
}

Uint8 *SDL_GetKeyState(int *numkeys) {
    static const auto real = next<Uint8 *(*)(int *)>("SDL_GetKeyState");
    static const long shift = numberFromEnv("VELLANTO_TRACE_SHIFT");
    Uint8 *keys = real(numkeys);
    const Stretch &held = stretchAt(flips + shift);
    keys[SDLK_a] = held.a;
    keys[SDLK_z] = held.z;
    keys[SDLK_UP] = held.up;
    keys[SDLK_DOWN] = held.down;
    return keys;
}

}  // extern "C"
