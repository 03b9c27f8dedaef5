#!/usr/bin/python3
"""Writes the read-road fuzz seeds of the Philips HDL1 / Hitachi and Philips MRH1 readers into
tests/brin_convert/fuzz_read_regressions/, laid out as test_philips_hdl1.cpp and
test_philips_mrh1.cpp build their files (no peer writes these files):

  seed_hdl1_ct_plain.img     CT, 16 x 16 plain pixels after the 1,024-byte header
  seed_hdl1_mr_compack.img   MR (image code 'R'), 16 x 16 in COMPACK rows with 8- and 16-bit codes
  seed_hdl1_ct_pilot.img     CT header of 16 x 16 with the A-P pilot code 5 and the first
                             pilot rows only
  seed_mrh1_chunks.img       MRH1 chunks "MRH1", "SDAT", "IMG1" (2,048 skipped bytes and 600
                             codes), "EOF1"

A second run writes the same bytes."""
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "brin_convert", "fuzz_read_regressions")


def put(buf, offset, data):
    buf[offset:offset + len(data)] = data


def header(image_code, x, y, compression):
    b = bytearray(b" " * 1024)
    put(b, 0, b"HDL1")
    put(b, 50, struct.pack(">HHH", 1, 0, 0))
    put(b, 66, struct.pack(">HH", x, y))
    b[109] = ord("C")
    b[112] = ord(image_code)
    b[120] = ord(compression)
    put(b, 122, b"MP50")
    put(b, 128, b"CITY HOSPITAL")
    put(b, 148, b"DOE^JANE")
    put(b, 174, b"ID-42")
    put(b, 184, b"0007")
    b[189] = ord("F")
    put(b, 190, b"500102990315101530")
    put(b, 214, b"5.0 2.5s")
    put(b, 224, b"120 200 000100")
    put(b, 242, b"ST01500300250")
    put(b, 256, b"012")
    put(b, 268, b"T2RAHFS ")
    put(b, 276, b"FIRST COMMENT")
    put(b, 406, b"31")
    put(b, 416, struct.pack(">HHHhh", 500, 500, 1000, 16, -16))
    put(b, 428, b"0250")
    put(b, 827, struct.pack(">bi", 2, 63000000))
    put(b, 850, struct.pack(">h", 150))
    put(b, 1020, struct.pack(">HH", 40, 400))
    return b


def compack_rows(x, y):
    s = bytearray()
    for line in range(y):
        codes = bytes([1, 0xFE, 0x80, 0x01, 0x00, 3]) + bytes([2] * (x - 8))
        s += struct.pack(">hhhh", line, 0, x - 3, 100 * line) + codes
    return s


def chunk(key, payload):
    return key + struct.pack("<I", len(payload)) + payload


def mrh1():
    codes = bytes((i * 37) & 0xFF for i in range(600))
    return (chunk(b"MRH1", b" " * 80) + chunk(b"SDAT", b"\x02" * 12) +
            chunk(b"IMG1", b"\xaa" * 2048 + codes) + chunk(b"EOF1", b""))


def main():
    plain = header(" ", 16, 16, " ")
    for i in range(256):
        plain += struct.pack(">h", i * 7 - 300)
    seeds = {
        "seed_hdl1_ct_plain.img": plain,
        "seed_hdl1_mr_compack.img": header("R", 16, 16, "1") + compack_rows(16, 16),
        "seed_hdl1_ct_pilot.img": header(" ", 16, 16, "5") +
        b"".join(struct.pack(">h", i % 500) for i in range(478 * 2)),
        "seed_mrh1_chunks.img": mrh1(),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
