"""The real game binary through its window: a real X server, real key presses.

Each case starts its own Xvfb and the game in a fresh working directory
(the xsession fixture); the options (tests/e2e/conftest.py) say which game
and on which SDL 1.2 it runs.
"""

import hashlib
import os
import pty
import select
import stat
import subprocess
import sys
import time

import pytest

from playkit import court, procfs, shared_cases, wine
from playkit.game import die_with_parent
from playkit.court import BLUE
from playkit.steps import (FRAMES_TIMEOUT, log, paddle_at, quit_with_escape, wait_frames,
                           watch_start_layout)
from playkit.wait import EXIT_TIMEOUT, wait_until
from playkit.xsession import XServer, game_environment

OLD_TIME_NS = 1000000000 * 10**9  # 2001-09-09: any write would move it


# -- the window and what it shows --------------------------------------------

def test_window(xsession):
    game = xsession.open_game()
    assert game.wm_name == "Vellanto", "WM_NAME is %r" % game.wm_name
    assert game.net_wm_name in (None, "Vellanto"), "_NET_WM_NAME is %r" % game.net_wm_name
    assert game.geometry() == (court.WIDTH, court.HEIGHT), ("the window is %dx%d"
                                                            % game.geometry())
    log("ok: window 'Vellanto', %dx%d" % (court.WIDTH, court.HEIGHT))

    settings = os.path.join(xsession.work, "config.cfg")
    assert os.path.isfile(settings), "config.cfg was not created"
    assert os.path.getsize(settings) == 0, "config.cfg is not empty"
    assert os.listdir(xsession.work) == ["config.cfg"], ("the working directory holds %r"
                                                         % os.listdir(xsession.work))
    log("ok: config.cfg created empty")

    checked, frames, elapsed, frame = watch_start_layout(game, 1.0, "frame")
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
    assert os.path.getsize(settings) == 0, "config.cfg is no longer empty after the game"


@pytest.mark.parametrize("depth", [30], ids=["depth30"])
def test_screen(xsession, depth):
    """A 30-bit screen, 10 bits a channel, as deep-colour monitors run: the
    window shows the game's colours, not black."""
    xsession.start_server(depth=depth)
    game = xsession.open_game()
    checked, _, _, frame = watch_start_layout(game, 1.0, "frame on a 30-bit screen")
    middle = court.HEIGHT // 2
    log("measured: on a 30-bit screen white %r, red %r, blue %r" % (
        frame.rgb(court.LEFT_X, middle), frame.rgb(court.RED_X + court.PADDLE_W // 2, middle),
        frame.rgb(court.BLUE_X + court.PADDLE_W // 2, middle)))
    log("ok: %d screenshots of a 30-bit screen show the layout in its colours" % checked)
    quit_with_escape(game)


# -- the paddles and a whole game ----------------------------------------------

def test_paddles(xsession):
    shared_cases.paddles(xsession)


def test_game(xsession):
    shared_cases.whole_game(xsession)


# -- quitting -----------------------------------------------------------------

def test_escape(xsession):
    game = xsession.open_game()
    wait_frames(game, 5)
    asked = time.monotonic()
    quit_with_escape(game)
    log("ok: Escape quits with status 0 after %.2f s" % (time.monotonic() - asked))


def test_other_keys(xsession):
    game = xsession.open_game()
    # Escape pressed in another window and let go in the game's.
    game.focus_elsewhere()
    game.press("Escape")
    game.focus_game()
    game.release("Escape")
    try:
        wait_frames(game, 20)
    except AssertionError as e:
        raise AssertionError("after Escape was let go: %s" % e)
    log("ok: a released Escape alone does not quit")
    for key in ("space", "Return", "q", "x", "BackSpace", "Delete", "F4", "Tab",
                "Control_L", "Alt_L", "a", "z", "Up", "Down", "Left", "Right"):
        game.tap(key)
        try:
            wait_frames(game, 5)
        except AssertionError as e:
            raise AssertionError("after %s: %s" % (key, e))
    log("ok: no other key quits")
    quit_with_escape(game)


def test_close(xsession):
    game = xsession.open_game()
    assert "WM_DELETE_WINDOW" in game.protocols(), (
        "the window does not take WM_DELETE_WINDOW: %r" % game.protocols())
    wait_frames(game, 5)
    game.close_button()
    status = game.wait_exit()
    assert status == 0, "the close button ended the game with status %d" % status
    assert game.stdout() == b"", "closing printed %r" % game.stdout()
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


def make_sparse_gibibyte(xsession, path):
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


def reference_memory(xsession):
    """The most memory a game started with no settings file holds by its
    first frame, in bytes: what the settings cases measure against. It runs
    on a server of its own, so that its window is never taken for the case's."""
    folder = os.path.join(xsession.root, "reference")
    work, logs = os.path.join(folder, "work"), os.path.join(folder, "logs")
    os.makedirs(work)
    os.makedirs(logs)
    server = XServer(os.path.join(logs, "xvfb.log"))
    try:
        game = xsession.options.launch(xsession.options.game, work, logs, server=server,
                                       preload=xsession.options.preload)
        try:
            game.wait_for_window()
            return game.peak_memory()
        finally:
            game.stop()
    finally:
        server.close()


def describe_state_change(before, after):
    short = lambda s: tuple(v if not isinstance(v, bytes) or len(v) < 80 else
                            "%d bytes" % len(v) for v in s)
    return short(before), short(after)


def make_symlink(xsession, path):
    elsewhere = os.path.join(xsession.root, "elsewhere")
    os.mkdir(elsewhere)
    target = os.path.join(elsewhere, "settings.cfg")
    write_file(target, b"speed=4;\nname=abc\n")
    os.symlink(target, path)
    os.utime(path, ns=(OLD_TIME_NS, OLD_TIME_NS), follow_symlinks=False)


def make_directory(xsession, path):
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


@pytest.mark.parametrize("make", SETTINGS_FILES.values(), ids=SETTINGS_FILES.keys())
def test_settings(xsession, make):
    """The game plays with config.cfg as make(xsession, path) left it: the
    first frames show the start layout, the game holds no more memory than
    one without a settings file (the file is read up to a bound, whatever
    its kind or size), and it changes nothing of the file."""
    path = os.path.join(xsession.work, "config.cfg")
    make(xsession, path)
    before = file_state(path)
    reference = reference_memory(xsession)
    game = xsession.open_game(address_space=SETTINGS_ADDRESS_SPACE)
    watch_start_layout(game, 0, "frame")
    peak = game.peak_memory()
    log("measured: peak memory %.1f MiB, %.1f MiB with no settings file"
        % (peak / 2**20, reference / 2**20))
    assert peak <= reference + SETTINGS_MEMORY_ALLOWANCE, (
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
    assert after == before, ("config.cfg changed: %r" % (describe_state_change(before,
                                                                               after),))
    log("ok: quit with status 0, config.cfg unchanged")


# -- the renderer sdl12-compat draws with -------------------------------------

# The player's rendering variables, and whether sdl12-compat then draws
# through OpenGL. Without a GPU that is Mesa's llvmpipe, whose threads are
# named llvmpipe-N.
RENDERER_CHOICES = [
    pytest.param({}, False, id="neither_set"),
    pytest.param({"SDL_RENDER_DRIVER": "opengl"}, True, id="render_driver_opengl"),
    pytest.param({"SDL_RENDER_DRIVER": ""}, True, id="render_driver_empty"),
    pytest.param({"SDL_FRAMEBUFFER_ACCELERATION": "1"}, True, id="framebuffer_acceleration"),
]


@pytest.mark.only_on_sdl12_compat(
    reason="classic SDL 1.2 reads neither rendering variable and never draws through OpenGL")
@pytest.mark.not_under_wine(
    reason="the Windows build carries classic SDL.dll, which reads neither rendering "
    "variable, and Wine runs the game in a process other than the one started")
@pytest.mark.parametrize("env, opengl", RENDERER_CHOICES)
def test_renderer(xsession, env, opengl):
    game = xsession.open_game(env=env)
    # The renderer is made with the window, before the first frame.
    wait_frames(game, 5)
    llvmpipe = [n for n in procfs.thread_names(game.process.pid) if n.startswith("llvmpipe")]
    assert bool(llvmpipe) == opengl, ("with %r: %d llvmpipe threads, expected %s" % (
        env, len(llvmpipe), "some" if opengl else "none"))
    log("ok: with %r: %d llvmpipe threads" % (env, len(llvmpipe)))
    quit_with_escape(game)


# -- start-up failure -------------------------------------------------------

SDL_ERROR_PROBE = """
import ctypes, sys
sdl = ctypes.CDLL(sys.argv[1])
sdl.SDL_GetError.restype = ctypes.c_char_p
status = sdl.SDL_Init(0x20)
sys.stdout.write("%d\\n%s" % (status, sdl.SDL_GetError().decode()))
"""


# The environments in which SDL cannot start.
STARTUP_FAILURES = [
    pytest.param({"SDL_VIDEODRIVER": "no-such-driver"}, id="unknown_driver"),
    pytest.param({"SDL_VIDEODRIVER": "x11"}, id="x11_without_display",
                 marks=pytest.mark.not_under_wine(
                     reason="SDL for Windows has no x11 driver, so it would repeat "
                     "startup.unknown_driver, and Windows always has a display")),
]


@pytest.mark.startup
@pytest.mark.parametrize("env", STARTUP_FAILURES)
def test_startup(xsession, env):
    """The game started where SDL cannot start: exit 1 with SDL's reason."""
    game = xsession.start_game(with_server=False, env=env)
    status = game.wait_exit()
    if xsession.options.wine:
        expected = wine.NO_DRIVER_OUTPUT
    else:
        library = xsession.options.preload or "libSDL-1.2.so.0"
        # Where the game runs through a wrapper, so does the probe, on that
        # system's Python.
        python = "python3" if xsession.options.wrapper else sys.executable
        probe = xsession.run_here([python, "-c", SDL_ERROR_PROBE, library], game.environment)
        init, reason = probe.decode().split("\n", 1)
        assert init == "-1" and reason, "SDL itself starts here: %r" % probe
        expected = ("Can't init SDL: %s\n" % reason).encode()
    assert status == 1, "exit status %d, expected 1" % status
    assert game.stdout() == expected, ("standard output %r, expected %r"
                                       % (game.stdout(), expected))
    assert os.listdir(xsession.work) == [], "the failed start left %r" % os.listdir(xsession.work)
    if xsession.options.wine:
        # Wine runs the Windows process beside the one that was waited for.
        game.wait_gone()
        log("ok: nothing of the game is left running")
    log("ok: exit 1 with %r" % expected.decode())


# -- no display to show the game on -----------------------------------------

def unused_display():
    """A display name that no X server answers, as DISPLAY is left over ssh
    without X forwarding: far above the numbers Xvfb -displayfd hands out."""
    number = 2000
    while os.path.exists("/tmp/.X11-unix/X%d" % number) or \
            os.path.exists("/tmp/.X%d-lock" % number):
        number += 1
    return ":%d" % number


@pytest.mark.startup
@pytest.mark.not_under_wine(reason="Windows always has a display")
@pytest.mark.parametrize("display", [None, "unused"], ids=["display_unset", "no_server"])
def test_no_display(xsession, display):
    """With no display and standard output a file, SDL left to choose falls
    back to a driver that shows the game to nobody: the game ends at once with
    status 1 and one line saying why, instead of playing unseen."""
    env = {"DISPLAY": unused_display()} if display else {}
    game = xsession.start_game(with_server=False, env=env)
    status = game.wait_exit()
    out = game.stdout()
    assert status == 1, "exit status %d, expected 1; standard output %r" % (status, out[:200])
    lines = out.split(b"\n")
    assert len(lines) == 2 and lines[1] == b"" and lines[0].startswith(b"Can't init SDL: "), (
        "standard output %r, expected one line \"Can't init SDL: ...\"" % out[:200])
    reason = lines[0][len(b"Can't init SDL: "):].decode("ascii", "replace")
    assert reason.isprintable() and "display" in reason.lower(), (
        "the reason %r does not say that there is no display" % reason)
    assert os.listdir(xsession.work) == [], "the refused start left %r" % os.listdir(xsession.work)
    log("ok: exit 1 with %r" % out.decode())


# What libcaca writes in some seconds of play (it redraws what changed): far
# more than the few escape codes that set up or restore a terminal.
TERMINAL_DRAWING = 50000


@pytest.mark.not_under_wine(reason="SDL for Windows has no terminal driver")
@pytest.mark.not_on_sdl12_compat(
    reason="sdl12-compat has no terminal driver: with no display it starts SDL 2's offscreen "
    "driver, which no_display covers")
def test_terminal_without_display(xsession):
    """Classic SDL with no display draws in the terminal through libcaca when
    standard output is one, and Escape typed there quits as in a window."""
    master, slave = pty.openpty()
    env = game_environment(env={"TERM": "xterm"})
    try:
        process = subprocess.Popen([xsession.options.game], cwd=xsession.work, env=env,
                                   stdin=slave, stdout=slave, stderr=slave,
                                   start_new_session=True, preexec_fn=die_with_parent)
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
        assert process.poll() is None, ("the game ended with status %r after %d bytes"
                                        % (process.poll(), drawn[0]))
        log("ok: the game draws in the terminal (%d bytes) and runs" % drawn[0])
        os.write(master, b"\x1b")
        wait_until(lambda: read_terminal() is None or process.poll() is not None,
                   EXIT_TIMEOUT, "the game to quit after Escape")
        status = process.wait(EXIT_TIMEOUT)
        assert status == 0, "Escape in the terminal ended the game with status %d" % status
        log("ok: Escape typed in the terminal quits with status 0")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        os.close(master)


# -- the folder the game is in ----------------------------------------------

# Folders the portable game may be unpacked into: one whose name Windows'
# Western European code page (1252, which Wine takes from the C locale)
# cannot spell, and one it can.
FOLDER_NAMES = [pytest.param("\u0418\u0433\u0440\u044b", id="cyrillic"),
                pytest.param("Spiele J\u00fcrgen", id="accented")]


@pytest.mark.only_under_wine(
    reason="the output files beside the exe are made by SDL's entry on Windows; on Linux "
    "the game prints to the standard output it is given")
@pytest.mark.parametrize("name", FOLDER_NAMES)
def test_folder_name(xsession, name):
    """Wherever the exe is, the reason a start failed lands in stdout.txt
    beside it, and a game that said nothing leaves no output files there."""
    c_locale = {"LC_ALL": "C.UTF-8"}
    # Each game runs from a copy of the exe in a folder beside its work.
    failed, played = (os.path.join(xsession.root, name, run, "work") for run in ("failed",
                                                                               "played"))
    os.makedirs(failed)
    os.makedirs(played)
    game = xsession.start_game(with_server=False, work=failed,
                               env=dict(c_locale, SDL_VIDEODRIVER="no-such-driver"))
    status = game.wait_exit()
    game.wait_gone()
    assert status == 1, "exit status %d, expected 1" % status
    assert game.stdout() == wine.NO_DRIVER_OUTPUT, ("stdout.txt holds %r, expected %r"
                                                    % (game.stdout(), wine.NO_DRIVER_OUTPUT))
    assert sorted(os.listdir(game.bin_dir)) == ["SDL.dll", "stdout.txt", "vellanto.exe"], (
        "the failed start left %r beside the exe" % os.listdir(game.bin_dir))
    log("ok: in %s, a start that failed left its reason in stdout.txt" % name)
    game = xsession.open_game(work=played, env=c_locale)
    quit_with_escape(game)
    game.wait_gone()
    assert sorted(os.listdir(game.bin_dir)) == ["SDL.dll", "vellanto.exe"], (
        "a game that said nothing left %r beside the exe" % os.listdir(game.bin_dir))
    log("ok: in %s, a game that said nothing left no output files" % name)
