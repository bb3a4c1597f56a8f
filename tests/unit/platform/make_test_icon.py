#!/usr/bin/env python3
"""Writes the icon of the icon test's executable: one 32x32 image, 32 bits
per pixel. Left half opaque red; top right fully transparent; bottom right
blue at half opacity, stored as blue 128 with alpha 128."""
import struct
import sys

SIDE = 32


def pixel(x, y):  # (b, g, r, a) as stored
    if x < SIDE // 2:
        return (0, 0, 255, 255)
    if y < SIDE // 2:
        return (0, 0, 0, 0)
    return (128, 0, 0, 128)


def main(out):
    # Bitmap rows bottom-up, then the AND mask (all zero: alpha decides).
    rows = b"".join(bytes(c for x in range(SIDE) for c in pixel(x, y)) for y in reversed(range(SIDE)))
    mask = bytes(SIDE * SIDE // 8)
    header = struct.pack("<IiiHHIIiiII", 40, SIDE, SIDE * 2, 1, 32, 0, len(rows) + len(mask), 0, 0, 0, 0)
    image = header + rows + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIDE, SIDE, 0, 0, 1, 32, len(image), 6 + 16)
    with open(out, "wb") as f:
        f.write(directory + image)


if __name__ == "__main__":
    main(sys.argv[1])
