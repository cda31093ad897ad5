#!/usr/bin/env python3
"""Draws resources/demo/aurora.png, the home screen's background: soft bands of colour over a
dark sky, written with the standard library alone (zlib + PNG chunks)."""
import math
import struct
import sys
import zlib

W, H = 1280, 720


def clamp(v):
    return max(0, min(255, int(v)))


def pixel(x, y):
    u, v = x / W, y / H
    # Deep blue-violet sky, darker at the top.
    r, g, b = 12 + 18 * v, 14 + 16 * v, 34 + 30 * v
    for phase, width, cr, cg, cb, amp in (
        (0.0, 0.09, 40, 220, 160, 0.55),
        (1.7, 0.07, 90, 140, 255, 0.45),
        (3.1, 0.05, 200, 90, 220, 0.35),
    ):
        centre = 0.42 + 0.12 * math.sin(u * 5.0 + phase) + 0.05 * math.sin(u * 13.0 + phase * 2)
        d = (v - centre) / width
        glow = math.exp(-d * d) * amp * (0.6 + 0.4 * math.sin(u * 9.0 + phase))
        # Curtains: faint vertical streaks above each band.
        streak = 0.5 + 0.5 * math.sin(u * 140.0 + phase * 7)
        glow *= 0.75 + 0.25 * streak
        r, g, b = r + cr * glow, g + cg * glow, b + cb * glow
    return clamp(r), clamp(g), clamp(b)


def main(out):
    rows = bytearray()
    for y in range(H):
        rows.append(0)
        for x in range(W):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/demo/aurora.png")
