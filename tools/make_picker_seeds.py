#!/usr/bin/env python3
"""Writes the fuzz seeds of Picker IQ/PQ files into tests/brin_convert/fuzz_read_regressions/,
laid out as the scanners write them (no peer tool writes the format): a 280-byte text header
with the two area descriptors, a directory "dbrec" of 16-byte records (name, then the value's
offset and length as big-endian 16-bit numbers), the values in "rdb", and the pixels at 8,192.

  seed_picker_iq_plain.img       a CT image of matrix 8, plain big-endian pixels
  seed_picker_iq_compressed.img  the same matrix as a stream of codes: absolute values,
                                 4- and 6-bit differences, a run of -1000
"""
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "brin_convert", "fuzz_read_regressions")


def picker(fields, pixels):
    header = b"PICKER IQ EXPORT\ndbrec recsz: 016 nrecs: 020\nrdb   recsz: 512 nrecs: 001\n"
    header += bytes(280 - len(header))
    directory, values = b"", b""
    for name, value in fields:
        directory += name.encode("ascii").ljust(8, b"\0") + struct.pack(">hh", len(values), len(value)) + bytes(4)
        values += value.encode("ascii")
    data = header + directory.ljust(16 * 20, b"\0") + values.ljust(512, b"\0")
    return data.ljust(8192, b"\0") + pixels


def main():
    common = [("PATNAM", "DOE^JANE"), ("PATID", "P-12"), ("MODAL", "CT"), ("RCNMTRX", "8"),
              ("RCNFSIZ", "250"), ("COUCH", "-12345"), ("GTILT", "-125"), ("POSHF", "HEAD"),
              ("POSPRN", "SUPI"), ("SCNMA", "200"), ("SCNMAS", "300"), ("LABTOP", "ANTERIOR")]
    plain = picker(common + [("F_CMPRS", "0")],
                   b"".join(struct.pack(">h", r * 100 - c) for r in range(8) for c in range(8)))
    codes = [0x8064, 0x32FF, 0x503F, 0x6041, 0xC003, 0xA000, 0xBFFF, 0x3FFF] * 4 + [0xC000 | 20]
    compressed = picker(common + [("F_CMPRS", "1")], struct.pack(">I%dH" % len(codes), len(codes), *codes))
    for name, data in (("seed_picker_iq_plain.img", plain), ("seed_picker_iq_compressed.img", compressed)):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
