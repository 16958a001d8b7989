"""The Debian package played: started from a terminal it keeps config.cfg in
the current directory; started through the desktop launcher, in the per-user
folder. Each run waits for the "Vellanto" window, checks that its class is the
one the desktop entry names, presses Escape and expects status 0.

    python3 -m tests.package --deb DEB CASE...
    python3 -m tests.package --wrapper "tests/debian13/enter ROOT" CASE...

Run from the source root. --deb unpacks the package into each case's scratch
folder and plays it from there; --wrapper plays the package as it is
installed where the wrapper runs its command (inside a Debian 13 root, say).
"""

import os
import shlex
import subprocess

from playkit.checks import EXIT_TIMEOUT, expect
from playkit.play import quit_with_escape
from playkit.runner import Scratch, Suite, log
from playkit.xsession import XGame, XServer, wrapped, wrapper_refusal

GAME = "usr/games/vellanto"
LAUNCHER = "usr/libexec/vellanto/vellanto-desktop"
DESKTOP_ENTRY = "usr/share/applications/vellanto.desktop"


class Case(Scratch):
    """A scratch folder, a server, and the package's files: unpacked in the
    folder, or installed where the wrapper runs."""

    def __init__(self, options, name):
        super().__init__("package", name, keep=options.keep)
        self.options = options
        if options.deb:
            self.files = os.path.join(self.root, "unpacked")
            subprocess.run(["dpkg-deb", "-x", options.deb, self.files], check=True)
            self.launch = XGame
        else:
            self.files = "/"
            self.launch = wrapped(options.wrapper)
        self.server = XServer(os.path.join(self.logs, "xvfb.log"))

    def path(self, name):
        return os.path.join(self.files, name)

    def read(self, name):
        """A file of the package, as the game would find it."""
        if self.options.deb:
            with open(self.path(name)) as f:
                return f.read()
        return subprocess.run(self.options.wrapper + ["cat", self.path(name)], cwd=self.root,
                              capture_output=True, text=True, check=True,
                              timeout=EXIT_TIMEOUT).stdout

    def folder(self, name):
        folder = os.path.join(self.root, name)
        os.mkdir(folder)
        return folder

    def play(self, program, work, env=None):
        """Starts program in work, checks its window and quits it with Escape."""
        wm_class = [line.split("=", 1)[1] for line in self.read(DESKTOP_ENTRY).splitlines()
                    if line.startswith("StartupWMClass=")]
        expect(wm_class and wm_class[0], "the desktop entry has no StartupWMClass")
        game = self.launch(self.path(program), work, self.logs, server=self.server,
                           env=dict(env or {}, SDL_VIDEODRIVER="x11"))
        self.games.append(game)
        game.wait_for_window()
        if self.options.wrapper:
            expect(game.root() != "/", "the game does not run in the wrapper's root")
        # Docks and task bars match the window to the desktop entry by its class.
        found, expected = game.window.get_wm_class(), (wm_class[0], wm_class[0])
        expect(found == expected, "the window's class is %r, expected %r" % (found, expected))
        quit_with_escape(game)
        log("ok: %s: a window of class %s, quit with status 0" % (program, wm_class[0]))

    def release(self):
        self.server.close()


def terminal(case):
    work = case.folder("terminal")
    case.play(GAME, work)
    expect(os.path.isfile(os.path.join(work, "config.cfg")),
           "no config.cfg in the current directory")
    log("ok: config.cfg in the current directory")


def menu(case):
    work, home, config = case.folder("menu"), case.folder("home"), os.path.join(case.root,
                                                                                 "config")
    case.play(LAUNCHER, work, env={"HOME": home, "XDG_CONFIG_HOME": config})
    expect(os.path.isfile(os.path.join(config, "vellanto", "config.cfg")),
           "no config.cfg in XDG_CONFIG_HOME/vellanto")
    expect(not os.path.exists(os.path.join(work, "config.cfg")),
           "config.cfg landed in the starting folder")
    expect(not os.path.exists(os.path.join(home, "config.cfg")),
           "config.cfg landed in the home folder")
    log("ok: config.cfg in XDG_CONFIG_HOME/vellanto, nowhere else")


CASES = {"terminal": terminal, "menu": menu}


class PackagePlayed(Suite):
    def add_arguments(self, parser):
        parser.add_argument("--deb", help="the package, to unpack and play")
        parser.add_argument("--wrapper", type=shlex.split, default=[],
                            help="a command, split as the shell splits it, that runs the "
                            "command line given after it where the package is installed")

    def prepare(self, parser, options):
        if bool(options.deb) == bool(options.wrapper):
            parser.error("give --deb or --wrapper")
        if options.deb:
            options.deb = os.path.abspath(options.deb)
        elif os.sep in options.wrapper[0]:
            options.wrapper[0] = os.path.abspath(options.wrapper[0])
        return options.wrapper and wrapper_refusal(options.wrapper) or None

    def new_case(self, options, name):
        return Case(options, name)


SUITE = PackagePlayed("tests.package", __doc__, CASES)
