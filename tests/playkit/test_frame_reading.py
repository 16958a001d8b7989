"""Frame reading on pictures of the court drawn here, where the walls or the
ball cover part of what is read. Every suite that plays the game reads the ball,
the paddles and the bars through playkit.frame; a reading that is off by a
row where a wall covers an object would show there only now and then.
"""

from playkit import court
from playkit.court import BLUE, GREEN, RED
from playkit.frame import Frame, describe_difference, render
from playkit.player import score_of

FULL = 0xff


def frame_of(rects, channel_on=FULL):
    """A Frame showing the (rect, colour) list, each channel that is on at
    channel_on, the others at 0."""
    pixels = {code: bytes(channel_on if code & bit else 0 for bit in (BLUE, GREEN, RED)) + b"\0"
              for code in range(8)}
    return Frame(b"".join(pixels[code] for code in render(rects)))


def ball_frame(place):
    return frame_of(court.scene(place))


# (what, where the ball is painted, what ball() should say)
BALL_PLACES = [
    ("in the open", (400, 300), (400, 300)),
    ("over the left wall's column", (court.LEFT_X, 300), (court.LEFT_X, 300)),
    ("over the top wall's row", (400, court.TOP_Y), (400, court.TOP_Y)),
    ("over the bottom wall's row", (400, court.BOTTOM_Y - court.BALL_SIZE + 1),
     (400, court.BOTTOM_Y - court.BALL_SIZE + 1)),
    ("in the top-left corner", (court.LEFT_X, court.TOP_Y), (court.LEFT_X, court.TOP_Y)),
    ("touching the right wall", (court.RIGHT_X - court.BALL_SIZE, 300),
     (court.RIGHT_X - court.BALL_SIZE, 300)),
    ("over the red paddle", (court.RED_X, court.START_Y + 20), (court.RED_X, court.START_Y + 20)),
]


def test_ball_places():
    for what, painted, seen in BALL_PLACES:
        found = ball_frame(painted).ball()
        assert found == seen, ("a ball %s painted at %r is read at %r, expected %r"
                               % (what, painted, found, seen))


def test_ball_unclear():
    rects = court.scene((400, 300)) + [((200, 200, 1, 1), GREEN)]
    assert frame_of(rects).ball() is None, "a stray green pixel above the ball is read as a ball"
    no_ball = [(rect, colour) for rect, colour in court.scene((400, 300)) if colour != GREEN]
    assert frame_of(no_ball).ball() is None, "a frame with no ball shows a ball"


# (what, the blue paddle's y, the ball's place, what paddle_y() should say)
PADDLE_PLACES = [
    ("where it starts", court.START_Y, (400, 300), court.START_Y),
    ("at the top limit", court.SIDE_PADDLE_TOP_Y, (400, 300), court.SIDE_PADDLE_TOP_Y),
    ("at the bottom limit, under the bottom wall", court.SIDE_PADDLE_BOTTOM_Y, (400, 300),
     court.SIDE_PADDLE_BOTTOM_Y),
    ("with the ball painted over it", court.START_Y, (court.BLUE_X - 3, court.START_Y + 30), None),
]


def test_paddle_places():
    for what, y, ball, seen in PADDLE_PLACES:
        found = frame_of(court.scene(ball, blue_y=y)).paddle_y(BLUE, court.BLUE_X)
        assert found == seen, ("the blue paddle %s (y %d) is read at %r, expected %r"
                               % (what, y, found, seen))


def test_bars():
    for points in range(court.WIN_POINTS + 1):
        frame = frame_of(court.scene((400, 300), blue_points=points, red_points=points))
        shown = (score_of(frame, BLUE, court.BLUE_BAR_X), score_of(frame, RED, court.RED_BAR_X))
        assert shown == (points, points), "bars of %d points read as %r" % (points, shown)


def test_colours():
    # A 16-bit surface on a 24-bit screen shows 0xff as a little less.
    expected = render(court.scene((400, 300)))
    frame = frame_of(court.scene((400, 300)), channel_on=0xf8)
    assert frame.muddy is None and describe_difference(frame, expected) is None, (
        "a frame of 0xf8 channels is not read as the court's colours: %r, %s"
        % (frame.muddy, describe_difference(frame, expected)))
    half = frame_of(court.scene((400, 300)), channel_on=0x80)
    assert half.muddy is not None and half.muddy[:2] == (court.LEFT_X, court.TOP_Y), (
        "a frame of 0x80 channels has no muddy pixel at the first wall pixel: %r"
        % (half.muddy,))
    moved = render(court.scene((402, 302)))
    wrong = describe_difference(frame_of(court.scene((400, 300))), moved)
    assert (wrong is not None
            and wrong.startswith("72 pixels differ, within x 400..411, y 300..311")), (
        "a ball two pixels off is described as %r" % wrong)
