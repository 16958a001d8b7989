#include "playfield.h"

#include <cstdint>
#include <cstdlib>

namespace {

struct Rgb {
    Uint8 r, g, b;
};

constexpr Rgb White = {255, 255, 255};
constexpr Rgb Green = {0, 255, 0};
// Black is mapped like every other colour: a desktop screen has no alpha, so
// it maps to pixel value 0, but a browser's RGBA canvas takes 0 for
// transparent, and painting that would erase nothing.
constexpr Rgb Black = {0, 0, 0};

struct Seat {
    const char *name;
    Uint32 side;
    Rgb color;
    Orientation orientation;
    int keys[KeySlotCount];
};

// Seats 1 to 4, one on each wall. The side seats never read slots 0 and 1,
// and the top and bottom seats never read slots 2 and 3; every key a seat
// reads belongs to that seat alone.
const Seat Seats[4] = {
    {"Player 1", SideLeft, {255, 0, 0}, Vertical, {SDLK_RIGHT, SDLK_RIGHT, SDLK_a, SDLK_z}},
    {"Player 2", SideRight, {0, 0, 255}, Vertical, {SDLK_RIGHT, SDLK_RIGHT, SDLK_UP, SDLK_DOWN}},
    {"Player 3", SideTop, {255, 0, 255}, Horizontal, {SDLK_h, SDLK_g, SDLK_g, SDLK_h}},
    {"Player 4", SideBottom, {255, 255, 0}, Horizontal, {SDLK_l, SDLK_k, SDLK_k, SDLK_l}},
};

// The seats a game of n players uses, in the order they are built: the
// highest seat first. Empty for any n outside 1 to 4.
std::vector<const Seat *> seatsFor(int n) {
    std::vector<const Seat *> picked;
    if (n < 1 || n > 4) {
        return picked;
    }
    for (int seat = n; seat >= 1; --seat) {
        picked.push_back(&Seats[seat - 1]);
    }
    return picked;
}

// The number of bits set in a channel's mask: its width.
int channelWidth(Uint32 mask) {
    int width = 0;
    for (; mask != 0; mask >>= 1) {
        width += static_cast<int>(mask & 1);
    }
    return width;
}

// An 8-bit component scaled to a channel of the given width, rounded, so that
// 255 fills the channel.
Uint32 scaleComponent(Uint8 value, int width, Uint8 shift) {
    const std::uint64_t top = (std::uint64_t(1) << width) - 1;
    return static_cast<Uint32>((value * top + 127) / 255 << shift);
}

Uint32 mapColor(const SDL_Surface *screen, Rgb c) {
    const SDL_PixelFormat *f = screen->format;
    const int r = channelWidth(f->Rmask), g = channelWidth(f->Gmask), b = channelWidth(f->Bmask);
    // SDL_MapRGB keeps an 8-bit channel's loss as 8 minus its width, which a
    // deeper channel (10 bits on a 30-bit screen) turns negative: every colour
    // then maps to 0 and the window stays black. Such a screen gets each
    // component scaled to its channel instead, opaque as SDL_MapRGB makes it;
    // every other one (a palette, channels of 8 bits or fewer) is mapped by SDL.
    if (r <= 8 && g <= 8 && b <= 8) {
        return SDL_MapRGB(screen->format, c.r, c.g, c.b);
    }
    return scaleComponent(c.r, r, f->Rshift) | scaleComponent(c.g, g, f->Gshift) |
           scaleComponent(c.b, b, f->Bshift) | f->Amask;
}

// The keys held now, indexed by SDLK_ key code.
const Uint8 *heldKeys() {
#ifdef __EMSCRIPTEN__
    // Emscripten's SDL 1.2 has no SDL_GetKeyState. Its SDL_GetKeyboardState is
    // the same table, and although its header speaks of scancodes, the table is
    // indexed by the key code that its key events carry, which are the SDLK_
    // values of its own SDL_keycode.h (letters as ASCII, arrows as scancode
    // plus 1 << 10).
    return SDL_GetKeyboardState(nullptr);
#else
    return SDL_GetKeyState(nullptr);
#endif
}

// The wall across the field from a side's own.
Uint32 oppositeSide(Uint32 side) {
    switch (side) {
        case SideRight:
            return SideLeft;
        case SideLeft:
            return SideRight;
        case SideTop:
            return SideBottom;
        default:
            return SideTop;
    }
}

// How far the middle of a sprite lies from a wall's line, across that line.
int distanceAcross(const Sprite &sprite, const Block &wall) {
    const SDL_Rect s = sprite.rect, w = wall.rect;
    if (wall.orientation == Vertical) {
        return std::abs((s.x + s.w / 2) - (w.x + w.w / 2));
    }
    return std::abs((s.y + s.h / 2) - (w.y + w.h / 2));
}

}  // namespace

Uint32 Playfield::flashColor = 0;

Playfield::Playfield(SDL_Surface *screen) : screen(screen), settings("config.cfg") {
    setDefaults();
    buildWalls();
    buildPaddles(2);
    buildPlayers(2);
    // serve replaces this position and velocity at once.
    ball = std::make_unique<Ball>(0, 0, ballWidth, ballHeight, mapColor(screen, Green),
                                  mapColor(screen, Black), 1, 1);
    serve(*ball);
}

Playfield::~Playfield() {
    // The objects go first and the settings after them, as a member, so that
    // config.cfg is closed once nothing of the game is left; the lists'
    // storage goes last. Among the objects the order is free: a player only
    // refers to its paddle, and no destructor touches another object.
    ball.reset();
    for (auto &paddle : paddles) {
        paddle.reset();
    }
    for (auto &player : players) {
        player.reset();
    }
    for (auto &wall : walls) {
        wall.reset();
    }
}

void Playfield::setDefaults() {
    winScore = 3;
    vMargin = 50;
    hMargin = 50;
    wallThickness = 1;
    paddleThickness = 7;
    paddleLength = 75;
    ballWidth = 10;
    ballHeight = 10;
    speed = 2;
}

void Playfield::buildWalls() {
    SDL_Rect clip;
    SDL_GetClipRect(screen, &clip);
    const int cx = clip.x, cy = clip.y, w = clip.w, h = clip.h;
    const Uint32 white = mapColor(screen, White);
    const Uint32 black = mapColor(screen, Black);
    // Pushed in side order, so the list is indexed by side. The right wall's
    // x and the bottom wall's y are measured from the far edge alone.
    walls.push_back(std::make_unique<Block>(w - hMargin, cy + vMargin, wallThickness,
                                            h - 2 * vMargin, white, Vertical, black));
    walls.push_back(std::make_unique<Block>(cx + hMargin, cy + vMargin, wallThickness,
                                            h - 2 * vMargin, white, Vertical, black));
    walls.push_back(std::make_unique<Block>(cx + hMargin, cy + vMargin, w - 2 * hMargin,
                                            wallThickness, white, Horizontal, black));
    walls.push_back(std::make_unique<Block>(cx + hMargin, h - vMargin - 1, w - 2 * hMargin,
                                            wallThickness, white, Horizontal, black));
}

void Playfield::buildPaddles(int n) {
    for (const Seat *seat : seatsFor(n)) {
        const SDL_Rect wall = walls[seat->side]->rect;
        int x = 0, y = 0, w = paddleThickness, h = paddleLength;
        switch (seat->side) {
            case SideRight:
                x = wall.x - 2 * ballWidth - paddleThickness;
                y = wall.y + wall.h / 2 - paddleLength / 2;
                break;
            case SideLeft:
                x = wall.x + paddleThickness + 2 * ballWidth;
                y = wall.y + wall.h / 2 - paddleLength / 2;
                break;
            case SideTop:
                x = wall.x + wall.w / 2 - paddleLength / 2;
                y = wall.y + paddleThickness + 2 * ballHeight;
                w = paddleLength;
                h = paddleThickness;
                break;
            default:  // bottom
                x = wall.x + wall.w / 2 - paddleLength / 2;
                y = wall.y - 2 * ballHeight - paddleThickness;
                w = paddleLength;
                h = paddleThickness;
                break;
        }
        paddles.push_back(std::make_unique<Paddle>(x, y, w, h, mapColor(screen, seat->color),
                                                   seat->orientation, mapColor(screen, Black)));
    }
}

void Playfield::buildPlayers(int n) {
    for (const Seat *seat : seatsFor(n)) {
        // A seat with no paddle in front of its wall gets no player.
        Paddle *paddle = paddleOnSide(seat->side);
        if (paddle != nullptr) {
            players.push_back(std::make_unique<Player>(paddle->color, seat->name, seat->keys,
                                                       KeySlotCount, paddle, seat->side));
        }
    }
}

Paddle *Playfield::paddleOnSide(Uint32 side) const {
    // A paddle moves only along its wall, so it stays nearer to the wall that
    // buildPaddles placed it in front of than to the wall across the field.
    const Block &own = *walls[side];
    const Block &across = *walls[oppositeSide(side)];
    for (const auto &paddle : paddles) {
        if (paddle->orientation == own.orientation &&
            distanceAcross(*paddle, own) < distanceAcross(*paddle, across)) {
            return paddle.get();
        }
    }
    return nullptr;
}

void Playfield::serve(Ball &ball) {
    // The ball's top-left corner, not its centre, goes to the middle.
    ball.moveTo(walls[SideTop]->rect.x + walls[SideTop]->rect.w / 2,
                walls[SideRight]->rect.y + walls[SideRight]->rect.h / 2);
    ball.vx = speed;
    ball.vy = speed;
    lastHitter = -1;
}

bool Playfield::update() {
    // Once won, a frame only blinks the winner's bar.
    if (someoneHasWon()) {
        flashWinner(*players[lastHitter]);
        return false;
    }
    for (auto &player : players) {
        handleInput(*player);
    }
    const Orientation wall = wallHit();
    // With two players the top and bottom walls are plain walls; with more,
    // they are goals like the side walls.
    if (wall == Horizontal && players.size() <= 2) {
        bounce(Horizontal);
    } else if (wall != 0) {
        scoreGoal();
        if (someoneHasWon()) {
            flashWinner(*players[lastHitter]);
            return false;
        }
        serve(*ball);
    }
    bounce(paddleHit());
    ball->step();
    drawAll();
    return true;
}

void Playfield::handleInput(Player &player) {
    const Uint8 *keyState = heldKeys();
    Paddle &paddle = *player.paddle;
    const std::vector<int> &keys = player.keys;
    // A paddle stops only once it touches the wall ahead, so its last step may
    // take it one step into that wall's row or column.
    if (paddle.orientation == Vertical) {
        if (keyState[keys[KeyUp]] && !walls[SideTop]->collides(paddle)) {
            paddle.moveAlong(-speed);
        }
        if (keyState[keys[KeyDown]] && !walls[SideBottom]->collides(paddle)) {
            paddle.moveAlong(speed);
        }
    } else {
        if (keyState[keys[KeyLeft]] && !walls[SideLeft]->collides(paddle)) {
            paddle.moveAlong(-speed);
        }
        if (keyState[keys[KeyRight]] && !walls[SideRight]->collides(paddle)) {
            paddle.moveAlong(speed);
        }
    }
}

Orientation Playfield::wallHit() const {
    // In side order: a ball touching the right and the top wall at once is a
    // right-wall goal.
    for (const auto &wall : walls) {
        if (wall->collides(*ball)) {
            return wall->orientation;
        }
    }
    return 0;
}

Orientation Playfield::paddleHit() {
    for (size_t i = 0; i < players.size(); ++i) {
        const Paddle &paddle = *players[i]->paddle;
        if (paddle.collides(*ball)) {
            lastHitter = static_cast<Sint16>(i);
            return paddle.orientation;
        }
    }
    return 0;
}

void Playfield::bounce(Orientation orientation) {
    if (orientation == Horizontal) {
        ball->vy = -ball->vy;
    } else if (orientation == Vertical) {
        ball->vx = -ball->vx;
    }
}

bool Playfield::someoneHasWon() const {
    for (const auto &player : players) {
        if (player->score == winScore) {
            return true;
        }
    }
    return false;
}

void Playfield::scoreGoal() {
    // Nobody touched the ball since the serve: the point is lost.
    if (lastHitter == -1) {
        return;
    }
    Player &scorer = *players[lastHitter];
    scorer.addScore(1);
    drawScoreBar(scorer, scorer.color);
}

void Playfield::drawAll() {
    for (auto &paddle : paddles) {
        paddle->draw(screen);
    }
    ball->draw(screen);
    // Walls are painted last so they cover a paddle or ball overlapping them.
    for (auto &wall : walls) {
        wall->draw(screen);
    }
}

void Playfield::drawScoreBar(const Player &player, Uint32 color) {
    const SDL_Rect wall = walls[player.side]->rect;
    const bool sideWall = player.side == SideRight || player.side == SideLeft;
    const int seg = (sideWall ? wall.h : wall.w) / winScore;
    const int len = player.score * seg;
    // Side bars grow upward from the wall's bottom end, top and bottom bars
    // rightward from its left end; all lie outside the wall.
    int x = wall.x, y = wall.y, w = len, h = vMargin / 2;
    switch (player.side) {
        case SideRight:
            x = wall.x + hMargin / 4;
            break;
        case SideLeft:
            x = wall.x + hMargin / 4 - hMargin;
            break;
        case SideTop:
            y = wall.y - (vMargin / 4) * 3;
            break;
        default:  // bottom
            y = wall.y + vMargin / 4;
            break;
    }
    if (sideWall) {
        y = wall.y + (winScore - player.score) * seg;
        w = hMargin / 2;
        h = len;
    }
    SDL_Rect bar = makeRect(x, y, w, h);
    SDL_FillRect(screen, &bar, color);
    SDL_UpdateRect(screen, bar.x, bar.y, bar.w, bar.h);
}

void Playfield::flashWinner(const Player &player) {
    // flashColor is 0 for the dark half of the blink, so that the next call
    // knows which half comes; what is painted then is the screen's own black
    // (see Black), which a browser's canvas does not take as 0.
    flashColor = flashColor != 0 ? 0 : player.color;
    drawScoreBar(player, flashColor != 0 ? flashColor : mapColor(screen, Black));
    SDL_Delay(333);
}
