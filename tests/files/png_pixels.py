#!/usr/bin/env python3
"""Prints the colour of PNG pixels: png_pixels.py FILE X,Y ... writes one
line "R G B A" per position, the pixel that covers it (8-bit, non-interlaced RGB or RGBA images, as
rsvg-convert writes them). Exit code 1 for a file it cannot read."""
import math
import struct
import sys
import zlib


def read_png(path, last_row):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError("unsupported PNG layout")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev, pos = [], bytearray(stride), 0
    for _ in range(min(height, last_row + 1)):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = prev[i]
            corner = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + pred) & 0xFF
        rows.append(line)
        prev = line
    return width, height, channels, rows


def main():
    try:
        points = [tuple(math.floor(float(v)) for v in arg.split(",")) for arg in sys.argv[2:]]
        width, height, channels, rows = read_png(sys.argv[1], max([y for _, y in points], default=0))
    except (OSError, ValueError, zlib.error, TypeError) as e:
        print(f"png_pixels: {e}", file=sys.stderr)
        return 1
    for x, y in points:
        if not (0 <= x < width and 0 <= y < len(rows)):
            print("outside")
            continue
        px = rows[y][x * channels:(x + 1) * channels]
        rgba = list(px) + ([255] if channels == 3 else [])
        print(" ".join(str(v) for v in rgba))
    return 0


if __name__ == "__main__":
    sys.exit(main())
