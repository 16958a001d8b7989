// Rectangles compared and written out, so that a check on one can say what it
// found: "(x, y, w, h)".
#ifndef VELLANTO_HEADLESS_RECT_TEXT_H
#define VELLANTO_HEADLESS_RECT_TEXT_H

#include <iosfwd>
#include <string>

#include "SDL.h"

bool operator==(const SDL_Rect &a, const SDL_Rect &b);
std::string rectText(const SDL_Rect &r);
std::ostream &operator<<(std::ostream &os, const SDL_Rect &r);

#endif
