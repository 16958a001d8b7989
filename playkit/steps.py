"""What cases do with a running game on every platform: quit it, wait for
frames, watch the start layout, read a paddle. A game is a playkit.game.Game.
"""

import time

from playkit import court
from playkit.frame import describe_difference, render
from playkit.wait import wait_until

FRAMES_TIMEOUT = 60.0


def log(message):
    """A line of what a case saw; pytest shows it with a failed case, and
    with every case under -s."""
    print(message, flush=True)


def quit_with_escape(game):
    game.tap("Escape")
    status = game.wait_exit()
    assert status == 0, "Escape ended the game with status %d, expected 0" % status
    assert game.stdout() == b"", "a normal quit printed %r" % game.stdout()


def wait_frames(game, count, check=None):
    """Waits until the ball has moved in `count` screenshots; each is a new frame.

    A game that counts the frames it shows itself (the web page does) is
    waited for until it has shown `count` more and the ball has moved in one
    screenshot at least: its screenshots are slow, and counting moves alone
    would wait far more frames than asked for. check, when given, sees every
    screenshot taken meanwhile.
    """
    seen = {"moves": 0, "place": None}
    shown = game.frames_shown
    first = shown() if shown else None

    def probe():
        if not game.running():
            raise AssertionError("the game exited (status %d) while it should play on"
                          % game.process.returncode)
        frame = game.frame()
        if check is not None:
            check(frame)
        place = frame.ball()
        if place is not None and seen["place"] is not None and place != seen["place"]:
            seen["moves"] += 1
        if place is not None:
            seen["place"] = place
        if shown:
            return frame if seen["moves"] >= 1 and shown() - first >= count else None
        return frame if seen["moves"] >= count else None

    return wait_until(probe, FRAMES_TIMEOUT, "%d frames of play" % count)


def watch_start_layout(game, least_seconds, shown):
    """Look at the untouched serve for at least least_seconds and 20 new ball
    places: every look shows the walls, the paddles and the ball where the
    layout puts them and nothing a paint left behind. Returns the new places
    seen, the frames they span, the seconds taken and the last look."""
    rally = court.untouched_rally()
    index = {place: i for i, place in enumerate(rally)}
    checked, last, frames, started = 0, None, 0, time.monotonic()
    while time.monotonic() - started < least_seconds or checked < 20:
        frame = game.frame()
        place = frame.ball()
        assert place in index, "the ball is at %r, off the path of an untouched serve" % (place,)
        assert frame.muddy is None, ("a pixel of a colour the game does not draw: %r"
                                     % (frame.muddy,))
        wrong = describe_difference(frame, render(court.scene(place)))
        assert wrong is None, "with the ball at %r the %s is off: %s" % (place, shown, wrong)
        if last is not None and place != last:
            checked += 1
            frames += (index[place] - index[last]) % len(rally)
        last = place
        if time.monotonic() - started > FRAMES_TIMEOUT:
            raise AssertionError("only %d new frames in %.0f s" % (checked, FRAMES_TIMEOUT))
    return checked, frames, time.monotonic() - started, frame


def paddle_at(frame, colour, x):
    """A side paddle's y; None only while the ball, painted over it, hides part."""
    y = frame.paddle_y(colour, x)
    if y is None:
        ball = frame.ball()
        hidden = ball is None or x - court.BALL_SIZE <= ball[0] <= x + court.PADDLE_W
        assert hidden, ("the %s paddle at x %d is not a whole paddle"
                        % (court.COLOUR_NAMES[colour], x))
    return y
