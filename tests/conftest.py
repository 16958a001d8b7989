"""What every Python suite shares: the scratch folder of a case, and the Wine
prefix that the Windows cases run in.

Each case gets a scratch folder of its own (the scratch fixture), with logs/
in it. When the case passes, the folder is deleted; when it fails, it is kept
and its path printed, with a picture of what each of the case's games showed
last. --keep keeps every folder.
"""

import os
import shutil
import subprocess
import tempfile

import pytest

class Scratch:
    """A case's scratch folder (root, with logs/ in it) and the games the case
    started, whose last pictures are kept when it fails."""

    def __init__(self, request):
        name = request.node.name[len("test_"):].replace("[", "-").replace("]", "").replace(".", "-")
        suite = os.path.basename(os.path.dirname(str(request.node.fspath)))
        self.root = tempfile.mkdtemp(prefix="vellanto-%s-%s-" % (suite, name))
        self.logs = os.path.join(self.root, "logs")
        os.mkdir(self.logs)
        self.games = []

    def save_last_frames(self):
        for number, game in enumerate(self.games):
            try:
                game.frame().save_png(os.path.join(self.logs, "last-frame-%d.png" % number))
            except Exception:
                pass  # no window, or it is gone: nothing to show


@pytest.fixture
def scratch(request):
    """The case's scratch folder; the fixture that starts a game adds it to
    scratch.games, and stops it in its own teardown."""
    return Scratch(request)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """Keeps a failed case's scratch folder, with the pictures its games
    showed last (taken at once, before the fixtures end the games), and
    deletes a passed one's once its teardown is over."""
    report = (yield).get_result()
    scratch = item.funcargs.get("scratch") if hasattr(item, "funcargs") else None
    if scratch is None:
        return
    if report.failed:
        item.scratch_failed = True
        if call.when == "call":
            scratch.save_last_frames()
    if call.when == "teardown":
        if getattr(item, "scratch_failed", False) or item.config.getoption("keep"):
            reporter = item.config.pluginmanager.get_plugin("terminalreporter")
            if reporter is not None:
                reporter.write_line("scratch folder kept: %s" % scratch.root)
        else:
            shutil.rmtree(scratch.root, ignore_errors=True)


# The status of a wrapper that cannot run commands on this machine (in a root
# that could not be made, say), as of a test that CTest skips.
WRAPPER_CANNOT_RUN_HERE = 77


def wrapper_of(config):
    """--wrapper, its program's path made absolute (games start in folders of
    their own), once it has run a command; a case is skipped when the wrapper
    says it cannot run one here."""
    found = list(config.getoption("wrapper"))
    if found and os.sep in found[0]:
        found[0] = os.path.abspath(found[0])
    if found:
        try:
            run = subprocess.run(found + ["true"], cwd="/", capture_output=True, text=True,
                                 timeout=60)
        except OSError as e:
            pytest.fail("the wrapper %r does not start: %s" % (found, e))
        message = "the wrapper %r cannot run a command: %s" % (found, run.stderr.strip())
        if run.returncode == WRAPPER_CANNOT_RUN_HERE:
            pytest.skip(message)
        if run.returncode != 0:
            pytest.fail(message)
    return found


@pytest.fixture
def wine_prefix(request):
    """The run's Wine prefix (--wine; build/test's by default), made by
    tests/windows/test_prefix.py; each game and install runs in a clone of it."""
    return os.path.abspath(request.config.getoption("wine") or os.path.join(
        request.config.rootpath, "build", "test", "tests", "windows", "prefix"))
