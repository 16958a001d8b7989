// The court as a player sees it on the game's 800 by 600 window, written out
// once for every C++ test: where the walls, the paddles, the served ball and
// the score bars stand, and their colours. Screen pixels, origin top-left, y
// growing downward. These are what the tests hold the game to, so none of
// them is taken from the game's own code.
#ifndef VELLANTO_TESTS_COURT_H
#define VELLANTO_TESTS_COURT_H

#include "SDL.h"

namespace court {

constexpr int Width = 800;
constexpr int Height = 600;

// The walls, one pixel thick: x 50 and 750, rows 50 and 549.
constexpr SDL_Rect RightWall = {750, 50, 1, 500};
constexpr SDL_Rect LeftWall = {50, 50, 1, 500};
constexpr SDL_Rect TopWall = {50, 50, 700, 1};
constexpr SDL_Rect BottomWall = {50, 549, 700, 1};

// The paddles where a game starts them. The top and bottom ones exist only
// in a game of three or four seats.
constexpr SDL_Rect RightPaddle = {723, 263, 7, 75};
constexpr SDL_Rect LeftPaddle = {77, 263, 7, 75};
constexpr SDL_Rect TopPaddle = {363, 77, 75, 7};
constexpr SDL_Rect BottomPaddle = {363, 522, 75, 7};

// How far a held key takes a paddle: a side paddle's y from 51 (touching the
// top wall's row) to 475 (its last row on the bottom wall's), a top or bottom
// paddle's x from 51 to 675 (ending on the right wall's column).
constexpr int SidePaddleTopY = 51;
constexpr int SidePaddleBottomY = 475;
constexpr int EndPaddleLeftX = 51;
constexpr int EndPaddleRightX = 675;

// The ball: served to (400, 300), moving (2, 2) a frame; a paddle moves 2 a
// frame too. The ball is built at (0, 0) before its first serve.
constexpr SDL_Rect ServedBall = {400, 300, 10, 10};
// Where the ball ends a frame that served it: the serve, then one step.
constexpr SDL_Rect ServedBallStepped = {402, 302, 10, 10};
constexpr SDL_Rect BallBuilt = {0, 0, 10, 10};
constexpr int Speed = 2;
constexpr int WinScore = 3;

// The score bars stand outside their player's wall: a side bar grows upward
// from row 547 (the row above 548) by 166 rows a point, a top or bottom bar
// rightward from x 50 by 233 columns a point.
constexpr int RightBarX = 762;
constexpr int LeftBarX = 12;
constexpr int TopBarY = 14;
constexpr int BottomBarY = 561;
constexpr int BarThickness = 25;
constexpr int SideBarBottom = 548;  // one past the last row
constexpr int SideSegment = 166;
constexpr int EndSegment = 233;

// A side bar at x for a score.
constexpr SDL_Rect sideBar(int x, int score) {
    return {static_cast<Sint16>(x), static_cast<Sint16>(SideBarBottom - score * SideSegment),
            BarThickness, static_cast<Uint16>(score * SideSegment)};
}
// A top or bottom bar at y for a score.
constexpr SDL_Rect endBar(int y, int score) {
    return {50, static_cast<Sint16>(y), static_cast<Uint16>(score * EndSegment), BarThickness};
}

// Colours as (R, G, B).
struct Rgb {
    Uint8 r, g, b;
};
constexpr Rgb Red = {255, 0, 0};        // "Player 1", left
constexpr Rgb Blue = {0, 0, 255};       // "Player 2", right
constexpr Rgb Magenta = {255, 0, 255};  // "Player 3", top
constexpr Rgb Yellow = {255, 255, 0};   // "Player 4", bottom
constexpr Rgb Green = {0, 255, 0};      // the ball
constexpr Rgb White = {255, 255, 255};  // the walls

// The seats: "Player N" sits at seat N, defends the wall of its side (an
// index into the wall list: 0 right, 1 left, 2 top, 3 bottom) and steers the
// paddle in front of it, in its colour.
struct Seat {
    const char *name;
    Uint32 side;
    SDL_Rect paddle;
    Rgb color;
};
constexpr Seat Seats[] = {
    {"Player 1", 1, LeftPaddle, Red},
    {"Player 2", 0, RightPaddle, Blue},
    {"Player 3", 2, TopPaddle, Magenta},
    {"Player 4", 3, BottomPaddle, Yellow},
};
constexpr const Seat &seat(int n) {
    return Seats[n - 1];
}

}  // namespace court

#endif
