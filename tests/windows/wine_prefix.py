"""The Wine prefix that the Windows tests of one run share.

    python3 -m tests.windows.wine_prefix make PREFIX    a new prefix, made from nothing
    python3 -m tests.windows.wine_prefix stop PREFIX    ends whatever still runs in it
                                                        or its clones

Wine's first start in a prefix sets it up, which takes seconds: the run does
it once, before the first test that needs it, and every game or install then
runs in a clone of it (see playkit/wine.py). After the last test, this ends
what a test that was stopped on its time-out left running, and deletes the
clones. Run from the source root.
"""

import os
import sys

from playkit import wine


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("make", "stop"):
        sys.exit(__doc__)
    action, prefix = sys.argv[1], os.path.abspath(sys.argv[2])
    (wine.make_prefix if action == "make" else wine.stop_prefix)(prefix)


if __name__ == "__main__":
    main()
