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
import shutil
import subprocess
import sys
import time

from playkit import wine

# Generous: the first start on a busy two-core machine may take a minute.
TIMEOUT = 600


def run(prefix, *command):
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)  # the set-up opens no window
    env.update(wine.environment(prefix))
    subprocess.run(command, env=env, check=True, timeout=TIMEOUT, stdin=subprocess.DEVNULL)


def make(prefix):
    stop(prefix)
    for path in (prefix, wine.environment(prefix)["HOME"]):
        shutil.rmtree(path, ignore_errors=True)
    os.makedirs(wine.environment(prefix)["HOME"])
    started = time.monotonic()
    run(prefix, "wine", "wineboot", "--init")
    # Until every program that set-up started has ended and the registry is
    # written out.
    run(prefix, "wineserver", "--wait")
    print("prefix %s made in %.1f s" % (prefix, time.monotonic() - started))


def stop(prefix):
    clones = wine.clones_of(prefix)
    left = [os.path.join(clones, c, "prefix") for c in sorted(os.listdir(clones))
            ] if os.path.isdir(clones) else []
    for path in [prefix] + left:
        if os.path.isdir(path):
            wine.stop_server(path, wine.environment(path))
    shutil.rmtree(clones, ignore_errors=True)
    print("nothing runs in %s%s" % (prefix, ", %d clone(s) left were ended and deleted"
                                    % len(left) if left else ""))


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("make", "stop"):
        sys.exit(__doc__)
    action, prefix = sys.argv[1], os.path.abspath(sys.argv[2])
    (make if action == "make" else stop)(prefix)


if __name__ == "__main__":
    main()
