// The things on the field and the people who play them.
// Every drawable object is a filled rectangle in screen pixels: the origin is
// the top-left of the window and y grows downward. Each object paints itself
// and erases the rectangle of its previous draw when it has moved since. The
// playfield owns every object here; a Player only refers to its Paddle.
#ifndef VELLANTO_OBJECTS_H
#define VELLANTO_OBJECTS_H

#include <string>
#include <vector>

#include "SDL.h"

// Which axis a wall or paddle lies along. A Horizontal block reverses the
// ball's vy, a Vertical one its vx.
using Orientation = Uint32;
constexpr Orientation Horizontal = 1;
constexpr Orientation Vertical = 2;

// A rectangle in screen pixels, narrowed to SDL_Rect's 16-bit fields.
SDL_Rect makeRect(int x, int y, int w, int h);

// A filled rectangle that knows where it was last painted.
class Sprite {
  public:
    Sprite(int x, int y, int w, int h, Uint32 color, Uint32 background);
    virtual ~Sprite() = default;
    Sprite(const Sprite &) = delete;
    Sprite &operator=(const Sprite &) = delete;

    // Erases the last drawn rectangle if the sprite moved, then paints the
    // current one. Showing the frame is left to the main loop.
    virtual void draw(SDL_Surface *surface);
    virtual void moveBy(int dx, int dy);
    void moveTo(int x, int y);

    SDL_Rect rect;       // current position and size
    Uint32 color;        // mapped pixel value painted over rect
    Uint32 background;   // mapped pixel value that erases oldRect
    bool dirty = false;  // oldRect still has to be erased
    SDL_Rect oldRect = {0, 0, 0, 0};

  protected:
    // Keeps the rectangle of the last draw, however often the sprite moves
    // before the next one.
    void rememberOldRect();
};

class Ball : public Sprite {
  public:
    Ball(int x, int y, int w, int h, Uint32 color, Uint32 background, int vx, int vy);

    // One frame of motion.
    void step();

    int vx;  // pixels per frame
    int vy;
};

// A fixed rectangle with an orientation: the walls, and the base of paddles.
class Block : public Sprite {
  public:
    Block(int x, int y, int w, int h, Uint32 color, Orientation orientation, Uint32 background);

    // True when the rectangles overlap or only touch: edges count as inside.
    virtual bool collides(const Sprite &other) const;

    Orientation orientation;
};

class Paddle : public Block {
  public:
    Paddle(int x, int y, int w, int h, Uint32 color, Orientation orientation, Uint32 background);

    // Moves the paddle along its own axis.
    void moveAlong(int step);
};

// The slots of a player's key list: which key does what.
constexpr int KeyRight = 0;  // moves a Horizontal paddle by +speed
constexpr int KeyLeft = 1;   // moves a Horizontal paddle by -speed
constexpr int KeyUp = 2;     // moves a Vertical paddle by -speed
constexpr int KeyDown = 3;   // moves a Vertical paddle by +speed
constexpr Uint16 KeySlotCount = 4;

// One seat at the table: not drawn.
class Player {
  public:
    Player(Uint32 color, const std::string &name, const int *keys, Uint16 keyCount, Paddle *paddle,
           Uint32 side);

    // Adds n points and returns the new score.
    int addScore(int n);

    int score = 0;
    Uint32 color;
    std::string name;
    std::vector<int> keys;
    Uint16 keyCount;
    Paddle *paddle;  // not owned
    Uint32 side;     // index of this player's own wall
};

#endif
