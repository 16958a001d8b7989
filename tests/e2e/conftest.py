"""The real-window suite's X session, and the cases its options leave out.

The options are in conftest.py at the source root. With no option the cases run build/test's vellanto on the SDL 1.2 it is
linked with; --preload runs it on another SDL 1.2 (sdl12-compat, say)
through LD_PRELOAD; --wine PREFIX runs the Windows build (--game
vellanto.exe) under Wine, each game in a clone of the prefix; --wrapper
runs the game, and what the cases ask of its SDL, through a command that runs
them elsewhere (inside a Debian 13 root, say, on that system's libraries), and
--sdl12-compat says that the SDL 1.2 the game runs on there is sdl12-compat.
A case that does not apply to the SDL 1.2 given is not collected (the markers
only_on_sdl12_compat, not_on_sdl12_compat, not_under_wine and
only_under_wine say why).
"""

import os
import subprocess

import pytest

from playkit import wine
from playkit.wait import EXIT_TIMEOUT
from playkit.xsession import XGame, XServer, wrapped
from tests.conftest import wrapper_of


def applies(item, config):
    """Whether a case applies to the SDL 1.2 the options give."""
    if config.getoption("wine") and item.get_closest_marker("not_under_wine"):
        return False
    on_sdl12_compat = config.getoption("preload") or config.getoption("sdl12_compat")
    if (not config.getoption("wine") and not on_sdl12_compat
            and item.get_closest_marker("only_on_sdl12_compat")):
        return False
    if not config.getoption("wine") and item.get_closest_marker("only_under_wine"):
        return False
    if on_sdl12_compat and item.get_closest_marker("not_on_sdl12_compat"):
        return False
    return True


def pytest_collection_modifyitems(config, items):
    here = os.path.dirname(os.path.abspath(__file__))
    ours = [item for item in items if str(item.fspath).startswith(here + os.sep)]
    dropped = [item for item in ours if not applies(item, config)]
    if dropped:
        config.hook.pytest_deselected(items=dropped)
        items[:] = [item for item in items if item not in dropped]


class Options:
    """The game to run, and how."""

    def __init__(self, config):
        self.game = os.path.abspath(config.getoption("game"))
        self.preload = config.getoption("preload")
        self.wine = config.getoption("wine")
        self.screenshot = config.getoption("screenshot")
        self.sdl12_compat = bool(self.preload or config.getoption("sdl12_compat"))
        self.wrapper = wrapper_of(config)
        self.launch = (wine.launcher(self.wine) if self.wine
                       else wrapped(self.wrapper) if self.wrapper else XGame)


@pytest.fixture
def options(request):
    found = Options(request.config)
    if found.preload and not os.path.exists(found.preload):
        pytest.fail("%s is missing (install libsdl1.2-compat)" % found.preload)
    if found.wrapper:
        # The game is where the wrapper runs it, not here.
        if found.wine:
            pytest.fail("--wine and --wrapper do not go together")
    elif not os.path.exists(found.game):
        pytest.fail("no game at %s (--game)" % found.game)
    return found


class XSession:
    """A case's X server and the games it started on it, in the scratch
    folder's work/ (the game's working directory) and logs/."""

    def __init__(self, options, scratch):
        self.options = options
        self.scratch = scratch
        self.root = scratch.root
        self.logs = scratch.logs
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
        self.scratch.games.append(game)
        return game

    def open_game(self, work=None, address_space=None, env=None):
        """The game started, its window up and its first frame shown."""
        game = self.start_game(work=work, address_space=address_space, env=env)
        game.wait_for_window()
        if self.options.preload:
            library = self.options.preload
            mapped = game.mapped_files()
            assert os.path.realpath(library) in mapped or library in mapped, (
                "the game does not run on %s" % library)
        elif self.options.sdl12_compat:
            # sdl12-compat loads SDL 2 when it starts.
            assert any(os.path.basename(path).startswith("libSDL2-2.0.so")
                       for path in game.mapped_files()), "the game does not run on SDL 2"
        if self.options.wrapper:
            assert game.root() != "/", "the game does not run in the wrapper's root"
        return game

    def run_here(self, command, env):
        """Runs a command where the game runs (through the wrapper, if any),
        in the case's working directory; returns its standard output."""
        return subprocess.run(self.options.wrapper + command, cwd=self.work, env=env,
                              capture_output=True, timeout=EXIT_TIMEOUT).stdout

    def close(self):
        for game in self.scratch.games:
            game.stop()
        if self.server is not None:
            self.server.close()


@pytest.fixture
def xsession(options, scratch):
    """A case's own X server, started with its first game (or by
    start_server), and its games; everything ends after the case."""
    session = XSession(options, scratch)
    yield session
    session.close()
