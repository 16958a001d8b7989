"""What a case can do with the game, however it runs: in an X server, under
Wine, or as a web page in a browser.

Game is the interface the shared cases are written against; XGame
(playkit.xsession), WineGame (playkit.wine) and BrowserGame (playkit.browser)
implement it. Key names are X keysym names ("Up", "a", "Escape").
"""

import ctypes
import signal


def die_with_parent():
    """For preexec_fn: a case killed by its time-out must not leave what it
    started (an X server, a game) behind. Not for a process started once the
    case runs threads of its own, where preexec_fn may hang the child: the
    browser's driver leads a session of its own instead (playkit.browser)."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class Game:
    """One run of the game that a case watches and plays.

    A way of running it provides frame(), press(), release(), running(),
    wait_exit(), stdout() and stop(), and process.returncode once it has
    ended; tap() and hold_only() are built on press and release.
    """

    # A game that counts the frames it shows itself gives the count here.
    frames_shown = None
    # True where a look may catch a rectangle half painted.
    shows_paints_in_progress = False

    def __init__(self):
        self.held = set()

    def tap(self, name):
        self.press(name)
        self.release(name)

    def hold_only(self, names):
        """Holds exactly these keys down, of those this game session touched."""
        for name in sorted(self.held - set(names)):
            self.release(name)
        for name in sorted(set(names) - self.held):
            self.press(name)
