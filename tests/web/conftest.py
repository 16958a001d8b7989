"""The browser suite's web server and its browser.

The options are in conftest.py at the source root; their defaults are what
CTest builds in build/test: the page in tests/web/site, the browser driver
in tests/web/driver, Chromium. --browser firefox plays in Firefox instead.
"""

import os
import shutil
from urllib.parse import urlsplit

import pytest

from playkit.browser import Bridge, BrowserGame, Site
from playkit.steps import log

BROWSER_PROGRAMS = {"chromium": ("chromium", "chromium-browser"),
                    "firefox": ("firefox-esr", "firefox")}
SITE_FILES = {"/index.html", "/index.js", "/index.wasm", "/page.js", "/vellanto.css", "/sw.js",
              "/manifest.webmanifest", "/icon-192.png", "/icon-512.png"}


def pytest_collection_modifyitems(config, items):
    """In Firefox, the cases marked chromium_only are not collected."""
    if config.getoption("browser") != "firefox":
        return
    here = os.path.dirname(os.path.abspath(__file__))
    dropped = [item for item in items if str(item.fspath).startswith(here + os.sep)
               and item.get_closest_marker("chromium_only")]
    if dropped:
        config.hook.pytest_deselected(items=dropped)
        items[:] = [item for item in items if item not in dropped]


@pytest.fixture
def site(request):
    """The page's folder served on 127.0.0.1 while the case runs."""
    folder = request.config.getoption("site")
    if not os.path.isfile(os.path.join(folder, "index.html")):
        pytest.fail("no page in %s (--site; scripts/web builds it)" % folder)
    served = Site(folder)
    yield served
    served.close()


class Browser:
    """A browser of the case's own, started with the first page it opens,
    and the games (pages) it opened."""

    def __init__(self, config, site, scratch):
        self.kind = config.getoption("browser")
        self.path = config.getoption("browser_path") or next(
            filter(None, map(shutil.which, BROWSER_PROGRAMS[self.kind])), None)
        self.node = config.getoption("node")
        self.driver = config.getoption("driver")
        self.page_shot = config.getoption("page_shot")
        self.screen_shots = config.getoption("screen_shots")
        self.cmake = config.getoption("cmake")
        self.site_folder = config.getoption("site")
        # Firefox's WebDriver BiDi makes no touch screen of a window.
        self.touch_screens = self.kind == "chromium"
        # A host page's server, for a case that frames the page in another site's.
        self.host = None
        # Paths the case serves beside the page's files: another app's.
        self.others = set()
        self.screenshot = None
        self.site = site
        self.scratch = scratch
        self.bridge = None
        for what, path in ((self.kind, self.path), ("Node.js", self.node)):
            if not path or not os.path.exists(path):
                pytest.fail("%s is missing (%r)" % (what, path))

    def open_game(self, screen=None, url=None, inner=False, tab=False, shown=True):
        """The page loaded and, with shown, its first frame shown; screen,
        inner and tab as BrowserGame takes them, url the page to open when
        not the game's."""
        if self.bridge is None:
            self.bridge = Bridge(self.node, self.path,
                                 os.path.join(self.driver, "node_modules"),
                                 os.path.join(self.scratch.logs, "bridge.log"), self.kind)
        game = BrowserGame(self.bridge, url or self.site.origin + "/index.html", screen, inner,
                           tab)
        self.scratch.games.append(game)
        if shown:
            game.wait_for_page()
        return game

    def check_requests(self):
        """Nothing left the page's own server, and it had all that was asked."""
        origins = [self.site.origin] + ([self.host.origin] if self.host else [])
        for game in self.scratch.games:
            for url in game.requests():
                parts = urlsplit(url)
                assert parts.scheme == "data" or ("%s://%s" % (parts.scheme, parts.netloc)
                                                  in origins), (
                    "the page asked for %s, away from %s" % (url, origins))
        # The page names its files with their content's digest ("page.js?v=..."),
        # and a case may serve the page from a folder of the site; the faults a
        # case made the server send are not the page's.
        wrong = [(path, code) for path, code in self.site.served
                 if path.split("?")[0] not in self.site.faults
                 and path.split("?")[0] not in self.others
                 and (code not in (200, 304)
                      or "/" + path.split("?")[0].rsplit("/", 1)[-1] not in SITE_FILES)]
        assert not wrong, "the server was asked for %r" % wrong
        log("ok: %d requests, all to %s, all found: %s" % (
            len(self.site.served), self.site.origin,
            " ".join(sorted(set(path for path, _ in self.site.served)))))

    def close(self):
        if self.bridge is not None:
            self.bridge.close()
        # A case may serve another folder than the site fixture's, and a host page.
        self.site.close()
        if self.host is not None:
            self.host.close()


@pytest.fixture
def browser(request, site, scratch):
    """The case's browser; after a case that passed, every request the page
    made must have gone to the case's server and found a file there."""
    opened = Browser(request.config, site, scratch)
    try:
        yield opened
        if not getattr(request.node, "scratch_failed", False):
            opened.check_requests()
    finally:
        opened.close()
