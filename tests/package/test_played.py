"""The Debian package played: started from a terminal it keeps config.cfg in
the current directory; started through the desktop launcher, in the per-user
folder. Each run waits for the "Vellanto" window, checks that its class is the
one the desktop entry names, presses Escape and expects status 0. The package
is the .deb unpacked, or as apt installed it where --wrapper runs commands
(tests/package/conftest.py).
"""

import os

from playkit.steps import log, quit_with_escape

GAME = "usr/games/vellanto"
LAUNCHER = "usr/libexec/vellanto/vellanto-desktop"
DESKTOP_ENTRY = "usr/share/applications/vellanto.desktop"


def play(package, server, program, work, env=None):
    """Starts program in work, checks its window and quits it with Escape."""
    wm_class = [line.split("=", 1)[1] for line in package.read(DESKTOP_ENTRY).splitlines()
                if line.startswith("StartupWMClass=")]
    assert wm_class and wm_class[0], "the desktop entry has no StartupWMClass"
    game = package.launch(package.path(program), work, package.scratch.logs, server=server,
                          env=dict(env or {}, SDL_VIDEODRIVER="x11"))
    package.scratch.games.append(game)
    game.wait_for_window()
    if package.wrapper:
        assert game.root() != "/", "the game does not run in the wrapper's root"
    # Docks and task bars match the window to the desktop entry by its class.
    found, expected = game.window.get_wm_class(), (wm_class[0], wm_class[0])
    assert found == expected, "the window's class is %r, expected %r" % (found, expected)
    quit_with_escape(game)
    log("ok: %s: a window of class %s, quit with status 0" % (program, wm_class[0]))


def folder(package, name):
    made = os.path.join(package.scratch.root, name)
    os.mkdir(made)
    return made


def test_terminal(package, server):
    work = folder(package, "terminal")
    play(package, server, GAME, work)
    assert os.path.isfile(os.path.join(work, "config.cfg")), (
        "no config.cfg in the current directory")
    log("ok: config.cfg in the current directory")


def test_menu(package, server):
    work, home = folder(package, "menu"), folder(package, "home")
    config = os.path.join(package.scratch.root, "config")
    play(package, server, LAUNCHER, work, env={"HOME": home, "XDG_CONFIG_HOME": config})
    assert os.path.isfile(os.path.join(config, "vellanto", "config.cfg")), (
        "no config.cfg in XDG_CONFIG_HOME/vellanto")
    assert not os.path.exists(os.path.join(work, "config.cfg")), (
        "config.cfg landed in the starting folder")
    assert not os.path.exists(os.path.join(home, "config.cfg")), (
        "config.cfg landed in the home folder")
    log("ok: config.cfg in XDG_CONFIG_HOME/vellanto, nowhere else")
