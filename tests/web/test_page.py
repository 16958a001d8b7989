"""The game's web page in headless Chromium or Firefox, served from 127.0.0.1.

Each case serves the page's folder (as scripts/web builds it) on a free
port of 127.0.0.1 (the site fixture) and opens it in a browser of its own
(the browser fixture) through playkit's bridge.js; after every case, every
request the page made must have gone to that server and found a file there.
The paddle and whole-game cases are those of every platform
(playkit.shared_cases), which run here unchanged.
"""

import json
import os
import shutil
import subprocess

import pytest

from playkit import court, shared_cases
from playkit.browser import Site
from playkit.player import BluePlayer
from playkit.steps import (FRAMES_TIMEOUT, log, paddle_at, quit_with_escape, wait_frames,
                           watch_start_layout)
from playkit.wait import wait_until

# How long each frame lasts in the slow-frames case: longer than the pacing
# rule's 5 ms period, so that the page falls behind at every frame, and than
# the few milliseconds that the frames of one task may run.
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
    assert page["size"] == window, "the canvas is %r" % page["size"]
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
    assert not game.evaluate("document.documentElement.classList.contains('touch')"), (
        "a screen without touch gets the touch legend")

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


# -- the browser's frames: pacing, slow frames, a hidden tab ----------------

def test_pacing(browser):
    """In a browser the frames keep their schedule: they run in the browser's
    animation frames, the frames due by then one after another in the same
    task, and no frame waits on a timer."""
    game = browser.open_game()
    start = game.counts()
    assert sorted(start["wrapped"]) == [
        "_SDL_Delay", "_SDL_Flip", "__asyncjs__untilAnimationFrame",
        "__asyncjs__untilBrowserTurn"], (
        "the page's SDL_Flip, SDL_Delay and the frame loop's waits were not found to count: %r"
        % start["wrapped"])
    wait_until(lambda: game.counts()["flips"] >= start["flips"] + 400, FRAMES_TIMEOUT,
               "400 more frames")
    counts = game.counts()
    assert counts["delays"] == {}, "while playing the game waited on a timer: %r" % counts["delays"]
    frames = counts["flips"] - start["flips"]
    frame_waits = counts["animationFrames"] - start["animationFrames"]
    waits = frame_waits + counts["turns"] - start["turns"]
    assert frame_waits > 0, "in %d frames the page never waited for an animation frame" % frames
    # The pacing rule lets two frames run at each of its due times: never
    # fewer than two run between two waits.
    assert frames >= 2 * waits, ("%d frames ran in %d turns of the browser's: frames due "
                                 "together did not run together" % (frames, waits))
    log("ok: %d frames in %d animation frames and %d other turns, up to %d in one, no timer "
        "wait" % (frames, frame_waits, waits - frame_waits, counts["mostFrames"]))


def test_slow_frames(browser):
    """Frames longer than the pacing period still give the page back to the browser."""
    game = browser.open_game()
    wait_frames(game, 5)
    game.slow_frames(SLOW_FRAME_MS)
    game.evaluate("window.__vellantoResetTasks()")
    start = game.counts()
    wait_until(lambda: game.counts()["flips"] >= start["flips"] + 100, FRAMES_TIMEOUT,
               "100 more frames of %d ms" % SLOW_FRAME_MS)
    counts = game.counts()
    turns = counts["turns"] - start["turns"]
    assert turns > 0, ("with frames of %d ms the page never handed the browser its turn"
                       % SLOW_FRAME_MS)
    # Each frame runs past the task's budget of a few milliseconds: the task
    # ends after it, or after the one that was running when the wait was set.
    assert counts["mostFrames"] <= 2, ("with frames of %d ms one task of the page's ran %d "
                                       "frames" % (SLOW_FRAME_MS, counts["mostFrames"]))
    log("ok: with frames of %d ms the page went on, handing the browser %d turns in %d frames, "
        "at most %d frames a turn" % (SLOW_FRAME_MS, turns, counts["flips"] - start["flips"],
                                     counts["mostFrames"]))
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


# -- the paddles -----------------------------------------------------------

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


# -- phones, tablets, gamepads, installing, offline, frames -----------------

# Screens as (width, height, touch) in CSS pixels: a phone upright and on its
# side, with touch, and two desktop windows.
SCREENS = [(390, 844, True), (844, 390, True), (1024, 768, False), (1920, 1080, False)]
# Where fingers go down: a phone on its side, with room beside the field.
TOUCH_SCREEN = (844, 390, True)
# The smallest share of the window's width or height that the field must take:
# an 800 by 600 box on a large screen takes less, one scaled to fit takes more.
LEAST_SHARE = 0.75

# The page's geometry, as the layout case reads it.
GEOMETRY = """(() => {
    const canvas = document.getElementById('canvas');
    const box = canvas.getBoundingClientRect();
    const shown = [...document.querySelectorAll('#legend p, #legend button')]
        .filter((e) => e.getClientRects().length > 0)
        .map((e) => { const r = e.getBoundingClientRect();
                      return [e.id, r.left, r.top, r.right, r.bottom]; });
    const covered = [[0.02, 0.02], [0.5, 0.5], [0.98, 0.98], [0.02, 0.98], [0.98, 0.02]]
        .map(([x, y]) => document.elementFromPoint(box.left + x * box.width,
                                                   box.top + y * box.height))
        .filter((e) => e !== canvas).map((e) => e && (e.id || e.tagName));
    const root = document.scrollingElement;
    return {size: [canvas.width, canvas.height],
            box: [box.left, box.top, box.width, box.height],
            window: [innerWidth, innerHeight], scale: visualViewport.scale,
            scroll: [root.scrollWidth, root.scrollHeight], shown, covered,
            touch: document.documentElement.classList.contains('touch'),
            text: document.getElementById('legend').innerText};
})()"""


def check_layout(geometry, screen, lines):
    """The field is a 4:3 box wholly on screen, nothing scrolls or zooms, and
    the named lines of the legend show, on screen too."""
    width, height = screen[:2]
    left, top, w, h = geometry["box"]
    assert geometry["size"] == [court.WIDTH, court.HEIGHT], ("on %dx%d the canvas is %r"
                                                             % (width, height, geometry["size"]))
    assert geometry["window"] == [width, height] and geometry["scale"] == 1, (
        "on %dx%d the page is laid out %r wide and zoomed to %r"
        % (width, height, geometry["window"], geometry["scale"]))
    assert abs(w * 3 - h * 4) <= 4, ("on %dx%d the field is %.1f by %.1f, not 4:3"
                                     % (width, height, w, h))
    assert left >= 0 and top >= 0 and left + w <= width + 0.5 and top + h <= height + 0.5, (
        "on %dx%d the field at %r is not wholly on screen" % (width, height, geometry["box"]))
    assert max(w / width, h / height) >= LEAST_SHARE, ("on %dx%d the field is only %.0f by %.0f"
                                                       % (width, height, w, h))
    assert geometry["scroll"][0] <= width and geometry["scroll"][1] <= height, (
        "on %dx%d the page scrolls: it is %r" % (width, height, geometry["scroll"]))
    assert not geometry["covered"], ("on %dx%d %r covers the field"
                                     % (width, height, geometry["covered"]))
    shown = {line[0]: line[1:] for line in geometry["shown"]}
    for name in lines:
        assert name in shown, ("on %dx%d the %s line does not show: %r"
                               % (width, height, name, geometry["text"]))
        x0, y0, x1, y1 = shown[name]
        assert x0 >= 0 and y0 >= 0 and x1 <= width + 0.5 and y1 <= height + 0.5, (
            "on %dx%d the %s line is at %r, off the screen" % (width, height, name,
                                                                  shown[name]))


@pytest.mark.parametrize("screen", SCREENS, ids=["%dx%d%s" % (w, h, "-touch" if t else "")
                                                  for w, h, t in SCREENS])
def test_screens(browser, screen):
    """Each screen shows the whole field, as large as fits, with its legend."""
    if screen[2] and not browser.touch_screens:
        # Firefox's WebDriver BiDi does not make a touch screen: the same
        # window, with the keys' legend.
        screen = (screen[0], screen[1], False)
    game = browser.open_game(screen)
    geometry = game.evaluate(GEOMETRY)
    legend = "touches" if screen[2] else "keys"
    check_layout(geometry, screen, [legend])
    assert geometry["touch"] == screen[2], ("on %r the page %s the touch legend"
                                            % (screen, "lacks" if screen[2] else "has"))
    if browser.screen_shots:
        os.makedirs(browser.screen_shots, exist_ok=True)
        game.save_page(os.path.join(browser.screen_shots, "%dx%d%s.png" % (
            screen[0], screen[1], "-touch" if screen[2] else "")))
    quit_with_escape(game)
    check_layout(game.evaluate(GEOMETRY), screen, ["over"])
    log("ok: on %dx%d%s the field is %.0f by %.0f at (%.0f, %.0f), the %s line and the "
        "result line beside it" % (screen[0], screen[1], " (touch)" if screen[2] else "",
                                   geometry["box"][2], geometry["box"][3], geometry["box"][0],
                                   geometry["box"][1], legend))


def zone_point(game, colour, part):
    """A point well inside a hold zone of the field: red's or blue's, up or down."""
    left, top, width, height = game.evaluate("""(() => {
        const r = document.getElementById('canvas').getBoundingClientRect();
        return [r.left, r.top, r.width, r.height]; })()""")
    return (round(left + width * (0.15 if colour == court.RED else 0.85)),
            round(top + height * (0.2 if part == "up" else 0.8)))


PADDLE_X = {court.RED: court.RED_X, court.BLUE: court.BLUE_X}


def wait_paddle(game, colour, limit, why):
    """Waits for a paddle to reach a limit, up or down."""
    x = PADDLE_X[colour]
    seen = []

    def there():
        y = paddle_at(game.frame(), colour, x)
        seen.append(y)
        return y == limit

    wait_until(there, FRAMES_TIMEOUT, lambda: "the %s paddle, %s, to reach %d (seen at %r)"
               % (court.COLOUR_NAMES[colour], why, limit, seen[-5:]))


def paddles_stay(game, why):
    """Both paddles stay where they are for 10 frames; returns their places."""
    places = {}

    def look(frame):
        for colour, x in PADDLE_X.items():
            y = paddle_at(frame, colour, x)
            if y is None:
                continue
            places.setdefault(colour, y)
            assert y == places[colour], "%s, the %s paddle moved from %d to %d" % (
                why, court.COLOUR_NAMES[colour], places[colour], y)

    wait_frames(game, 10, look)
    return places


def paddle_moves(game, colour, down, why):
    """Waits for a paddle to move 20 pixels down (or up) from where it is."""
    x = PADDLE_X[colour]
    start = wait_until(lambda: paddle_at(game.frame(), colour, x), FRAMES_TIMEOUT,
                       "the %s paddle" % court.COLOUR_NAMES[colour])

    def moved():
        y = paddle_at(game.frame(), colour, x)
        return y is not None and (y - start if down else start - y) >= 20

    wait_until(moved, FRAMES_TIMEOUT, "the %s paddle, %s, to move %s from %d"
               % (court.COLOUR_NAMES[colour], why, "down" if down else "up", start))


def test_fingers(browser):
    """Two fingers held at once take both paddles to the walls and lifting them
    stops both; a finger that slides into the other zone turns its paddle."""
    game = browser.open_game(TOUCH_SCREEN)
    for finger, colour, part in (("red", court.RED, "up"), ("blue", court.BLUE, "down")):
        game.touch("start", finger, *zone_point(game, colour, part))
    wait_paddle(game, court.RED, court.SIDE_PADDLE_TOP_Y, "its finger held high")
    wait_paddle(game, court.BLUE, court.SIDE_PADDLE_BOTTOM_Y, "its finger held low")
    held = game.evaluate("[...document.querySelectorAll('.zone.held')].map((z) => z.id)")
    assert sorted(held) == ["zone-a", "zone-down"], ("the zones held show as %r" % held)
    log("ok: two fingers held at once took red up and blue down to the walls")
    game.touch("end", "red")
    game.touch("end", "blue")
    # Back towards the middle, and lifted on the way: both stop there.
    for finger, colour, part in (("red", court.RED, "down"), ("blue", court.BLUE, "up")):
        game.touch("start", finger, *zone_point(game, colour, part))
    paddle_moves(game, court.RED, True, "its finger held low")
    paddle_moves(game, court.BLUE, False, "its finger held high")
    game.touch("end", "red")
    game.touch("end", "blue")
    places = paddles_stay(game, "both fingers lifted")
    log("ok: both fingers lifted on the way back, both paddles stay, at %r" % places)

    game.touch("start", "red", *zone_point(game, court.RED, "up"))
    game.touch("move", "red", *zone_point(game, court.RED, "down"))
    paddle_moves(game, court.RED, True, "its finger slid low")
    game.touch("move", "red", *zone_point(game, court.RED, "up"))
    paddle_moves(game, court.RED, False, "its finger slid back high")
    game.touch("end", "red")
    paddles_stay(game, "the finger lifted")
    log("ok: a finger that slides from one zone into the other turns its paddle")
    quit_with_escape(game)


@pytest.mark.chromium_only(reason="Firefox's WebDriver BiDi has no way to cancel a touch")
def test_finger_cancelled(browser):
    """A finger the system cancels mid-hold lets its paddle go at once."""
    game = browser.open_game(TOUCH_SCREEN)
    game.touch("start", "red", *zone_point(game, court.RED, "down"))
    paddle_moves(game, court.RED, True, "its finger held low")
    game.touch("cancel")
    places = paddles_stay(game, "its finger cancelled")
    assert places.get(court.RED, court.SIDE_PADDLE_BOTTOM_Y) < court.SIDE_PADDLE_BOTTOM_Y, (
        "the red paddle reached the wall before the finger was cancelled")
    log("ok: cancelled at %r, the red paddle stays there" % places.get(court.RED))
    quit_with_escape(game)


# Scripted gamepads: navigator.getGamepads gives window.__pads and counts
# its calls in window.__padReads. __plug(index) connects a pad of the standard
# mapping at rest, as a browser shows one: in its slot, with gamepadconnected.
# __unplug(index, told) pulls it out: with told as a browser tells it (the pad
# marked disconnected, and gamepaddisconnected), without, only its slot
# emptied. Two pads are plugged unless the expression is given false.
GAMEPADS = """((plugged) => {
    const pad = (index) => ({index, id: 'scripted ' + index, connected: true,
        mapping: 'standard', axes: [0, 0, 0, 0],
        buttons: Array.from({length: 17}, () => ({pressed: false, value: 0}))});
    const tell = (type, gamepad) => {
        const event = new Event(type);
        Object.defineProperty(event, 'gamepad', {value: gamepad});
        window.dispatchEvent(event);
    };
    window.__pads = [];
    window.__padReads = 0;
    navigator.getGamepads = () => { window.__padReads++; return window.__pads; };
    window.__plug = (index) => {
        window.__pads[index] = pad(index);
        tell('gamepadconnected', window.__pads[index]);
    };
    window.__unplug = (index, told) => {
        const gone = window.__pads[index];
        if (told) {
            gone.connected = false;
            tell('gamepaddisconnected', gone);
        } else {
            window.__pads[index] = null;
        }
    };
    if (plugged !== false) { __plug(0); __plug(1); }
})"""


def pads_read(game):
    """Waits for the page to read the pads twice more, so that what the case
    just set on them has reached the game."""
    reads = game.evaluate("__padReads")
    wait_until(lambda: game.evaluate("__padReads") >= reads + 2, FRAMES_TIMEOUT,
               "the page to read the pads")


def test_gamepads(browser):
    """The first gamepad's stick or d-pad steers red, the second's blue."""
    game = browser.open_game()
    game.evaluate(GAMEPADS + "()")
    game.evaluate("window.__pads[0].axes[1] = -1")
    game.evaluate("window.__pads[1].buttons[13] = {pressed: true, value: 1}")
    wait_paddle(game, court.RED, court.SIDE_PADDLE_TOP_Y, "the first pad's stick up")
    wait_paddle(game, court.BLUE, court.SIDE_PADDLE_BOTTOM_Y, "the second pad's d-pad down")
    log("ok: the first pad's stick took red up, the second's d-pad took blue down")
    game.evaluate("window.__pads[0].axes[1] = 0.1")
    game.evaluate("window.__pads[1].buttons[13] = {pressed: false, value: 0}")
    pads_read(game)
    paddles_stay(game, "both pads at rest")
    log("ok: both pads at rest, both paddles stay")
    game.evaluate("window.__pads[0].buttons[13] = {pressed: true, value: 1}")
    paddle_moves(game, court.RED, True, "the first pad's d-pad down")
    game.evaluate("window.__pads[0].buttons[13] = {pressed: false, value: 0}")
    game.evaluate("window.__pads[1].axes[1] = -1")
    paddle_moves(game, court.BLUE, False, "the second pad's stick up")
    game.evaluate("window.__pads[1].axes[1] = 0")
    game.evaluate("__unplug(0, false)")
    pads_read(game)
    paddles_stay(game, "the first pad gone, the second at rest")
    log("ok: the first pad's d-pad and the second's stick steer too")
    quit_with_escape(game)


FULL_STATE = """(() => {
    const full = document.fullscreenElement;
    const box = document.getElementById('canvas').getBoundingClientRect();
    return {full: full && full.id, box: [box.width, box.height],
            button: !document.getElementById('full').hidden};
})()"""


def test_full_screen(browser):
    """The button puts the field full screen and takes it back; leaving by the
    button or the browser's own way does not end the game."""
    game = browser.open_game()
    assert game.evaluate(FULL_STATE)["button"], ("no full-screen button where the browser "
                                                 "allows full screen")
    for leave in ("button", "browser"):
        game.click("#full")
        state = wait_until(lambda: (lambda s: s if s["full"] else None)(
            game.evaluate(FULL_STATE)), FRAMES_TIMEOUT, "full screen")
        assert state["full"] == "stage", ("full screen shows %r, not the stage" % state["full"])
        wait_frames(game, 5)
        if leave == "button":
            game.click("#full")
        else:
            game.evaluate("document.exitFullscreen()")
        wait_until(lambda: not game.evaluate(FULL_STATE)["full"], FRAMES_TIMEOUT,
                   "full screen to end")
        wait_frames(game, 5)
        assert game.evaluate("document.activeElement.id") == "canvas", (
            "after full screen the keys do not go to the field")
        log("ok: the button put the field full screen (%r); left by the %s, the game plays on"
            % (state["box"], leave))
    game.press("Down")
    paddle_moves(game, court.BLUE, True, "Down held after full screen")
    game.release("Down")
    quit_with_escape(game)


def test_manifest(browser):
    """The page names its manifest, and the manifest its name, display and
    icons, which are the sizes it says."""
    game = browser.open_game()
    found = game.evaluate("""(async () => {
        const link = document.querySelector('link[rel=manifest]');
        const response = await fetch(link.href);
        const manifest = await response.json();
        const icons = [];
        for (const icon of manifest.icons) {
            const blob = await (await fetch(new URL(icon.src, link.href))).blob();
            const bitmap = await createImageBitmap(blob);
            icons.push([icon.sizes, icon.type, blob.type, bitmap.width, bitmap.height]);
        }
        const theme = document.querySelector('meta[name=theme-color]');
        return {manifest, icons, theme: theme && theme.content};
    })()""")
    data = found["manifest"]
    for field, wanted in (("name", "Vellanto"), ("short_name", "Vellanto"),
                          ("orientation", "landscape"), ("theme_color", "#000000"),
                          ("background_color", "#000000")):
        assert data.get(field) == wanted, ("the manifest's %s is %r" % (field, data.get(field)))
    assert data.get("display") in ("fullscreen", "standalone"), ("the manifest's display is %r"
                                                                 % data.get("display"))
    assert found["theme"] == "#000000", ("the page's theme colour is %r" % found["theme"])
    sizes = sorted(icon[3] for icon in found["icons"])
    assert sizes == [192, 512], ("the icons are %r" % found["icons"])
    for declared, kind, served, width, height in found["icons"]:
        assert declared == "%dx%d" % (width, height) and kind == served == "image/png", (
            "an icon said to be %s %s is %dx%d %s" % (declared, kind, width, height, served))
    log("ok: the manifest names %r, display %s, icons %r" % (
        data["name"], data["display"], [icon[0] for icon in found["icons"]]))
    if browser.kind == "chromium":
        app = wait_until(lambda: (lambda a: a if not a["installable"] else None)(game.app()),
                         FRAMES_TIMEOUT, "Chromium to find the page installable",
                         interval=0.2)
        assert not app["manifest"]["errors"], ("Chromium finds faults in the manifest: %r"
                                               % app["manifest"]["errors"])
        log("ok: Chromium reads the manifest at %s with no errors and finds the page "
            "installable" % app["manifest"]["url"])
    quit_with_escape(game)


# The files the worker keeps, as the page names them: itself, and each file
# it loads, named for its content.
PAGE_FILES = """(() => {
    const here = location.href.replace(/[?#].*/, '').replace(/[^/]*$/, '');
    const wasm = document.querySelector('script[data-wasm]');
    return [here + 'index.html',
            ...[...document.querySelectorAll('script[src], link[rel=stylesheet], ' +
                                             'link[rel=manifest]')].map((e) => e.src || e.href),
            ...(wasm ? [new URL(wasm.dataset.wasm, here).href] : [])];
})()"""


def wait_offline_ready(game, replacing=None):
    """Waits for the service worker to control the page and keep its files in
    one cache, the only one that holds the page, of another name than
    replacing when given; returns the cache's name. Caches are read by name
    alone: opening one would make it anew if a newer worker had just removed
    it."""
    seen = []
    files = game.evaluate(PAGE_FILES)

    def kept():
        found = game.evaluate("""(async (files) => {
            if (!navigator.serviceWorker.controller) return null;
            const names = [];
            for (const name of await caches.keys()) {
                if (await caches.match(files[0], {cacheName: name})) names.push(name);
            }
            const missing = [];
            for (const file of files) {
                if (names.length && !await caches.match(file, {cacheName: names[0]})) {
                    missing.push(file.replace(/.*\\//, ''));
                }
            }
            const registration = await navigator.serviceWorker.getRegistration();
            const workers = ['installing', 'waiting', 'active'].map((role) => {
                const worker = registration && registration[role];
                return role + ' ' + (worker ? worker.state : 'none');
            });
            return [names, missing, workers.join(', ')];
        })(%s)""" % json.dumps(files))
        seen[:] = [found]
        if found is None or len(found[0]) != 1 or found[0][0] == replacing or found[1]:
            return None
        return found[0][0]

    return wait_until(kept, FRAMES_TIMEOUT, lambda: "the service worker to keep the page in "
                      "one cache%s (seen: caches, files missing, workers %r)" % (
                          " other than " + replacing if replacing else "", seen[0] if seen
                          else None), interval=0.05)


def play_offline(browser, game, what):
    """Stops the server, loads the page again and plays."""
    browser.site.close()
    game.reload()
    game.wait_for_page()
    wait_frames(game, 5)
    game.press("Down")
    paddle_moves(game, court.BLUE, True, "Down held " + what)
    game.release("Down")
    quit_with_escape(game)


def test_offline(browser):
    """Once the worker is ready, the page loads and plays with the server gone."""
    game = browser.open_game()
    name = wait_offline_ready(game)
    log("ok: the worker keeps %s in %r" % (" ".join(f.rsplit("/", 1)[-1]
                                                    for f in game.evaluate(PAGE_FILES)), name))
    play_offline(browser, game, "offline")
    log("ok: with the server gone, the page loads again and plays")


def test_update(browser):
    """A rebuilt page is shown on the next visit; the worker then keeps it
    under a new name and drops the old cache."""
    folder = os.path.join(browser.scratch.root, "site")
    shutil.copytree(browser.site_folder, folder)
    browser.site.close()
    browser.site = Site(folder)
    game = browser.open_game()
    old = wait_offline_ready(game)
    # The rebuild: a changed page, and the build's last step over it again.
    page_path = os.path.join(folder, "index.html")
    with open(page_path) as f:
        text = f.read()
    with open(page_path, "w") as f:
        f.write(text.replace("<title>", '<meta name="rebuilt" content="yes"><title>', 1))
    subprocess.run([browser.cmake, "-DSITE=" + folder, "-DWEB=web",
                    "-DICONS=packaging/icons/web", "-P", "cmake/web_site.cmake"], check=True)
    game.reload()
    game.wait_for_page()
    rebuilt = "document.querySelector('meta[name=rebuilt]') !== null"
    assert game.evaluate(rebuilt), ("the next visit still shows the page before the rebuild")

    new = wait_offline_ready(game, replacing=old)
    log("ok: after the rebuild the next visit shows the new page; cache %s replaced %s"
        % (new, old))
    play_offline(browser, game, "offline after the rebuild")
    assert game.evaluate(rebuilt), ("offline, the page before the rebuild is shown")
    log("ok: offline, the rebuilt page is the one kept")


HOST_PAGE = """<!doctype html>
<html><head><title>A game portal</title></head>
<body style="margin: 0; height: 4000px">
<iframe id="game" src="%s/index.html" width="800" height="600" style="border: 0"></iframe>
</body></html>
"""


def test_framed(browser):
    """In another site's frame, a click gives the game the keys, and arrows
    and Space do not scroll the host page."""
    folder = os.path.join(browser.scratch.root, "host")
    os.makedirs(folder)
    with open(os.path.join(folder, "host.html"), "w") as f:
        f.write(HOST_PAGE % browser.site.origin)
    browser.host = Site(folder)
    assert browser.host.origin != browser.site.origin, ("the host is on the game's origin")
    game = browser.open_game(url=browser.host.origin + "/host.html", inner=True)
    assert game.evaluate("document.getElementById('full').hidden"), (
        "the full-screen button shows in a frame not allowed full screen")
    game.evaluate_outer("document.activeElement.blur(); window.focus()")
    game.click_at(400, 300)
    game.press("Up")
    wait_paddle(game, court.BLUE, court.SIDE_PADDLE_TOP_Y, "Up held after a click into the frame")
    game.release("Up")
    for key in ("Down", "space", "PageDown", "End"):
        game.tap(key)
    wait_frames(game, 5)
    scrolled = game.evaluate_outer("[scrollX, scrollY]")
    assert scrolled == [0, 0], ("the keys scrolled the host page to %r" % scrolled)
    log("ok: after a click into the frame, Up reached the game; Down, Space, Page Down and "
        "End left the host page where it was")
    quit_with_escape(game)


# Keys pressed while the game runs, and whether the page keeps each from the
# browser: the game's own and those that scroll, not the browser's.
KEPT_IN_PLAY = [("a", True), ("z", True), ("Up", True), ("Down", True), ("ArrowLeft", True),
                ("space", True), ("PageDown", True), ("Tab", False), ("F5", False),
                ("F11", False), ("Enter", False)]
KEPT_AFTER = ["a", "Up", "space", "PageDown", "Tab", "F5"]
WATCH_KEYS = """(() => {
    window.__keys = [];
    window.addEventListener('keydown', (e) => __keys.push([e.key, e.defaultPrevented]));
})()"""


def kept_keys(game, keys):
    """Which of the keys, each pressed on the field, the page kept from the browser."""
    game.evaluate(WATCH_KEYS)
    for key in keys:
        game.evaluate("document.getElementById('canvas').focus()")
        game.tap(key)
    return {key: prevented for key, (_, prevented) in zip(keys, game.evaluate("__keys"))}


def play_again_with(game, key):
    """Presses the key on the focused Play again: the page loads again and a
    new game plays."""
    game.evaluate("window.__before = true")
    game.tap(key)

    def reloaded():
        try:
            return not game.evaluate("window.__before === true")
        except AssertionError:
            return False  # the page in the middle of loading again

    wait_until(reloaded, FRAMES_TIMEOUT, "%s on Play again to load the page again" % key)
    game.wait_for_page()
    wait_frames(game, 5)


def test_browser_keys(browser):
    """While the game runs only its keys and the scrolling ones are kept from
    the browser; once it has ended none are, and Enter or Space on Play again
    starts a new game."""
    game = browser.open_game()
    keys = [key for key, _ in KEPT_IN_PLAY]
    kept = kept_keys(game, keys)
    wrong = [(key, kept.get(key)) for key, wanted in KEPT_IN_PLAY if kept.get(key) != wanted]
    assert not wrong, ("while playing, kept from the browser (True) or not: %r" % wrong)
    log("ok: while playing the page keeps %s from the browser, not %s" % (
        " ".join(k for k, w in KEPT_IN_PLAY if w), " ".join(k for k, w in KEPT_IN_PLAY if not w)))
    for key in ("Enter", "space"):
        quit_with_escape(game)
        assert game.evaluate("document.activeElement.id") == "again", (
            "after Escape the focus is not on Play again")
        play_again_with(game, key)
        log("ok: after Escape, %s on Play again starts a new game" % key)
    quit_with_escape(game)
    game.evaluate("document.getElementById('again').blur()")
    kept = kept_keys(game, KEPT_AFTER)
    assert not any(kept.values()) and len(kept) == len(KEPT_AFTER), (
        "after the game the page kept %r from the browser" % kept)
    log("ok: once the game has ended, %s all reach the browser" % " ".join(KEPT_AFTER))


@pytest.mark.parametrize("key", ["Enter", "space"])
def test_play_again_while_blinking(browser, key):
    """Won, the game runs on while the winner's bar blinks; Enter or Space on
    Play again, reached with Tab, starts a new game then too."""
    game = browser.open_game()
    BluePlayer(game, log).play_to(court.WIN_POINTS, 180.0)
    wait_until(lambda: "Play again" in game.text(), FRAMES_TIMEOUT, "the winner's line")
    assert game.running(), "the game ended when it was won"
    for _ in range(4):
        game.tap("Tab")
        if game.evaluate("document.activeElement.id") == "again":
            break
    assert game.evaluate("document.activeElement.id") == "again", (
        "Tab does not reach Play again while the bar blinks")
    play_again_with(game, key)
    log("ok: while the winner's bar blinks, Tab reaches Play again and %s on it starts a "
        "new game" % key)


# -- releases, servers that fail, other hosts, pads and fingers -------------

# When the releases of the release cases were made: long before they are
# served, as a release archive's times are, which makes a browser's HTTP
# cache count the files as fresh for days.
RELEASE_TIMES = {"v1": 1700000000, "v2": 1710000000}
# What each file of a made release says of it, read in the page.
RELEASE_MARKS = """(async () => {
    const mark = window.__release || {};
    const link = document.querySelector('link[rel=manifest]');
    const manifest = await (await fetch(link.href)).json();
    const page = document.querySelector('meta[name=release]');
    return {'index.html': page && page.content, 'page.js': mark.page || null,
            'index.js': mark.index || null, 'index.wasm': window.__wasmBytes || null,
            'vellanto.css': getComputedStyle(document.documentElement)
                .getPropertyValue('--release').trim() || null,
            'manifest.webmanifest': manifest.description};
})()"""
# Put in a made release's page, ahead of every script: the size of the
# WebAssembly it compiles.
WASM_WATCH = """<script>
for (const name of ['instantiate', 'instantiateStreaming']) {
  const original = WebAssembly[name];
  WebAssembly[name] = function (source, ...rest) {
    const bytes = source instanceof Response ? source.clone().arrayBuffer() : source;
    Promise.resolve(bytes).then((b) => { if (b && b.byteLength) window.__wasmBytes = b.byteLength; });
    return original.call(this, source, ...rest);
  };
}
</script>"""


def wasm_section(name, payload):
    """A custom section of a WebAssembly module, which changes its bytes and
    nothing it does (the sizes here are under 128, one byte each)."""
    body = bytes([len(name)]) + name + payload
    return b"\0" + bytes([len(body)]) + body


def make_release(browser, folder, mark):
    """A copy of the built page as a release of its own, each of whose files
    tells the page that it is of release mark, made as the build makes one
    (its last step run over it, from a copy of web/) and dated
    RELEASE_TIMES[mark]; returns what RELEASE_MARKS reads of it."""
    shutil.copytree(browser.site_folder, folder)
    web = os.path.join(browser.scratch.root, "web-" + mark)
    if not os.path.isdir(web):
        shutil.copytree("web", web)

    def change(name, edit, mode=""):
        path = os.path.join(web if name in ("page.js", "vellanto.css", "manifest.webmanifest")
                            else folder, name)
        with open(path, "r" + mode) as f:
            text = f.read()
        with open(path, "w" + mode) as f:
            f.write(edit(text))

    change("index.html", lambda t: t.replace(
        "<title>", '<meta name="release" content="%s">%s<title>' % (mark, WASM_WATCH), 1))
    for name, key in (("page.js", "page"), ("index.js", "index")):
        change(name, lambda t, key=key: t + "\nwindow.__release = Object.assign("
               "window.__release || {}, {%s: '%s'});\n" % (key, mark))
    change("vellanto.css", lambda t: t + "\n:root { --release: %s; }\n" % mark)
    change("manifest.webmanifest", lambda t: t.replace(
        '"description": "', '"description": "%s: ' % mark, 1))
    change("index.wasm", lambda b: b + wasm_section(b"release", mark.encode()), "b")
    subprocess.run([browser.cmake, "-DSITE=" + folder, "-DWEB=" + web,
                    "-DICONS=packaging/icons/web", "-P", "cmake/web_site.cmake"], check=True)
    for name in os.listdir(folder):
        os.utime(os.path.join(folder, name), (RELEASE_TIMES[mark], RELEASE_TIMES[mark]))
    description = json.load(open(os.path.join(folder, "manifest.webmanifest")))["description"]
    return {"index.html": mark, "page.js": mark, "index.js": mark, "vellanto.css": mark,
            "index.wasm": os.path.getsize(os.path.join(folder, "index.wasm")),
            "manifest.webmanifest": description}


def check_release(game, marks, when):
    """Every file of the page is of the release that marks describes."""
    found = game.evaluate(RELEASE_MARKS)
    wrong = {name: found[name] for name in marks if found[name] != marks[name]}
    assert not wrong, "%s, these files are not of release %s: %r" % (
        when, marks["index.html"], wrong)


def serve(browser, folder, headers=None):
    """Serves folder instead of the site fixture's."""
    browser.site.close()
    browser.site = Site(folder, headers)
    return browser.site


def test_release_put_in_place(browser):
    """A release put in place in one step, on a server that sends each file's
    old Last-Modified, is shown whole by Play again in the tab that played
    the one before, by a new tab and by a reload."""
    root = browser.scratch.root
    v1 = make_release(browser, os.path.join(root, "v1"), "v1")
    v2 = make_release(browser, os.path.join(root, "v2"), "v2")
    current = os.path.join(root, "current")
    os.symlink("v1", current)
    url = serve(browser, current).origin + "/index.html"
    game = browser.open_game(url=url)
    wait_offline_ready(game)
    check_release(game, v1, "before the new release")
    log("ok: release v1 plays, kept by its worker; its files date from %s"
        % RELEASE_TIMES["v1"])
    os.symlink("v2", current + ".new")
    os.replace(current + ".new", current)
    quit_with_escape(game)
    game.click("#again", loads=True)
    game.wait_for_page()
    check_release(game, v2, "after Play again")
    log("ok: Play again in the tab that played v1 shows v2 in every file")
    game = browser.open_game(url=url, tab=True)
    check_release(game, v2, "in a new tab")
    game.reload()
    game.wait_for_page()
    check_release(game, v2, "after a reload")
    wait_offline_ready(game)
    play_offline(browser, game, "offline, v2 kept")
    check_release(game, v2, "offline")
    log("ok: a new tab and a reload show v2 whole, and offline v2 is the one kept")


def test_release_cut_short(browser):
    """A release one of whose files cannot be had never replaces the one kept:
    its page says what is missing, and offline the release before plays."""
    root = browser.scratch.root
    v1 = make_release(browser, os.path.join(root, "v1"), "v1")
    make_release(browser, os.path.join(root, "v2"), "v2")
    current = os.path.join(root, "current")
    os.symlink("v1", current)
    site = serve(browser, current)
    game = browser.open_game(url=site.origin + "/index.html")
    wait_offline_ready(game)
    site.faults["/index.wasm"] = 404
    os.symlink("v2", current + ".new")
    os.replace(current + ".new", current)
    game.reload()
    said = wait_until(lambda: game.evaluate(LINES)["stopped"], FRAMES_TIMEOUT,
                      "the page of release v2 to say that index.wasm is missing")
    assert "index.wasm" in said and "missing" in said, "release v2's page says %r" % said
    log("ok: release v2 without its WebAssembly says %r" % said)
    wait_until(lambda: game.evaluate("""navigator.serviceWorker.getRegistration().then((r) =>
        !r.installing)"""), FRAMES_TIMEOUT, "release v2's worker to give up")
    play_offline(browser, game, "offline after release v2 was cut short")
    check_release(game, v1, "offline after release v2 was cut short")
    log("ok: offline, release v1 is the one kept, whole")


OTHER_APP = """<!doctype html>
<title>Another app</title>
<script src="app.js"></script>
"""
OTHER_APP_SCRIPT = """caches.open('notes').then((cache) => cache.put('notes.txt', new Response('kept')))
  .then(() => { document.title = 'ready'; });
"""


def test_apps_sharing_an_origin(browser):
    """Another app's cache, and a second build at another path, survive the
    page's worker, and both builds play offline."""
    root = browser.scratch.root
    os.makedirs(os.path.join(root, "other"))
    for name, text in (("index.html", OTHER_APP), ("app.js", OTHER_APP_SCRIPT)):
        with open(os.path.join(root, "other", name), "w") as f:
            f.write(text)
    os.makedirs(os.path.join(root, "games"))
    shutil.copytree(browser.site_folder, os.path.join(root, "games", "vellanto"))
    make_release(browser, os.path.join(root, "games", "vellanto-v2"), "v2")
    origin = serve(browser, root).origin
    browser.others |= {"/other/app.js", "/favicon.ico"}
    other = browser.open_game(url=origin + "/other/index.html", shown=False)
    wait_until(lambda: other.evaluate("document.title") == "ready", FRAMES_TIMEOUT,
               "the other app to keep its notes")
    names = {}
    for build in ("vellanto", "vellanto-v2"):
        game = browser.open_game(url="%s/games/%s/index.html" % (origin, build), tab=True)
        names[build] = wait_offline_ready(game)
    kept = game.evaluate("caches.keys()")
    for name in ["notes"] + list(names.values()):
        assert name in kept, ("the cache %r is gone; the origin keeps %r" % (name, kept))
    log("ok: the origin keeps the other app's cache and one for each build: %r" % kept)
    browser.site.close()
    for build in ("vellanto", "vellanto-v2"):
        game = browser.open_game(url="%s/games/%s/index.html" % (origin, build), tab=True)
        wait_frames(game, 5)
        quit_with_escape(game)
        log("ok: offline, the build at /games/%s/ plays" % build)


# The page's files, and what the page does when the server fails one of them
# on a first visit (no worker, no kept copy): "says" that the game cannot
# load, with the file and what to do; "notes" it, and plays; "plays". The
# WebAssembly of a wrong type is compiled the slower way; the manifest is the
# browser's, which only an install needs. The page itself is left out of the
# first visits: the server's own answer is then all there is to show.
BROKEN = {"index.html": None, "index.js": "says", "index.wasm": "says", "page.js": "says",
          "vellanto.css": "notes", "manifest.webmanifest": "plays"}
FAULTS = {404: "missing", 500: "500", "type": "text/plain"}
BROKEN_CASES = [(kept, name, fault) for kept in (True, False) for name in BROKEN
                for fault in FAULTS if kept or BROKEN[name]]


def unkept_outcome(name, fault):
    return "plays" if (name, fault) == ("index.wasm", "type") else BROKEN[name]
LINES = """(() => Object.fromEntries(['stopped', 'notice', 'unscripted'].map((id) => {
    const line = document.getElementById(id);
    return [id, (line && line.getClientRects().length && line.innerText) || null];
})))()"""


@pytest.mark.parametrize("kept,name,fault", BROKEN_CASES, ids=[
    "%s-%s-%s" % ("kept" if kept else "first_visit", name, fault)
    for kept, name, fault in BROKEN_CASES])
def test_broken_file(browser, kept, name, fault):
    """A file the server fails (404, 500, or the wrong type with nosniff) is
    taken from the worker's kept copy; with none, the page says which file
    failed, why, and what to do, or plays on where it can. The server asks
    the browser to check each file with it before using its HTTP cache, as
    many do, so that the browser's cache hides no failure."""
    serve(browser, browser.site_folder, {"Cache-Control": "no-cache"})
    if kept:
        game = browser.open_game()
        wait_offline_ready(game)
        browser.site.faults["/" + name] = fault
        game.reload()
        outcome = "plays"
    else:
        browser.site.faults["/" + name] = fault
        game = browser.open_game(shown=False)
        outcome = unkept_outcome(name, fault)
    if outcome == "says":
        line = "unscripted" if name == "page.js" else "stopped"
        said = wait_until(lambda: game.evaluate(LINES)[line], FRAMES_TIMEOUT,
                          "the page to say that %s failed" % name)
        words = [name, "Reload", "site's owner"] + ([FAULTS[fault]] if line == "stopped" else [])
        missing = [word for word in words if word not in said]
        assert not missing, "the page says %r, without %r" % (said, missing)
        log("ok: %s failing (%s), the page says %r" % (name, fault, said))
        return
    game.wait_for_page()
    wait_frames(game, 5)
    lines = game.evaluate(LINES)
    if outcome == "notes":
        words = [name, FAULTS[fault], "Reload"]
        assert lines["notice"] and all(w in lines["notice"] for w in words), (
            "with %s failing (%s) the page plays and says %r" % (name, fault, lines))
        log("ok: %s failing (%s), the page plays and says %r" % (name, fault, lines["notice"]))
    else:
        assert not any(lines.values()), "the page plays, yet says %r" % lines
        if kept:
            styled = game.evaluate("getComputedStyle(document.getElementById('stage')).position")
            assert styled == "fixed", "the page plays unstyled: its stage is %r" % styled
            marks = game.evaluate("""(async () => {
                const link = document.querySelector('link[rel=manifest]');
                return (await (await fetch(link.href)).json()).name; })()""")
            assert marks == "Vellanto", "the manifest read %r" % marks
        log("ok: %s failing (%s), the page plays%s" % (
            name, fault, " from its kept copy, styled, its manifest whole" if kept else ""))
    quit_with_escape(game)


@pytest.mark.parametrize("cleared", ["all", "one_file"])
def test_cache_cleared(browser, cleared):
    """A kept copy cleared away, whole or in part, is filled again on the next
    visit, and the page then plays offline."""
    game = browser.open_game()
    name = wait_offline_ready(game)
    if cleared == "all":
        game.evaluate("caches.keys().then((names) => Promise.all(names.map((n) => "
                      "caches.delete(n))))")
    else:
        wasm = game.evaluate(PAGE_FILES)[-1]
        assert game.evaluate("caches.open(%s).then((c) => c.delete(%s))" % (
            json.dumps(name), json.dumps(wasm))), "the kept copy held no %s" % wasm
    game.reload()
    game.wait_for_page()
    wait_offline_ready(game)
    log("ok: cleared (%s), the kept copy is whole again after a visit" % cleared)
    play_offline(browser, game, "offline after the kept copy was filled again")


SANDBOX_HOST = """<!doctype html>
<html><head><title>A game portal</title></head><body style="margin: 0">
<iframe sandbox="allow-scripts" src="%s/index.html" width="800" height="600"
        style="border: 0"></iframe>
</body></html>
"""


@pytest.mark.parametrize("shared", [False, True], ids=["own_files", "files_shared"])
def test_sandboxed_frame(browser, shared):
    """A frame sandboxed without allow-same-origin plays when its server lets
    any origin fetch the files (files_shared), and otherwise says why not."""
    if shared:
        serve(browser, browser.site_folder, {"Access-Control-Allow-Origin": "*"})
    folder = os.path.join(browser.scratch.root, "host")
    os.makedirs(folder)
    with open(os.path.join(folder, "host.html"), "w") as f:
        f.write(SANDBOX_HOST % browser.site.origin)
    browser.host = Site(folder)
    game = browser.open_game(url=browser.host.origin + "/host.html", inner=True, shown=False)
    if shared:
        game.wait_for_page()
        game.evaluate_outer("window.focus()")
        game.click_at(400, 300)
        game.press("Up")
        wait_paddle(game, court.BLUE, court.SIDE_PADDLE_TOP_Y, "Up held in the sandboxed frame")
        game.release("Up")
        log("ok: in a sandboxed frame whose server shares its files, the game plays")
        return
    said = wait_until(lambda: game.evaluate(LINES)["stopped"], FRAMES_TIMEOUT,
                      "the sandboxed frame to say why it cannot play")
    assert "allow-same-origin" in said and "Reload" in said, "the frame says %r" % said
    log("ok: the sandboxed frame says %r" % said)


UNPLUG_ORDERS = [(0, 1), (1, 0)]


@pytest.mark.parametrize("told", [True, False], ids=["told", "slot_emptied"])
@pytest.mark.parametrize("order", UNPLUG_ORDERS, ids=["first_pad_first", "second_pad_first"])
def test_pads_unplugged(browser, order, told):
    """Each pad keeps its paddle by its index: the pad that leaves lets its
    paddle go, and the other goes on steering its own."""
    game = browser.open_game()
    game.evaluate(GAMEPADS + "()")
    game.evaluate("__pads[0].buttons[13] = {pressed: true, value: 1}; __pads[1].axes[1] = -1")
    paddle_moves(game, court.RED, True, "the first pad's d-pad down")
    paddle_moves(game, court.BLUE, False, "the second pad's stick up")
    first, second = order
    game.evaluate("__unplug(%d, %s)" % (first, json.dumps(told)))
    colour, wall = ((court.BLUE, court.SIDE_PADDLE_TOP_Y) if first == 0
                    else (court.RED, court.SIDE_PADDLE_BOTTOM_Y))
    wait_paddle(game, colour, wall, "its pad still held, the other pad gone")
    paddles_stay(game, "pad %d gone, the other paddle at its wall" % first)
    game.evaluate("__unplug(%d, %s)" % (second, json.dumps(told)))
    paddles_stay(game, "both pads gone")
    log("ok: pad %d left, its paddle stopped and pad %d went on steering its own; then "
        "pad %d left too" % (first, second, second))
    quit_with_escape(game)


def test_pads_read_only_while_connected(browser):
    """The page reads the pads only while one is connected."""
    game = browser.open_game()
    game.evaluate(GAMEPADS + "(false)")
    wait_frames(game, 10)
    assert game.evaluate("__padReads") == 0, "the pads were read with none connected"
    game.evaluate("__plug(0)")
    wait_until(lambda: game.evaluate("__padReads") > 0, FRAMES_TIMEOUT, "the pad to be read")
    game.evaluate("__unplug(0, true)")
    wait_frames(game, 2)
    reads = game.evaluate("__padReads")
    wait_frames(game, 10)
    assert game.evaluate("__padReads") == reads, "the pads are still read with none connected"
    log("ok: the pads were read only while one was connected")
    quit_with_escape(game)


def middle_of(game, selector):
    return game.evaluate("""(() => {
        const r = document.querySelector(%s).getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()"""
                         % json.dumps(selector))


HELD_ZONES = "[...document.querySelectorAll('.zone.held')].map((z) => z.id)"


def test_finger_from_the_button(browser):
    """A finger that lands on the full-screen button steers once it slides
    onto the field."""
    game = browser.open_game(TOUCH_SCREEN)
    assert not game.evaluate("document.getElementById('full').hidden"), "no full-screen button"
    game.touch("start", "red", *middle_of(game, "#full"))
    game.touch("move", "red", *zone_point(game, court.RED, "down"))
    paddle_moves(game, court.RED, True, "a finger slid from the button to red's low zone")
    game.touch("end", "red")
    paddles_stay(game, "the finger lifted")
    log("ok: a finger from the full-screen button steers red once on the field")
    quit_with_escape(game)


def test_play_again_with_a_finger_down(browser):
    """A tap on Play again starts a new game while another finger is held."""
    game = browser.open_game(TOUCH_SCREEN)
    quit_with_escape(game)
    game.touch("start", "red", *zone_point(game, court.RED, "up"))
    game.evaluate("window.__before = true")
    game.touch("start", "tap", *middle_of(game, "#again"))
    game.touch("end", "tap")

    def reloaded():
        try:
            return not game.evaluate("window.__before === true")
        except AssertionError:
            return False  # the page in the middle of loading again

    wait_until(reloaded, FRAMES_TIMEOUT, "the tap on Play again to load the page again")
    game.wait_for_page()
    game.touch("end", "red")
    log("ok: with a finger held, a tap on Play again starts a new game")


def test_zones_dark_after_the_game(browser):
    """Once the game has ended, a finger that moves lights no zone."""
    game = browser.open_game(TOUCH_SCREEN)
    game.touch("start", "red", *zone_point(game, court.RED, "up"))
    wait_until(lambda: game.evaluate(HELD_ZONES) == ["zone-a"], FRAMES_TIMEOUT, "red's zone lit")
    quit_with_escape(game)
    for colour, part in ((court.RED, "down"), (court.BLUE, "up")):
        game.touch("move", "red", *zone_point(game, colour, part))
        held = game.evaluate(HELD_ZONES)
        assert held == [], "after the game a finger moved %s lights %r" % (part, held)
    game.touch("end", "red")
    log("ok: after the game a moving finger lights no zone")


INPUT_METHOD = {
    "keyCode_229": """(() => {
        const event = new KeyboardEvent('keyup', {key: 'Process', code: 'KeyA', bubbles: true});
        Object.defineProperty(event, 'keyCode', {get: () => 229});
        document.getElementById('canvas').dispatchEvent(event);
    })()""",
    "composition": """document.getElementById('canvas').dispatchEvent(
        new CompositionEvent('compositionstart', {bubbles: true}))""",
}


@pytest.mark.parametrize("how", sorted(INPUT_METHOD))
def test_key_taken_by_an_input_method(browser, how):
    """A held key whose release an input method takes (keyCode 229, or a
    composition) is let go."""
    game = browser.open_game()
    game.press("a")
    paddle_moves(game, court.RED, False, "A held")
    game.evaluate(INPUT_METHOD[how])
    paddles_stay(game, "A's release taken by an input method (%s)" % how)
    game.release("a")
    log("ok: A's release taken by an input method (%s) stops red" % how)
    quit_with_escape(game)


def readme_policy():
    """The Content-Security-Policy the README gives for the page."""
    readme = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")
    lines = [line for line in open(readme) if line.startswith("Content-Security-Policy: ")]
    assert len(lines) == 1, "the README gives %d policies" % len(lines)
    return lines[0].split(": ", 1)[1].strip()


VIOLATIONS = "window.__violations || []"


@pytest.mark.parametrize("policy", ["readme", "no_wasm"])
def test_content_security_policy(browser, policy):
    """Under the README's Content-Security-Policy the page plays and trips
    none of it; without 'wasm-unsafe-eval' it says what the policy lacks."""
    given = readme_policy()
    if policy == "no_wasm":
        given = given.replace(" 'wasm-unsafe-eval'", "")
    serve(browser, browser.site_folder, {"Content-Security-Policy": given})
    if policy == "no_wasm":
        game = browser.open_game(shown=False)
        said = wait_until(lambda: game.evaluate(LINES)["stopped"], FRAMES_TIMEOUT,
                          "the page to say why the game cannot run")
        assert "'wasm-unsafe-eval'" in said, "under %r the page says %r" % (given, said)
        log("ok: without 'wasm-unsafe-eval' the page says %r" % said)
        return
    game = browser.open_game()
    wait_offline_ready(game)
    wait_frames(game, 5)
    tripped = game.evaluate(VIOLATIONS)
    assert not tripped, "under %r the page trips %r" % (given, tripped)
    log("ok: under %r the page plays and trips nothing" % given)
    quit_with_escape(game)
