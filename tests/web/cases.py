"""Web cases: the game's web page in headless Chromium or Firefox, served from 127.0.0.1.

    python3 -m tests.web --site DIR --driver DIR [--chromium PATH | --firefox PATH]
                         [--node PATH] [--page-shot PNG] CASE...

Run from the source root. Each case serves the page's folder (DIR, as
scripts/web builds it) on a free port of 127.0.0.1, opens it in a browser of
its own (Chromium unless --firefox is given) through playkit's bridge.js
(puppeteer-core, installed in the --driver folder), and fails with a message
on the first check that does not hold. After every case, every request the page made must have gone to that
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
# Turns of a timer of the page's own that a hidden tab must get before the
# hidden-tab case looks: each was a chance for the game to run a frame.
HIDDEN_TICKS = 5
# Columns where the ball is when the hidden-tab case hides the tab: it moves a
# few dozen pixels before the tab is hidden, and must still be seen then.
MID_FIELD = (200, 600)
# What the page says once blue has won 3-0, as the game and the keys line
# name the players; and once Escape ended a game nobody had won.
BLUE_WON = "Player 2 (blue) wins 3-0."
NOT_WON = "The game is over."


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
            self.bridge = Bridge(self.options.node, self.options.browser_path,
                                 os.path.join(self.options.driver, "node_modules"),
                                 os.path.join(self.logs, "bridge.log"), self.options.browser)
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


def hidden_tab(case):
    """While the tab is hidden no frame runs; shown again, play goes on where it was."""
    game = case.open_game()
    # Hidden while the ball is far from the paddles, where every look sees it.
    def in_mid_field():
        place = game.frame().ball()
        return place is not None and MID_FIELD[0] <= place[0] <= MID_FIELD[1]

    wait_until(in_mid_field, FRAMES_TIMEOUT, "the ball in the middle of the field")
    game.hide()
    hidden = game.frame()
    flips = game.counts()["flips"]
    wait_until(lambda: game.counts()["hiddenTicks"] >= HIDDEN_TICKS, FRAMES_TIMEOUT,
               "%d turns of a timer in the hidden tab" % HIDDEN_TICKS)
    counts = game.counts()
    expect(counts["hiddenFlips"] == 0, "%d frames ran while the tab was hidden (the page's own "
           "timer had %d turns)" % (counts["hiddenFlips"], counts["hiddenTicks"]))
    expect(game.frame().raw == hidden.raw, "the field changed while the tab was hidden")
    log("ok: no frame ran while the tab was hidden, in %d turns of the page's timers"
        % counts["hiddenTicks"])

    before = hidden.ball()
    expect(before is not None, "the ball is not seen on the field of the hidden tab")
    game.show()

    def moved_on():
        place = game.frame().ball()
        return place if place not in (None, before) else None

    after = wait_until(moved_on, FRAMES_TIMEOUT, "the ball to move on")
    frames = game.counts()["flips"] - flips
    step = max(abs(a - b) for a, b in zip(after, before))
    expect(step <= frames * court.SERVE[2], "shown again after %d frames the ball is at %r, "
           "from %r when the tab was hidden" % (frames, after, before))
    log("ok: shown again, the ball goes on from %r to %r in %d frames" % (before, after, frames))
    quit_with_escape(game)
    log("ok: and the keys reach the game again")


# -- the end of a game ------------------------------------------------------

def check_over_line(game, says):
    text = " ".join(game.text().split())
    expect(text == says + " Play again", "the line under the field says %r, expected %r"
           % (text, says + " Play again"))


def whole_game(case):
    """Blue wins 3-0, and the line under the field says so while the bar
    blinks and after Escape."""
    def on_won(game):
        check_over_line(game, BLUE_WON)
        log("ok: while the bar blinks, the page says %r" % BLUE_WON)
        if case.options.page_shot:
            # In the lit half of the blink, so that the picture shows the bar.
            full = court.bar(court.BLUE_BAR_X, court.WIN_POINTS)
            wait_until(lambda: game.frame().filled(full, court.BLUE), FRAMES_TIMEOUT,
                       "the winner's bar lit")
            game.save_page(case.options.page_shot)
            log("the page saved: %s" % case.options.page_shot)

    game = play.whole_game(case, on_won)
    check_over_line(game, BLUE_WON)
    log("ok: after Escape, the page still says %r" % BLUE_WON)


def escape(case):
    game = case.open_game()
    wait_frames(game, 5)
    quit_with_escape(game)
    check_over_line(game, NOT_WON)
    log("ok: Escape ends the game with status 0; the page says %r" % NOT_WON)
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
    "hidden_tab": hidden_tab,
    "paddles": play.paddles,
    "game": whole_game,
    "escape": escape,
}


class Web(Suite):
    def add_arguments(self, parser):
        parser.add_argument("--site", help="the folder scripts/web built")
        parser.add_argument("--driver", help="the folder where npm installed puppeteer-core")
        browsers = parser.add_mutually_exclusive_group()
        browsers.add_argument("--chromium", help="play in this Chromium (the default: chromium)")
        browsers.add_argument("--firefox", help="play in this Firefox")
        parser.add_argument("--node", default=shutil.which("node"), help="Node.js")
        parser.add_argument("--page-shot", help="where the game case saves a PNG of the whole "
                            "page once blue has won")

    def prepare(self, parser, options):
        if not options.site or not options.driver:
            parser.error("--site and --driver are needed")
        options.browser = "firefox" if options.firefox else "chromium"
        options.browser_path = options.firefox or options.chromium or shutil.which("chromium")
        for what, path in ((options.browser, options.browser_path), ("Node.js", options.node)):
            if not path or not os.path.exists(path):
                return "%s is missing (%r)" % (what, path)
        return None

    def new_case(self, options, name):
        return WebCase(options, name)

    def after(self, case):
        case.check_requests()


SUITE = Web("tests.web", __doc__, CASES)
