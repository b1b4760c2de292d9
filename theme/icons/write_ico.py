#!/usr/bin/env python3
"""Writes a Windows .ico from PNG files rendered beforehand.

Each argument is SIZE:BITS:FILE, where FILE is a PNG and BITS is png (stored as is), 32
(BGRA with an AND mask), 8 or 4 (paletted; the file must already have at most 256 or 16
colours, pixels with alpha below 128 are transparent). Pixels are read through ImageMagick.
"""
import struct
import subprocess
import sys


def rgba(path, size):
    raw = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], check=True,
                         capture_output=True).stdout
    if len(raw) != size * size * 4:
        sys.exit(f"{path}: expected {size}x{size} pixels")
    return [raw[i:i + 4] for i in range(0, len(raw), 4)]


def and_mask(pixels, size):
    stride = ((size + 31) // 32) * 4
    out = bytearray()
    for y in reversed(range(size)):
        row = bytearray(stride)
        for x in range(size):
            if pixels[y * size + x][3] < 128:
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)


def dib(pixels, size, bits):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, 0, 0, 0,
                         0 if bits == 32 else 1 << bits, 0)
    if bits == 32:
        body = bytearray()
        for y in reversed(range(size)):
            for x in range(size):
                r, g, b, a = pixels[y * size + x]
                body += bytes((b, g, r, a))
        return header + bytes(body) + and_mask(pixels, size)

    opaque = sorted({p[:3] for p in pixels if p[3] >= 128})
    # Index 0 stays black for the transparent pixels, which the AND mask clears anyway.
    palette = [b"\0\0\0"] + [c for c in opaque if c != b"\0\0\0"]
    if len(palette) > (1 << bits):
        sys.exit(f"{size}x{size}: {len(palette)} colours do not fit {bits} bits")
    index = {c: i for i, c in enumerate(palette)}
    table = b"".join(bytes((c[2], c[1], c[0], 0)) for c in palette)
    table += b"\0" * (4 * ((1 << bits) - len(palette)))
    stride = ((size * bits + 31) // 32) * 4
    body = bytearray()
    for y in reversed(range(size)):
        row = bytearray(stride)
        for x in range(size):
            p = pixels[y * size + x]
            i = index[p[:3]] if p[3] >= 128 else 0
            if bits == 8:
                row[x] = i
            else:
                row[x // 2] |= i << (4 if x % 2 == 0 else 0)
        body += row
    return header + table + bytes(body) + and_mask(pixels, size)


def main():
    out, entries = sys.argv[1], sys.argv[2:]
    images = []
    for entry in entries:
        size, bits, path = entry.split(":", 2)
        size = int(size)
        if bits == "png":
            with open(path, "rb") as f:
                data = f.read()
            images.append((size, 0, 32, data))
        else:
            bits = int(bits)
            data = dib(rgba(path, size), size, bits)
            images.append((size, (1 << bits) % 256 if bits < 8 else 0, bits, data))
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    for size, colours, bits, data in images:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, colours, 0, 1, bits,
                                 len(data), offset)
        offset += len(data)
    with open(out, "wb") as f:
        f.write(directory)
        for image in images:
            f.write(image[3])


if __name__ == "__main__":
    main()
