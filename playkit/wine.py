"""The Windows build of the game under Wine, on the case's own X server.

Wine shows the game's window as an X window like any other, so the cases
watch and drive it as they do the Linux binary. Each game runs from a folder
of its own holding copies of vellanto.exe and SDL.dll: SDL's entry on
Windows writes standard output to stdout.txt beside the exe, so games that
run side by side must not share one.

The prefix is made once for a whole run (make_prefix), which takes
seconds. Each game runs in a clone of it, made in a moment, with a Wine
server of its own: one prefix is one Windows desktop, whose keyboard focus
goes to the window that took it last, whatever X server that window is on,
and whose desktop window lives on the display of the program that started
first; games side by side in one prefix would get each other's keys.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time

from playkit.wait import START_TIMEOUT, wait_until
from playkit import procfs
from playkit.xsession import XGame

# Wine's first start in a prefix lasts seconds; a game's own start does not.
LEFTOVER_TIMEOUT = 30.0
# Generous: making a prefix on a busy two-core machine may take a minute.
PREFIX_TIMEOUT = 600

# What SDL 1.2 says when it has no video driver of the name asked for, as
# stdout.txt holds it: the file is written in text mode, which ends lines
# with CR LF.
NO_DRIVER_OUTPUT = b"Can't init SDL: No available video device\r\n"


def environment(prefix, home=None):
    """What every Wine program is started with, besides DISPLAY. home is the
    run's prefix's, which a clone shares; it defaults to the prefix's own."""
    return {
        "WINEPREFIX": prefix,
        # Wine's own diagnostics off; Mono and Gecko neither offered nor
        # fetched; shortcuts made in the prefix not copied into the real
        # desktop's menus.
        "WINEDEBUG": "-all",
        "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
        # The prefix's user folders (Desktop, Documents) point into HOME.
        "HOME": home or prefix + "-home",
    }


def clones_of(prefix):
    """The folder that holds the clones of a run's prefix, beside it: hard
    links cannot cross file systems."""
    return prefix + "-clones"


def stop_server(prefix, env):
    """Ends whatever runs in the prefix, and then the folder that Debian's
    Wine made in the temporary folder for the prefix's server, which the
    prefix's file "wineserver" names."""
    env = dict(os.environ, **env)
    # Fails when no server runs, which is what is wanted.
    subprocess.run(["wineserver", "--kill"], env=env, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "--wait"], env=env, timeout=LEFTOVER_TIMEOUT)
    try:
        with open(os.path.join(prefix, "wineserver")) as f:
            name = f.read().strip()
    except FileNotFoundError:
        return
    if name.startswith("wine-") and "/" not in name:
        shutil.rmtree(os.path.join(os.environ.get("TMPDIR") or "/tmp", name),
                      ignore_errors=True)


def make_prefix(prefix):
    """A new prefix, made from nothing, for a whole run's games to clone."""
    stop_prefix(prefix)
    home = environment(prefix)["HOME"]
    for path in (prefix, home):
        shutil.rmtree(path, ignore_errors=True)
    os.makedirs(home)
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)  # the set-up opens no window
    env.update(environment(prefix))
    started = time.monotonic()
    for command in (["wine", "wineboot", "--init"],
                    # Until every program that set-up started has ended and
                    # the registry is written out.
                    ["wineserver", "--wait"]):
        subprocess.run(command, env=env, check=True, timeout=PREFIX_TIMEOUT,
                       stdin=subprocess.DEVNULL)
    print("prefix %s made in %.1f s" % (prefix, time.monotonic() - started))


def stop_prefix(prefix):
    """Ends whatever still runs in the prefix or in its clones, and deletes
    the clones."""
    clones = clones_of(prefix)
    left = [os.path.join(clones, c, "prefix") for c in sorted(os.listdir(clones))
            ] if os.path.isdir(clones) else []
    for path in [prefix] + left:
        if os.path.isdir(path):
            stop_server(path, environment(path))
    shutil.rmtree(clones, ignore_errors=True)
    print("nothing runs in %s%s" % (prefix, ", %d clone(s) left were ended and deleted"
                                    % len(left) if left else ""))


class Clone:
    """A private copy of a prefix: hard links to its files, but for the
    registry files, which Wine rewrites in place and so are copied. It gets a
    server folder of its own: a server the clone shared with its prefix, or
    with a clone deleted before, would serve the wrong one."""

    def __init__(self, prefix):
        os.makedirs(clones_of(prefix), exist_ok=True)
        self.folder = tempfile.mkdtemp(dir=clones_of(prefix))
        self.path = os.path.join(self.folder, "prefix")
        subprocess.run(["cp", "-al", prefix, self.path], check=True)
        for name in os.listdir(prefix):
            if name.endswith(".reg"):
                os.remove(os.path.join(self.path, name))
                shutil.copy2(os.path.join(prefix, name), self.path)
        if os.path.exists(os.path.join(self.path, "wineserver")):
            os.remove(os.path.join(self.path, "wineserver"))
        self.env = environment(self.path, home=environment(prefix)["HOME"])

    def remove(self):
        """Ends whatever still runs in the clone, and deletes it."""
        stop_server(self.path, self.env)
        shutil.rmtree(self.folder, ignore_errors=True)


def windows_path(path):
    """The path as Wine's Z: drive, which maps the whole file system, names it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def processes_running(program):
    """Pids of the processes whose program is this file, as Wine names it."""
    return procfs.pids_running([program, windows_path(program)])


class WineGame(XGame):
    """One run of vellanto.exe under Wine, from a copy of its folder, in a
    clone of the prefix."""

    # Wine hands the window's picture to the X server on its own schedule, not
    # at the end of each of the game's paints: a look now and then catches a
    # rectangle half painted (a blinking bar blue below and black above, say),
    # which the next look shows whole.
    shows_paints_in_progress = True

    def __init__(self, binary, work_dir, log_dir, prefix, server=None, preload=None, env=None,
                 address_space=None):
        # address_space is left alone: Wine reserves more address space at
        # start than any such cap leaves.
        if preload:
            raise ValueError("--preload is for the Linux binary, not for Wine")
        self.bin_dir = os.path.join(os.path.dirname(work_dir), "bin")
        os.mkdir(self.bin_dir)
        for name in ("vellanto.exe", "SDL.dll"):
            shutil.copy(os.path.join(os.path.dirname(binary), name), self.bin_dir)
        self.exe = os.path.join(self.bin_dir, "vellanto.exe")
        if not os.path.isdir(prefix):
            raise RuntimeError("no Wine prefix at %s (the test wine.prefix makes one)"
                               % prefix)
        self.clone = Clone(prefix)
        environment_for_wine = dict(self.clone.env)
        environment_for_wine.update(env or {})
        try:
            super().__init__(self.exe, work_dir, log_dir, server=server, env=environment_for_wine)
        except BaseException:
            self.clone.remove()
            raise

    def command(self, binary):
        return ["wine", binary]

    def wait_for_window(self):
        super().wait_for_window()
        # Wine sets the window's two names one after the other, from the
        # window class's name to the caption: read them once both are set.
        def names():
            pair = self._names(self.window)
            return pair if pair[0] == pair[1] else None

        try:
            self.wm_name, self.net_wm_name = wait_until(names, START_TIMEOUT, "the same two names")
        except AssertionError:
            pass  # the case says which name is wrong

    def stdout(self):
        """What stdout.txt holds; SDL removes the file when nothing was written."""
        try:
            with open(os.path.join(self.bin_dir, "stdout.txt"), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def peak_memory(self):
        """The most memory the Windows process has held, in bytes: Wine runs
        it beside the process that was started."""
        pids = wait_until(self.leftovers, START_TIMEOUT, "the Windows process")
        return max(procfs.peak_memory(pid) for pid in pids)

    def leftovers(self):
        """Processes of this game that still run."""
        return processes_running(self.exe)

    def wait_gone(self):
        """Waits until no process of this game is left; says which are, if any stay."""
        wait_until(lambda: not self.leftovers(), LEFTOVER_TIMEOUT,
                   lambda: "the game's processes to end (left: %r)" % self.leftovers())

    def stop(self):
        # Wine starts the Windows process beside the one Popen knows, which
        # waits for it: end both, and the clone's own server and services.
        super().stop()
        for pid in self.leftovers():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            self.wait_gone()
        finally:
            self.clone.remove()


def launcher(prefix):
    """A stand-in for XGame that runs the Windows build in the prefix."""
    prefix = os.path.abspath(prefix)

    def launch(binary, work_dir, log_dir, **options):
        return WineGame(binary, work_dir, log_dir, prefix, **options)
    return launch
