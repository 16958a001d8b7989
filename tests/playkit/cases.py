"""Frame reading on pictures of the court drawn here, where the walls or the
ball cover part of what is read.

    python3 -m tests.playkit CASE...

Run from the source root. Every suite that plays the game reads the ball,
the paddles and the bars through playkit.frame; a reading that is off by a
row where a wall covers an object would show there only now and then.
"""

from playkit import court
from playkit.checks import expect
from playkit.court import BLUE, GREEN, RED
from playkit.frame import Frame, describe_difference, render
from playkit.player import score_of
from playkit.runner import Suite, log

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


def ball_places(case):
    for what, painted, seen in BALL_PLACES:
        found = ball_frame(painted).ball()
        expect(found == seen, "a ball %s painted at %r is read at %r, expected %r"
               % (what, painted, found, seen))
    log("ok: the ball is read where it is painted, %d places" % len(BALL_PLACES))


def ball_unclear(case):
    rects = court.scene((400, 300)) + [((200, 200, 1, 1), GREEN)]
    expect(frame_of(rects).ball() is None, "a stray green pixel above the ball is read as a ball")
    no_ball = [(rect, colour) for rect, colour in court.scene((400, 300)) if colour != GREEN]
    expect(frame_of(no_ball).ball() is None, "a frame with no ball shows a ball")
    log("ok: no ball is read where none, or more than one, shows")


# (what, the blue paddle's y, the ball's place, what paddle_y() should say)
PADDLE_PLACES = [
    ("where it starts", court.START_Y, (400, 300), court.START_Y),
    ("at the top limit", court.TOP_LIMIT, (400, 300), court.TOP_LIMIT),
    ("at the bottom limit, under the bottom wall", court.BOTTOM_LIMIT, (400, 300),
     court.BOTTOM_LIMIT),
    ("with the ball painted over it", court.START_Y, (court.BLUE_X - 3, court.START_Y + 30), None),
]


def paddle_places(case):
    for what, y, ball, seen in PADDLE_PLACES:
        found = frame_of(court.scene(ball, blue_y=y)).paddle_y(BLUE, court.BLUE_X)
        expect(found == seen, "the blue paddle %s (y %d) is read at %r, expected %r"
               % (what, y, found, seen))
    log("ok: the paddles are read where they are painted, %d places" % len(PADDLE_PLACES))


def bars(case):
    for points in range(court.WIN_POINTS + 1):
        frame = frame_of(court.scene((400, 300), blue_points=points, red_points=points))
        shown = (score_of(frame, BLUE, court.BLUE_BAR_X), score_of(frame, RED, court.RED_BAR_X))
        expect(shown == (points, points), "bars of %d points read as %r" % (points, shown))
    log("ok: bars of 0 to %d points are read as such" % court.WIN_POINTS)


def colours(case):
    # A 16-bit surface on a 24-bit screen shows 0xff as a little less.
    expected = render(court.scene((400, 300)))
    frame = frame_of(court.scene((400, 300)), channel_on=0xf8)
    expect(frame.muddy is None and describe_difference(frame, expected) is None,
           "a frame of 0xf8 channels is not read as the court's colours: %r, %s"
           % (frame.muddy, describe_difference(frame, expected)))
    half = frame_of(court.scene((400, 300)), channel_on=0x80)
    expect(half.muddy is not None and half.muddy[:2] == (court.LEFT_X, court.TOP_Y),
           "a frame of 0x80 channels has no muddy pixel at the first wall pixel: %r"
           % (half.muddy,))
    moved = render(court.scene((402, 302)))
    wrong = describe_difference(frame_of(court.scene((400, 300))), moved)
    expect(wrong is not None
           and wrong.startswith("72 pixels differ, within x 400..411, y 300..311"),
           "a ball two pixels off is described as %r" % wrong)
    log("ok: colours a 16-bit surface shows are the court's; half-lit ones are muddy; "
        "a moved ball is a difference")


CASES = {
    "ball_places": ball_places,
    "ball_unclear": ball_unclear,
    "paddle_places": paddle_places,
    "bars": bars,
    "colours": colours,
}


class NoScratch:
    """These cases start nothing and write nothing."""

    def close(self, passed):
        pass


class FrameReading(Suite):
    def new_case(self, options, name):
        return NoScratch()


SUITE = FrameReading("tests.playkit", __doc__, CASES)
