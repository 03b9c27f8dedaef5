#!/usr/bin/env python3
"""Writes the Picker IIF seed of the read road's fuzz target (tests/brin_convert/fuzz_read_regressions/).

No tool of the distribution writes IIF files. seed_picker_iif_frames.iif is built from the layout:
'I', 'f', 0, the tail offset at 4, the code text at 8, 8-bit pixels of 4 x 3 for each frame, then
the tail: three blocks of 12-byte entries (the code text's entry first, patient texts, the
direction cosines at an offset, sizes, a pilot series index and each frame's 0x6000 pixel entry),
each followed by its trailer, the tail after padding that brings the file past the
1,024 bytes that format detection needs. A second run writes the same bytes.

    python3 tools/make_picker_iif_seeds.py [output folder]
"""
import os
import struct
import sys


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "tests", "brin_convert", "fuzz_read_regressions")
    data = bytearray(b"If\0\0\0\0\0\0")
    code = b"STUDY0012345"
    data += code
    directions_at = len(data)
    data += struct.pack("<8i", 0, 2**31 - 1, 0, 0, 0, 0, 2**31 - 1, 0)
    name_at = len(data)
    data += b"DOEJOHN"
    frames = []
    for base in (0, 40, 80):
        frames.append(len(data))
        data += bytes((base + i) & 0xFF for i in range(12))

    def entry(code_, type_, length, value):
        return struct.pack("<HHHHI", code_, type_, length, 0, value)

    blocks = []
    for k, at in enumerate(frames):
        entries = []
        if k == 0:
            entries.append(entry(0x008F, 2, len(code), 8))
            entries.append(entry(0x000F, 2, 7, name_at))
            entries.append(entry(0x300B, 4, 32, directions_at))
            entries.append(entry(0x301A, 2, 4, int.from_bytes(b"Head", "little")))
        if k == 2:
            entries.append(entry(0x304B, 4, 4, 1))
        entries += [entry(0x3100, 4, 4, 4), entry(0x3120, 4, 4, 3), entry(0x6000, 1, 12, at)]
        blocks.append(entries)
    data += bytes(1100 - len(data))  # format detection reads inputs of 1,024 bytes and more
    tail = len(data)
    data[4:8] = struct.pack("<I", tail)
    data += struct.pack("<H", len(blocks[0]))
    for k, entries in enumerate(blocks):
        data += b"".join(entries)
        last = k + 1 == len(blocks)
        data += struct.pack("<HHH", 0 if last else 1, len(blocks), 0 if last else len(blocks[k + 1]))
    with open(os.path.join(folder, "seed_picker_iif_frames.iif"), "wb") as out:
        out.write(bytes(data))


if __name__ == "__main__":
    main()
