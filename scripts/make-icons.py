#!/usr/bin/env python3
"""Draws the Zenvora mark and writes every icon file of icons/.

The mark is defined once as geometry on a 256-unit grid: a rounded square
with a diagonal colour gradient and a white "Z". Each size is rendered from
that geometry (not scaled from a bitmap), with edges snapped to whole pixels
where that keeps small sizes sharp, and anti-aliased from signed distances.

PNGs are 8-bit RGBA, not interlaced, made of IHDR, one IDAT and IEND. The
ICO holds the six PNGs. Python 3 standard library only.

    scripts/make-icons.py           write the files
    scripts/make-icons.py --check   exit 1 when a committed file's pixels differ
"""

import math
import os
import struct
import sys
import zlib

ICON_SIZES = (16, 24, 32, 48, 64, 256)
GRID = 256.0

# Brand colours: gradient from the top-left to the bottom-right corner.
COLOUR_START = (0x3D, 0x6C, 0xF2)
COLOUR_END = (0x5B, 0x2B, 0xC9)
WHITE = (0xFF, 0xFF, 0xFF)


def snap(value, scale, hint):
    v = value * scale
    return float(round(v)) if hint else v


class Mark:
    """The mark's geometry at one pixel size."""

    def __init__(self, size):
        s = size / GRID
        hint = size <= 64
        self.size = size
        # Rounded square: a small margin, generous corners.
        margin = max(snap(8, s, hint), 0.0 if size <= 24 else 1.0)
        self.sq_lo = margin
        self.sq_hi = size - margin
        self.radius = 56 * s
        # The Z: two bars joined by a diagonal stroke.
        left, right = snap(70, s, hint), snap(186, s, hint)
        top, bottom = snap(66, s, hint), snap(190, s, hint)
        bar = max(snap(32, s, hint), 2.0 if size <= 24 else 0.0)
        # Horizontal width of the diagonal, chosen so its true thickness is a
        # little above the bars' (a diagonal looks thinner than it is).
        run = right - left
        rise = (bottom - top) - 2 * bar

        def thickness(dx):
            return dx * rise / math.hypot(run - dx, rise)

        lo, hi = 0.0, run
        for _ in range(60):
            mid = (lo + hi) / 2
            if thickness(mid) < bar * 1.12:
                lo = mid
            else:
                hi = mid
        dx = lo
        self.z = [
            (left, top), (right, top), (right, top + bar),
            (left + dx, bottom - bar), (right, bottom - bar), (right, bottom),
            (left, bottom), (left, bottom - bar), (right - dx, top + bar),
            (left, top + bar),
        ]

    def square_distance(self, x, y):
        c = (self.sq_lo + self.sq_hi) / 2
        half = (self.sq_hi - self.sq_lo) / 2 - self.radius
        qx = abs(x - c) - half
        qy = abs(y - c) - half
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - self.radius

    def z_distance(self, x, y):
        best = float("inf")
        inside = False
        pts = self.z
        for i in range(len(pts)):
            ax, ay = pts[i]
            bx, by = pts[(i + 1) % len(pts)]
            ex, ey = bx - ax, by - ay
            t = ((x - ax) * ex + (y - ay) * ey) / (ex * ex + ey * ey)
            t = min(max(t, 0.0), 1.0)
            best = min(best, math.hypot(x - ax - t * ex, y - ay - t * ey))
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / ey:
                inside = not inside
        return -best if inside else best


def coverage(distance):
    return min(max(0.5 - distance, 0.0), 1.0)


def render(size):
    """Straight-alpha RGBA bytes, rows from top to bottom."""
    mark = Mark(size)
    out = bytearray()
    for py in range(size):
        y = py + 0.5
        for px in range(size):
            x = px + 0.5
            a_sq = coverage(mark.square_distance(x, y))
            if a_sq == 0.0:
                out += b"\0\0\0\0"
                continue
            t = min(max((x + y) / (2 * size), 0.0), 1.0)
            base = [COLOUR_START[i] + (COLOUR_END[i] - COLOUR_START[i]) * t for i in range(3)]
            a_z = coverage(mark.z_distance(x, y))
            rgb = [base[i] + (WHITE[i] - base[i]) * a_z for i in range(3)]
            out += bytes(int(round(c)) for c in rgb) + bytes((int(round(a_sq * 255)),))
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rgba, width, height):
    """Each row with the filter that gives the smallest sum of magnitudes."""
    stride = width * 4
    prev = bytes(stride)
    out = bytearray()
    for r in range(height):
        row = rgba[r * stride:(r + 1) * stride]
        candidates = []
        for kind in range(5):
            f = bytearray(stride)
            for i in range(stride):
                a = row[i - 4] if i >= 4 else 0
                b = prev[i]
                c = prev[i - 4] if i >= 4 else 0
                pred = (0, a, b, (a + b) >> 1, paeth(a, b, c))[kind]
                f[i] = (row[i] - pred) & 0xFF
            cost = sum(v if v < 128 else 256 - v for v in f)
            candidates.append((cost, kind, f))
        _, kind, f = min(candidates, key=lambda c: (c[0], c[1]))
        out.append(kind)
        out += f
        prev = row
    return bytes(out)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def encode_png(rgba, width, height):
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    idat = zlib.compress(filter_rows(rgba, width, height), 9)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


def decode_png(data):
    """Pixels of a PNG written by encode_png (used by --check)."""
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride = zlib.decompress(idat), width * 4
    prev, out = bytearray(stride), bytearray()
    for r in range(height):
        kind = raw[r * (stride + 1)]
        row = bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            pred = (0, a, b, (a + b) >> 1, paeth(a, b, c))[kind]
            row[i] = (row[i] + pred) & 0xFF
        out += row
        prev = row
    return width, height, bytes(out)


def encode_ico(pngs):
    """An ICO whose images are the given (size, PNG bytes) pairs."""
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = len(header) + 16 * len(pngs)
    directory, images = b"", b""
    for size, png in pngs:
        dim = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
        images += png
    return header + directory + images


def ico_images(data):
    """(size, PNG bytes) pairs of an ICO (used by --check)."""
    (count,) = struct.unpack("<H", data[4:6])
    images = []
    for i in range(count):
        dim, _, _, _, _, _, length, offset = struct.unpack("<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
        images.append((dim or 256, data[offset:offset + length]))
    return images


def same_pixels(name, old, new):
    if name.endswith(".ico"):
        a, b = ico_images(old), ico_images(new)
        return [s for s, _ in a] == [s for s, _ in b] and all(
            decode_png(x) == decode_png(y) for (_, x), (_, y) in zip(a, b))
    return decode_png(old) == decode_png(new)


def outputs():
    """Every icon file, relative to icons/, with its bytes."""
    pngs = {size: encode_png(render(size), size, size) for size in sorted(set(ICON_SIZES + (128,)))}
    files = {f"png/{s}x{s}.png": pngs[s] for s in ICON_SIZES}
    files["32x32.png"] = pngs[32]
    files["128x128.png"] = pngs[128]
    files["128x128@2x.png"] = pngs[256]
    files["icon.ico"] = encode_ico([(s, pngs[s]) for s in ICON_SIZES])
    return files


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "icons")
    check = "--check" in sys.argv[1:]
    stale = []
    for name, data in outputs().items():
        path = os.path.join(root, name)
        if check:
            try:
                with open(path, "rb") as f:
                    old = f.read()
            except OSError:
                stale.append(name)
                continue
            try:
                same = same_pixels(name, old, data)
            except (struct.error, zlib.error, IndexError, ValueError):
                same = False
            if not same:
                stale.append(name)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    if stale:
        print("icons differ from scripts/make-icons.py: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
