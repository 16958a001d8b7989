/*
 * Reads the test screen straight from its surface memory. pixelAt alone knows the pixel layout,
 * and filledWith and snapshot go through it. A snapshot runs row by row, and changedPixels relies
 * on that order to turn an index back into coordinates, which boundingBox reduces to a rectangle.
 * The window must have opened, and coordinates must lie on it, since they are not clipped.
 */
#include "pixels.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "harness.h"
#include "objects.h"

Uint32 pixelAt(int x, int y) {
    const SDL_Surface *s = testScreen();
    const int bytes = s->format->BytesPerPixel;
    // Rows are pitch bytes apart, which can be more than width times bytes per pixel.
    const Uint8 *p = static_cast<const Uint8 *>(s->pixels) +
                     static_cast<std::ptrdiff_t>(y) * s->pitch +
                     static_cast<std::ptrdiff_t>(x) * bytes;
    switch (bytes) {
        case 1:
            return *p;
        case 2: {
            Uint16 pixel = 0;
            // Copying the bytes avoids reading through a cast pointer, which would break aliasing
            // rules.
            std::memcpy(&pixel, p, sizeof pixel);
            return pixel;
        }
        case 3:  // three bytes in the machine's byte order
            return SDL_BYTEORDER == SDL_BIG_ENDIAN ? Uint32(p[0]) << 16 | Uint32(p[1]) << 8 | p[2]
                                                   : Uint32(p[2]) << 16 | Uint32(p[1]) << 8 | p[0];
        default: {
            Uint32 pixel = 0;
            std::memcpy(&pixel, p, sizeof pixel);
            return pixel;
        }
    }
}

// Uses the screen's own format, so the result can be compared with pixelAt.
Uint32 mapRgb(Uint8 r, Uint8 g, Uint8 b) {
    return SDL_MapRGB(testScreen()->format, r, g, b);
}

bool filledWith(const SDL_Rect &r, Uint32 color) {
    // A rectangle of no width or height runs no test and counts as filled.
    for (int y = r.y; y < r.y + r.h; ++y) {
        for (int x = r.x; x < r.x + r.w; ++x) {
            if (pixelAt(x, y) != color) {
                return false;
            }
        }
    }
    return true;
}

std::vector<Uint32> snapshot() {
    const SDL_Surface *s = testScreen();
    std::vector<Uint32> pixels;
    pixels.reserve(static_cast<size_t>(s->w) * static_cast<size_t>(s->h));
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
            // On a screen 800 wide, index 1605 is x 5, y 2.
            changed.emplace_back(static_cast<int>(i) % w, static_cast<int>(i) / w);
        }
    }
    return changed;
}

SDL_Rect boundingBox(const std::vector<std::pair<int, int>> &pixels) {
    if (pixels.empty()) {
        return makeRect(0, 0, 0, 0);
    }
    int x0 = pixels[0].first, x1 = x0, y0 = pixels[0].second, y1 = y0;
    for (const auto &p : pixels) {
        x0 = std::min(x0, p.first);
        x1 = std::max(x1, p.first);
        y0 = std::min(y0, p.second);
        y1 = std::max(y1, p.second);
    }
    // Both ends are included, hence the 1: columns 3 to 5 give a width of 3.
    return makeRect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}
