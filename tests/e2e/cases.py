"""End-to-end cases: the real game binary, a real X server, real key presses.

    python3 -m tests.e2e --game build/test/vellanto [--preload LIB] [--screenshot PNG] CASE...
    python3 -m tests.e2e --game .../vellanto.exe --wine PREFIX CASE...
    python3 -m tests.e2e --game /usr/games/vellanto --sdl12-compat \
        --wrapper "tests/debian13/enter build/test/debian13-root" CASE...

Run from the source root. Each case starts its own Xvfb and the game in a
fresh working directory, and fails with a message on the first check that
does not hold. --preload runs the game on another SDL 1.2 (sdl12-compat, say)
through LD_PRELOAD. --wine runs the Windows build under Wine in the given
prefix (see playkit/wine.py). --wrapper runs the game, and what the cases
ask of its SDL, through a command that runs them elsewhere: inside a
Debian 13 root, say, on that system's own libraries; --sdl12-compat says that
the SDL 1.2 the game runs on there is sdl12-compat. --list prints the case names that apply to
the SDL 1.2 given (with --preload or --wine, those that apply there).

A case is a function of the case object (Case below) in CASES; CTest makes
one test of each listed name, for each variant.
"""

import hashlib
import os
import shlex
import stat
import subprocess
import sys
import time

from playkit import court, play, wine
from playkit.checks import EXIT_TIMEOUT, Failure, expect, wait_until
from playkit.court import BLUE
from playkit.play import FRAMES_TIMEOUT, paddle_at, quit_with_escape, wait_frames
from playkit.runner import Scratch, Suite, log
from playkit.xsession import XGame, XServer, wrapped, wrapper_refusal

OLD_TIME_NS = 1000000000 * 10**9  # 2001-09-09: any write would move it


class Case(Scratch):
    """What a case needs: a scratch folder, a server, and the game on it."""

    def __init__(self, options, name):
        super().__init__("e2e", name, keep=options.keep)
        self.options = options
        self.screenshot = options.screenshot
        self.work = os.path.join(self.root, "work")
        os.mkdir(self.work)
        self.server = None

    def start_server(self, depth=24):
        self.server = XServer(os.path.join(self.logs, "xvfb.log"), depth=depth)
        return self.server

    def start_game(self, with_server=True, env=None, work=None, address_space=None):
        """The game, started in work (the case's working directory unless given)."""
        if with_server and self.server is None:
            self.start_server()
        game = self.options.launch(self.options.game, work or self.work, self.logs,
                                   server=self.server if with_server else None,
                                   preload=self.options.preload, env=env,
                                   address_space=address_space)
        self.games.append(game)
        return game

    def open_game(self, work=None, address_space=None, env=None):
        """The game started, its window up and its first frame shown."""
        game = self.start_game(work=work, address_space=address_space, env=env)
        game.wait_for_window()
        if self.options.preload:
            check_runs_on(game, self.options.preload)
        elif self.options.sdl12_compat:
            check_runs_on(game, "libSDL2-2.0.so.0")
        if self.options.wrapper:
            expect(game.root() != "/", "the game does not run in the wrapper's root")
        return game

    def run_here(self, command, env):
        """Runs a command where the game runs (through the wrapper, if any),
        in the case's working directory; returns its standard output."""
        return subprocess.run(self.options.wrapper + command, cwd=self.work, env=env,
                              capture_output=True, timeout=EXIT_TIMEOUT).stdout

    def release(self):
        if self.server is not None:
            self.server.close()


def check_runs_on(game, library):
    with open("/proc/%d/maps" % game.process.pid) as maps:
        mapped = maps.read()
    if (os.path.realpath(library) not in mapped and library not in mapped
            and "/" + os.path.basename(library) not in mapped):
        raise Failure("the game does not run on %s" % library)


# -- the window and what it shows --------------------------------------------

def window(case):
    game = case.open_game()
    expect(game.wm_name == "Vellanto", "WM_NAME is %r" % game.wm_name)
    expect(game.net_wm_name in (None, "Vellanto"), "_NET_WM_NAME is %r" % game.net_wm_name)
    expect(game.geometry() == (court.WIDTH, court.HEIGHT), "the window is %dx%d"
           % game.geometry())
    log("ok: window 'Vellanto', %dx%d" % (court.WIDTH, court.HEIGHT))

    settings = os.path.join(case.work, "config.cfg")
    expect(os.path.isfile(settings), "config.cfg was not created")
    expect(os.path.getsize(settings) == 0, "config.cfg is not empty")
    expect(os.listdir(case.work) == ["config.cfg"], "the working directory holds %r"
           % os.listdir(case.work))
    log("ok: config.cfg created empty")

    checked, frames, elapsed, frame = play.watch_start_layout(game, 1.0, "frame")
    place = frame.ball()
    middle = court.HEIGHT // 2
    log("measured: on screen white %r, red %r, blue %r, green %r" % (
        frame.rgb(court.LEFT_X, middle), frame.rgb(court.RED_X + court.PADDLE_W // 2, middle),
        frame.rgb(court.BLUE_X + court.PADDLE_W // 2, middle),
        frame.rgb(place[0] + court.BALL_SIZE // 2, place[1] + court.BALL_SIZE // 2)))
    log("ok: %d screenshots show walls, paddles and ball where the layout puts them, "
        "nothing outside the field" % checked)
    log("measured: %.0f frames per second (%.0f ball pixels per second)"
        % (frames / elapsed, 2 * frames / elapsed))
    quit_with_escape(game)
    expect(os.path.getsize(settings) == 0, "config.cfg is no longer empty after the game")


def deep_colour_screen(case):
    """A 30-bit screen, 10 bits a channel, as deep-colour monitors run: the
    window shows the game's colours, not black."""
    case.start_server(depth=30)
    game = case.open_game()
    checked, _, _, frame = play.watch_start_layout(game, 1.0, "frame on a 30-bit screen")
    middle = court.HEIGHT // 2
    log("measured: on a 30-bit screen white %r, red %r, blue %r" % (
        frame.rgb(court.LEFT_X, middle), frame.rgb(court.RED_X + court.PADDLE_W // 2, middle),
        frame.rgb(court.BLUE_X + court.PADDLE_W // 2, middle)))
    log("ok: %d screenshots of a 30-bit screen show the layout in its colours" % checked)
    quit_with_escape(game)


# -- quitting -----------------------------------------------------------------

def escape(case):
    game = case.open_game()
    wait_frames(game, 5)
    asked = time.monotonic()
    quit_with_escape(game)
    log("ok: Escape quits with status 0 after %.2f s" % (time.monotonic() - asked))


def other_keys(case):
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


def close(case):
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


def make_sparse_gibibyte(case, path):
    """A file of 1 GiB that holds no data: a hole, read as zeros."""
    with open(path, "wb") as f:
        f.truncate(1 << 30)
    os.utime(path, ns=(OLD_TIME_NS, OLD_TIME_NS))


def file_state(path):
    """What a settings path holds, to compare before and after a game. Only
    a regular file is read: a FIFO or a device is told by its kind."""
    st = os.lstat(path)
    if stat.S_ISLNK(st.st_mode):
        target = os.path.realpath(path)
        return ("link", os.readlink(path), st.st_mtime_ns) + file_state(target)
    if stat.S_ISDIR(st.st_mode):
        return ("dir", sorted(os.listdir(path)), st.st_mtime_ns)
    if not stat.S_ISREG(st.st_mode):
        return ("special", stat.S_IFMT(st.st_mode), st.st_rdev, st.st_size)
    digest = hashlib.sha1()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return ("file", st.st_size, digest.hexdigest(), st.st_mtime_ns)


# What a game may hold beyond one started with no settings file: the bounded
# read of the file, with room to spare. The address space cap stops a game
# that reads without end before it fills the machine; sdl12-compat alone maps
# some 2.5 GB at start.
SETTINGS_MEMORY_ALLOWANCE = 32 << 20
SETTINGS_ADDRESS_SPACE = 4 << 30


def reference_memory(case):
    """The most memory a game started with no settings file holds by its
    first frame, in bytes: what the settings cases measure against. It runs
    on a server of its own, so that its window is never taken for the case's."""
    folder = os.path.join(case.root, "reference")
    work, logs = os.path.join(folder, "work"), os.path.join(folder, "logs")
    os.makedirs(work)
    os.makedirs(logs)
    server = XServer(os.path.join(logs, "xvfb.log"))
    try:
        game = case.options.launch(case.options.game, work, logs, server=server,
                                   preload=case.options.preload)
        try:
            game.wait_for_window()
            return game.peak_memory()
        finally:
            game.stop()
    finally:
        server.close()


def settings_case(make):
    """A case that plays with config.cfg as make(case, path) left it: the
    first frames show the start layout, the game holds no more memory than
    one without a settings file (the file is read up to a bound, whatever
    its kind or size), and it changes nothing of the file."""
    def run(case):
        path = os.path.join(case.work, "config.cfg")
        make(case, path)
        before = file_state(path)
        reference = reference_memory(case)
        game = case.open_game(address_space=SETTINGS_ADDRESS_SPACE)
        play.watch_start_layout(game, 0, "frame")
        peak = game.peak_memory()
        log("measured: peak memory %.1f MiB, %.1f MiB with no settings file"
            % (peak / 2**20, reference / 2**20))
        expect(peak <= reference + SETTINGS_MEMORY_ALLOWANCE,
               "the game holds %.1f MiB, %.1f MiB more than with no settings file"
               % (peak / 2**20, (peak - reference) / 2**20))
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
    "fifo": lambda c, p: os.mkfifo(p),
    "dev_zero": lambda c, p: os.symlink("/dev/zero", p),
    "sparse_gibibyte": make_sparse_gibibyte,
}


# -- the renderer sdl12-compat draws with -------------------------------------

# The player's rendering variables, and whether sdl12-compat then draws
# through OpenGL. Without a GPU that is Mesa's llvmpipe, whose threads are
# named llvmpipe-N.
RENDERER_CHOICES = [
    ("neither variable set", {}, False),
    ("SDL_RENDER_DRIVER=opengl", {"SDL_RENDER_DRIVER": "opengl"}, True),
    ("SDL_RENDER_DRIVER set to nothing", {"SDL_RENDER_DRIVER": ""}, True),
    ("SDL_FRAMEBUFFER_ACCELERATION=1", {"SDL_FRAMEBUFFER_ACCELERATION": "1"}, True),
]


def thread_names(pid):
    names = []
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as f:
                names.append(f.read().strip())
        except OSError:
            pass  # a thread that ended while we looked
    return names


def renderer(case):
    for what, env, opengl in RENDERER_CHOICES:
        game = case.open_game(env=env)
        # The renderer is made with the window, before the first frame.
        wait_frames(game, 5)
        llvmpipe = [n for n in thread_names(game.process.pid) if n.startswith("llvmpipe")]
        expected = opengl
        expect(bool(llvmpipe) == expected, "%s: %d llvmpipe threads, expected %s" % (
            what, len(llvmpipe), "some" if expected else "none"))
        log("ok: %s: %d llvmpipe threads" % (what, len(llvmpipe)))
        quit_with_escape(game)


# -- start-up failure -------------------------------------------------------

SDL_ERROR_PROBE = """
import ctypes, sys
sdl = ctypes.CDLL(sys.argv[1])
sdl.SDL_GetError.restype = ctypes.c_char_p
status = sdl.SDL_Init(0x20)
sys.stdout.write("%d\\n%s" % (status, sdl.SDL_GetError().decode()))
"""


def startup_failure_case(env):
    """A case that starts the game with env, in which SDL cannot start."""
    def run(case):
        game = case.start_game(with_server=False, env=env)
        status = game.wait_exit()
        if case.options.wine:
            expected = wine.NO_DRIVER_OUTPUT
        else:
            library = case.options.preload or "libSDL-1.2.so.0"
            # Where the game runs through a wrapper, so does the probe, on
            # that system's Python.
            python = "python3" if case.options.wrapper else sys.executable
            probe = case.run_here([python, "-c", SDL_ERROR_PROBE, library], game.environment)
            init, reason = probe.decode().split("\n", 1)
            expect(init == "-1" and reason, "SDL itself starts here: %r" % probe)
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
    "window": window,
    "paddles": play.paddles,
    "game": play.whole_game,
    "escape": escape,
    "other_keys": other_keys,
    "close": close,
    "renderer": renderer,
    "screen.depth30": deep_colour_screen,
    "startup.unknown_driver": startup_failure_case({"SDL_VIDEODRIVER": "no-such-driver"}),
    "startup.x11_without_display": startup_failure_case({"SDL_VIDEODRIVER": "x11"}),
}
CASES.update(("settings." + name, settings_case(make)) for name, make in SETTINGS_FILES.items())

# Cases that do not apply to the Windows build, and why.
NOT_UNDER_WINE = {
    "startup.x11_without_display":
        "SDL for Windows has no x11 driver, so it would repeat startup.unknown_driver, and "
        "Windows always has a display",
    "renderer": "the Windows build carries classic SDL.dll, which reads neither rendering "
        "variable, and Wine runs the game in a process other than the one started",
}


# Cases that check what only sdl12-compat does: on the SDL 1.2 the game is
# linked with they could not fail.
ONLY_ON_SDL12_COMPAT = {
    "renderer": "classic SDL 1.2 reads neither rendering variable and never draws through "
        "OpenGL",
}


class EndToEnd(Suite):
    def add_arguments(self, parser):
        parser.add_argument("--game", help="the vellanto binary")
        parser.add_argument("--preload", help="an SDL 1.2 library to run the game on")
        parser.add_argument("--wine", metavar="PREFIX",
                            help="run the Windows build (--game is vellanto.exe) under Wine")
        parser.add_argument("--wrapper", type=shlex.split, default=[],
                            help="a command, split as the shell splits it, that runs the game's "
                            "command line given after it (in another root, say)")
        parser.add_argument("--sdl12-compat", action="store_true",
                            help="the SDL 1.2 the game runs on is sdl12-compat "
                            "(as --preload implies)")
        parser.add_argument("--screenshot", help="where the game case saves a PNG of play")

    def listed(self, options):
        return [n for n in self.cases if self.refused(options, n) is None]

    def refused(self, options, name):
        if options.wine and name in NOT_UNDER_WINE:
            return "not a case for Wine: %s" % NOT_UNDER_WINE[name]
        on_sdl12_compat = options.preload or options.sdl12_compat
        if not options.wine and not on_sdl12_compat and name in ONLY_ON_SDL12_COMPAT:
            return ("a case for sdl12-compat (--preload or --sdl12-compat) only: %s"
                    % ONLY_ON_SDL12_COMPAT[name])
        return None

    def prepare(self, parser, options):
        if not options.game:
            parser.error("--game is needed")
        options.game = os.path.abspath(options.game)
        if options.wine and options.wrapper:
            parser.error("--wine and --wrapper do not go together")
        if options.wrapper and os.sep in options.wrapper[0]:
            # The game starts in its own working directory.
            options.wrapper[0] = os.path.abspath(options.wrapper[0])
        options.launch = (wine.launcher(options.wine) if options.wine
                          else wrapped(options.wrapper) if options.wrapper else XGame)
        if options.wrapper and wrapper_refusal(options.wrapper):
            return wrapper_refusal(options.wrapper)
        if options.preload and not os.path.exists(options.preload):
            return "%s is missing (install libsdl1.2-compat)" % options.preload
        return None

    def new_case(self, options, name):
        return Case(options, name)


SUITE = EndToEnd("tests.e2e", __doc__, CASES)
