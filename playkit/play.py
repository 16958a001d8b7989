"""What cases do with a running game on every platform, and the cases that
play it the same way everywhere: the paddle keys and a whole game.

A case object here is one with open_game() and a screenshot path (see
playkit.runner.Scratch); a game is a playkit.game.Game.
"""

import time

from playkit import court
from playkit.checks import Failure, expect, wait_until
from playkit.court import BLACK, BLUE, GREEN, RED, WHITE
from playkit.frame import describe_difference, render
from playkit.player import BluePlayer
from playkit.runner import log

FRAMES_TIMEOUT = 60.0


def quit_with_escape(game):
    game.tap("Escape")
    status = game.wait_exit()
    expect(status == 0, "Escape ended the game with status %d, expected 0" % status)
    expect(game.stdout() == b"", "a normal quit printed %r" % game.stdout())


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
            raise Failure("the game exited (status %d) while it should play on"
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
        expect(place in index, "the ball is at %r, off the path of an untouched serve" % (place,))
        expect(frame.muddy is None, "a pixel of a colour the game does not draw: %r"
               % (frame.muddy,))
        wrong = describe_difference(frame, render(court.scene(place)))
        expect(wrong is None, "with the ball at %r the %s is off: %s" % (place, shown, wrong))
        if last is not None and place != last:
            checked += 1
            frames += (index[place] - index[last]) % len(rally)
        last = place
        if time.monotonic() - started > FRAMES_TIMEOUT:
            raise Failure("only %d new frames in %.0f s" % (checked, FRAMES_TIMEOUT))
    return checked, frames, time.monotonic() - started, frame


def paddle_at(frame, colour, x):
    """A side paddle's y; None only while the ball, painted over it, hides part."""
    y = frame.paddle_y(colour, x)
    if y is None:
        ball = frame.ball()
        hidden = ball is None or x - court.BALL_SIZE <= ball[0] <= x + court.PADDLE_W
        expect(hidden, "the %s paddle at x %d is not a whole paddle"
               % (court.COLOUR_NAMES[colour], x))
    return y


# -- the paddle keys ----------------------------------------------------------

def paddles(case):
    game = case.open_game()
    for colour, x, up, down, other_x in ((RED, court.RED_X, "a", "z", court.BLUE_X),
                                         (BLUE, court.BLUE_X, "Up", "Down", court.RED_X)):
        name = court.COLOUR_NAMES[colour]
        other = BLUE if colour == RED else RED
        other_y = wait_until(lambda: paddle_at(game.frame(), other, other_x), FRAMES_TIMEOUT,
                             "the other paddle")
        # Down first, so that each paddle rests at the top at the end: the
        # blue one resting at the bottom meets every serve nobody touched, and
        # every such rally is a point for blue.
        for key, limit, moving in ((down, court.BOTTOM_LIMIT, lambda a, b: b > a),
                                   (up, court.TOP_LIMIT, lambda a, b: b < a)):
            start = wait_until(lambda: paddle_at(game.frame(), colour, x), FRAMES_TIMEOUT,
                               "the %s paddle" % name)
            game.hold_only([key])
            trail = [start]

            def follow(frame):
                outside = frame.column(x + court.PADDLE_W // 2)
                expect(outside[:court.TOP_Y] == bytes(court.TOP_Y)
                       and outside[court.BOTTOM_Y + 1:] == bytes(court.HEIGHT - court.BOTTOM_Y - 1),
                       "holding %s, the %s paddle shows outside the field" % (key, name))
                y = paddle_at(frame, colour, x)
                if y is None:
                    return None
                expect(not moving(y, trail[-1]), "holding %s, the %s paddle went back from "
                       "%d to %d" % (key, name, trail[-1], y))
                expect(paddle_at(frame, other, other_x) in (None, other_y),
                       "holding %s moved the other paddle" % key)
                trail.append(y)
                return y == limit

            wait_until(lambda: follow(game.frame()), FRAMES_TIMEOUT,
                       lambda: "the %s paddle, %s held, to reach y %d (last seen at %r)"
                       % (name, key, limit, trail[-5:]))
            expect(len(set(trail)) > 2, "the %s paddle jumped to its limit: %r" % (name, trail))

            def stays(frame):
                y = paddle_at(frame, colour, x)
                expect(y in (None, limit), "the %s paddle, %s held, left its limit %d for %r"
                       % (name, key, limit, y))

            wait_frames(game, 20, stays)
            game.hold_only([])
            if limit == court.BOTTOM_LIMIT:
                def under_the_wall(frame):
                    if paddle_at(frame, colour, x) is None:
                        return None  # the ball hides part of it: look again
                    top, inside_h = court.INSIDE[1], court.INSIDE[3]
                    column = (x, top, court.PADDLE_W, inside_h + 1)
                    expect(frame.bbox(colour, column) == (x, limit, court.PADDLE_W,
                                                          court.PADDLE_H - 1)
                           and frame.filled((x, court.BOTTOM_Y, court.PADDLE_W, 1), WHITE),
                           "held down, the %s paddle does not end under the bottom wall" % name)
                    return True

                wait_until(lambda: under_the_wall(game.frame()), FRAMES_TIMEOUT,
                           "a clear view of the %s paddle" % name)
            log("ok: holding %s moves the %s paddle from %d to %d, where it stops"
                % (key, name, start, limit))
        # Let go, the paddle stays.
        wait_frames(game, 10, lambda f: expect(
            paddle_at(f, colour, x) in (None, court.TOP_LIMIT),
            "the %s paddle moved with no key held" % name))
    quit_with_escape(game)


# -- a whole game through the window ----------------------------------------

def whole_game(case, on_won=None):
    """Blue wins 3-0; on_won(game), when given, looks at the game while the
    winner's bar blinks, before Escape ends it. Returns the game."""
    game = case.open_game()
    player = BluePlayer(game, log)
    shot = {"taken": False}

    def on_point(points, frame):
        expected = court.bar(court.BLUE_BAR_X, points)
        box = frame.bbox(BLUE, (court.BLUE_BAR_X - 12, 0, court.BAR_W + 24, court.HEIGHT))
        expect(box == expected and frame.filled(expected, BLUE),
               "after point %d blue's bar is %r, expected %r" % (points, box, expected))
        for margin in court.MARGINS:
            box = frame.bbox(BLUE, margin)
            others = [frame.bbox(c, margin) for c in (RED, WHITE, GREEN)]
            expect(all(b is None for b in others), "something other than blue's bar is "
                   "drawn outside the field: %r" % others)
            expect(box is None or box == expected, "blue outside the field at %r" % (box,))
        log("ok: after point %d blue's bar is %r" % (points, expected))

    def on_frame(points, frame):
        place = frame.ball()
        if (case.screenshot and not shot["taken"] and points == 2 and place
                and 390 <= place[0] <= 470 and place[1] < 330):
            frame.save_png(case.screenshot)
            shot["taken"] = True
            log("screenshot saved: %s" % case.screenshot)

    started = time.monotonic()
    player.play_to(court.WIN_POINTS, 180.0, on_frame=on_frame, on_point=on_point)
    log("ok: blue won 3-0 through the window in %.1f s" % (time.monotonic() - started))

    full = court.bar(court.BLUE_BAR_X, court.WIN_POINTS)
    states, last_ball = [], None

    def blink():
        frame = game.frame()
        if frame.filled(full, BLUE):
            state = "blue"
        elif frame.filled(full, BLACK):
            state = "black"
        elif game.shows_paints_in_progress:
            return False  # caught while the bar was being painted: look again
        else:
            raise Failure("the winner's bar is neither all blue nor all black")
        ball = frame.ball()
        nonlocal last_ball
        expect(last_ball is None or ball == last_ball, "the ball moved after the win")
        last_ball = ball
        if not states or states[-1] != state:
            states.append(state)
        return len(states) >= 4

    wait_until(blink, FRAMES_TIMEOUT, lambda: "the winner's bar to blink (seen %r)" % states,
               interval=0.02)
    log("ok: the winner's bar blinks: %s" % " ".join(states))
    if on_won is not None:
        on_won(game)
    asked = time.monotonic()
    quit_with_escape(game)
    log("ok: Escape quits while the bar blinks, after %.2f s" % (time.monotonic() - asked))
    if case.screenshot:
        expect(shot["taken"], "no screenshot was taken")
    return game
