#!/usr/bin/env python3
"""Writes the Fonar seeds of the read road's fuzz target (tests/brin_convert/fuzz_read_regressions/).

No tool of the distribution writes Fonar files. seed_fonar_header.SI is a header file built
from the record layout: an index record, a patient record of layout 00, a series record of
layout 02, a pilot record of layout 02 and two image records of layout 03 with different angle
pairs. The fuzz target reads memory blocks, which the reader refuses after detection (a Fonar
examination needs its pixel file beside the header), so the seed keeps detection and that
refusal covered; tests/brin_convert/test_fonar.cpp reads such headers as files. A second run
writes the same bytes.

    python3 tools/make_fonar_seeds.py [output folder]
"""
import os
import struct
import sys


def record(tag, length, fields, little=False):
    """A record of length bytes: its big-endian length, its tag, then (offset, bytes) fields."""
    data = bytearray(length)
    data[0:2] = struct.pack(">H", length)
    data[2:8] = tag.encode()
    for offset, blob in fields:
        data[offset:offset + len(blob)] = blob
    return bytes(data)


def image(tag, angles, little, pilot_length=None):
    order = "<" if little else ">"
    fields = [
        (8, struct.pack(">II", 0, 0)),
        (16, struct.pack(order + "h", 1)),
        (20, struct.pack(order + "fffffff", 0.5, 25.0, 1.0, 2.0, 3.0, 5.0, 6.0)),
        (48, struct.pack(order + "hhhhhh", angles[0], angles[1], 4, 3, 20, 500)),
        (78, b"AS  RA"),
    ]
    return record(tag, pilot_length or 128, fields)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "tests", "brin_convert", "fuzz_read_regressions")
    index = record("!IND00", 100, [(18, b" 4.2 "), (52, b"!PAT00"), (72, b"!IMG02")])
    patient = record("!PAT00", 240, [(16, b"DOE^JOHN"), (56, b"PID-7"), (76, b"05-MAR-61"),
                                     (88, b"M"), (180, b"General"), (220, b"QUAD 7000")])
    series = record("!SCN02", 280, [(26, b"12-JAN-95"), (36, b"02:15 PM"), (56, b"SPIN ECHO"),
                                    (106, b"SE 500 TE 20"), (258, b"HEAD COIL")])
    header = (index + patient + series + image("!SCT02", (90, 0), False, 360) +
              image("!IMG03", (0, 0), True) + image("!IMG03", (10, 0), True))
    with open(os.path.join(folder, "seed_fonar_header.SI"), "wb") as out:
        out.write(header)


if __name__ == "__main__":
    main()
