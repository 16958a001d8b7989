"""Web cases: the game's web page in headless Chromium, served from 127.0.0.1.

    python3 -m tests.web --site DIR --driver DIR [--chromium PATH] [--node PATH] CASE...

Run from the source root. Each case serves the page's folder (DIR, as
scripts/web builds it) on a free port of 127.0.0.1, opens it in a Chromium of
its own through playkit's bridge.js (playwright-core, installed in the
--driver folder), and fails with a message on the first check that does not
hold. After every case, every request the page made must have gone to that
server and found a file there. The paddle and whole-game cases are those of
every platform (playkit.play), which run here unchanged. --list prints the
case names.
"""

import os
import shutil
from urllib.parse import urlsplit

from playkit import court, play
from playkit.browser import Bridge, BrowserGame, Site
from playkit.checks import expect, wait_until
from playkit.play import FRAMES_TIMEOUT, quit_with_escape, wait_frames
from playkit.runner import Scratch, Suite, log

# How long each frame lasts in the slow-frames case: longer than the pacing
# rule's 5 ms period, which then asks for no wait at all.
SLOW_FRAME_MS = 8
SITE_FILES = {"/index.html", "/index.js", "/index.wasm"}


class WebCase(Scratch):
    """What a case needs: a scratch folder for logs, the server, the browser."""

    def __init__(self, options, name):
        super().__init__("web", name, keep=options.keep)
        self.options = options
        self.site = Site(options.site)
        self.bridge = None

    def open_game(self):
        """The page loaded and its first frame shown."""
        if self.bridge is None:
            self.bridge = Bridge(self.options.node, self.options.chromium,
                                 os.path.join(self.options.driver, "node_modules"),
                                 os.path.join(self.logs, "bridge.log"))
        game = BrowserGame(self.bridge, self.site.origin + "/index.html")
        self.games.append(game)
        game.wait_for_page()
        return game

    def check_requests(self):
        """Nothing left the page's own server, and it had all that was asked."""
        for game in self.games:
            for url in game.requests():
                parts = urlsplit(url)
                expect(parts.scheme == "data" or "%s://%s" % (parts.scheme, parts.netloc)
                       == self.site.origin, "the page asked for %s, away from %s"
                       % (url, self.site.origin))
        wrong = [(path, code) for path, code in self.site.served
                 if code not in (200, 304) or path not in SITE_FILES]
        expect(not wrong, "the server was asked for %r" % wrong)
        log("ok: %d requests, all to %s, all found: %s" % (
            len(self.site.served), self.site.origin,
            " ".join(sorted(set(path for path, _ in self.site.served)))))

    def release(self):
        if self.bridge is not None:
            self.bridge.close()
        self.site.close()


# -- the page and what it shows ---------------------------------------------

def page(case):
    game = case.open_game()
    page = game.evaluate("""(() => {
        const canvas = document.getElementById('canvas');
        const box = canvas.getBoundingClientRect();
        return {size: [canvas.width, canvas.height], box: [box.width, box.height],
                canvases: document.querySelectorAll('canvas').length,
                focused: document.activeElement === canvas,
                html: document.documentElement.outerHTML, title: document.title,
                background: getComputedStyle(document.body).backgroundColor};
    })()""")
    window = [court.WIDTH, court.HEIGHT]
    expect(page["size"] == window and page["box"] == window,
           "the canvas is %r, shown as %r" % (page["size"], page["box"]))
    expect(page["canvases"] == 1, "the page has %d canvases" % page["canvases"])
    expect(page["focused"], "the canvas does not have the keyboard after loading")
    expect(page["title"] == "Vellanto", "the page's title is %r" % page["title"])
    expect(page["background"] == "rgb(0, 0, 0)", "the page is on %s" % page["background"])
    for word in ("emscripten", "textarea", "<input"):
        expect(word not in page["html"].lower(), "the page holds %r" % word)
    keys = game.text().strip()
    for word in ("A", "Z", "Up", "Down", "Escape"):
        expect(word in keys.split(), "the keys line %r lacks %s" % (keys, word))
    log("ok: one %dx%d canvas, focused, on black; the keys line says %r" % (*window, keys))

    # Take the focus away, then a click on the canvas must give it back.
    game.evaluate("document.activeElement.blur()")
    expect(not game.evaluate("document.activeElement === document.getElementById('canvas')"),
           "the canvas kept the focus")
    game.click("#canvas")
    expect(game.evaluate("document.activeElement === document.getElementById('canvas')"),
           "a click on the canvas does not give it the keyboard")
    log("ok: a click on the canvas gives it the keyboard")

    # The start layout, pixel for pixel, as every platform shows it.
    checked = play.watch_start_layout(game, 0.0, "canvas")[0]
    log("ok: %d looks show the start layout pixel for pixel, with no trail of the ball"
        % checked)


def check_wait_rule(counts):
    """The page's wait rule held in every frame the counter saw."""
    expect(counts["zeroAfterWait"] == 0, "%d waits of 0 ms reached SDL_Delay although the "
           "frame before had waited" % counts["zeroAfterWait"])
    expect(counts["skipsInARow"] == 0, "%d frames made no wait after a frame that made none"
           % counts["skipsInARow"])


def pacing(case):
    """In a browser a 0 ms wait is skipped; the waits the pacing rule asks for remain."""
    game = case.open_game()
    counts = game.counts()
    expect(sorted(counts["wrapped"]) == ["_SDL_Delay", "_SDL_Flip"],
           "the page's SDL_Flip and SDL_Delay were not found to count: %r" % counts["wrapped"])
    start = counts["flips"]
    wait_until(lambda: game.counts()["flips"] >= start + 200, FRAMES_TIMEOUT, "200 more frames")
    counts = game.counts()
    check_wait_rule(counts)
    delays = {int(ms): n for ms, n in counts["delays"].items()}
    expect(delays and all(0 <= ms <= 5 for ms in delays),
           "waits while playing were %r, expected 0 to 5 ms" % delays)
    expect(sum(n for ms, n in delays.items() if ms > 0) > 0, "no wait of 1 to 5 ms: %r" % delays)
    log("ok: in %d frames every 0 ms wait was skipped unless the frame before had skipped its "
        "own; the waits were %r" % (counts["flips"], delays))


def slow_frames(case):
    """Frames longer than the pacing period still give the page back to the browser."""
    game = case.open_game()
    wait_frames(game, 5)
    game.slow_frames(SLOW_FRAME_MS)
    start = game.counts()
    wait_until(lambda: game.counts()["flips"] >= start["flips"] + 100, FRAMES_TIMEOUT,
               "100 more frames of %d ms" % SLOW_FRAME_MS)
    counts = game.counts()
    check_wait_rule(counts)
    zero = counts["delays"].get("0", 0) - start["delays"].get("0", 0)
    expect(zero > 0, "with frames of %d ms the page never waited 0 ms: waits %r"
           % (SLOW_FRAME_MS, counts["delays"]))
    log("ok: with frames of %d ms the page went on, with %d waits of 0 ms in %d frames"
        % (SLOW_FRAME_MS, zero, counts["flips"] - start["flips"]))
    quit_with_escape(game)
    log("ok: and Escape still reaches the game")


# -- the end of a game ------------------------------------------------------

def escape(case):
    game = case.open_game()
    wait_frames(game, 5)
    quit_with_escape(game)
    text = game.text()
    expect("game is over" in text and "Play again" in text, "after Escape the page says %r"
           % text)
    expect("Escape ends" not in text, "the keys line still shows after the game: %r" % text)
    log("ok: Escape ends the game with status 0; the page says %r" % " ".join(text.split()))
    game.click("#again", loads=True)
    expect(game.running() and "Escape ends" in game.text(), "after Play again the page says %r"
           % game.text())
    game.wait_for_page()
    wait_frames(game, 5)
    log("ok: Play again starts a new game")


CASES = {
    "page": page,
    "pacing": pacing,
    "slow_frames": slow_frames,
    "paddles": play.paddles,
    "game": play.whole_game,
    "escape": escape,
}


class Web(Suite):
    def add_arguments(self, parser):
        parser.add_argument("--site", help="the folder scripts/web built")
        parser.add_argument("--driver", help="the folder where npm installed playwright-core")
        parser.add_argument("--chromium", default=shutil.which("chromium"), help="Chromium")
        parser.add_argument("--node", default=shutil.which("node"), help="Node.js")

    def prepare(self, parser, options):
        if not options.site or not options.driver:
            parser.error("--site and --driver are needed")
        for what, path in (("Chromium", options.chromium), ("Node.js", options.node)):
            if not path or not os.path.exists(path):
                return "%s is missing (%r)" % (what, path)
        return None

    def new_case(self, options, name):
        return WebCase(options, name)

    def after(self, case):
        case.check_requests()


SUITE = Web("tests.web", __doc__, CASES)
