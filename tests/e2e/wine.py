"""The Windows build of the game under Wine, on the case's own X server.

    e2e.py --game path/to/vellanto.exe --wine PREFIX CASE...

Wine shows the game's window as an X window like any other, so the cases
watch and drive it as they do the Linux binary. Each game runs from a folder
of its own holding copies of vellanto.exe and SDL.dll: SDL's entry on
Windows writes standard output to stdout.txt beside the exe, so games that
run side by side must not share one. The prefix is made once for a whole
run (tests/windows does it) and shared by every game in it.
"""

import os
import shutil
import signal

from xgame import Failure, Game, wait_until

# Wine's first start in a prefix lasts seconds; a game's own start does not.
LEFTOVER_TIMEOUT = 30.0

# What SDL 1.2 says when it has no video driver of the name asked for, as
# stdout.txt holds it: the file is written in text mode, which ends lines
# with CR LF.
NO_DRIVER_OUTPUT = b"Can't init SDL: No available video device\r\n"

# Cases that do not apply to the Windows build, and why.
NOT_UNDER_WINE = {
    "startup.x11_without_display":
        "SDL for Windows has no x11 driver, and Wine without a display gives the game "
        "a window on no screen rather than a failure",
}


def environment(prefix):
    """What every Wine program of a run is started with, besides DISPLAY."""
    return {
        "WINEPREFIX": prefix,
        # Wine's own diagnostics off; Mono and Gecko neither offered nor
        # fetched; shortcuts made in the prefix not copied into the real
        # desktop's menus.
        "WINEDEBUG": "-all",
        "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
        # The prefix's user folders (Desktop, Documents) point into HOME.
        "HOME": prefix + "-home",
    }


def windows_path(path):
    """The path as Wine's Z: drive, which maps the whole file system, names it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def processes_running(program):
    """Pids of the processes whose program is this file, as Wine names it."""
    names = {program.lower(), windows_path(program).lower()}
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                argv0 = f.read().split(b"\0", 1)[0].decode(errors="replace")
        except OSError:
            continue  # gone while we looked
        if argv0.lower() in names:
            found.append(int(pid))
    return found


class WineGame(Game):
    """One run of vellanto.exe under Wine, from a copy of its folder."""

    def __init__(self, binary, work_dir, log_dir, prefix, server=None, preload=None, env=None):
        if preload:
            raise Failure("--preload is for the Linux binary, not for Wine")
        self.bin_dir = os.path.join(os.path.dirname(work_dir), "bin")
        os.mkdir(self.bin_dir)
        for name in ("vellanto.exe", "SDL.dll"):
            shutil.copy(os.path.join(os.path.dirname(binary), name), self.bin_dir)
        self.exe = os.path.join(self.bin_dir, "vellanto.exe")
        environment_for_wine = environment(prefix)
        environment_for_wine.update(env or {})
        super().__init__(self.exe, work_dir, log_dir, server=server, env=environment_for_wine)

    def command(self, binary):
        return ["wine", binary]

    def stdout(self):
        """What stdout.txt holds; SDL removes the file when nothing was written."""
        try:
            with open(os.path.join(self.bin_dir, "stdout.txt"), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def leftovers(self):
        """Processes of this game that still run."""
        return processes_running(self.exe)

    def wait_gone(self):
        """Waits until no process of this game is left; says which are, if any stay."""
        wait_until(lambda: not self.leftovers(), LEFTOVER_TIMEOUT,
                   lambda: "the game's processes to end (left: %r)" % self.leftovers())

    def stop(self):
        # Wine starts the Windows process beside the one Popen knows, which
        # waits for it: end both.
        super().stop()
        for pid in self.leftovers():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.wait_gone()


def launcher(prefix):
    """A stand-in for Game that runs the Windows build in the prefix."""
    prefix = os.path.abspath(prefix)

    def launch(binary, work_dir, log_dir, **options):
        return WineGame(binary, work_dir, log_dir, prefix, **options)
    return launch
