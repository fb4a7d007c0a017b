#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the program's icon, IDI_MAIN: irregular patches of solid colour on a transparent
background, standing for clusters. Writes icons/feldorin-32.png and icons/feldorin-16.png.

The patches grow cell by cell from fixed seeds, never touching one another edge to edge, so each
reads as a cluster of its own. Only the standard 16-colour palette is used.

    python3 res/make_icon.py
"""
import os
import random
import struct
import zlib

# The 16-colour palette's members the icon uses.
YELLOW = (255, 255, 0)
GREEN = (0, 128, 0)
PURPLE = (128, 0, 128)
RED = (255, 0, 0)
OLIVE = (128, 128, 0)
NAVY = (0, 0, 128)

# side: list of (colour, seed x, seed y, cells)
PATCHES = {
    32: [
        (YELLOW, 6, 6, 70),
        (GREEN, 22, 5, 80),
        (PURPLE, 5, 21, 75),
        (RED, 16, 15, 55),
        (OLIVE, 25, 21, 70),
        (NAVY, 14, 27, 45),
    ],
    16: [
        (YELLOW, 3, 3, 20),
        (GREEN, 11, 3, 20),
        (PURPLE, 3, 11, 18),
        (RED, 8, 8, 12),
        (NAVY, 12, 12, 18),
    ],
}


def grow(side, patches, seed):
    rng = random.Random(seed)
    owner = [[None] * side for _ in range(side)]

    def free_for(x, y, k):
        if not (0 <= x < side and 0 <= y < side) or owner[y][x] is not None:
            return False
        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            nx, ny = x + dx, y + dy
            if 0 <= nx < side and 0 <= ny < side and owner[ny][nx] not in (None, k):
                return False
        return True

    for k, (_, sx, sy, cells) in enumerate(patches):
        owner[sy][sx] = k
        members = [(sx, sy)]
        for _ in range(cells - 1):
            frontier = [(x + dx, y + dy) for x, y in members
                        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))
                        if free_for(x + dx, y + dy, k)]
            if not frontier:
                break
            x, y = rng.choice(frontier)
            owner[y][x] = k
            members.append((x, y))
    return owner


def png(side, owner, patches):
    raw = b""
    for y in range(side):
        raw += b"\x00"
        for x in range(side):
            k = owner[y][x]
            raw += bytes(patches[k][0]) + b"\xff" if k is not None else b"\x00\x00\x00\x00"

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for side, patches in PATCHES.items():
        owner = grow(side, patches, seed=side)
        with open(os.path.join(here, "icons", f"feldorin-{side}.png"), "wb") as out:
            out.write(png(side, owner, patches))


if __name__ == "__main__":
    main()
