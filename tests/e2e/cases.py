"""End-to-end cases: the real game binary, a real X server, real key presses.

    python3 -m tests.e2e --game build/test/vellanto [--preload LIB] [--screenshot PNG] CASE...
    python3 -m tests.e2e --game .../vellanto.exe --wine PREFIX CASE...

Run from the source root. Each case starts its own Xvfb and the game in a
fresh working directory, and fails with a message on the first check that
does not hold. --preload runs the game on another SDL 1.2 (sdl12-compat, say)
through LD_PRELOAD. --wine runs the Windows build under Wine in the given
prefix (see playkit/wine.py). --list prints the case names that apply to
the SDL 1.2 given (with --preload or --wine, those that apply there).

A case is a function of the case object (Case below) in CASES; CTest makes
one test of each listed name, for each variant.
"""

import hashlib
import os
import pty
import select
import stat
import subprocess
import sys
import time

from playkit import court, play, wine
from playkit.game import die_with_parent
from playkit.checks import EXIT_TIMEOUT, Failure, expect, wait_until
from playkit.court import BLUE
from playkit.play import FRAMES_TIMEOUT, paddle_at, quit_with_escape, wait_frames
from playkit.runner import Scratch, Suite, log
from playkit.xsession import XGame, XServer, game_environment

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
        return game

    def release(self):
        if self.server is not None:
            self.server.close()


def check_runs_on(game, library):
    with open("/proc/%d/maps" % game.process.pid) as maps:
        mapped = maps.read()
    if os.path.realpath(library) not in mapped and library not in mapped:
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


# -- the folder the game is in ----------------------------------------------

# Folders the portable game may be unpacked into: one whose name Windows'
# Western European code page (1252, which Wine takes from the C locale)
# cannot spell, and one it can.
FOLDER_NAMES = ["\u0418\u0433\u0440\u044b", "Spiele J\u00fcrgen"]


def folder_names(case):
    """Wherever the exe is, the reason a start failed lands in stdout.txt
    beside it, and a game that said nothing leaves no output files there."""
    english = {"LC_ALL": "C.UTF-8"}
    for name in FOLDER_NAMES:
        # Each game runs from a copy of the exe in a folder beside its work.
        failed, played = (os.path.join(case.root, name, run, "work") for run in ("failed",
                                                                               "played"))
        os.makedirs(failed)
        os.makedirs(played)
        game = case.start_game(with_server=False, work=failed,
                               env=dict(english, SDL_VIDEODRIVER="no-such-driver"))
        status = game.wait_exit()
        game.wait_gone()
        expect(status == 1, "in %s: exit status %d, expected 1" % (name, status))
        expect(game.stdout() == wine.NO_DRIVER_OUTPUT, "in %s: stdout.txt holds %r, expected %r"
               % (name, game.stdout(), wine.NO_DRIVER_OUTPUT))
        expect(sorted(os.listdir(game.bin_dir)) == ["SDL.dll", "stdout.txt", "vellanto.exe"],
               "in %s: the failed start left %r beside the exe" % (name,
                                                                   os.listdir(game.bin_dir)))
        log("ok: in %s, a start that failed left its reason in stdout.txt" % name)
        game = case.open_game(work=played, env=english)
        quit_with_escape(game)
        game.wait_gone()
        expect(sorted(os.listdir(game.bin_dir)) == ["SDL.dll", "vellanto.exe"],
               "in %s: a game that said nothing left %r beside the exe"
               % (name, os.listdir(game.bin_dir)))
        log("ok: in %s, a game that said nothing left no output files" % name)


# -- no display to show the game on -----------------------------------------

def unused_display():
    """A display name that no X server answers, as DISPLAY is left over ssh
    without X forwarding: far above the numbers Xvfb -displayfd hands out."""
    number = 2000
    while os.path.exists("/tmp/.X11-unix/X%d" % number) or \
            os.path.exists("/tmp/.X%d-lock" % number):
        number += 1
    return ":%d" % number


def no_display(case):
    """With no display and standard output a file, SDL left to choose falls
    back to a driver that shows the game to nobody: the game ends at once with
    status 1 and one line saying why, instead of playing unseen."""
    for what, env in [("DISPLAY unset", {}),
                      ("DISPLAY naming no running server", {"DISPLAY": unused_display()})]:
        game = case.start_game(with_server=False, env=env)
        status = game.wait_exit()
        out = game.stdout()
        expect(status == 1, "%s: exit status %d, expected 1; standard output %r"
               % (what, status, out[:200]))
        lines = out.split(b"\n")
        expect(len(lines) == 2 and lines[1] == b"" and lines[0].startswith(b"Can't init SDL: "),
               "%s: standard output %r, expected one line \"Can't init SDL: ...\""
               % (what, out[:200]))
        reason = lines[0][len(b"Can't init SDL: "):].decode("ascii", "replace")
        expect(reason.isprintable() and "display" in reason.lower(),
               "%s: the reason %r does not say that there is no display" % (what, reason))
        expect(os.listdir(case.work) == [], "%s: the refused start left %r"
               % (what, os.listdir(case.work)))
        log("ok: %s: exit 1 with %r" % (what, out.decode()))


def terminal_without_display(case):
    """Classic SDL with no display draws in the terminal through libcaca when
    standard output is one, and Escape typed there quits as in a window."""
    master, slave = pty.openpty()
    env = game_environment(env={"TERM": "xterm"})
    try:
        process = subprocess.Popen([case.options.game], cwd=case.work, env=env, stdin=slave,
                                   stdout=slave, stderr=slave, start_new_session=True,
                                   preexec_fn=die_with_parent)
    finally:
        os.close(slave)
    drawn = [0]

    def read_terminal():
        """Bytes the game wrote to the terminal since the last call; None at its end."""
        if not select.select([master], [], [], 0.05)[0]:
            return 0
        try:
            chunk = os.read(master, 1 << 16)
        except OSError:  # EIO: every end of the terminal is closed
            return None
        drawn[0] += len(chunk)
        return len(chunk) if chunk else None

    try:
        wait_until(lambda: read_terminal() is None or drawn[0] >= TERMINAL_DRAWING,
                   FRAMES_TIMEOUT, "%d bytes of drawing in the terminal" % TERMINAL_DRAWING)
        expect(process.poll() is None, "the game ended with status %r after %d bytes"
               % (process.poll(), drawn[0]))
        log("ok: the game draws in the terminal (%d bytes) and runs" % drawn[0])
        os.write(master, b"\x1b")
        wait_until(lambda: read_terminal() is None or process.poll() is not None,
                   EXIT_TIMEOUT, "the game to quit after Escape")
        status = process.wait(EXIT_TIMEOUT)
        expect(status == 0, "Escape in the terminal ended the game with status %d" % status)
        log("ok: Escape typed in the terminal quits with status 0")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        os.close(master)


# What libcaca writes in some seconds of play (it redraws what changed): far
# more than the few escape codes that set up or restore a terminal.
TERMINAL_DRAWING = 50000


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
    "startup.no_display": no_display,
    "startup.folder_names": folder_names,
    "startup.terminal_without_display": terminal_without_display,
}
CASES.update(("settings." + name, settings_case(make)) for name, make in SETTINGS_FILES.items())

# Cases that do not apply to the Windows build, and why.
NOT_UNDER_WINE = {
    "startup.x11_without_display":
        "SDL for Windows has no x11 driver, so it would repeat startup.unknown_driver, and "
        "Windows always has a display",
    "startup.no_display": "Windows always has a display",
    "startup.terminal_without_display": "SDL for Windows has no terminal driver",
    "renderer": "the Windows build carries classic SDL.dll, which reads neither rendering "
        "variable, and Wine runs the game in a process other than the one started",
}


# Cases that check what only sdl12-compat does: on the SDL 1.2 the game is
# linked with they could not fail.
ONLY_ON_SDL12_COMPAT = {
    "renderer": "classic SDL 1.2 reads neither rendering variable and never draws through "
        "OpenGL",
}


# Cases of what only the Windows build does.
ONLY_UNDER_WINE = {
    "startup.folder_names": "the output files beside the exe are made by SDL's entry on "
        "Windows; on Linux the game prints to the standard output it is given",
}


# Cases that check what only classic SDL 1.2 does.
ONLY_ON_CLASSIC_SDL = {
    "startup.terminal_without_display": "sdl12-compat has no terminal driver: with no display "
        "it starts SDL 2's offscreen driver, which startup.no_display covers",
}


class EndToEnd(Suite):
    def add_arguments(self, parser):
        parser.add_argument("--game", help="the vellanto binary")
        parser.add_argument("--preload", help="an SDL 1.2 library to run the game on")
        parser.add_argument("--wine", metavar="PREFIX",
                            help="run the Windows build (--game is vellanto.exe) under Wine")
        parser.add_argument("--screenshot", help="where the game case saves a PNG of play")

    def listed(self, options):
        return [n for n in self.cases if self.refused(options, n) is None]

    def refused(self, options, name):
        if options.wine and name in NOT_UNDER_WINE:
            return "not a case for Wine: %s" % NOT_UNDER_WINE[name]
        if not options.wine and not options.preload and name in ONLY_ON_SDL12_COMPAT:
            return "a case for sdl12-compat (--preload) only: %s" % ONLY_ON_SDL12_COMPAT[name]
        if not options.wine and name in ONLY_UNDER_WINE:
            return "a case for Wine (--wine) only: %s" % ONLY_UNDER_WINE[name]
        if options.preload and name in ONLY_ON_CLASSIC_SDL:
            return "a case for classic SDL 1.2 only: %s" % ONLY_ON_CLASSIC_SDL[name]
        return None

    def prepare(self, parser, options):
        if not options.game:
            parser.error("--game is needed")
        options.game = os.path.abspath(options.game)
        options.launch = wine.launcher(options.wine) if options.wine else XGame
        if options.preload and not os.path.exists(options.preload):
            return "%s is missing (install libsdl1.2-compat)" % options.preload
        return None

    def new_case(self, options, name):
        return Case(options, name)


SUITE = EndToEnd("tests.e2e", __doc__, CASES)
