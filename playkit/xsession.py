"""The real game in a private X server: start it, look at it, press its keys.

Each XServer is one Xvfb, on a display number the server picks itself; an
XGame is one run of the game binary on it, in its own working directory, so
that sessions can run side by side. Everything waits for a condition with a
time-out; nothing assumes how fast the machine is.
"""

import os
import resource
import select
import signal
import subprocess
import time

from Xlib import X, XK, Xatom, display, error
from Xlib.ext import xtest
from Xlib.protocol import event

from playkit import court, procfs
from playkit.wait import EXIT_TIMEOUT, START_TIMEOUT, wait_until
from playkit.frame import Frame
from playkit.game import Game, die_with_parent

# The screen is larger than the game's window, so that a window of our own
# fits beside it.
SCREEN = (1024, 768)


# The red, green and blue masks of the screen depths a server is made with.
# At depth 30, as deep-colour monitors run, each channel has 10 bits; a pixel
# still takes 32 bits.
CHANNEL_MASKS = {
    24: (0xff0000, 0xff00, 0xff),
    30: (0x3ff00000, 0xffc00, 0x3ff),
}


class XServer:
    """A private Xvfb with a 24-bit screen, or one of another depth in
    CHANNEL_MASKS; frames are read as 8-bit channels whatever the depth."""

    def __init__(self, log_path, depth=24):
        self.depth = depth
        self.log = open(log_path, "wb")
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp",
             "-screen", "0", "%dx%dx%d" % (SCREEN + (depth,))],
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
                raise RuntimeError("Xvfb gave no display number (see %s)" % log_path)
            number += chunk
        os.close(read_end)
        self.name = ":" + number.decode().strip()
        self.dpy = display.Display(self.name)
        self.root = self.dpy.screen().root
        self._check_pixel_layout()

    def _check_pixel_layout(self):
        screen = self.dpy.screen()
        formats = {f.depth: f.bits_per_pixel for f in self.dpy.display.info.pixmap_formats}
        depth = self.depth
        visual = [v for d in screen.allowed_depths if d.depth == depth for v in d.visuals
                  if v.visual_id == screen.root_visual]
        if (screen.root_depth != depth or formats.get(depth) != 32 or not visual
                or (visual[0].red_mask, visual[0].green_mask, visual[0].blue_mask)
                != CHANNEL_MASKS[depth] or self.dpy.display.info.image_byte_order != 0):
            raise RuntimeError("the X server does not give 32-bit pixels with the masks %r"
                          % (tuple("%#x" % m for m in CHANNEL_MASKS[depth]),))

    def bgrx(self, data):
        """The pixels of an image of the screen's depth as 4 bytes each: blue,
        green, red, unused, each channel cut to its top 8 bits."""
        if self.depth == 24:
            return data
        # Every pixel at once, as one large integer: shifting it moves each
        # pixel's channel to the bottom of its own 32 bits, and the mask keeps
        # the 8 bits there.
        pixels = int.from_bytes(data, "little")
        low_bytes = int.from_bytes(b"\xff\0\0\0" * (len(data) // 4), "little")
        out = 0
        for mask, byte in zip(CHANNEL_MASKS[self.depth], (2, 1, 0)):
            shift = mask.bit_length() - 8
            out |= ((pixels >> shift) & low_bytes) << (8 * byte)
        return out.to_bytes(len(data), "little")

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


def game_environment(server=None, preload=None, env=None):
    """The environment a game starts with: this one's, without what would pick
    its SDL, display or preloads for it, and with the server's display."""
    environment = {k: v for k, v in os.environ.items()
                   if not k.startswith("SDL") and k not in ("DISPLAY", "WAYLAND_DISPLAY",
                                                            "LD_PRELOAD")}
    if server is not None:
        environment["DISPLAY"] = server.name
    if preload:
        environment["LD_PRELOAD"] = preload
    environment.update(env or {})
    return environment


def limited(address_space):
    """For preexec_fn: dies with the parent, and maps at most address_space
    bytes when it is given."""
    die_with_parent()
    if address_space is not None:
        resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))


class XGame(Game):
    """One run of the game binary on a server, in its own working directory."""

    def __init__(self, binary, work_dir, log_dir, server=None, preload=None, env=None,
                 address_space=None):
        """address_space, in bytes, caps what the game may map, so that a game
        that reads without end stops at the cap rather than filling the machine."""
        super().__init__()
        self.server = server
        self.work_dir = work_dir
        self.stdout_path = os.path.join(log_dir, "game.stdout")
        self.stderr_path = os.path.join(log_dir, "game.stderr")
        self.environment = game_environment(server, preload, env)
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen(self.command(binary), cwd=work_dir,
                                            env=self.environment, stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=err,
                                            preexec_fn=lambda: limited(address_space))
        self.window = None
        self.decoy = None

    def command(self, binary):
        """The command line that runs the binary; another way of starting it changes it."""
        return self.wrapper + [binary]

    # A command the binary's command line is given to, to run it elsewhere
    # (in another root, say) in the same process; none runs it here.
    wrapper = []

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

    def wait_for_titled_window(self, what, ended):
        """Waits for a viewable top-level window titled Vellanto, by either
        of its names, and returns it with both names. what names it in the
        time-out's message; should the program end first, the failure says
        what ended(exit status) gives."""
        def probe():
            if self.process.poll() is not None:
                raise AssertionError(ended(self.process.returncode))
            for window, name, net in self._titled_windows():
                if "Vellanto" in (name, net):
                    return (window, name, net)
            return None

        return wait_until(probe, START_TIMEOUT, what, interval=0.01)

    def wait_for_window(self):
        """Waits for the game's top-level window and for its first frame."""
        self.window, self.wm_name, self.net_wm_name = self.wait_for_titled_window(
            "a window titled Vellanto",
            lambda status: "the game exited with status %d before its window appeared%s"
            % (status, self._output_note()))
        origin = self.window.translate_coords(self.server.root, 0, 0)
        self.origin = (-origin.x, -origin.y)
        # The playfield draws nothing until its first frame: wait for the walls.
        wait_until(lambda: self.frame().at(court.LEFT_X, court.TOP_Y) == court.WHITE,
                   START_TIMEOUT, "the first frame")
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
        if self.window is None:
            raise AssertionError("the game has no window yet")
        try:
            image = self.window.get_image(0, 0, court.WIDTH, court.HEIGHT, X.ZPixmap,
                                          0xffffffff)
        except error.XError as e:
            raise AssertionError("cannot read the game window (%s); game %s" % (e, self._state()))
        return Frame(self.server.bgrx(image.data))

    def _state(self):
        code = self.process.poll()
        return "still running" if code is None else "exited with status %d" % code

    # -- input --------------------------------------------------------------

    def _keycode(self, name):
        code = self.server.dpy.keysym_to_keycode(XK.string_to_keysym(name))
        if not code:
            raise AssertionError("no keycode for key %s" % name)
        return code

    def move_pointer(self, x, y):
        """Moves the pointer to (x, y) of the screen, not of the window."""
        xtest.fake_input(self.server.dpy, X.MotionNotify, x=x, y=y)
        self.server.dpy.sync()

    def point_at_window(self):
        # Key presses travel to the window under the pointer.
        self.move_pointer(self.origin[0] + court.WIDTH // 2, self.origin[1] + court.HEIGHT // 2)

    def focus_elsewhere(self):
        """Gives the keyboard to a small window of our own, as to another program,
        in the screen's bottom-right corner, away from the game's window."""
        x, y = SCREEN[0] - 24, SCREEN[1] - 28
        if self.decoy is None:
            screen = self.server.dpy.screen()
            self.decoy = self.server.root.create_window(
                x, y, 20, 20, 0, screen.root_depth, override_redirect=True,
                background_pixel=screen.white_pixel)
            self.decoy.map()
            wait_until(lambda: self.decoy.get_attributes().map_state == X.IsViewable,
                       START_TIMEOUT, "a window of our own")
        self.move_pointer(x + 10, y + 10)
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

    def protocols(self):
        dpy = self.server.dpy
        prop = self.window.get_full_property(dpy.intern_atom("WM_PROTOCOLS"), Xatom.ATOM)
        return [] if prop is None else [dpy.get_atom_name(a) for a in prop.value]

    def close_button(self):
        """Asks the window to close, as a window manager does for its close button."""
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
            raise AssertionError("the game did not exit within %.0f s" % timeout)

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

    def peak_memory(self):
        """The most memory the game has held (VmHWM), in bytes."""
        return procfs.peak_memory(self.process.pid)

    def mapped_files(self):
        """The paths of the files mapped into the game's process."""
        return procfs.mapped_files(self.process.pid)

    def root(self):
        """The root folder the game runs in, as this process sees it."""
        return os.readlink("/proc/%d/root" % self.process.pid)

    def stop(self):
        """Ends the game if it still runs (a failed case)."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()


def wrapped(wrapper):
    """A stand-in for XGame that runs the game through wrapper, a command
    (a list) that runs the command line given after it in the same process."""
    class WrappedGame(XGame):
        pass
    WrappedGame.wrapper = list(wrapper)
    return WrappedGame
