#!/usr/bin/env python3
"""Draws the plug-in's two built-in pictures and writes them as PNG files:

  lyvo-logo.png   256 x 256 RGBA: a rounded square in the orange-to-pink gradient of the Create
                  button, with five white level bars.
  maker.png       640 x 640 RGBA: a dark ring around an eighth note, on a transparent ground.

Shapes are signed distance fields, so edges are anti-aliased without supersampling.
Usage: make_pictures.py OUTPUT_DIR
"""
import math
import struct
import sys
import zlib


def png(width, height, rgba_rows):
    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def coverage(distance):
    return min(1.0, max(0.0, 0.5 - distance))


def rounded_box(px, py, cx, cy, half_w, half_h, radius):
    qx = abs(px - cx) - half_w + radius
    qy = abs(py - cy) - half_h + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def capsule(px, py, ax, ay, bx, by, radius):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy) - radius


def ellipse(px, py, cx, cy, rx, ry, angle):
    c, s = math.cos(angle), math.sin(angle)
    x = (px - cx) * c + (py - cy) * s
    y = -(px - cx) * s + (py - cy) * c
    k = math.hypot(x / rx, y / ry)
    return (k - 1.0) * min(rx, ry)


def logo():
    size = 256
    bars = [(-64, 34), (-32, 62), (0, 88), (32, 58), (64, 28)]  # x offset, half height
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            px, py = x + 0.5, y + 0.5
            a = coverage(rounded_box(px, py, 128, 128, 124, 124, 56))
            t = max(0.0, min(1.0, ((size - py) * 0.5 + px) / (1.5 * size)))
            r, g, b = 240 - 10 * t, 106 - 46 * t, 42 + 100 * t
            white = max(coverage(capsule(px, py, 128 + dx, 128 - h, 128 + dx, 128 + h, 11))
                        for dx, h in bars)
            r, g, b = (c + (255 - c) * white for c in (r, g, b))
            row += [round(r), round(g), round(b), round(255 * a)]
        rows.append(row)
    return png(size, size, rows)


def maker():
    size = 640
    ink = (22, 22, 26)
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            px, py = x + 0.5, y + 0.5
            ring = abs(math.hypot(px - 320, py - 320) - 250) - 20
            head = ellipse(px, py, 282, 414, 64, 46, -0.35)
            stem = capsule(px, py, 338, 400, 338, 150, 12)
            flag = min(capsule(px, py, 338, 150, 420, 232, 13), capsule(px, py, 420, 232, 404, 300, 12))
            a = coverage(min(ring, head, stem, flag))
            row += [*ink, round(255 * a)]
        rows.append(row)
    return png(size, size, rows)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    for name, data in (("lyvo-logo.png", logo()), ("maker.png", maker())):
        with open(f"{out}/{name}", "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
