"""A player program for the blue side, playing through the window.

It reads the window's pixels, finds the ball and the paddles, works out where
the ball will meet the blue paddle, and holds Up or Down until the blue
paddle stands there. It also parks the red paddle at the end of its wall that
the returning ball will not pass, so that blue stays the last to touch the
ball until the ball reaches the left wall: a point for blue.
"""

import time

from playkit import court
from playkit.court import BLUE, RED

# How far off its target a paddle may stand before it is steered. The ball is
# 10 high and the paddle 75, so a paddle centred within this still meets it.
SLACK = 6
# Room kept between a parked red paddle and the ball's path.
CLEARANCE = 8


def sign(v):
    return (v > 0) - (v < 0)


class Observer:
    """Turns screenshots into the ball's place and direction."""

    def __init__(self):
        self.last = None
        self.velocity = None

    def see(self, frame):
        place = frame.ball()
        if place is None:
            return None
        if self.last is not None and place != self.last:
            dx, dy = place[0] - self.last[0], place[1] - self.last[1]
            # A serve jumps back to the middle, and a bounce between two
            # screenshots hides the vertical direction: keep the old guess.
            if abs(dx) <= 100 and abs(dx) == abs(dy):
                self.velocity = (2 * sign(dx), 2 * sign(dy))
            elif abs(dx) > 100:
                self.velocity = None
        self.last = place
        return place


def score_of(frame, colour, bar_x):
    """Points shown by a side bar: its length in rows over one segment."""
    return (frame.run_up(colour, bar_x + court.BAR_W // 2, court.TOP_Y, court.BAR_BOTTOM)
            // court.BAR_SEGMENT)


class BluePlayer:
    def __init__(self, game, log=print):
        self.game = game
        self.log = log
        self.observer = Observer()
        self.blue_y = court.START_Y
        self.red_y = court.START_Y
        self.red_park = None  # 'top' or 'bottom' for the rally under way
        self.serve_meet = court.Forecast(*court.SERVE).blue_y
        self.misses = 0

    def _red_park_for(self, forecast):
        top_clear = all(y > court.SIDE_PADDLE_TOP_Y + court.PADDLE_H + CLEARANCE
                        for y in forecast.red_ys)
        bottom_clear = all(y + court.BALL_SIZE < court.SIDE_PADDLE_BOTTOM_Y - CLEARANCE
                           for y in forecast.red_ys)
        if self.red_park == "top" and top_clear or self.red_park == "bottom" and bottom_clear:
            return self.red_park
        if top_clear:
            return "top"
        if bottom_clear:
            return "bottom"
        raise AssertionError("no place for the red paddle clears the ball's path %r"
                             % forecast.red_ys)

    def steer(self, frame):
        """One look at the window and the keys that follow from it."""
        place = self.observer.see(frame)
        blue = frame.paddle_y(BLUE, court.BLUE_X)
        red = frame.paddle_y(RED, court.RED_X)
        self.blue_y = self.blue_y if blue is None else blue
        self.red_y = self.red_y if red is None else red
        keys = []
        velocity = self.observer.velocity
        if place is not None and velocity is not None:
            forecast = court.Forecast(place[0], place[1], *velocity)
            meet = forecast.blue_y if forecast.blue_y is not None else self.serve_meet
            self.red_park = self._red_park_for(forecast)
        else:
            meet = self.serve_meet
        target = min(max(meet + court.BALL_SIZE // 2 - court.PADDLE_H // 2,
                         court.SIDE_PADDLE_TOP_Y),
                     court.SIDE_PADDLE_BOTTOM_Y)
        if self.blue_y > target + SLACK:
            keys.append("Up")
        elif self.blue_y < target - SLACK:
            keys.append("Down")
        if self.red_park == "top" and self.red_y > court.SIDE_PADDLE_TOP_Y:
            keys.append("a")
        elif self.red_park == "bottom" and self.red_y < court.SIDE_PADDLE_BOTTOM_Y:
            keys.append("z")
        self.game.hold_only(keys)

    def play_to(self, points, timeout, on_frame=None, on_point=None):
        """Plays until blue has the points, failing if red ever scores."""
        deadline = time.monotonic() + timeout
        blue_points = score_of(self.game.frame(), BLUE, court.BLUE_BAR_X)
        while blue_points < points:
            if time.monotonic() > deadline:
                raise AssertionError("blue has %d points after %.0f s, wanted %d"
                              % (blue_points, timeout, points))
            if not self.game.running():
                raise AssertionError("the game exited during play")
            frame = self.game.frame()
            red_points = score_of(frame, RED, court.RED_BAR_X)
            if red_points:
                raise AssertionError("red scored %d while blue had %d" % (red_points, blue_points))
            now = score_of(frame, BLUE, court.BLUE_BAR_X)
            if now != blue_points:
                if now == 0 and blue_points == court.WIN_POINTS - 1:
                    # The winning point came while this program looked away,
                    # and this look caught the winner's blinking bar dark:
                    # a later look sees it whole.
                    continue
                if now != blue_points + 1:
                    raise AssertionError("blue's bar went from %d to %d points"
                                         % (blue_points, now))
                blue_points = now
                self.log("blue scores: %d" % blue_points)
                # Play has stopped after the winning point; no key is held then.
                if blue_points == points:
                    self.game.hold_only([])
                if on_point is not None:
                    on_point(blue_points, frame)
                continue
            if on_frame is not None:
                on_frame(blue_points, frame)
            self.steer(frame)
        self.game.hold_only([])
        return blue_points
