/*
 * Holds one SDL screen for the whole process, so tests can press keys and inspect pixels without a
 * display. testScreen creates it on first use, and the pixel helpers reach it through that call.
 * Colours are compared as raw values in the screen's own format, so an expected colour has to pass
 * through mapRgb first. To find what a drawing call touched, take a snapshot before and after it,
 * pass both to changedPixels and reduce the result with boundingBox.
 */
#include "sdl_fixture.h"

#include <cstdlib>
#include <cstring>
#include <ostream>

SDL_Surface *testScreen() {
    // The lambda runs once; a failed start is remembered as null too, so callers must check before
    // using the other helpers.
    static SDL_Surface *screen = [] {
        // The dummy driver gives a real surface with no display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (SDL_Init(SDL_INIT_VIDEO) == -1) {
            return static_cast<SDL_Surface *>(nullptr);
        }
        std::atexit(SDL_Quit);
        // SDL_ANYFORMAT lets SDL keep a depth other than 16 bits, hence the two pixel sizes in
        // pixelAt.
        SDL_Surface *s = SDL_SetVideoMode(800, 600, 16, SDL_DOUBLEBUF | SDL_ANYFORMAT);
        // Otherwise the driver paints a mouse cursor into the top-left pixels.
        SDL_ShowCursor(SDL_DISABLE);
        return s;
    }();
    return screen;
}

void resetScreenAndKeys() {
    SDL_Surface *s = testScreen();
    SDL_FillRect(s, nullptr, 0);
    int count = 0;
    Uint8 *keys = SDL_GetKeyState(&count);
    std::memset(keys, 0, static_cast<size_t>(count));
}

void setKey(SDLKey key, bool down) {
    // SDL hands out its own key array, so this write is what later SDL_GetKeyState callers see.
    SDL_GetKeyState(nullptr)[key] = down ? 1 : 0;
}

Uint32 pixelAt(int x, int y) {
    SDL_Surface *s = testScreen();
    // The pitch counts bytes and may include padding, so the row is found before the cast to pixel
    // size.
    const Uint8 *row = static_cast<const Uint8 *>(s->pixels) + y * s->pitch;
    switch (s->format->BytesPerPixel) {
        case 2:
            return reinterpret_cast<const Uint16 *>(row)[x];
        case 4:
            return reinterpret_cast<const Uint32 *>(row)[x];
        default:
            ADD_FAILURE() << "unexpected pixel size " << int(s->format->BytesPerPixel);
            return 0;
    }
}

Uint32 mapRgb(Uint8 r, Uint8 g, Uint8 b) {
    return SDL_MapRGB(testScreen()->format, r, g, b);
}

bool filledWith(const SDL_Rect &r, Uint32 color) {
    for (int y = r.y; y < r.y + r.h; ++y) {
        for (int x = r.x; x < r.x + r.w; ++x) {
            if (pixelAt(x, y) != color) {
                return false;
            }
        }
    }
    return true;
}

SDL_Rect rectOf(int x, int y, int w, int h) {
    SDL_Rect r;
    r.x = static_cast<Sint16>(x);
    r.y = static_cast<Sint16>(y);
    r.w = static_cast<Uint16>(w);
    r.h = static_cast<Uint16>(h);
    return r;
}

std::vector<Uint32> snapshot() {
    SDL_Surface *s = testScreen();
    std::vector<Uint32> pixels;
    pixels.reserve(static_cast<size_t>(s->w * s->h));
    for (int y = 0; y < s->h; ++y) {
        for (int x = 0; x < s->w; ++x) {
            pixels.push_back(pixelAt(x, y));
        }
    }
    return pixels;
}

std::vector<std::pair<int, int>> changedPixels(const std::vector<Uint32> &before,
                                               const std::vector<Uint32> &after) {
    const int w = testScreen()->w;
    std::vector<std::pair<int, int>> changed;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
        if (before[i] != after[i]) {
            // Snapshots are stored row by row: at width 800, index 1605 is x 5, y 2.
            changed.emplace_back(static_cast<int>(i) % w, static_cast<int>(i) / w);
        }
    }
    return changed;
}

SDL_Rect boundingBox(const std::vector<std::pair<int, int>> &pixels) {
    if (pixels.empty()) {
        return rectOf(0, 0, 0, 0);
    }
    int x0 = pixels[0].first, x1 = x0, y0 = pixels[0].second, y1 = y0;
    for (const auto &p : pixels) {
        x0 = std::min(x0, p.first);
        x1 = std::max(x1, p.first);
        y0 = std::min(y0, p.second);
        y1 = std::max(y1, p.second);
    }
    // Both edges are inclusive: columns 3 to 5 give a width of 3.
    return rectOf(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

bool operator==(const SDL_Rect &a, const SDL_Rect &b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

std::ostream &operator<<(std::ostream &os, const SDL_Rect &r) {
    return os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}
