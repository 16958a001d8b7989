"""pytest's options for every Python suite, registered here at the source
root so that pytest knows them however it is started (pytest reads the
options of the conftest.py files it meets first, which for a plain `pytest`
is this one alone). The fixtures that use them are in tests/conftest.py and
each suite's conftest.py; the defaults are the trees of build/test.
"""

import os
import shlex
import shutil

BUILD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "build", "test")
WINDOWS_BUILD = os.path.join(BUILD, "tests", "windows")


def pytest_addoption(parser):
    parser.addoption("--keep", action="store_true", help="keep every case's scratch folder")
    parser.addoption("--wine", metavar="PREFIX",
                     help="the Wine prefix the Windows cases clone (the e2e cases run the "
                     "Windows build, --game vellanto.exe, under Wine when it is given)")
    parser.addoption("--wrapper", type=shlex.split, default=[],
                     help="a command, split as the shell splits it, that runs the command line "
                     "given after it elsewhere (inside a Debian 13 root, say): the e2e cases "
                     "run the game through it, the package cases the installed package")

    group = parser.getgroup("e2e", "the real-window cases")
    group.addoption("--game", default=os.path.join(BUILD, "vellanto"),
                    help="the vellanto binary (default: build/test/vellanto)")
    group.addoption("--preload", help="an SDL 1.2 library to run the game on")
    group.addoption("--sdl12-compat", action="store_true",
                    help="the SDL 1.2 the game runs on is sdl12-compat (as --preload implies)")
    group.addoption("--screenshot", help="where the game case saves a PNG of play")

    group = parser.getgroup("web", "the browser cases")
    group.addoption("--site", default=os.path.join(BUILD, "tests", "web", "site"),
                    help="the folder scripts/web built (default: build/test's)")
    group.addoption("--driver", default=os.path.join(BUILD, "tests", "web", "driver"),
                    help="the folder where npm installed puppeteer-core (default: build/test's)")
    group.addoption("--browser", choices=["chromium", "firefox"], default="chromium",
                    help="the kind of browser to play in")
    group.addoption("--browser-path", help="the browser's program (default: found on PATH)")
    group.addoption("--node", default=shutil.which("node"), help="Node.js")
    group.addoption("--page-shot", help="where the game case saves a PNG of the whole page "
                    "once blue has won")
    group.addoption("--screen-shots", help="a folder where the screens cases save a PNG of "
                    "the page on each screen")
    group.addoption("--cmake", default=shutil.which("cmake"),
                    help="CMake, which the update case runs the site's last build step with")

    group = parser.getgroup("windows", "the Windows release")
    group.addoption("--release", default=os.path.join(WINDOWS_BUILD, "release"),
                    help="the folder scripts/windows built the ZIP and the installer in "
                    "(default: build/test's)")
    group.addoption("--release-version",
                    help="the version the release carries (default: read from the ZIP's name)")
    group.addoption("--portable", default=os.path.join(WINDOWS_BUILD, "portable"),
                    help="where the ZIP is unpacked for the cases that run the game")

    group = parser.getgroup("lint", "the linters and the documents' names")
    group.addoption("--build-tree", default=BUILD,
                    help="the build tree whose compile_commands.json clang-tidy reads and "
                    "whose tests and labels the documents may name (default: build/test)")

    group = parser.getgroup("package", "the Debian package played")
    group.addoption("--deb", default=os.path.join(BUILD, "tests", "package", "deb"),
                    help="the package to unpack and play, or the folder that holds it "
                    "(default: build/test's)")
