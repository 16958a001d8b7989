"""The Wine prefix that the Windows tests of one run share.

Wine's first start in a prefix sets it up, which takes seconds: the run does
it once (test_make, CTest's wine.prefix), before the first test that needs
it, and every game or install then runs in a clone of it (see
playkit/wine.py). After the last test, test_stop (wine.prefix_stop) ends what
a test that was stopped on its time-out left running, deletes the clones, and
fails if anything still runs in the prefix or a clone.
"""

import os

from playkit import procfs, wine


def test_make(wine_prefix):
    wine.make_prefix(wine_prefix)
    assert os.path.isfile(os.path.join(wine_prefix, "system.reg")), (
        "wineboot made no registry in %s" % wine_prefix)


def running_in(prefix):
    """The processes whose Wine prefix is this one or one of its clones."""
    found = []
    for pid in procfs.pids():
        try:
            used = procfs.environment_of(pid).get("WINEPREFIX")
        except OSError:
            continue  # gone while we looked, or not ours to read
        if used and (used == prefix or used.startswith(wine.clones_of(prefix) + os.sep)):
            found.append((pid, b" ".join(procfs.command_line(pid)).decode(errors="replace")))
    return found


def test_stop(wine_prefix):
    wine.stop_prefix(wine_prefix)
    assert not os.path.exists(wine.clones_of(wine_prefix)), "the clones were not deleted"
    left = running_in(wine_prefix)
    assert not left, "still running in %s or its clones: %r" % (wine_prefix, left)
