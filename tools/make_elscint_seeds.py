#!/usr/bin/python3
"""Writes the read-road fuzz seeds of the Elscint reader into
tests/brin_convert/fuzz_read_regressions/, laid out as test_elscint.cpp builds its files (no peer
writes them):

  seed_elscint_plain.img      header of 8 x 4 plain pixels (compression byte 0), line block empty
  seed_elscint_segments.img   16 x 4 with three stored rows: one- and two-byte codes, a row of
                              length 0, a row that starts left of the image

A second run writes the same bytes."""
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "brin_convert", "fuzz_read_regressions")


def put(buf, offset, data):
    buf[offset:offset + len(data)] = data


def header(x, y, compression):
    b = bytearray(3072)
    put(b, 0, b"\xce\xfa")
    put(b, 4, b"SMITH^JOHN".ljust(20))
    put(b, 24, b"PID-7".ljust(13))
    put(b, 38, struct.pack("<HH", 12, 3))
    put(b, 160, b"\x2f\x9e")
    b[162] = ord("M")
    put(b, 180, struct.pack("<I", 600000000))
    put(b, 184, struct.pack("<hhhhhhh", 480, 0, 0, 0, 1234, -50, 150))
    put(b, 200, struct.pack("<h", 50))
    put(b, 216, struct.pack("<hhhh", 100, 120, 200, 300))
    put(b, 300, struct.pack("<I", 1))
    put(b, 332, b"B ")
    b[348] = 0x83
    put(b, 370, struct.pack("<HHhH", x, y, 128, compression))
    put(b, 378, struct.pack("<h", 2))
    put(b, 392, struct.pack("<hh", 150, -250))
    put(b, 398, struct.pack("<hh", 1040, 400))
    put(b, 570, b"GENERAL".ljust(20))
    return b


def segment(start, first, span, stored, last):
    return struct.pack("<hHh", start, first, span) + bytes(stored) + struct.pack("<H", last)


def with_rows(b, rows):
    for r, row in enumerate(rows):
        put(b, 1024 + 2 * r, struct.pack("<H", len(row) // 2))
    for row in rows:
        b += row
    return b


def main():
    plain = header(8, 4, 0) + b"".join(struct.pack("<H", 1000 + 10 * i) for i in range(32))
    segments = with_rows(header(16, 4, 1), [
        segment(2, 1000, 5, [0x7F, 0x05, 0x00, 0x81], 990),
        b"",
        segment(-3, 500, 6, [0x02, 0x01, 0xFF, 0xFF, 0x40, 0x03], 7),
        segment(0, 100, 3, [0x7F, 0x05], 90),
    ])
    seeds = {"seed_elscint_plain.img": plain, "seed_elscint_segments.img": segments}
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
