#!/usr/bin/python3
"""End-to-end cases: the real game binary, a real X server, real key presses.

    e2e.py --game build/test/vellanto [--preload LIB] [--screenshot PNG] CASE...
    e2e.py --game .../vellanto.exe --wine PREFIX CASE...

Each case starts its own Xvfb and the game in a fresh working directory, and
fails with a message on the first check that does not hold. --preload runs the
game on another SDL 1.2 (sdl12-compat, say) through LD_PRELOAD. --wine runs
the Windows build under Wine in the given prefix (see wine.py). --list prints
the case names (with --wine, those that apply to Wine).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

sys.dont_write_bytecode = True  # keep the source tree clean
import court  # noqa: E402
import wine  # noqa: E402
from player import BluePlayer  # noqa: E402
from xgame import (BLUE, BLACK, EXIT_TIMEOUT, GREEN, RED, WHITE, Failure, Game, XServer,
                   describe_difference, render, wait_until)

FRAMES_TIMEOUT = 60.0
OLD_TIME_NS = 1000000000 * 10**9  # 2001-09-09: any write would move it


def log(message):
    print(message, flush=True)


class Case:
    """What a case needs: a scratch folder, a server, and the game on it."""

    def __init__(self, options, name):
        self.options = options
        self.root = tempfile.mkdtemp(prefix="vellanto-e2e-%s-" % name.replace(".", "-"))
        self.work = os.path.join(self.root, "work")
        self.logs = os.path.join(self.root, "logs")
        os.mkdir(self.work)
        os.mkdir(self.logs)
        self.server = None
        self.games = []

    def start_server(self):
        self.server = XServer(os.path.join(self.logs, "xvfb.log"))
        return self.server

    def start_game(self, with_server=True, env=None):
        if with_server and self.server is None:
            self.start_server()
        game = self.options.launch(self.options.game, self.work, self.logs,
                                   server=self.server if with_server else None,
                                   preload=self.options.preload, env=env)
        self.games.append(game)
        return game

    def open_game(self):
        """The game started, its window up and its first frame shown."""
        game = self.start_game()
        game.wait_for_window()
        if self.options.preload:
            check_runs_on(game, self.options.preload)
        return game

    def close(self, passed):
        for number, game in enumerate(self.games):
            if not passed and game.window is not None and game.running():
                # What the window showed when the case failed.
                try:
                    game.frame().save_png(os.path.join(self.logs, "last-frame-%d.png" % number))
                except Exception:
                    pass
            game.stop()
        if self.server is not None:
            self.server.close()
        if passed and not self.options.keep:
            shutil.rmtree(self.root, ignore_errors=True)
        else:
            log("scratch folder kept: %s" % self.root)


def check_runs_on(game, library):
    with open("/proc/%d/maps" % game.process.pid) as maps:
        mapped = maps.read()
    if os.path.realpath(library) not in mapped and library not in mapped:
        raise Failure("the game does not run on %s" % library)


def expect(condition, message):
    if not condition:
        raise Failure(message)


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
    shown = getattr(game, "frames_shown", None)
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


# -- the window and what it shows --------------------------------------------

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


def case_window(case):
    game = case.open_game()
    expect(game.wm_name == "Vellanto", "WM_NAME is %r" % game.wm_name)
    expect(game.net_wm_name in (None, "Vellanto"), "_NET_WM_NAME is %r" % game.net_wm_name)
    expect(game.geometry() == (800, 600), "the window is %dx%d" % game.geometry())
    log("ok: window 'Vellanto', 800x600")

    settings = os.path.join(case.work, "config.cfg")
    expect(os.path.isfile(settings), "config.cfg was not created")
    expect(os.path.getsize(settings) == 0, "config.cfg is not empty")
    expect(os.listdir(case.work) == ["config.cfg"], "the working directory holds %r"
           % os.listdir(case.work))
    log("ok: config.cfg created empty")

    checked, frames, elapsed, frame = watch_start_layout(game, 1.0, "frame")
    place = frame.ball()
    log("measured: on screen white %r, red %r, blue %r, green %r" % (
        frame.rgb(50, 300), frame.rgb(80, 300), frame.rgb(726, 300),
        frame.rgb(place[0] + 5, place[1] + 5)))
    log("ok: %d screenshots show walls, paddles and ball where the layout puts them, "
        "nothing outside the field" % checked)
    log("measured: %.0f frames per second (%.0f ball pixels per second)"
        % (frames / elapsed, 2 * frames / elapsed))
    quit_with_escape(game)
    expect(os.path.getsize(settings) == 0, "config.cfg is no longer empty after the game")


# -- the paddle keys ----------------------------------------------------------

def paddle_at(frame, colour, x):
    """A side paddle's y; None only while the ball, painted over it, hides part."""
    y = frame.paddle_y(colour, x)
    if y is None:
        ball = frame.ball()
        hidden = ball is None or x - court.BALL_SIZE <= ball[0] <= x + court.PADDLE_W
        expect(hidden, "the %s paddle at x %d is not a whole paddle"
               % ("red" if colour == RED else "blue", x))
    return y


def case_paddles(case):
    game = case.open_game()
    for colour, x, up, down, other_x in ((RED, court.RED_X, "a", "z", court.BLUE_X),
                                         (BLUE, court.BLUE_X, "Up", "Down", court.RED_X)):
        name = "red" if colour == RED else "blue"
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
                outside = frame.column(x + 3)
                expect(outside[:50] == bytes(50) and outside[550:] == bytes(50),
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
                    expect(frame.bbox(colour, (x, 51, 7, 499)) == (x, limit, 7, 74)
                           and frame.filled((x, 549, 7, 1), WHITE),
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

def case_game(case, on_won=None):
    """Blue wins 3-0; on_won(game), when given, looks at the game while the
    winner's bar blinks, before Escape ends it."""
    game = case.open_game()
    player = BluePlayer(game, log)
    shot = {"taken": False}

    def on_point(points, frame):
        expected = court.bar(court.BLUE_BAR_X, points)
        box = frame.bbox(BLUE, (court.BLUE_BAR_X - 12, 0, court.BAR_W + 24, 600))
        expect(box == expected and frame.filled(expected, BLUE),
               "after point %d blue's bar is %r, expected %r" % (points, box, expected))
        margins = [(0, 0, 800, 50), (0, 550, 800, 50), (0, 50, 50, 500), (751, 50, 49, 500)]
        for margin in margins:
            box = frame.bbox(BLUE, margin)
            others = [frame.bbox(c, margin) for c in (RED, WHITE, GREEN)]
            expect(all(b is None for b in others), "something other than blue's bar is "
                   "drawn outside the field: %r" % others)
            expect(box is None or box == expected, "blue outside the field at %r" % (box,))
        log("ok: after point %d blue's bar is %r" % (points, expected))

    def on_frame(points, frame):
        place = frame.ball()
        if (case.options.screenshot and not shot["taken"] and points == 2 and place
                and 390 <= place[0] <= 470 and place[1] < 330):
            frame.save_png(case.options.screenshot)
            shot["taken"] = True
            log("screenshot saved: %s" % case.options.screenshot)

    started = time.monotonic()
    player.play_to(court.WIN_POINTS, 180.0, on_frame=on_frame, on_point=on_point)
    log("ok: blue won 3-0 through the window in %.1f s" % (time.monotonic() - started))

    full = court.bar(court.BLUE_BAR_X, 3)
    states, last_ball = [], None

    def blink():
        frame = game.frame()
        if frame.filled(full, BLUE):
            state = "blue"
        elif frame.filled(full, BLACK):
            state = "black"
        elif getattr(game, "shows_paints_in_progress", False):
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
    if case.options.screenshot:
        expect(shot["taken"], "no screenshot was taken")
    return game


# -- quitting -----------------------------------------------------------------

def case_escape(case):
    game = case.open_game()
    wait_frames(game, 5)
    asked = time.monotonic()
    quit_with_escape(game)
    log("ok: Escape quits with status 0 after %.2f s" % (time.monotonic() - asked))


def case_other_keys(case):
    game = case.open_game()
    # Escape pressed in another window and let go in the game's.
    game.focus_elsewhere()
    game.press("Escape")
    game.focus_game()
    game.release("Escape")
    try:
        wait_frames(game, 20)
    except Failure as e:
        raise Failure("after Escape was let go: %s" % e)
    log("ok: a released Escape alone does not quit")
    for key in ("space", "Return", "q", "x", "BackSpace", "Delete", "F4", "Tab",
                "Control_L", "Alt_L", "a", "z", "Up", "Down", "Left", "Right"):
        game.tap(key)
        try:
            wait_frames(game, 5)
        except Failure as e:
            raise Failure("after %s: %s" % (key, e))
    log("ok: no other key quits")
    quit_with_escape(game)


def case_close(case):
    game = case.open_game()
    expect("WM_DELETE_WINDOW" in game.protocols(),
           "the window does not take WM_DELETE_WINDOW: %r" % game.protocols())
    wait_frames(game, 5)
    game.close_button()
    status = game.wait_exit()
    expect(status == 0, "the close button ended the game with status %d" % status)
    expect(game.stdout() == b"", "closing printed %r" % game.stdout())
    log("ok: the close button quits with status 0")


# -- the settings file ------------------------------------------------------

def write_file(path, content):
    with open(path, "wb") as f:
        if isinstance(content, bytes):
            f.write(content)
        else:
            for chunk in content():
                f.write(chunk)
    os.utime(path, ns=(OLD_TIME_NS, OLD_TIME_NS))


def long_line():
    yield b"key="
    block = b"0123456789abcdef" * 65536  # 1 MiB
    for _ in range(50):
        yield block
    yield b";\n"


def file_state(path):
    """What a settings path holds, to compare before and after a game."""
    st = os.lstat(path)
    if os.path.islink(path):
        target = os.path.realpath(path)
        return ("link", os.readlink(path), st.st_mtime_ns) + file_state(target)
    if os.path.isdir(path):
        return ("dir", sorted(os.listdir(path)), st.st_mtime_ns)
    with open(path, "rb") as f:
        content = f.read()
    return ("file", len(content), content, st.st_mtime_ns)


def settings_case(make):
    def run(case):
        path = os.path.join(case.work, "config.cfg")
        make(case, path)
        before = file_state(path)
        game = case.open_game()
        wait_frames(game, 10)
        game.hold_only(["Up"])
        wait_until(lambda: (paddle_at(game.frame(), BLUE, court.BLUE_X) or court.START_Y)
                   < court.START_Y - 20, FRAMES_TIMEOUT, "the blue paddle to move up")
        game.hold_only([])
        log("ok: the game starts and plays")
        quit_with_escape(game)
        after = file_state(path)
        expect(after == before, "config.cfg changed: %r" % (describe_state_change(before,
                                                                                after),))
        log("ok: quit with status 0, config.cfg unchanged")
    return run


def describe_state_change(before, after):
    short = lambda s: tuple(v if not isinstance(v, bytes) or len(v) < 80 else
                            "%d bytes" % len(v) for v in s)
    return short(before), short(after)


def make_symlink(case, path):
    elsewhere = os.path.join(case.root, "elsewhere")
    os.mkdir(elsewhere)
    target = os.path.join(elsewhere, "settings.cfg")
    write_file(target, b"speed=4;\nname=abc\n")
    os.symlink(target, path)
    os.utime(path, ns=(OLD_TIME_NS, OLD_TIME_NS), follow_symlinks=False)


def make_directory(case, path):
    os.mkdir(path)
    os.utime(path, ns=(OLD_TIME_NS, OLD_TIME_NS))


SETTINGS_FILES = {
    "existing": lambda c, p: write_file(p, b"# settings\nspeed=4;\nx=1;2;3\nname=abc\n"),
    "binary": lambda c, p: write_file(p, bytes(range(256)) * 64 + b"\0k=v;\0\n\0\0"),
    "long_line": lambda c, p: write_file(p, long_line),
    "no_line_feed": lambda c, p: write_file(p, b"speed=4;x=1;2;3 # no end of line"),
    "crlf": lambda c, p: write_file(p, b"speed=4;\r\n# note\r\nx=1;2;3\r\n\r\nk=;\r\n"),
    "symlink": make_symlink,
    "directory": make_directory,
}


# -- start-up failure -------------------------------------------------------

SDL_ERROR_PROBE = """
import ctypes, sys
sdl = ctypes.CDLL(sys.argv[1])
sdl.SDL_GetError.restype = ctypes.c_char_p
status = sdl.SDL_Init(0x20)
sys.stdout.write("%d\\n%s" % (status, sdl.SDL_GetError().decode()))
"""


def startup_failure_case(env):
    def run(case):
        game = case.start_game(with_server=False, env=env)
        status = game.wait_exit()
        if case.options.wine:
            expected = wine.NO_DRIVER_OUTPUT
        else:
            library = case.options.preload or "libSDL-1.2.so.0"
            probe = subprocess.run([sys.executable, "-c", SDL_ERROR_PROBE, library],
                                   env=game.environment, capture_output=True,
                                   timeout=EXIT_TIMEOUT)
            init, reason = probe.stdout.decode().split("\n", 1)
            expect(init == "-1" and reason, "SDL itself starts here: %r" % probe.stdout)
            expected = ("Can't init SDL: %s\n" % reason).encode()
        expect(status == 1, "exit status %d, expected 1" % status)
        expect(game.stdout() == expected, "standard output %r, expected %r"
               % (game.stdout(), expected))
        expect(os.listdir(case.work) == [], "the failed start left %r" % os.listdir(case.work))
        if case.options.wine:
            # Wine runs the Windows process beside the one that was waited for.
            game.wait_gone()
            log("ok: nothing of the game is left running")
        log("ok: exit 1 with %r" % expected.decode())
    return run


CASES = {
    "window": case_window,
    "paddles": case_paddles,
    "game": case_game,
    "escape": case_escape,
    "other_keys": case_other_keys,
    "close": case_close,
    "startup.unknown_driver": startup_failure_case({"SDL_VIDEODRIVER": "no-such-driver"}),
    "startup.x11_without_display": startup_failure_case({"SDL_VIDEODRIVER": "x11"}),
}
CASES.update(("settings." + name, settings_case(make)) for name, make in SETTINGS_FILES.items())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--game", help="the vellanto binary")
    parser.add_argument("--preload", help="an SDL 1.2 library to run the game on")
    parser.add_argument("--wine", metavar="PREFIX",
                        help="run the Windows build (--game is vellanto.exe) under Wine")
    parser.add_argument("--screenshot", help="where the game case saves a PNG of play")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folders")
    parser.add_argument("--list", action="store_true", help="print the case names")
    parser.add_argument("cases", nargs="*")
    options = parser.parse_args()
    if options.list:
        print("\n".join(n for n in CASES if not (options.wine and n in wine.NOT_UNDER_WINE)))
        return 0
    if not options.game or not options.cases:
        parser.error("--game and at least one case are needed")
    options.game = os.path.abspath(options.game)
    options.launch = wine.launcher(options.wine) if options.wine else Game
    if options.preload and not os.path.exists(options.preload):
        log("FAIL: %s is missing (install libsdl1.2-compat)" % options.preload)
        return 1
    refused = (lambda name: wine.NOT_UNDER_WINE.get(name) and "not a case for Wine: %s"
               % wine.NOT_UNDER_WINE[name]) if options.wine else None
    return run_cases(options.cases, CASES, lambda name: Case(options, name), refused=refused)


def run_cases(names, cases, new_case, refused=None, after=None):
    """Runs the named cases one after the other, each on a case object made by
    new_case(name) and closed after it; after(case), when given, is one more
    check once a case has passed, and refused(name) the reason a case is not
    run, if any. Returns the exit status: 1 when any case failed."""
    failed = 0
    for name in names:
        reason = "no such case" if name not in cases else refused and refused(name)
        if reason:
            log("FAIL %s: %s" % (name, reason))
            failed += 1
            continue
        case = new_case(name)
        passed = False
        started = time.monotonic()
        try:
            cases[name](case)
            if after is not None:
                after(case)
            passed = True
            log("PASS %s (%.1f s)" % (name, time.monotonic() - started))
        except Failure as e:
            log("FAIL %s: %s" % (name, e))
            failed += 1
        except Exception:
            log("FAIL %s: the case itself broke:\n%s" % (name, traceback.format_exc()))
            failed += 1
        finally:
            case.close(passed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
