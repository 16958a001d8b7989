"""The package the package suite plays: the .deb unpacked into the case's
scratch folder (--deb; build/test's by default), or, with
--wrapper, the package as it is installed where the wrapper runs commands
(inside a Debian 13 root, say)."""

import glob
import os
import subprocess

import pytest

from playkit.wait import EXIT_TIMEOUT
from playkit.xsession import XGame, XServer, wrapped
from tests.conftest import wrapper_of


class Package:
    """The package's files, where its programs run, and how to start them."""

    def __init__(self, files, launch, wrapper, scratch):
        self.files, self.launch, self.wrapper, self.scratch = files, launch, wrapper, scratch

    def path(self, name):
        return os.path.join(self.files, name)

    def read(self, name):
        """A file of the package, as its programs see it."""
        if not self.wrapper:
            with open(self.path(name)) as f:
                return f.read()
        return subprocess.run(self.wrapper + ["cat", self.path(name)], cwd=self.scratch.root,
                              capture_output=True, text=True, check=True,
                              timeout=EXIT_TIMEOUT).stdout


@pytest.fixture
def package(request, scratch):
    wrapper = wrapper_of(request.config)
    if wrapper:
        return Package("/", wrapped(wrapper), wrapper, scratch)
    given = request.config.getoption("deb")
    found = glob.glob(os.path.join(given, "vellanto_*.deb")) if os.path.isdir(given) else [given]
    if len(found) != 1 or not os.path.isfile(found[0]):
        pytest.fail("no one package at %s (--deb; package.deb_build makes build/test's)" % given)
    files = os.path.join(scratch.root, "unpacked")
    subprocess.run(["dpkg-deb", "-x", found[0], files], check=True)
    return Package(files, XGame, [], scratch)


@pytest.fixture
def server(scratch):
    """The case's own Xvfb; the games the case started on it end first."""
    started = XServer(os.path.join(scratch.logs, "xvfb.log"))
    yield started
    for game in scratch.games:
        game.stop()
    started.close()
