/*
 * Equality compares all four fields, so empty rectangles at different places differ; the stream
 * operator prints through rectText, keeping one format.
 */
#include "rect_text.h"

#include <ostream>

bool operator==(const SDL_Rect &a, const SDL_Rect &b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

std::string rectText(const SDL_Rect &r) {
    return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) +
           ", " + std::to_string(r.h) + ")";
}

std::ostream &operator<<(std::ostream &os, const SDL_Rect &r) {
    return os << rectText(r);
}
