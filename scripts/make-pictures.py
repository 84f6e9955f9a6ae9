#!/usr/bin/env python3
"""Draws the program's button pictures and icon.

Writes res/bitmaps/134.bmp ... 141.bmp (uncompressed 8-bit BMP, 256-colour palette,
bottom-up rows) and res/icons/128.ico (16x16 and 32x32, 32-bit with an AND mask).

Everything is drawn as vector shapes on a supersampled canvas, averaged down and mapped
to a palette built from the picture's own colours. The button pictures are copied
opaquely onto the button face, so their background is the face colour (192,192,192).

Usage: scripts/make-pictures.py [--png DIR]   (--png also writes 8x enlargements to look at;
needs ImageMagick's `convert`)
"""

import math
import os
import struct
import subprocess
import sys

FACE = (192, 192, 192)
SS = 6  # subpixels per pixel in each direction


# ---- Canvas --------------------------------------------------------------------------------

class Canvas:
    """RGBA canvas in supersampled resolution; coordinates are in output pixels."""

    def __init__(self, w, h, background=None):
        self.w, self.h = w, h
        self.sw, self.sh = w * SS, h * SS
        bg = (background + (1.0,)) if background else (0, 0, 0, 0.0)
        self.px = [list(bg) for _ in range(self.sw * self.sh)]

    def _span(self, sy, x0, x1, colour, alpha):
        r, g, b = colour
        row = sy * self.sw
        for sx in range(max(0, x0), min(self.sw, x1)):
            p = self.px[row + sx]
            a = alpha + p[3] * (1 - alpha)
            if a <= 0:
                continue
            p[0] = (r * alpha + p[0] * p[3] * (1 - alpha)) / a
            p[1] = (g * alpha + p[1] * p[3] * (1 - alpha)) / a
            p[2] = (b * alpha + p[2] * p[3] * (1 - alpha)) / a
            p[3] = a

    def polygon(self, pts, colour, alpha=1.0):
        """Fills a polygon (even-odd rule) given in pixel coordinates."""
        spts = [(x * SS, y * SS) for x, y in pts]
        ys = [p[1] for p in spts]
        y0 = max(0, int(math.floor(min(ys))))
        y1 = min(self.sh, int(math.ceil(max(ys))) + 1)
        n = len(spts)
        for sy in range(y0, y1):
            yc = sy + 0.5
            xs = []
            for i in range(n):
                ax, ay = spts[i]
                bx, by = spts[(i + 1) % n]
                if (ay <= yc < by) or (by <= yc < ay):
                    xs.append(ax + (yc - ay) * (bx - ax) / (by - ay))
            xs.sort()
            for i in range(0, len(xs) - 1, 2):
                self._span(sy, int(math.ceil(xs[i] - 0.5)), int(math.ceil(xs[i + 1] - 0.5)),
                           colour, alpha)

    def rect(self, x0, y0, x1, y1, colour, alpha=1.0):
        self.polygon([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], colour, alpha)

    def ellipse(self, cx, cy, rx, ry, colour, alpha=1.0, segments=96):
        self.polygon(ellipse_points(cx, cy, rx, ry, segments), colour, alpha)

    def circle(self, cx, cy, r, colour, alpha=1.0):
        self.ellipse(cx, cy, r, r, colour, alpha)

    def line(self, pts, width, colour, alpha=1.0, caps=True):
        """Strokes a polyline with round joins (and round caps when `caps`)."""
        hw = width / 2.0
        for (ax, ay), (bx, by) in zip(pts, pts[1:]):
            dx, dy = bx - ax, by - ay
            length = math.hypot(dx, dy)
            if length == 0:
                continue
            nx, ny = -dy / length * hw, dx / length * hw
            self.polygon([(ax + nx, ay + ny), (bx + nx, by + ny), (bx - nx, by - ny),
                          (ax - nx, ay - ny)], colour, alpha)
        inner = pts if caps else pts[1:-1]
        for x, y in inner:
            self.circle(x, y, hw, colour, alpha)

    def round_rect(self, x0, y0, x1, y1, r, colour, alpha=1.0):
        self.polygon(round_rect_points(x0, y0, x1, y1, r), colour, alpha)

    def pixels(self):
        """Averages the subpixels: a list of rows of (r, g, b, a), a in 0..1."""
        out = []
        for y in range(self.h):
            row = []
            for x in range(self.w):
                r = g = b = a = 0.0
                for sy in range(y * SS, (y + 1) * SS):
                    base = sy * self.sw
                    for sx in range(x * SS, (x + 1) * SS):
                        p = self.px[base + sx]
                        r += p[0] * p[3]
                        g += p[1] * p[3]
                        b += p[2] * p[3]
                        a += p[3]
                if a > 0:
                    row.append((r / a, g / a, b / a, a / (SS * SS)))
                else:
                    row.append((0, 0, 0, 0.0))
            out.append(row)
        return out


def ellipse_points(cx, cy, rx, ry, segments=96, a0=0.0, a1=2 * math.pi):
    return [(cx + rx * math.cos(a0 + (a1 - a0) * i / segments),
             cy + ry * math.sin(a0 + (a1 - a0) * i / segments)) for i in range(segments)]


def arc_points(cx, cy, r, a0, a1, segments=48):
    return [(cx + r * math.cos(a0 + (a1 - a0) * i / segments),
             cy + r * math.sin(a0 + (a1 - a0) * i / segments)) for i in range(segments + 1)]


def round_rect_points(x0, y0, x1, y1, r):
    pts = []
    for cx, cy, a in ((x1 - r, y0 + r, -math.pi / 2), (x1 - r, y1 - r, 0),
                      (x0 + r, y1 - r, math.pi / 2), (x0 + r, y0 + r, math.pi)):
        pts += arc_points(cx, cy, r, a, a + math.pi / 2, 12)
    return pts


def mix(c1, c2, t):
    return tuple(c1[i] + (c2[i] - c1[i]) * t for i in range(3))


# ---- Colours -------------------------------------------------------------------------------

BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
DARK = (48, 48, 56)
SHADOW = (128, 128, 128)
BLUE = (28, 92, 196)
BLUE_DARK = (16, 48, 120)
BLUE_LIGHT = (110, 170, 240)
GREEN = (36, 160, 64)
GREEN_DARK = (16, 90, 32)
GREEN_LIGHT = (120, 210, 120)
YELLOW = (244, 200, 72)
YELLOW_DARK = (160, 112, 24)
YELLOW_LIGHT = (255, 232, 150)
RED = (200, 40, 40)
BROWN = (150, 90, 40)
BROWN_DARK = (90, 50, 20)
SILVER = (216, 220, 228)
NOISE = (104, 104, 116)


# ---- Pictures ------------------------------------------------------------------------------

def picture_prefs():
    """Three mixer sliders at different settings."""
    c = Canvas(32, 32, FACE)
    for x, knob in ((8, 19), (16, 10), (24, 15)):
        c.rect(x - 1.2, 4, x + 1.2, 28, DARK)
        c.rect(x - 0.4, 4.6, x + 0.4, 27.4, SHADOW)
        # knob: raised block with a grip line
        c.round_rect(x - 5, knob - 3, x + 5, knob + 3, 1.2, DARK)
        c.round_rect(x - 4.2, knob - 2.2, x + 4.2, knob + 2.2, 0.8, BLUE)
        c.rect(x - 4.2, knob - 2.2, x + 4.2, knob - 1.2, BLUE_LIGHT)
        c.rect(x - 3.4, knob - 0.35, x + 3.4, knob + 0.35, WHITE)
    return c


def picture_open():
    """An open folder."""
    c = Canvas(32, 32, FACE)
    # back of the folder with its tab
    back = [(3, 8), (11, 8), (13, 10.5), (26, 10.5), (26, 26), (3, 26)]
    c.polygon(back, YELLOW_DARK)
    c.polygon([(4, 9), (10.5, 9), (12.5, 11.5), (25, 11.5), (25, 25), (4, 25)], YELLOW)
    # a sheet of paper sticking out
    c.polygon([(7, 13), (22, 13), (22, 22), (7, 22)], SHADOW)
    c.polygon([(7.7, 13.7), (21.3, 13.7), (21.3, 22), (7.7, 22)], WHITE)
    # front flap, tilted open
    front = [(2, 16), (29.5, 16), (25.5, 27), (3, 27)]
    c.polygon(front, YELLOW_DARK)
    c.polygon([(3.2, 17), (28.1, 17), (24.8, 26), (3.8, 26)], YELLOW_LIGHT)
    c.polygon([(3.2, 17), (28.1, 17), (27.7, 18.2), (3.3, 18.2)], WHITE, 0.6)
    return c


def picture_save():
    """A floppy disk."""
    c = Canvas(32, 32, FACE)
    body = [(4, 3), (25, 3), (28, 6), (28, 29), (4, 29)]
    c.polygon(body, BLUE_DARK)
    c.polygon([(5, 4), (24.6, 4), (27, 6.4), (27, 28), (5, 28)], BLUE)
    # metal shutter with its window
    c.rect(9, 4, 23, 12, SHADOW)
    c.rect(9.7, 4, 22.3, 11.3, SILVER)
    c.rect(18, 5.3, 20.6, 10, BLUE_DARK)
    # label
    c.rect(7.5, 15.5, 24.5, 28, BLUE_DARK)
    c.rect(8.3, 16.3, 23.7, 28, WHITE)
    for y in (19.5, 22.5, 25.5):
        c.rect(10, y - 0.4, 22, y + 0.4, BLUE_LIGHT)
    return c


def picture_play():
    """A play triangle."""
    c = Canvas(32, 32, FACE)
    c.polygon([(8.5, 4.5), (27.5, 16), (8.5, 27.5)], SHADOW)  # drop shadow
    c.polygon([(7, 3), (26, 14.5), (7, 26)], GREEN_DARK)
    c.polygon([(8.3, 5.3), (23.6, 14.5), (8.3, 23.7)], GREEN)
    c.polygon([(8.3, 5.3), (23.6, 14.5), (19.5, 14.5), (8.3, 8.2)], GREEN_LIGHT)
    return c


def question_mark(c, cx, top, size, colour):
    """A question mark whose hook starts at `top` and whose dot ends near top + size."""
    r = size * 0.24
    w = size * 0.17
    hook = arc_points(cx, top + r + w / 2, r, math.pi * 1.08, math.pi * 2.3, 32)
    end = hook[-1]
    stem_top = (cx, end[1] + size * 0.12)
    stem_bottom = (cx, top + size * 0.66)
    c.line(hook + [stem_top, stem_bottom], w, colour)
    c.circle(cx, top + size * 0.86, w * 0.62, colour)


def picture_help():
    """A question mark on a blue disc."""
    c = Canvas(32, 32, FACE)
    c.circle(17, 17, 13, SHADOW)
    c.circle(16, 16, 13, BLUE_DARK)
    c.circle(16, 16, 12, BLUE)
    c.ellipse(14, 10, 8, 5, BLUE_LIGHT, 0.45)
    question_mark(c, 16, 6.5, 20, WHITE)
    return c


def picture_exit():
    """An open door with an arrow leaving through it."""
    c = Canvas(32, 32, FACE)
    # door frame and the dark room behind
    c.rect(4, 3, 21, 29, BROWN_DARK)
    c.rect(6, 5, 19, 29, DARK)
    # the door, swung open towards the viewer
    door = [(6, 5), (13.5, 7.5), (13.5, 30.5), (6, 29)]
    c.polygon(door, BROWN_DARK)
    c.polygon([(6.8, 6.1), (12.7, 8.1), (12.7, 29.5), (6.8, 28.2)], BROWN)
    c.circle(11.3, 18.5, 0.9, YELLOW)
    # arrow pointing out to the right
    c.polygon([(14, 14.5), (22, 14.5), (22, 10.5), (30, 17), (22, 23.5), (22, 19.5),
               (14, 19.5)], RED)
    c.polygon([(14, 14.5), (22, 14.5), (22, 10.5), (23.2, 11.5), (23.2, 15.7), (14, 15.7)],
              (240, 120, 110))
    return c


def noisy_wave(x0, x1, cy, amp, periods, phase, seed, jitter, step=0.5):
    """A sine with hiss on it: the jitter alternates in sign so it reads as noise, and
    fades out towards x1 so the wave can go on smoothly from there."""
    pts = []
    rnd = seed
    x = x0
    i = 0
    while x <= x1 + 1e-9:
        rnd = (rnd * 1103515245 + 12345) & 0x7FFFFFFF
        size = 0.45 + 0.55 * ((rnd >> 8) % 1000) / 1000.0
        t = (x - x0) / (x1 - x0)
        fade = min(1.0, (1.0 - t) * 4.0)
        y = cy - amp * math.sin(2 * math.pi * periods * t + phase)
        y += (1 if i % 2 else -1) * size * jitter * fade
        pts.append((x, y))
        x += step
        i += 1
    return pts


def picture_start():
    """A wave that enters noisy on the left and leaves clean on the right (68 x 51)."""
    c = Canvas(68, 51, FACE)
    cy = 25.5
    # noisy part: grey and ragged, fading into the clean wave
    noisy = noisy_wave(4, 28, cy, 12, 1.0, 0, 7, 3.4, 1.5)
    c.line(noisy, 1.8, NOISE)
    # clean part: a smooth sine continuing the same phase
    def sine(x0, x1):
        pts = []
        x = x0
        while x <= x1 + 1e-9:
            pts.append((x, cy - 12 * math.sin(2 * math.pi * (x - 4) / 24.0)))
            x += 0.5
        return pts
    c.line([(p[0] + 0.8, p[1] + 0.8) for p in sine(28, 64)], 4.2, SHADOW)
    c.line(sine(28, 64), 4.2, BLUE_DARK)
    c.line(sine(28, 64), 2.2, BLUE)
    # sparkles above the clean crests
    for sx, sy, s in ((40, 5.5, 4.0), (58, 41, 3.4), (49, 24, 2.6)):
        c.polygon([(sx, sy - s), (sx + s * 0.3, sy - s * 0.3), (sx + s, sy),
                   (sx + s * 0.3, sy + s * 0.3), (sx, sy + s), (sx - s * 0.3, sy + s * 0.3),
                   (sx - s, sy), (sx - s * 0.3, sy - s * 0.3)], YELLOW_DARK)
        c.polygon([(sx, sy - s * 0.7), (sx + s * 0.2, sy - s * 0.2), (sx + s * 0.7, sy),
                   (sx + s * 0.2, sy + s * 0.2), (sx, sy + s * 0.7),
                   (sx - s * 0.2, sy + s * 0.2), (sx - s * 0.7, sy),
                   (sx - s * 0.2, sy - s * 0.2)], (255, 246, 200))
    return c


def picture_homepage():
    """A globe above a house (28 x 64), for the home page."""
    c = Canvas(28, 64, FACE)
    # globe
    cx, cy, r = 14, 15, 12
    c.circle(cx + 1, cy + 1, r, SHADOW)
    c.circle(cx, cy, r, BLUE_DARK)
    c.circle(cx, cy, r - 1, BLUE)
    # continents
    c.polygon([(6, 9), (10, 6), (14, 7), (13, 11), (15, 13), (12, 16), (9, 15), (7, 18),
               (4.5, 15), (4, 11)], GREEN)
    c.polygon([(17, 14), (22, 12), (24.5, 16), (23, 21), (19, 25), (17, 21)], GREEN)
    # meridian and parallels
    c.line(ellipse_points(cx, cy, 5, r - 1, 48) + [ellipse_points(cx, cy, 5, r - 1, 48)[0]],
           0.7, BLUE_LIGHT)
    c.line([(cx, cy - r + 1), (cx, cy + r - 1)], 0.7, BLUE_LIGHT)
    c.line([(cx - r + 1, cy), (cx + r - 1, cy)], 0.7, BLUE_LIGHT)
    c.ellipse(cx - 4, cy - 5, 4, 2.5, WHITE, 0.35)
    # house
    c.polygon([(2, 44), (14, 32), (26, 44)], (150, 30, 30))
    c.polygon([(4.2, 43.2), (14, 33.6), (23.8, 43.2)], RED)
    c.rect(5, 43, 23, 61, BROWN_DARK)
    c.rect(6, 43, 22, 60, (236, 224, 200))
    c.rect(11, 49, 17, 60, BROWN_DARK)
    c.rect(12, 50, 16, 60, BROWN)
    c.circle(15, 55.5, 0.6, YELLOW)
    c.rect(7.5, 45.5, 10.5, 48.5, BLUE_DARK)
    c.rect(8, 46, 10, 48, BLUE_LIGHT)
    c.rect(17.5, 45.5, 20.5, 48.5, BLUE_DARK)
    c.rect(18, 46, 20, 48, BLUE_LIGHT)
    c.rect(3, 60.5, 25, 62, GREEN_DARK)
    return c


def icon(size):
    """The program's icon: a ragged wave that comes out smooth, on a light tile."""
    c = Canvas(size, size)
    k = size / 32.0
    edge = max(1.2 * k, 1.0)
    c.round_rect(1 * k, 1 * k, size - 1 * k, size - 1 * k, 6 * k, BLUE_DARK)
    c.round_rect(1 * k + edge, 1 * k + edge, size - 1 * k - edge, size - 1 * k - edge, 5 * k,
                 (236, 244, 255))
    cy = 16 * k
    amp = 8 * k
    noisy = noisy_wave(4 * k, 15 * k, cy, amp, 0.5, 0, 3, 3.0 * k, max(1.4 * k, 1.0))
    c.line(noisy, max(1.5 * k, 1.0), (88, 88, 100))
    smooth = []
    x = 15 * k
    while x <= 28 * k + 1e-9:
        t = (x - 4 * k) / (22 * k)
        smooth.append((x, cy - amp * math.sin(2 * math.pi * t)))
        x += 0.25
    c.line(smooth, max(3.0 * k, 1.7), BLUE)
    return c


# ---- Files ---------------------------------------------------------------------------------

def quantise(rows, keep):
    """Maps RGB rows to a palette of at most 256 colours; `keep` colours stay exact."""
    def q(c):
        return tuple(int(round(v)) for v in c[:3])
    counts = {}
    for row in rows:
        for p in row:
            counts[q(p)] = counts.get(q(p), 0) + 1
    palette = list(keep)
    for colour, _ in sorted(counts.items(), key=lambda kv: -kv[1]):
        if len(palette) >= 256:
            break
        if colour not in palette:
            palette.append(colour)
    lookup = {}

    def index(c):
        c = q(c)
        if c not in lookup:
            lookup[c] = min(range(len(palette)),
                            key=lambda i: sum((palette[i][j] - c[j]) ** 2 for j in range(3)))
        return lookup[c]
    return palette, [[index(p) for p in row] for row in rows]


def bmp8(canvas):
    """An uncompressed 8-bit BMP file with a 256-entry palette, rows bottom-up."""
    rows = canvas.pixels()
    rows = [[mix(FACE, p[:3], p[3]) for p in row] for row in rows]  # opaque on the face
    palette, indices = quantise(rows, [FACE, BLACK, WHITE])
    palette += [(0, 0, 0)] * (256 - len(palette))
    w, h = canvas.w, canvas.h
    stride = (w + 3) & ~3
    image = bytearray()
    for row in reversed(indices):
        image += bytes(row) + bytes(stride - w)
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    offset = 14 + 40 + len(pal)
    header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(image), 2835, 2835, 256, 0)
    return header + info + pal + bytes(image)


def ico(canvases):
    """An icon file with one 32-bit image (and its AND mask) per canvas."""
    images = []
    for c in canvases:
        rows = c.pixels()
        w, h = c.w, c.h
        xor = bytearray()
        for row in reversed(rows):
            for r, g, b, a in row:
                xor += struct.pack("<BBBB", int(round(b)), int(round(g)), int(round(r)),
                                   int(round(a * 255)))
        mask_stride = ((w + 31) // 32) * 4
        mask = bytearray()
        for row in reversed(rows):
            bits = bytearray(mask_stride)
            for x, p in enumerate(row):
                if p[3] < 0.5:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bits
        info = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0, len(xor) + len(mask), 0, 0,
                           0, 0)
        images.append((w, h, info + bytes(xor) + bytes(mask)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for w, h, data in images:
        out += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, _, data in images:
        out += data
    return out


PICTURES = {
    134: picture_prefs,
    135: picture_open,
    136: picture_save,
    137: picture_play,
    138: picture_help,
    139: picture_exit,
    140: picture_start,
    141: picture_homepage,
}


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    png_dir = None
    if len(sys.argv) == 3 and sys.argv[1] == "--png":
        png_dir = sys.argv[2]
        os.makedirs(png_dir, exist_ok=True)
    elif len(sys.argv) != 1:
        sys.exit(__doc__)
    bitmaps = os.path.join(top, "res", "bitmaps")
    icons = os.path.join(top, "res", "icons")
    os.makedirs(bitmaps, exist_ok=True)
    os.makedirs(icons, exist_ok=True)
    written = []
    for number, draw in PICTURES.items():
        path = os.path.join(bitmaps, "%d.bmp" % number)
        with open(path, "wb") as f:
            f.write(bmp8(draw()))
        written.append(path)
    path = os.path.join(icons, "128.ico")
    with open(path, "wb") as f:
        f.write(ico([icon(16), icon(32)]))
    written.append(path)
    if png_dir:
        for path in written:
            name = os.path.splitext(os.path.basename(path))[0]
            if path.endswith(".ico"):
                for i, size in enumerate((16, 32)):
                    subprocess.run(["convert", "%s[%d]" % (path, i), "-background", "white",
                                    "-flatten", "-filter", "point", "-resize", "%d%%" % 800,
                                    os.path.join(png_dir, "%s-%d.png" % (name, size))],
                                   check=True)
            else:
                subprocess.run(["convert", path, "-filter", "point", "-resize", "800%",
                                os.path.join(png_dir, name + ".png")], check=True)
    for path in written:
        print(os.path.relpath(path, top))


if __name__ == "__main__":
    main()
