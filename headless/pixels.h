// Reading the test screen's pixels (harness.h's testScreen): one pixel,
// whether a rectangle is one colour, and what a frame changed. Pixels are the
// screen's, origin top-left, y growing downward.
#ifndef VELLANTO_HEADLESS_PIXELS_H
#define VELLANTO_HEADLESS_PIXELS_H

#include <utility>
#include <vector>

#include "SDL.h"

// The pixel value at (x, y), whatever the screen's bytes per pixel.
Uint32 pixelAt(int x, int y);
Uint32 mapRgb(Uint8 r, Uint8 g, Uint8 b);

// True when every pixel of the rectangle has the colour.
bool filledWith(const SDL_Rect &r, Uint32 color);

// A copy of every pixel, to find out what a frame changed.
std::vector<Uint32> snapshot();

// The pixels that differ between two snapshots, as (x, y) pairs.
std::vector<std::pair<int, int>> changedPixels(const std::vector<Uint32> &before,
                                               const std::vector<Uint32> &after);

// The bounding box of a set of pixels; all zero when the set is empty.
SDL_Rect boundingBox(const std::vector<std::pair<int, int>> &pixels);

#endif
