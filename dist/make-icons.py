#!/usr/bin/env python3
"""Draws the program's desktop icon for the icon theme.

Writes dist/icons/tidalux.svg (the scalable drawing) and dist/icons/<N>/tidalux.png for the
usual hicolor sizes, from the same shapes as the program's own icon (res/icons/128.ico,
drawn by scripts/make-pictures.py): a ragged grey wave that goes on as a smooth blue one,
on a light tile with a dark edge. The PNGs come from that script's canvas, so the small
sizes are drawn for their size, not shrunk from a large picture.

Usage: dist/make-icons.py   (Python 3 alone; takes about a minute for the 256-pixel image)
"""

import importlib.util
import math
import os
import struct
import zlib

SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_spec = importlib.util.spec_from_file_location(
    "pictures", os.path.join(TOP, "scripts", "make-pictures.py"))
pictures = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(pictures)


def png(canvas):
    """An 8-bit RGBA PNG of the canvas."""
    rows = canvas.pixels()
    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter: none
        for r, g, b, a in row:
            raw += bytes((int(round(r)), int(round(g)), int(round(b)), int(round(a * 255))))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    header = struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def svg():
    """The icon's shapes at the 32-unit scale of icon(32), as an SVG document."""
    def colour(c):
        return "#%02x%02x%02x" % c

    def path(pts):
        return "M" + " L".join("%.2f,%.2f" % p for p in pts)
    k = 1.0
    edge = 1.2
    cy, amp = 16.0, 8.0
    noisy = pictures.noisy_wave(4, 15, cy, amp, 0.5, 0, 3, 3.0, 1.4)
    smooth = []
    x = 15.0
    while x <= 28 + 1e-9:
        t = (x - 4) / 22.0
        smooth.append((x, cy - amp * math.sin(2 * math.pi * t)))
        x += 0.25
    inner = 1 * k + edge
    return "\n".join([
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 32 32">',
        '  <title>Tidalux</title>',
        '  <rect x="1" y="1" width="30" height="30" rx="6" fill="%s"/>'
        % colour(pictures.BLUE_DARK),
        '  <rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" rx="5" fill="%s"/>'
        % (inner, inner, 32 - 2 * inner, 32 - 2 * inner, colour((236, 244, 255))),
        '  <path d="%s" fill="none" stroke="%s" stroke-width="1.5" stroke-linecap="round" '
        'stroke-linejoin="round"/>' % (path(noisy), colour((88, 88, 100))),
        '  <path d="%s" fill="none" stroke="%s" stroke-width="3" stroke-linecap="round" '
        'stroke-linejoin="round"/>' % (path(smooth), colour(pictures.BLUE)),
        '</svg>',
        ''])


def main():
    out = os.path.join(TOP, "dist", "icons")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "tidalux.svg"), "w") as f:
        f.write(svg())
    print(os.path.relpath(os.path.join(out, "tidalux.svg"), TOP))
    for size in SIZES:
        folder = os.path.join(out, str(size))
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "tidalux.png")
        with open(path, "wb") as f:
            f.write(png(pictures.icon(size)))
        print(os.path.relpath(path, TOP))


if __name__ == "__main__":
    main()
