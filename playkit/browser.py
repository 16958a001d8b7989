"""The game as a web page in a headless browser: serve it, look at it, press its keys.

A Site serves the built page's folder on 127.0.0.1, on a port the system
picks, and keeps a list of what it was asked for; it can send headers of the
case's own, and fail files on purpose as a broken server does. A BrowserGame opens the page
in a browser of its own, Chromium or Firefox, through bridge.js
(puppeteer-core, one JSON line each way) and offers the cases what every
playkit.game.Game offers them: frame(), press, release, tap and hold_only,
running(), wait_exit() and stdout(). Every wait waits for a condition, with a
time-out.

The driver's Node side is bridge.js beside this file; npm installs the
puppeteer-core it needs from package.json and package-lock.json here, into a
folder of the build tree (see tests/web/CMakeLists.txt). The driver leads a
session of its own, which Popen sets up without running Python in the child
(the case's web server thread runs by then); should the case's process die,
the driver sees its input end and closes the browser.
"""

import http.server
import json
import os
import select
import signal
import subprocess
import threading
from urllib.parse import urlsplit

from playkit import court
from playkit.wait import EXIT_TIMEOUT, START_TIMEOUT, wait_until
from playkit.frame import Frame
from playkit.game import Game

# The Node side of the driver.
BRIDGE_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bridge.js")

# The longest a single request to the browser may take: it starts the browser.
BRIDGE_TIMEOUT = 120.0

# The X key names the cases use, as the browser calls them.
KEY_NAMES = {"Up": "ArrowUp", "Down": "ArrowDown", "Left": "ArrowLeft", "Right": "ArrowRight",
             "space": " "}


class Site:
    """The page's folder served on 127.0.0.1 while the case runs.

    headers are sent with every answer. faults maps a path ("/page.js") to
    what the server does instead of sending the file: an HTTP status (404,
    500), or "type", the file sent as text/plain with nosniff, which keeps
    the browser from guessing better."""

    def __init__(self, folder, headers=None):
        served = self.served = []
        self.faults = {}
        site = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=folder, **kwargs)

            def fault(self):
                return site.faults.get(urlsplit(self.path).path)

            def send_head(self):
                if isinstance(self.fault(), int):
                    self.send_error(self.fault())
                    return None
                if self.fault():
                    # Sent anew, never "not modified": the browser's copy had the right type.
                    del self.headers["If-Modified-Since"]
                return super().send_head()

            def guess_type(self, path):
                return "text/plain" if self.fault() == "type" else super().guess_type(path)

            def end_headers(self):
                for name, value in (headers or {}).items():
                    self.send_header(name, value)
                if self.fault() == "type":
                    self.send_header("X-Content-Type-Options", "nosniff")
                super().end_headers()

            def log_request(self, code="-", size="-"):
                served.append((self.path, int(code) if str(code).isdigit() else code))

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = "http://127.0.0.1:%d" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.closed = False

    def close(self):
        """Stops serving: from then on the port refuses every connection."""
        if not self.closed:
            self.server.shutdown()
            self.server.server_close()
            self.closed = True


class Bridge:
    """bridge.js running one browser: a request is a JSON line, so is its answer."""

    def __init__(self, node, browser, modules, log_path, kind="chromium"):
        """browser is the browser's executable, of the kind "chromium" or
        "firefox"; modules is the node_modules folder that npm installed
        puppeteer-core in."""
        self.log = open(log_path, "wb")
        env = dict(os.environ, NODE_PATH=modules)
        self.process = subprocess.Popen([node, BRIDGE_SCRIPT, browser, kind],
                                        stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=self.log, env=env,
                                        start_new_session=True)

    def ask(self, op, timeout=BRIDGE_TIMEOUT, **fields):
        self.process.stdin.write((json.dumps(dict(fields, op=op)) + "\n").encode())
        self.process.stdin.flush()
        ready = select.select([self.process.stdout], [], [], timeout)[0]
        line = self.process.stdout.readline() if ready else b""
        if not line:
            raise AssertionError("the browser did not answer %r within %.0f s (see %s)"
                          % (op, timeout, self.log.name))
        reply = json.loads(line)
        if not reply.pop("ok"):
            raise AssertionError("the browser failed %r: %s" % (op, reply["error"]))
        return reply

    def close(self):
        if self.process.poll() is None:
            try:
                self.ask("close", timeout=30)
                self.process.wait(30)
            except (AssertionError, OSError, subprocess.TimeoutExpired):
                # The driver leads a session of its own: the browser it
                # started goes with it.
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.log.close()


def pixels_as_bgrx(runs):
    """The canvas's run-length coded RGBA pixels as 4 bytes a pixel: blue,
    green, red, alpha, the order a Frame reads from an X server."""
    out = bytearray()
    for count, rgba in zip(runs[0::2], runs[1::2]):
        bgra = (rgba & 0xff00ff00) | ((rgba & 0xff) << 16) | ((rgba >> 16) & 0xff)
        out += bgra.to_bytes(4, "little") * count
    return bytes(out)


class ExitRecord:
    """What the cases read of a finished game, as of a process: its returncode."""

    returncode = None


class BrowserGame(Game):
    """The page open in a browser, played through its canvas and its keys."""

    def __init__(self, bridge, url, screen=None, inner=False, tab=False, throttle=None):
        """screen, when given, is the window as (width, height, touch): touch
        makes it a phone's or tablet's touch screen. With inner the game is
        the page in the first frame of the page at url, as a site embeds it.
        With tab the page opens in a new tab of the browser already started,
        whose other tabs stay open. throttle, in Chromium, slows the CPU that
        many times."""
        super().__init__()
        self.bridge = bridge
        self.url = url
        self.inner = inner
        self.process = ExitRecord()
        fields = {"url": url}
        if screen is not None:
            fields["screen"] = {"width": screen[0], "height": screen[1], "touch": screen[2]}
        if throttle is not None:
            fields["throttle"] = throttle
        self.bridge.ask("tab" if tab else "open", **fields)

    def wait_for_page(self):
        """Waits for the game's first frame: the walls on the canvas."""
        wait_until(lambda: self.frame().at(court.LEFT_X, court.TOP_Y) == court.WHITE,
                   START_TIMEOUT, "the first frame", interval=0.01)

    def evaluate(self, expr):
        """What the expression gives in the game's page."""
        return self.bridge.ask("eval", expr=expr, inner=self.inner)["value"]

    def evaluate_outer(self, expr):
        """What the expression gives in the page at url, around the game's frame."""
        return self.bridge.ask("eval", expr=expr)["value"]

    def frame(self):
        reply = self.bridge.ask("frame", selector="#canvas", inner=self.inner)
        if (reply["width"], reply["height"]) != (court.WIDTH, court.HEIGHT):
            raise AssertionError("the canvas is %dx%d" % (reply["width"], reply["height"]))
        return Frame(pixels_as_bgrx(reply["runs"]))

    def text(self):
        return self.evaluate("document.body.innerText")

    def counts(self):
        """Frames shown and waits asked for since the page loaded."""
        return self.evaluate("window.__vellantoCounts")

    def frames_shown(self):
        """Frames the page has shown since it loaded, counted at SDL_Flip."""
        return self.counts()["flips"]

    def slow_frames(self, ms):
        """Makes every frame last at least ms milliseconds; 0 ends it."""
        self.evaluate("window.__vellantoFrameMs = %d" % ms)

    def requests(self):
        return self.bridge.ask("requests")["urls"]

    def save_page(self, path):
        """Saves the whole page, the lines under the field too, as a PNG."""
        self.bridge.ask("screenshot", path=os.path.abspath(path))

    def hide(self):
        """Hides the page's tab behind another one, as a player who switches
        tabs does; show brings it back to the front."""
        self.bridge.ask("hide")

    def show(self):
        self.bridge.ask("show")

    # -- input --------------------------------------------------------------

    def press(self, name):
        self.bridge.ask("key", action="down", key=KEY_NAMES.get(name, name))
        self.held.add(name)

    def release(self, name):
        self.bridge.ask("key", action="up", key=KEY_NAMES.get(name, name))
        self.held.discard(name)

    def click(self, selector, loads=False):
        """Clicks an element with the mouse; with loads, waits for the page it loads."""
        self.bridge.ask("click", selector=selector, loads=loads)

    def click_at(self, x, y):
        """Clicks the mouse at a point of the window, in CSS pixels."""
        self.bridge.ask("click_at", x=x, y=y)

    def touch(self, action, finger=None, x=None, y=None):
        """A finger on the touch screen: start, move, end, or cancel (all of them)."""
        self.bridge.ask("touch", action=action, finger=finger, x=x, y=y)

    def reload(self):
        self.bridge.ask("reload")

    def input_latency(self, source, x, up, down, timeout=5.0):
        """Milliseconds from one input to the first shown frame whose column x
        shows the paddle moved: source "key" presses a key (X names, as press
        takes them), "finger" puts a finger down at a point (x, y) of the
        window; up and down are the ones that move the paddle each way, and
        the one that keeps it from the walls is taken. The input is let go
        once the change is shown."""
        points = [KEY_NAMES.get(p, p) if source == "key" else p for p in (up, down)]
        return self.bridge.ask("latency", timeout=timeout + 30, source=source, x=x,
                               points=points,
                               within=int(timeout * 1000))["ms"]

    def app(self):
        """The manifest as Chromium reads it, and why the page cannot be installed."""
        return self.bridge.ask("app")

    # -- the program --------------------------------------------------------

    def exit_status(self):
        """The status the game exited with, -1 for an abort, None while it runs."""
        how = self.evaluate("document.documentElement.dataset.exit || null")
        if how is None:
            self.process.returncode = None
        else:
            self.process.returncode = int(how) if how.lstrip("-").isdigit() else -1
        return self.process.returncode

    def running(self):
        return self.exit_status() is None

    def wait_exit(self, timeout=EXIT_TIMEOUT):
        return wait_until(self.exit_status, timeout, "the game to end", interval=0.01)

    def stdout(self):
        """What the program printed: its lines on the page's console."""
        lines = self.bridge.ask("console")["lines"]
        return "".join(line + "\n" for line in lines).encode()

    def stop(self):
        """Nothing to end: the case closes the browser, and the page with it."""
