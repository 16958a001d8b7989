/*
 * Moves, paints and hit-tests the rectangles on the field. The first move after a draw saves the
 * old rectangle and sets dirty; the next draw erases that rectangle, paints the current one and
 * clears dirty. Ball and Paddle steps both go through moveBy, so they share this path.
 */
#include "objects.h"

SDL_Rect makeRect(int x, int y, int w, int h) {
    SDL_Rect r;
    r.x = static_cast<Sint16>(x);
    r.y = static_cast<Sint16>(y);
    r.w = static_cast<Uint16>(w);
    r.h = static_cast<Uint16>(h);
    return r;
}

Sprite::Sprite(int x, int y, int w, int h, Uint32 color, Uint32 background)
    : rect(makeRect(x, y, w, h)), color(color), background(background) {}

void Sprite::rememberOldRect() {
    // Moving x from 10 to 12 to 14 between draws keeps 10, since nothing was painted at 12.
    if (!dirty) {
        oldRect = rect;
        dirty = true;
    }
}

void Sprite::moveBy(int dx, int dy) {
    rememberOldRect();
    rect.x = static_cast<Sint16>(rect.x + dx);
    rect.y = static_cast<Sint16>(rect.y + dy);
}

void Sprite::moveTo(int x, int y) {
    rememberOldRect();
    rect.x = static_cast<Sint16>(x);
    rect.y = static_cast<Sint16>(y);
}

void Sprite::draw(SDL_Surface *surface) {
    // SDL_FillRect clips the rectangle it is given in place: hand it copies,
    // so that a sprite reaching past the screen's edge keeps its own size.
    if (dirty) {
        // Erasing comes first: the two rectangles can overlap, and the reverse order would wipe
        // part of the new one.
        SDL_Rect erase = oldRect;
        SDL_FillRect(surface, &erase, background);
    }
    SDL_Rect paint = rect;
    SDL_FillRect(surface, &paint, color);
    dirty = false;
}

Ball::Ball(int x, int y, int w, int h, Uint32 color, Uint32 background, int vx, int vy)
    : Sprite(x, y, w, h, color, background), vx(vx), vy(vy) {}

void Ball::step() {
    moveBy(vx, vy);
}

Block::Block(int x, int y, int w, int h, Uint32 color, Orientation orientation, Uint32 background)
    : Sprite(x, y, w, h, color, background), orientation(orientation) {}

bool Block::collides(const Sprite &other) const {
    // Worked in int so that a 16-bit coordinate plus its size cannot wrap.
    const int ax = rect.x, ay = rect.y, aw = rect.w, ah = rect.h;
    const int bx = other.rect.x, by = other.rect.y, bw = other.rect.w, bh = other.rect.h;
    // Strict comparisons let touching count: ax 50 with aw 1 meets bx 51 but misses bx 52.
    if (ax + aw < bx || bx + bw < ax) {
        return false;
    }
    return ay + ah >= by && by + bh >= ay;
}

Paddle::Paddle(int x, int y, int w, int h, Uint32 color, Orientation orientation, Uint32 background)
    : Block(x, y, w, h, color, orientation, background) {}

void Paddle::moveAlong(int step) {
    if (orientation == Horizontal) {
        moveBy(step, 0);
    } else {
        moveBy(0, step);
    }
}

// The key codes are copied, so the caller's array may go; the paddle is only pointed to and must
// outlive its use here.
Player::Player(Uint32 color, const std::string &name, const int *keys, Uint16 keyCount,
               Paddle *paddle, Uint32 side)
    : color(color),
      name(name),
      keys(keys, keys + keyCount),
      keyCount(keyCount),
      paddle(paddle),
      side(side) {}

int Player::addScore(int n) {
    score += n;
    return score;
}
