"""The Windows release as the options (conftest.py at the source root) give
it: the artefacts that scripts/windows built, the unpacked portable ZIP, and
the version they must carry. The defaults are what CTest builds in
build/test (tests/windows/release, .../portable).
"""

import glob
import os

import pytest


class Release:
    """The release's artefacts: the ZIP, the installer and what the ZIP unpacks to."""

    def __init__(self, config):
        folder = os.path.abspath(config.getoption("release"))
        self.version = config.getoption("release_version")
        if self.version is None:
            found = glob.glob(os.path.join(folder, "vellanto-*-win64.zip"))
            if len(found) != 1:
                pytest.fail("no single vellanto-VERSION-win64.zip in %s (--release)" % folder)
            self.version = os.path.basename(found[0])[len("vellanto-"):-len("-win64.zip")]
        self.name = "vellanto-%s-win64" % self.version
        self.zip = os.path.join(folder, self.name + ".zip")
        self.installer = os.path.join(folder, self.name + ".exe")
        self.portable = os.path.abspath(config.getoption("portable"))
        self.unpacked = os.path.join(self.portable, self.name)
        self.icons = os.path.join(config.rootpath, "packaging", "icons")
        self.folder = folder


@pytest.fixture
def release(request):
    return Release(request.config)
