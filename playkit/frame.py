"""One picture of the game's window, read as the court's colour classes.

A Frame holds the window's pixels as 4 bytes each (blue, green, red, unused),
the order an X server gives and the browser's pixels are put into. It answers
the cases' questions: the colour class of a pixel, where the ball and the
paddles are, how long a score bar is, and where it differs from the frame the
court expects.
"""

import struct
import zlib

from playkit import court
from playkit.court import COLOUR_NAMES, HEIGHT, WIDTH

# A channel at or above 0x80 is on. One between the two bounds is neither
# clearly off nor clearly on: the game never draws such a colour. The bounds
# leave room for a 16-bit surface shown on a 24-bit screen (0xfe for 0xff).
_ON = bytes(1 if v >= 0x80 else 0 for v in range(256))
_MUDDY = bytes(1 if 0x10 < v < 0xf0 else 0 for v in range(256))


class Frame:
    """One screenshot of the game window.

    The colour class of every pixel is worked out only when a check asks for
    it; the player program's questions (where the ball and the paddles are,
    how long a bar is) are answered from single channels and columns, which is
    many times faster.
    """

    def __init__(self, data, width=WIDTH, height=HEIGHT):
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
        x0, y0, inside_w, inside_h = court.INSIDE
        size = court.BALL_SIZE
        rows = []
        for y in range(y0, y0 + inside_h):
            first = green.find(1, y * w + x0, y * w + x0 + inside_w)
            if first < 0:
                if rows:
                    break
                continue
            last = green.rfind(1, y * w + x0, y * w + x0 + inside_w)
            if red.find(1, first, last + 1) >= 0:
                return None
            rows.append((y, first - y * w, last - y * w))
            if len(rows) > size:
                return None
        if not rows or len(set((a, b) for _, a, b in rows)) != 1:
            return None
        top, left, right = rows[0][0], rows[0][1], rows[0][2]
        width, height = right - left + 1, len(rows)
        if width == size - 1 and left == x0:
            left -= 1
        elif width != size:
            return None
        if height == size - 1 and top == y0:
            top -= 1
        elif height == size - 1 and top + size - 1 == court.BOTTOM_Y:
            pass
        elif height != size:
            return None
        return (left, top)

    def paddle_y(self, colour, x):
        """The y of a side paddle whose left column is x, or None when unclear."""
        column = self.column(x + court.PADDLE_W // 2)
        want = bytes([colour])
        top = column.find(want, court.TOP_Y + 1, court.BOTTOM_Y)
        if top < 0:
            return None
        below = column[top:court.BOTTOM_Y]
        run = len(below) - len(below.lstrip(want))
        # Held down to its limit a paddle's last row is the bottom wall's row.
        if run == court.PADDLE_H or (run == court.PADDLE_H - 1
                                     and top + run == court.BOTTOM_Y):
            return top
        return None

    def run_up(self, colour, x, top, bottom):
        """How many rows of the colour column x shows between rows top and
        bottom, counted up from the row above bottom."""
        column = self.column(x)[top:bottom]
        return len(column) - len(column.rstrip(bytes([colour])))

    def save_png(self, path):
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
    """Says where a frame differs from the expected colour classes, or None."""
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
