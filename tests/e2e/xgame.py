"""The real game in a private X server: start it, look at it, press its keys.

Each Session owns one Xvfb (on a display number the server picks itself) and
one run of the game binary in its own working directory, so that sessions can
run side by side. Everything waits for a condition with a time-out; nothing
assumes how fast the machine is. Coordinates are window pixels, origin top-left,
y growing downward.
"""

import ctypes
import os
import select
import signal
import subprocess
import time

from Xlib import X, XK, Xatom, display, error
from Xlib.ext import xtest

# Colour classes of a pixel: one bit per channel that is on (red 4, green 2,
# blue 1). The game draws only pure colours, so a class names it exactly.
BLACK, BLUE, GREEN, RED, WHITE = 0, 1, 2, 4, 7
COLOUR_NAMES = {BLACK: "black", BLUE: "blue", GREEN: "green", RED: "red", WHITE: "white",
                3: "cyan", 5: "magenta", 6: "yellow"}

WIDTH, HEIGHT = 800, 600

# Generous on purpose: the suite must pass on a loaded two-core machine.
START_TIMEOUT = 60.0
EXIT_TIMEOUT = 30.0

# A channel at or above 0x80 is on. One between the two bounds is neither
# clearly off nor clearly on: the game never draws such a colour. The bounds
# leave room for a 16-bit surface shown on a 24-bit screen (0xfe for 0xff).
_ON = bytes(1 if v >= 0x80 else 0 for v in range(256))
_MUDDY = bytes(1 if 0x10 < v < 0xf0 else 0 for v in range(256))


def die_with_parent():
    """For preexec_fn: a case killed by its time-out must not leave what it
    started (an X server, a game, a browser) behind."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class Failure(Exception):
    """A check failed; the message says what was expected and what was seen."""


def wait_until(probe, timeout, what, interval=0.002):
    """Calls probe until it returns something other than None or False.

    what names the condition for the message; it may be a function, called
    only on a time-out, to tell what was last seen.
    """
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value is not None and value is not False:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out after %.0f s waiting for %s"
                          % (timeout, what() if callable(what) else what))
        time.sleep(interval)


class Frame:
    """One screenshot of the game window.

    The colour class of every pixel is worked out only when a check asks for
    it; the player program's questions (where the ball and the paddles are,
    how long a bar is) are answered from single channels and columns, which is
    many times faster.
    """

    def __init__(self, data, width, height):
        self.width = width
        self.height = height
        self.raw = data  # 4 bytes a pixel: blue, green, red, unused
        self._codes = None
        self._muddy = False

    @property
    def codes(self):
        if self._codes is None:
            n = self.width * self.height
            planes = [int.from_bytes(self.raw[i::4].translate(_ON), "big") for i in (2, 1, 0)]
            self._codes = ((planes[0] << 2) | (planes[1] << 1) | planes[2]).to_bytes(n, "big")
        return self._codes

    @property
    def muddy(self):
        """The first pixel of a colour the game never draws, or None."""
        if self._muddy is False:
            n = self.width * self.height
            muddy = 0
            for i in (2, 1, 0):
                muddy |= int.from_bytes(self.raw[i::4].translate(_MUDDY), "big")
            self._muddy = None
            if muddy:
                at = muddy.to_bytes(n, "big").find(1)
                self._muddy = (at % self.width, at // self.width,
                               self.rgb(at % self.width, at // self.width))
        return self._muddy

    def column(self, x):
        """The colour classes of one column, top to bottom."""
        stride = self.width * 4
        r, g, b = (self.raw[x * 4 + i::stride].translate(_ON) for i in (2, 1, 0))
        return bytes((rr << 2) | (gg << 1) | bb for rr, gg, bb in zip(r, g, b))

    def at(self, x, y):
        return self.codes[y * self.width + x]

    def rgb(self, x, y):
        i = (y * self.width + x) * 4
        return (self.raw[i + 2], self.raw[i + 1], self.raw[i])

    def bbox(self, colour, rect):
        """The smallest rectangle holding every pixel of the colour inside rect."""
        x0, y0, w, h = rect
        want = bytes([colour])
        left, right, top, bottom = None, None, None, None
        for y in range(y0, y0 + h):
            row = self.codes[y * self.width + x0:y * self.width + x0 + w]
            first = row.find(want)
            if first < 0:
                continue
            last = row.rfind(want)
            left = first if left is None else min(left, first)
            right = last if right is None else max(right, last)
            top = y if top is None else top
            bottom = y
        if top is None:
            return None
        return (x0 + left, top, right - left + 1, bottom - top + 1)

    def filled(self, rect, colour):
        x, y, w, h = rect
        line = bytes([colour]) * w
        return all(self.codes[r * self.width + x:r * self.width + x + w] == line
                   for r in range(y, y + h))

    def ball(self):
        """The ball's rectangle's top-left corner, or None when it is not seen.

        Inside the walls only the ball has green on and red off. The walls are
        painted after the ball, so a ball lying on the left wall's column or on
        the top or bottom wall's row shows one line less; its corner is then
        worked out from the side that shows.
        """
        green = self.raw[1::4].translate(_ON)
        red = self.raw[2::4].translate(_ON)
        w = self.width
        rows = []
        for y in range(51, 549):
            first = green.find(1, y * w + 51, y * w + 750)
            if first < 0:
                if rows:
                    break
                continue
            last = green.rfind(1, y * w + 51, y * w + 750)
            if red.find(1, first, last + 1) >= 0:
                return None
            rows.append((y, first - y * w, last - y * w))
            if len(rows) > 10:
                return None
        if not rows or len(set((a, b) for _, a, b in rows)) != 1:
            return None
        top, left, right = rows[0][0], rows[0][1], rows[0][2]
        width, height = right - left + 1, len(rows)
        if width == 9 and left == 51:
            left -= 1
        elif width != 10:
            return None
        if height == 9 and top == 51:
            top -= 1
        elif height == 9 and top + 9 == 549:
            pass
        elif height != 10:
            return None
        return (left, top)

    def paddle_y(self, colour, x):
        """The y of a side paddle whose left column is x, or None when unclear."""
        column = self.column(x + 3)
        want = bytes([colour])
        top = column.find(want, 51, 549)
        if top < 0:
            return None
        run = len(column[top:549]) - len(column[top:549].lstrip(want))
        # Held down to its limit a paddle's last row is the bottom wall's row.
        if run == 75 or (run == 74 and top + 74 == 549):
            return top
        return None

    def run_up(self, colour, x):
        """How many rows of the colour column x shows, counted up from row 547."""
        column = self.column(x)[50:548]
        return len(column) - len(column.rstrip(bytes([colour])))

    def save_png(self, path):
        import struct
        import zlib
        rows = bytearray()
        for y in range(self.height):
            rows.append(0)
            line = self.raw[y * self.width * 4:(y + 1) * self.width * 4]
            rgb = bytearray(self.width * 3)
            rgb[0::3] = line[2::4]
            rgb[1::3] = line[1::4]
            rgb[2::3] = line[0::4]
            rows += rgb

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                      + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def render(rects):
    """The colour classes of a window showing the given (rect, colour) list."""
    codes = bytearray(WIDTH * HEIGHT)
    for (x, y, w, h), colour in rects:
        line = bytes([colour]) * w
        for r in range(y, y + h):
            codes[r * WIDTH + x:r * WIDTH + x + w] = line
    return bytes(codes)


def describe_difference(frame, expected):
    """Says where a frame differs from the expected colour classes."""
    if frame.codes == expected:
        return None
    wrong = [i for i in range(len(expected)) if frame.codes[i] != expected[i]]
    if not wrong:
        return None
    xs = [i % WIDTH for i in wrong]
    ys = [i // WIDTH for i in wrong]
    first = wrong[0]
    return ("%d pixels differ, within x %d..%d, y %d..%d; first at (%d, %d): %s, expected %s"
            % (len(wrong), min(xs), max(xs), min(ys), max(ys), first % WIDTH, first // WIDTH,
               COLOUR_NAMES[frame.codes[first]], COLOUR_NAMES[expected[first]]))


class XServer:
    """A private Xvfb with a 24-bit screen larger than the game's window."""

    def __init__(self, log_path):
        self.log = open(log_path, "wb")
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp",
             "-screen", "0", "1024x768x24"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
            preexec_fn=die_with_parent)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + START_TIMEOUT
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready = select.select([read_end], [], [], max(left, 0))[0]
            chunk = os.read(read_end, 32) if ready else b""
            if not chunk:
                os.close(read_end)
                self.close()
                raise Failure("Xvfb gave no display number (see %s)" % log_path)
            number += chunk
        os.close(read_end)
        self.name = ":" + number.decode().strip()
        self.dpy = display.Display(self.name)
        self.root = self.dpy.screen().root
        self._check_pixel_layout()

    def _check_pixel_layout(self):
        screen = self.dpy.screen()
        formats = {f.depth: f.bits_per_pixel for f in self.dpy.display.info.pixmap_formats}
        visual = [v for d in screen.allowed_depths if d.depth == 24 for v in d.visuals
                  if v.visual_id == screen.root_visual]
        if (screen.root_depth != 24 or formats.get(24) != 32 or not visual
                or (visual[0].red_mask, visual[0].green_mask, visual[0].blue_mask)
                != (0xff0000, 0xff00, 0xff) or self.dpy.display.info.image_byte_order != 0):
            raise Failure("the X server does not give 32-bit BGRX pixels")

    def close(self):
        try:
            if getattr(self, "dpy", None) is not None:
                self.dpy.close()
        except Exception:
            pass
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


class Game:
    """One run of the game binary on a server, in its own working directory."""

    def __init__(self, binary, work_dir, log_dir, server=None, preload=None, env=None):
        self.server = server
        self.work_dir = work_dir
        self.stdout_path = os.path.join(log_dir, "game.stdout")
        self.stderr_path = os.path.join(log_dir, "game.stderr")
        environment = {k: v for k, v in os.environ.items()
                       if not k.startswith("SDL") and k not in ("DISPLAY", "WAYLAND_DISPLAY",
                                                                "LD_PRELOAD")}
        if server is not None:
            environment["DISPLAY"] = server.name
        if preload:
            environment["LD_PRELOAD"] = preload
        environment.update(env or {})
        self.environment = environment
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen(self.command(binary), cwd=work_dir, env=environment,
                                            stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                            preexec_fn=die_with_parent)
        self.window = None
        self.held = set()

    def command(self, binary):
        """The command line that runs the binary; another way of starting it changes it."""
        return [binary]

    # -- the window ---------------------------------------------------------

    def _titled_windows(self):
        found = []
        for child in self.server.root.query_tree().children:
            try:
                if child.get_attributes().map_state != X.IsViewable:
                    continue
                found.append((child,) + self._names(child))
            except error.XError:
                continue  # gone while we looked
        return found

    def wait_for_window(self):
        """Waits for the game's top-level window and for its first frame."""
        def probe():
            if self.process.poll() is not None:
                raise Failure("the game exited with status %d before its window appeared%s"
                              % (self.process.returncode, self._output_note()))
            for window, name, net in self._titled_windows():
                if name == "Vellanto" or net == "Vellanto":
                    return (window, name, net)
            return None

        self.window, self.wm_name, self.net_wm_name = wait_until(
            probe, START_TIMEOUT, "a window titled Vellanto", interval=0.01)
        origin = self.window.translate_coords(self.server.root, 0, 0)
        self.origin = (-origin.x, -origin.y)
        # The playfield draws nothing until its first frame: wait for the walls.
        wait_until(lambda: self.frame().at(50, 50) == WHITE, START_TIMEOUT, "the first frame")
        # The window is found by either of its names, which SDL sets one after
        # the other; by the first frame, drawn after the caption, both are set.
        self.wm_name, self.net_wm_name = self._names(self.window)
        self.point_at_window()

    def _names(self, window):
        """A window's WM_NAME and _NET_WM_NAME, None for one not set."""
        dpy = self.server.dpy
        prop = window.get_full_property(dpy.intern_atom("_NET_WM_NAME"),
                                        dpy.intern_atom("UTF8_STRING"))
        return (window.get_wm_name(), prop.value.decode("utf-8") if prop is not None else None)

    def geometry(self):
        g = self.window.get_geometry()
        return (g.width, g.height)

    def frame(self):
        try:
            image = self.window.get_image(0, 0, WIDTH, HEIGHT, X.ZPixmap, 0xffffffff)
        except error.XError as e:
            raise Failure("cannot read the game window (%s); game %s" % (e, self._state()))
        return Frame(image.data, WIDTH, HEIGHT)

    def _state(self):
        code = self.process.poll()
        return "still running" if code is None else "exited with status %d" % code

    # -- input --------------------------------------------------------------

    def _keycode(self, name):
        code = self.server.dpy.keysym_to_keycode(XK.string_to_keysym(name))
        if not code:
            raise Failure("no keycode for key %s" % name)
        return code

    def move_pointer(self, x, y):
        """Moves the pointer to (x, y) of the screen, not of the window."""
        xtest.fake_input(self.server.dpy, X.MotionNotify, x=x, y=y)
        self.server.dpy.sync()

    def point_at_window(self):
        # Key presses travel to the window under the pointer.
        self.move_pointer(self.origin[0] + WIDTH // 2, self.origin[1] + HEIGHT // 2)

    def focus_elsewhere(self):
        """Gives the keyboard to a small window of our own, as to another program."""
        if getattr(self, "decoy", None) is None:
            screen = self.server.dpy.screen()
            self.decoy = self.server.root.create_window(
                1000, 740, 20, 20, 0, screen.root_depth, override_redirect=True,
                background_pixel=screen.white_pixel)
            self.decoy.map()
            wait_until(lambda: self.decoy.get_attributes().map_state == X.IsViewable,
                       START_TIMEOUT, "a window of our own")
        self.move_pointer(1010, 750)
        self.decoy.set_input_focus(X.RevertToPointerRoot, X.CurrentTime)
        self.server.dpy.sync()

    def focus_game(self):
        self.point_at_window()
        self.window.set_input_focus(X.RevertToPointerRoot, X.CurrentTime)
        self.server.dpy.sync()

    def press(self, name):
        xtest.fake_input(self.server.dpy, X.KeyPress, self._keycode(name))
        self.server.dpy.sync()
        self.held.add(name)

    def release(self, name):
        xtest.fake_input(self.server.dpy, X.KeyRelease, self._keycode(name))
        self.server.dpy.sync()
        self.held.discard(name)

    def tap(self, name):
        self.press(name)
        self.release(name)

    def hold_only(self, names):
        """Holds exactly these keys down, of those this game session touched."""
        for name in sorted(self.held - set(names)):
            self.release(name)
        for name in sorted(set(names) - self.held):
            self.press(name)

    def protocols(self):
        dpy = self.server.dpy
        prop = self.window.get_full_property(dpy.intern_atom("WM_PROTOCOLS"), Xatom.ATOM)
        return [] if prop is None else [dpy.get_atom_name(a) for a in prop.value]

    def close_button(self):
        """Asks the window to close, as a window manager does for its close button."""
        from Xlib.protocol import event
        dpy = self.server.dpy
        message = event.ClientMessage(
            window=self.window, client_type=dpy.intern_atom("WM_PROTOCOLS"),
            data=(32, [dpy.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        self.window.send_event(message, event_mask=0)
        dpy.sync()

    # -- the process --------------------------------------------------------

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout=EXIT_TIMEOUT):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the game did not exit within %.0f s" % timeout)

    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read()

    def _output_note(self):
        try:
            with open(self.stderr_path, "rb") as f:
                err = f.read().decode(errors="replace").strip()
            out = self.stdout().decode(errors="replace").strip()
        except OSError:
            return ""
        return "; stdout: %r; stderr: %r" % (out[-500:], err[-500:])

    def stop(self):
        """Ends the game if it still runs (a failed case)."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()
