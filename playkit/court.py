"""The court as the game's 800 by 600 window shows it, and how the ball travels.

Window pixels, origin top-left, y growing downward; a rectangle is (x, y, w,
h). Every Python check and the player program read the court's places and
colours from here.

The ball moves 2 pixels a frame on each axis; the top and bottom walls reverse
its vertical motion and a side paddle its horizontal one, so the ball's height
over time does not depend on who hits it. The player program and the checks
use this to tell where the ball will be.
"""


WIDTH, HEIGHT = 800, 600

# Colour classes of a pixel: one bit per channel that is on (red 4, green 2,
# blue 1). The game paints only pure colours, so a class names it exactly.
BLACK, BLUE, GREEN, RED, WHITE = 0, 1, 2, 4, 7
COLOUR_NAMES = {BLACK: "black", BLUE: "blue", GREEN: "green", RED: "red", WHITE: "white",
                3: "cyan", 5: "magenta", 6: "yellow"}

# The walls are one pixel thick: columns LEFT_X and RIGHT_X, rows TOP_Y and
# BOTTOM_Y. The list is in the game's painting order.
LEFT_X, RIGHT_X, TOP_Y, BOTTOM_Y = 50, 750, 50, 549
FIELD = (LEFT_X, TOP_Y, RIGHT_X - LEFT_X + 1, BOTTOM_Y - TOP_Y + 1)  # walls included
RIGHT_WALL = (RIGHT_X, TOP_Y, 1, FIELD[3])
LEFT_WALL = (LEFT_X, TOP_Y, 1, FIELD[3])
TOP_WALL = (LEFT_X, TOP_Y, RIGHT_X - LEFT_X, 1)
BOTTOM_WALL = (LEFT_X, BOTTOM_Y, RIGHT_X - LEFT_X, 1)
WALLS = [RIGHT_WALL, LEFT_WALL, TOP_WALL, BOTTOM_WALL]
# Between the walls: where the ball and the paddles are seen.
INSIDE = (LEFT_X + 1, TOP_Y + 1, RIGHT_X - LEFT_X - 1, BOTTOM_Y - TOP_Y - 1)
# The window outside the field: above, below, left and right of it.
MARGINS = [(0, 0, WIDTH, TOP_Y), (0, BOTTOM_Y + 1, WIDTH, HEIGHT - BOTTOM_Y - 1),
           (0, TOP_Y, LEFT_X, FIELD[3]), (RIGHT_X + 1, TOP_Y, WIDTH - RIGHT_X - 1, FIELD[3])]

BLUE_X, RED_X = 723, 77
PADDLE_W, PADDLE_H = 7, 75
START_Y = 263
# A paddle held down to its limit stands under the bottom wall by one row.
SIDE_PADDLE_TOP_Y, SIDE_PADDLE_BOTTOM_Y = 51, 475

BALL_SIZE = 10
SERVE = (400, 300, 2, 2)

WIN_POINTS = 3

# A side score bar: 25 wide, one third of the wall (166 rows) per point,
# growing upward from row 547.
BLUE_BAR_X, RED_BAR_X, BAR_W, BAR_SEGMENT = 762, 12, 25, 166
BAR_BOTTOM = TOP_Y + WIN_POINTS * BAR_SEGMENT  # the row under a bar


def bar(x, points):
    return (x, BAR_BOTTOM - points * BAR_SEGMENT, BAR_W, points * BAR_SEGMENT)


def touches(a, b):
    """Rectangles that overlap or only touch: the game's collision rule."""
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    if ax + aw < bx or bx + bw < ax:
        return False
    return ay + ah >= by and by + bh >= ay


def scene(ball, blue_y=START_Y, red_y=START_Y, blue_points=0, red_points=0):
    """The (rect, colour) list of a frame, in the game's painting order."""
    rects = []
    if blue_points:
        rects.append((bar(BLUE_BAR_X, blue_points), BLUE))
    if red_points:
        rects.append((bar(RED_BAR_X, red_points), RED))
    rects.append(((BLUE_X, blue_y, PADDLE_W, PADDLE_H), BLUE))
    rects.append(((RED_X, red_y, PADDLE_W, PADDLE_H), RED))
    rects.append(((ball[0], ball[1], BALL_SIZE, BALL_SIZE), GREEN))
    rects.extend((w, WHITE) for w in WALLS)
    return rects


def untouched_rally():
    """The ball's place after each frame of a serve that no paddle meets.

    The paddles stand where they start. The rally ends on a side wall, which
    serves again from the middle, so these places repeat for as long as
    nobody moves.
    """
    x, y, vx, vy = SERVE
    places = []
    paddles = [(BLUE_X, START_Y, PADDLE_W, PADDLE_H), (RED_X, START_Y, PADDLE_W, PADDLE_H)]
    while True:
        ball = (x, y, BALL_SIZE, BALL_SIZE)
        if places and (touches(RIGHT_WALL, ball) or touches(LEFT_WALL, ball)):
            return places
        if touches(TOP_WALL, ball) or touches(BOTTOM_WALL, ball):
            vy = -vy
        if any(touches(p, ball) for p in paddles):
            raise AssertionError("the untouched serve meets a paddle")
        x, y = x + vx, y + vy
        places.append((x, y))


class Forecast:
    """Where a ball now at (x, y), moving (vx, vy), will meet the paddles.

    It assumes the blue paddle meets the ball and the red one stays out of its
    way: blue_y is the ball's y when it reaches the blue paddle's face, and
    red_ys the ball's y in every frame in which a red paddle could touch it.
    """

    def __init__(self, x, y, vx, vy):
        self.blue_y = None
        self.red_ys = []
        for _ in range(5000):
            ball = (x, y, BALL_SIZE, BALL_SIZE)
            if touches(RIGHT_WALL, ball) or touches(LEFT_WALL, ball):
                return
            if touches(TOP_WALL, ball) or touches(BOTTOM_WALL, ball):
                vy = -vy
            if vx > 0 and x + BALL_SIZE >= BLUE_X:
                self.blue_y = y
                vx = -vx
            elif vx < 0 and RED_X - BALL_SIZE <= x <= RED_X + PADDLE_W:
                self.red_ys.append(y)
            x, y = x + vx, y + vy
