"""The cases that play the game the same way on every platform: the paddle
keys and a whole game. Each takes a way of opening the game (a fixture of
the suite: the X session, the browser) with open_game() and a screenshot
path, None for none; a suite's test calls them.
"""

import time

from playkit import court
from playkit.court import BLACK, BLUE, GREEN, RED, WHITE
from playkit.player import BluePlayer
from playkit.steps import FRAMES_TIMEOUT, log, paddle_at, quit_with_escape, wait_frames
from playkit.wait import wait_until


# -- the paddle keys ----------------------------------------------------------

def paddles(opener):
    game = opener.open_game()
    for colour, x, up, down, other_x in ((RED, court.RED_X, "a", "z", court.BLUE_X),
                                         (BLUE, court.BLUE_X, "Up", "Down", court.RED_X)):
        name = court.COLOUR_NAMES[colour]
        other = BLUE if colour == RED else RED
        other_y = wait_until(lambda: paddle_at(game.frame(), other, other_x), FRAMES_TIMEOUT,
                             "the other paddle")
        # Down first, so that each paddle rests at the top at the end: the
        # blue one resting at the bottom meets every serve nobody touched, and
        # every such rally is a point for blue.
        for key, limit, moving in ((down, court.SIDE_PADDLE_BOTTOM_Y, lambda a, b: b > a),
                                   (up, court.SIDE_PADDLE_TOP_Y, lambda a, b: b < a)):
            start = wait_until(lambda: paddle_at(game.frame(), colour, x), FRAMES_TIMEOUT,
                               "the %s paddle" % name)
            game.hold_only([key])
            trail = [start]

            def follow(frame):
                outside = frame.column(x + court.PADDLE_W // 2)
                below = court.HEIGHT - court.BOTTOM_Y - 1
                assert (outside[:court.TOP_Y] == bytes(court.TOP_Y)
                        and outside[court.BOTTOM_Y + 1:] == bytes(below)), (
                    "holding %s, the %s paddle shows outside the field" % (key, name))
                y = paddle_at(frame, colour, x)
                if y is None:
                    return None
                assert not moving(y, trail[-1]), ("holding %s, the %s paddle went back from "
                                                  "%d to %d" % (key, name, trail[-1], y))
                assert paddle_at(frame, other, other_x) in (None, other_y), (
                    "holding %s moved the other paddle" % key)
                trail.append(y)
                return y == limit

            wait_until(lambda: follow(game.frame()), FRAMES_TIMEOUT,
                       lambda: "the %s paddle, %s held, to reach y %d (last seen at %r)"
                       % (name, key, limit, trail[-5:]))
            assert len(set(trail)) > 2, "the %s paddle jumped to its limit: %r" % (name, trail)

            def stays(frame):
                y = paddle_at(frame, colour, x)
                assert y in (None, limit), ("the %s paddle, %s held, left its limit %d for %r"
                                            % (name, key, limit, y))

            wait_frames(game, 20, stays)
            game.hold_only([])
            if limit == court.SIDE_PADDLE_BOTTOM_Y:
                def under_the_wall(frame):
                    if paddle_at(frame, colour, x) is None:
                        return None  # the ball hides part of it: look again
                    top, inside_h = court.INSIDE[1], court.INSIDE[3]
                    column = (x, top, court.PADDLE_W, inside_h + 1)
                    assert (frame.bbox(colour, column) == (x, limit, court.PADDLE_W,
                                                           court.PADDLE_H - 1)
                            and frame.filled((x, court.BOTTOM_Y, court.PADDLE_W, 1), WHITE)), (
                        "held down, the %s paddle does not end under the bottom wall" % name)
                    return True

                wait_until(lambda: under_the_wall(game.frame()), FRAMES_TIMEOUT,
                           "a clear view of the %s paddle" % name)
            log("ok: holding %s moves the %s paddle from %d to %d, where it stops"
                % (key, name, start, limit))
        # Let go, the paddle stays.
        def rests(frame):
            assert paddle_at(frame, colour, x) in (None, court.SIDE_PADDLE_TOP_Y), (
                "the %s paddle moved with no key held" % name)

        wait_frames(game, 10, rests)
    quit_with_escape(game)


# -- a whole game through the window ----------------------------------------

def whole_game(opener, on_won=None):
    """Blue wins 3-0; on_won(game), when given, looks at the game while the
    winner's bar blinks, before Escape ends it. Returns the game."""
    game = opener.open_game()
    player = BluePlayer(game, log)
    shot = {"taken": False}

    def on_point(points, frame):
        expected = court.bar(court.BLUE_BAR_X, points)
        box = frame.bbox(BLUE, (court.BLUE_BAR_X - 12, 0, court.BAR_W + 24, court.HEIGHT))
        assert box == expected and frame.filled(expected, BLUE), (
            "after point %d blue's bar is %r, expected %r" % (points, box, expected))
        for margin in court.MARGINS:
            box = frame.bbox(BLUE, margin)
            others = [frame.bbox(c, margin) for c in (RED, WHITE, GREEN)]
            assert all(b is None for b in others), ("something other than blue's bar is "
                                                    "drawn outside the field: %r" % others)
            assert box is None or box == expected, "blue outside the field at %r" % (box,)
        log("ok: after point %d blue's bar is %r" % (points, expected))

    def on_frame(points, frame):
        place = frame.ball()
        if (opener.screenshot and not shot["taken"] and points == 2 and place
                and 390 <= place[0] <= 470 and place[1] < 330):
            frame.save_png(opener.screenshot)
            shot["taken"] = True
            log("screenshot saved: %s" % opener.screenshot)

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
            raise AssertionError("the winner's bar is neither all blue nor all black")
        ball = frame.ball()
        nonlocal last_ball
        assert last_ball is None or ball == last_ball, "the ball moved after the win"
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
    if opener.screenshot:
        assert shot["taken"], "no screenshot was taken"
    return game
