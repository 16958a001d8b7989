"""The game's web page in headless Chromium or Firefox, served from 127.0.0.1.

Each case serves the page's folder (as scripts/web builds it) on a free
port of 127.0.0.1 (the site fixture) and opens it in a browser of its own
(the browser fixture) through playkit's bridge.js; after every case, every
request the page made must have gone to that server and found a file there.
The paddle and whole-game cases are those of every platform
(playkit.shared_cases), which run here unchanged.
"""

from playkit import court, shared_cases
from playkit.steps import FRAMES_TIMEOUT, log, quit_with_escape, wait_frames, watch_start_layout
from playkit.wait import wait_until

# How long each frame lasts in the slow-frames case: longer than the pacing
# rule's 5 ms period, which then asks for no wait at all.
SLOW_FRAME_MS = 8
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


# -- the page and what it shows ---------------------------------------------

def test_page(browser):
    game = browser.open_game()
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
    assert page["size"] == window and page["box"] == window, (
        "the canvas is %r, shown as %r" % (page["size"], page["box"]))
    assert page["canvases"] == 1, "the page has %d canvases" % page["canvases"]
    assert page["focused"], "the canvas does not have the keyboard after loading"
    assert page["title"] == "Vellanto", "the page's title is %r" % page["title"]
    assert page["background"] == "rgb(0, 0, 0)", "the page is on %s" % page["background"]
    for word in ("emscripten", "textarea", "<input"):
        assert word not in page["html"].lower(), "the page holds %r" % word
    keys = game.text().strip()
    for word in ("A", "Z", "Up", "Down", "Escape"):
        assert word in keys.split(), "the keys line %r lacks %s" % (keys, word)
    log("ok: one %dx%d canvas, focused, on black; the keys line says %r" % (*window, keys))

    # Take the focus away, then a click on the canvas must give it back.
    game.evaluate("document.activeElement.blur()")
    assert not game.evaluate("document.activeElement === document.getElementById('canvas')"), (
        "the canvas kept the focus")
    game.click("#canvas")
    assert game.evaluate("document.activeElement === document.getElementById('canvas')"), (
        "a click on the canvas does not give it the keyboard")
    log("ok: a click on the canvas gives it the keyboard")

    # The start layout, pixel for pixel, as every platform shows it.
    checked = watch_start_layout(game, 0.0, "canvas")[0]
    log("ok: %d looks show the start layout pixel for pixel, with no trail of the ball"
        % checked)


def check_wait_rule(counts):
    """The page's wait rule held in every frame the counter saw."""
    assert counts["zeroAfterWait"] == 0, ("%d waits of 0 ms reached SDL_Delay although the "
                                          "frame before had waited" % counts["zeroAfterWait"])
    assert counts["skipsInARow"] == 0, ("%d frames made no wait after a frame that made none"
                                        % counts["skipsInARow"])


def test_pacing(browser):
    """In a browser a 0 ms wait is skipped; the waits the pacing rule asks for remain."""
    game = browser.open_game()
    counts = game.counts()
    assert sorted(counts["wrapped"]) == ["_SDL_Delay", "_SDL_Flip"], (
        "the page's SDL_Flip and SDL_Delay were not found to count: %r" % counts["wrapped"])
    start = counts["flips"]
    wait_until(lambda: game.counts()["flips"] >= start + 200, FRAMES_TIMEOUT, "200 more frames")
    counts = game.counts()
    check_wait_rule(counts)
    delays = {int(ms): n for ms, n in counts["delays"].items()}
    assert delays and all(0 <= ms <= 5 for ms in delays), (
        "waits while playing were %r, expected 0 to 5 ms" % delays)
    assert sum(n for ms, n in delays.items() if ms > 0) > 0, "no wait of 1 to 5 ms: %r" % delays
    log("ok: in %d frames every 0 ms wait was skipped unless the frame before had skipped its "
        "own; the waits were %r" % (counts["flips"], delays))


def test_slow_frames(browser):
    """Frames longer than the pacing period still give the page back to the browser."""
    game = browser.open_game()
    wait_frames(game, 5)
    game.slow_frames(SLOW_FRAME_MS)
    start = game.counts()
    wait_until(lambda: game.counts()["flips"] >= start["flips"] + 100, FRAMES_TIMEOUT,
               "100 more frames of %d ms" % SLOW_FRAME_MS)
    counts = game.counts()
    check_wait_rule(counts)
    zero = counts["delays"].get("0", 0) - start["delays"].get("0", 0)
    assert zero > 0, ("with frames of %d ms the page never waited 0 ms: waits %r"
                      % (SLOW_FRAME_MS, counts["delays"]))
    log("ok: with frames of %d ms the page went on, with %d waits of 0 ms in %d frames"
        % (SLOW_FRAME_MS, zero, counts["flips"] - start["flips"]))
    quit_with_escape(game)
    log("ok: and Escape still reaches the game")


def test_hidden_tab(browser):
    """While the tab is hidden no frame runs; shown again, play goes on where it was."""
    game = browser.open_game()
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
    assert counts["hiddenFlips"] == 0, (
        "%d frames ran while the tab was hidden (the page's own "
        "timer had %d turns)" % (counts["hiddenFlips"], counts["hiddenTicks"]))
    assert game.frame().raw == hidden.raw, "the field changed while the tab was hidden"
    log("ok: no frame ran while the tab was hidden, in %d turns of the page's timers"
        % counts["hiddenTicks"])

    before = hidden.ball()
    assert before is not None, "the ball is not seen on the field of the hidden tab"
    game.show()

    def moved_on():
        place = game.frame().ball()
        return place if place not in (None, before) else None

    after = wait_until(moved_on, FRAMES_TIMEOUT, "the ball to move on")
    frames = game.counts()["flips"] - flips
    step = max(abs(a - b) for a, b in zip(after, before))
    assert step <= frames * court.SERVE[2], (
        "shown again after %d frames the ball is at %r, "
        "from %r when the tab was hidden" % (frames, after, before))
    log("ok: shown again, the ball goes on from %r to %r in %d frames" % (before, after, frames))
    quit_with_escape(game)
    log("ok: and the keys reach the game again")


def test_paddles(browser):
    shared_cases.paddles(browser)


# -- the end of a game ------------------------------------------------------

def check_over_line(game, says):
    text = " ".join(game.text().split())
    assert text == says + " Play again", ("the line under the field says %r, expected %r"
                                          % (text, says + " Play again"))


def test_game(browser):
    """Blue wins 3-0, and the line under the field says so while the bar
    blinks and after Escape."""
    def on_won(game):
        check_over_line(game, BLUE_WON)
        log("ok: while the bar blinks, the page says %r" % BLUE_WON)
        if browser.page_shot:
            # In the lit half of the blink, so that the picture shows the bar.
            full = court.bar(court.BLUE_BAR_X, court.WIN_POINTS)
            wait_until(lambda: game.frame().filled(full, court.BLUE), FRAMES_TIMEOUT,
                       "the winner's bar lit")
            game.save_page(browser.page_shot)
            log("the page saved: %s" % browser.page_shot)

    game = shared_cases.whole_game(browser, on_won)
    check_over_line(game, BLUE_WON)
    log("ok: after Escape, the page still says %r" % BLUE_WON)


def test_escape(browser):
    game = browser.open_game()
    wait_frames(game, 5)
    quit_with_escape(game)
    check_over_line(game, NOT_WON)
    log("ok: Escape ends the game with status 0; the page says %r" % NOT_WON)
    game.click("#again", loads=True)
    assert game.running() and "Escape ends" in game.text(), ("after Play again the page says %r"
                                                             % game.text())
    game.wait_for_page()
    wait_frames(game, 5)
    log("ok: Play again starts a new game")
