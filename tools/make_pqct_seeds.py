#!/usr/bin/env python3
"""Writes the fuzz seeds of Stratec pQCT files into tests/brin_convert/fuzz_read_regressions/,
laid out as the scanner writes them (no peer tool writes the format):

  seed_pqct_single.dat  one image: the prefix (5, 1609), the scan record of 1069 bytes at
                        offset 8, a patient record, a picture record of 8 x 6 and the pixels at
                        offset 1609
  seed_pqct_blocks.dat  two scan blocks: the prefix, 7 and the count 2 at offsets 8 and 12, the
                        scan and patient records, the offset table, and per block a head_d block
                        of 64 bytes followed by its strip of 25 rows of 416 pixels

The fuzz target reads memory blocks, which the reader refuses (it needs the file's name for its
companions): the seeds keep the detection and that refusal covered; the tests read such files by
name (test_dichte_pqct.cpp).
"""
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "brin_convert", "fuzz_read_regressions")
DET, PAT = 1069, 232


def counted(text, width):
    data = bytes([len(text)]) + text.encode("ascii")
    return data + bytes(width - len(data))


def det_rec():
    b = bytearray(DET)
    struct.pack_into("<I", b, 0, DET)
    struct.pack_into("<d", b, 4, 0.4)      # voxel size
    struct.pack_into("<d", b, 24, 10.0)    # slice start
    struct.pack_into("<d", b, 32, 2.5)     # slice spacing
    struct.pack_into("<d", b, 386, 1484.0)  # XSlope
    struct.pack_into("<d", b, 394, -337.3)  # XInter
    b[1042:1056] = counted("XCT3010.TYP", 14)
    struct.pack_into("<ff", b, 1056, 0.2, 48.0)
    b[1064], b[1065] = 1, 2
    return bytes(b)


def pat_rec():
    b = bytearray(PAT)
    struct.pack_into("<IHxxxxiI", b, 0, PAT, 1, 4711, 19441130)
    b[22:64] = counted("DOE^JANE", 42)
    return bytes(b)


def single():
    pic = bytearray(300)
    struct.pack_into("<IHHHH", pic, 0, len(pic), 0, 0, 8, 6)
    head = struct.pack("<II", 5, 1609) + det_rec() + pat_rec() + bytes(pic)
    assert len(head) == 1609
    return head + b"".join(struct.pack("<h", r * 100 - c) for r in range(6) for c in range(8))


def blocks(n=2):
    head = struct.pack("<IIII", 5, 1609, 7, n) + det_rec() + pat_rec()
    first = len(head) + 4 * n
    size = 64 + 25 * 416 * 2
    table = b"".join(struct.pack("<I", first + k * size) for k in range(n))
    body = b""
    for k in range(n):
        strip = b"".join(struct.pack("<h", k * 1000 + r * 20 + c % 20) for r in range(25) for c in range(416))
        body += struct.pack("<I", 64) + bytes(60) + strip
    return head + table + body


def main():
    for name, data in (("seed_pqct_single.dat", single()), ("seed_pqct_blocks.dat", blocks())):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
