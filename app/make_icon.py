#!/usr/bin/env python3
"""Draws penu's icon, a round little bird, as MAINICON: 32 x 32 and 16 x 16, 24-bit.

Usage: make_icon.py OUT.ico
"""
import struct
import sys

NAVY = (38, 52, 92)
WHITE = (250, 250, 246)
BLACK = (20, 20, 24)
ORANGE = (245, 150, 40)
PINK = (240, 150, 160)
EDGE = (70, 80, 110)  # what the soft edge is blended toward

# Shapes on a 32-unit canvas, painted in order: (kind, cx, cy, rx, ry, colour).
SHAPES = [
    ("ellipse", 16.0, 16.5, 14.5, 14.8, NAVY),
    ("ellipse", 16.0, 19.0, 10.5, 9.8, WHITE),
    ("ellipse", 11.6, 15.8, 2.0, 2.3, BLACK),
    ("ellipse", 20.4, 15.8, 2.0, 2.3, BLACK),
    ("ellipse", 12.2, 15.0, 0.7, 0.7, WHITE),
    ("ellipse", 21.0, 15.0, 0.7, 0.7, WHITE),
    ("ellipse", 16.0, 20.6, 2.8, 1.7, ORANGE),
    ("ellipse", 8.6, 21.2, 1.8, 1.3, PINK),
    ("ellipse", 23.4, 21.2, 1.8, 1.3, PINK),
]


def inside(shape, x, y):
    _, cx, cy, rx, ry, _ = shape
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def render(size, samples=4):
    """Rows of (colour, covered) pixels, top row first."""
    unit = 32.0 / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0.0, 0.0, 0.0]
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * unit
                    y = (py + (sy + 0.5) / samples) * unit
                    colour = None
                    for shape in SHAPES:
                        if inside(shape, x, y):
                            colour = shape[5]
                    if colour is not None:
                        hits += 1
                        for i in range(3):
                            total[i] += colour[i]
            coverage = hits / float(samples * samples)
            if hits:
                mean = [t / hits for t in total]
                colour = tuple(int(round(m * coverage + e * (1 - coverage))) for m, e in zip(mean, EDGE))
            else:
                colour = (0, 0, 0)  # masked out: black lets the screen show through
            row.append((colour, coverage >= 0.5))
        rows.append(row)
    return rows


def dib(size):
    rows = render(size)
    xor_stride = (size * 3 + 3) // 4 * 4
    and_stride = (size + 31) // 32 * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 24, 0, (xor_stride + and_stride) * size, 0, 0, 0, 0)
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray()
        bits = bytearray(and_stride)
        for x, (colour, covered) in enumerate(row):
            r, g, b = colour
            line += bytes((b, g, r))
            if not covered:
                bits[x // 8] |= 0x80 >> (x % 8)
        line += bytes(xor_stride - len(line))
        xor += line
        mask += bits
    return header + bytes(xor) + bytes(mask)


def main():
    images = [dib(32), dib(16)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip((32, 16), images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 24, len(image), offset)
        offset += len(image)
    with open(sys.argv[1], "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main()
