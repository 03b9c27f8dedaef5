#!/usr/bin/env python3
"""Writes the fuzz seeds of Shimadzu SCT-5000 files into
tests/brin_convert/fuzz_read_regressions/, laid out as the scanner writes them (no peer tool
writes the format): a 512-byte header (texts, big-endian 16-bit numbers; the zero words the
detection looks for at 24, 50, 58, 64 and 70), then row records between 0x8080 separators.

  seed_shimadzu_sct_ct.img     a CT image of matrix 64: eight records of runs and differences
                               (one ended by 0x80, one empty row 0xFFFF), then the end marker
  seed_shimadzu_sct_scout.img  a CR scout with cursor (image type -1): its records at 1,536

Both are padded with zeros to 3,184 bytes, past the detection's smallest file.
"""
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "brin_convert", "fuzz_read_regressions")
SEP = 0x8080


def header(image_type, matrix):
    b = bytearray(512)
    for offset, text in ((0, "DOE^JOHN"), (26, "ID-7"), (52, "M/045"), (78, "HOSPITAL"),
                         (136, "250mAs"), (262, "R"), (274, "A")):
        b[offset:offset + len(text)] = text.encode("ascii")
    for offset, value in ((280, 1), (282, 1), (284, 3), (286, 14), (288, 1996), (290, 10),
                          (292, 5), (294, 30), (302, 5), (314, 2), (318, 1), (320, 1), (322, 45),
                          (342, matrix), (356, image_type), (364, 1), (366, 40), (368, 400)):
        struct.pack_into(">h", b, offset, value)
    return bytes(b)


def records(count):
    words = [SEP]
    for k in range(count):
        if k == 3:
            words += [0xFFFF]
        else:
            words += [k, 100 + k, 0x0102, 0x80FF, 1000 + k, 0x0580, 50]
        words.append(SEP)
    words.append(SEP)
    return struct.pack(">%dH" % len(words), *words)


def main():
    ct = header(0, 64) + records(8)
    scout = header(-1, 64) + bytes(1024) + records(4)
    for name, data in (("seed_shimadzu_sct_ct.img", ct), ("seed_shimadzu_sct_scout.img", scout)):
        data += bytes(max(0, 3184 - len(data)))  # zero padding after the end, as in real files
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
