#!/usr/bin/python3
"""Writes the DICOM files that stress a header read by the number of their elements.

    tools/make_header_stress.py <folder>

- items.dcm: a secondary-capture record whose (0008,1115) sequence of undefined length holds
  2,097,088 empty items of 8 bytes (16 MiB of items), then 16 x 16 8-bit pixels;
- private.dcm: the same record with 2,000,880 private elements of 10 bytes each (a US value),
  in 240 creator blocks of 256 elements in each odd group from 0029 on (20 MB).

Both are explicit VR little endian Part 10 files; dcmdump reads them.
"""
import os
import struct
import sys

ITEMS = 2097088
PRIVATE_GROUPS = 33  # 33 x 240 x 256 + creators: some two million elements


def element(group, elem, vr, value):
    if len(value) % 2:
        value += b"\0" if vr == b"UI" else b" "
    head = struct.pack("<HH", group, elem) + vr
    if vr in (b"OB", b"OW", b"SQ", b"UN"):
        return head + struct.pack("<HI", 0, len(value)) + value
    return head + struct.pack("<H", len(value)) + value


def us(group, elem, value):
    return element(group, elem, b"US", struct.pack("<H", value))


def meta():
    body = (element(0x0002, 0x0001, b"OB", b"\0\1")
            + element(0x0002, 0x0002, b"UI", b"1.2.840.10008.5.1.4.1.1.7")
            + element(0x0002, 0x0003, b"UI", b"1.2.826.0.1.3680043.9.7777.73.1")
            + element(0x0002, 0x0010, b"UI", b"1.2.840.10008.1.2.1")
            + element(0x0002, 0x0012, b"UI", b"1.2.826.0.1.3680043.9.7777"))
    return (b"\0" * 128 + b"DICM"
            + element(0x0002, 0x0000, b"UL", struct.pack("<I", len(body))) + body)


def identity():
    return (element(0x0008, 0x0016, b"UI", b"1.2.840.10008.5.1.4.1.1.7")
            + element(0x0008, 0x0018, b"UI", b"1.2.826.0.1.3680043.9.7777.73.1")
            + element(0x0008, 0x0060, b"CS", b"OT"))


def patient_study_image():
    return (element(0x0010, 0x0010, b"PN", b"Stress^Header")
            + element(0x0010, 0x0020, b"LO", b"STRESS")
            + element(0x0020, 0x000D, b"UI", b"1.2.826.0.1.3680043.9.7777.73.2")
            + element(0x0020, 0x000E, b"UI", b"1.2.826.0.1.3680043.9.7777.73.3")
            + us(0x0028, 0x0002, 1)
            + element(0x0028, 0x0004, b"CS", b"MONOCHROME2")
            + us(0x0028, 0x0010, 16) + us(0x0028, 0x0011, 16)
            + us(0x0028, 0x0100, 8) + us(0x0028, 0x0101, 8) + us(0x0028, 0x0102, 7)
            + us(0x0028, 0x0103, 0))


def pixels():
    return element(0x7FE0, 0x0010, b"OW", bytes(range(256)))


def items_file():
    sequence = (struct.pack("<HH", 0x0008, 0x1115) + b"SQ" + struct.pack("<HI", 0, 0xFFFFFFFF)
                + struct.pack("<HHI", 0xFFFE, 0xE000, 0) * ITEMS
                + struct.pack("<HHI", 0xFFFE, 0xE0DD, 0))
    return meta() + identity() + sequence + patient_study_image() + pixels()


def private_groups():
    parts = []
    for g in range(PRIVATE_GROUPS):
        group = 0x0029 + 2 * g
        parts += [element(group, block, b"LO", b"STRESS %d" % block) for block in range(0x10, 0x100)]
        for block in range(0x10, 0x100):
            # Tag, "US", length 2 and a value: the element number is the value.
            row = bytearray()
            for low in range(256):
                row += struct.pack("<HH2sHH", group, (block << 8) | low, b"US", 2, low)
            parts.append(bytes(row))
    return b"".join(parts)


def private_file():
    return meta() + identity() + patient_study_image() + private_groups() + pixels()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, make in (("items.dcm", items_file), ("private.dcm", private_file)):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(make())


if __name__ == "__main__":
    main()
