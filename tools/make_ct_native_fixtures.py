#!/usr/bin/env python3
"""Writes the GE CT 9800 and Siemens Somatom DR fixtures of tests/brin_convert/ct_native_fixtures/.

No tool of the distribution writes these files, so each is built here from the layout of the
format, and its pixels are coded by a coder of the script's own:

- ct9800_map.img: a GE CT 9800 axial image of 16 x 16 with an image map (rows of 16, 12, 8 and 0
  stored pixels centred between fill pixels), every header field the reader decodes set;
- ct9800_scout.img: a scout of 24 detectors and 10 views, without a map;
- somatom_dr_disk.img: a Somatom DR disk image (format 55) of 16 x 16, compressed ("A2"), whose
  line table has rows without stored pixels and counts below 0 that reach past the row, and
  whose stream holds escapes;
- somatom_dr_tape.img: a tape image (format 56) of a scout, 16 x 16 plain pixels ("B0");
- pace_ct.img: a GE PACE CT image of 16 x 16 whose stream holds absolute values, differences
  and runs, every study and image field the reader decodes set;
- pace_mr.img: a GE PACE MR image of 16 x 16 plain big-endian pixels.

Each NAME.img comes with NAME.pixels, the x * y pixels a reader must give (16-bit little
endian). The same files, named seed_<name>, start the reading road's fuzz corpus in
tests/brin_convert/fuzz_read_regressions/. A second run writes the same bytes.

    python3 tools/make_ct_native_fixtures.py [output folder]
"""
import os
import struct
import sys


class File:
    """A growing byte buffer written at offsets."""

    def __init__(self, order):
        self.data = bytearray()
        self.order = order

    def put(self, offset, blob):
        end = offset + len(blob)
        if end > len(self.data):
            self.data.extend(b"\0" * (end - len(self.data)))
        self.data[offset:end] = blob

    def i16(self, offset, *values):
        for i, value in enumerate(values):
            self.put(offset + 2 * i, struct.pack(self.order + "h", value))

    def text(self, offset, text, width):
        self.put(offset, text.encode("latin-1").ljust(width, b" ")[:width])

    def ibm(self, offset, value):
        self.put(offset, ibm_float(value))


def ibm_float(value):
    """IBM System/360 single precision, big endian."""
    if value == 0:
        return b"\0\0\0\0"
    sign = 0x80 if value < 0 else 0
    value = abs(value)
    exponent = 64
    while value >= 1:
        value /= 16
        exponent += 1
    while value < 1 / 16:
        value *= 16
        exponent -= 1
    fraction = int(round(value * (1 << 24)))
    if fraction == 1 << 24:
        fraction >>= 4
        exponent += 1
    return struct.pack(">I", (sign | exponent) << 24 | fraction)


def pixel_bytes(pixels):
    return b"".join(struct.pack("<H", p & 0xFFFF) for p in pixels)


# ---- GE CT 9800 ----------------------------------------------------------------------------------

CT_FILL = 0x8000


def ct9800_code(value, previous):
    """One code of the stream: a difference of one byte when it fits, else an absolute value."""
    difference = value - previous
    if 0 <= difference <= 63:
        return bytes([0x80 + difference])
    if -64 <= difference < 0:
        return bytes([256 + difference])
    assert 0 <= value < 0x8000
    return bytes([value >> 8, value & 0xFF])


def ct9800_stream(rows):
    stream, previous = bytearray(), 0
    for row in rows:
        for value in row:
            stream += ct9800_code(value, previous)
            previous = value
    return bytes(stream)


def ct9800_file(x, y, scout, map_sizes):
    f = File(">")
    f.put(0, b"9800")
    # Block starts in words of the directory (4 x (v / 2) bytes), each block 512 bytes long.
    starts = [256, 512, 768, 768, 1024, 1024 + (256 if map_sizes else 0)]
    f.i16(66, *starts)
    f.i16(78, 0, 0, 0, 0, 0, 0)
    g, e, i = 512, 1024, 1536
    f.text(g + 6, "01", 2)
    f.i16(g + 12, 3, 14, 1991, 10, 20, 30)
    f.text(g + 32, "CT9800IMG0001", 14)
    f.text(e + 0, "01", 2)
    f.i16(e + 2, 1, 2, 1234)
    f.text(e + 22, "  PID-42", 12)
    f.text(e + 34, "DOE^JOHN", 30)
    f.text(e + 64, "SMITH^ANN", 30)
    f.text(e + 94, " CITY HOSPITAL", 24)
    f.text(e + 148, "ABC", 4)
    f.text(e + 152, "HEAD ROUTINE", 80)
    f.i16(e + 232, 2)
    f.i16(e + 244, 3, 14, 1991, 10, 0, 0)
    f.i16(e + 256, 3, 14, 1991, 10, 45, 30)
    f.i16(e + 272, 1, 512)
    f.ibm(e + 280, 1.25)
    f.ibm(e + 284, 1000.5)
    f.ibm(e + 288, 630.25)
    f.text(e + 294, "DAS1", 4)
    f.i16(e + 298, 1)
    f.text(i + 0, "02", 2)
    f.i16(i + 2, 3, 1234)
    f.i16(i + 20, 7)
    f.i16(i + 24, 2 if scout else 3, 5)
    f.text(i + 28, "  AXIAL HEAD", 30)
    f.i16(i + 92, 11, 12, 1, 1, 2)
    f.text(i + 102, "REF", 6)
    f.i16(i + 108, 1)
    f.text(i + 110, "  IV CONTRAST", 64)
    f.i16(i + 174, 2)
    f.ibm(i + 176, 5.0)
    f.i16(i + 180, 120, 200)
    f.ibm(i + 184, -12.5)
    f.ibm(i + 188, 150.0)
    f.ibm(i + 192, -250.5)
    f.ibm(i + 196, 3.0)
    f.i16(i + 242, 1)
    f.i16(i + 246, 512 if scout else x)
    f.i16(i + 262, x if scout else 0)
    f.i16(i + 272, y if scout else 0)
    f.ibm(i + 286, 240.0)
    f.ibm(i + 290, 240.0)
    f.ibm(i + 308, 1.0)
    f.ibm(i + 312, 1.5)
    f.ibm(i + 316, -2.5)
    f.i16(i + 320, 400, 40)
    f.i16(i + 330, 3, 14, 1991, 10, 21, 5)
    f.i16(i + 348, 1 if map_sizes else 0)
    f.ibm(i + 430, 240.0 / x)
    f.i16(i + 434, 2 if scout else 1, 12)
    f.ibm(i + 444, 240.0)
    f.i16(i + 468, 0, 2 if scout else 0)

    pixels, stored_rows = [], []
    for r in range(y):
        s = map_sizes[r] if map_sizes else x // 2
        p = x // 2 - s
        stored = [(1000 + 7 * c + 5 * r + (900 if (r + c) % 7 == 0 else 0)) for c in range(2 * s)]
        stored_rows.append(stored)
        pixels += [CT_FILL] * p + stored + [CT_FILL] * (x - p - 2 * s)
    if map_sizes:
        f.i16(2048, *map_sizes)
    f.put(2048 + (512 if map_sizes else 0), ct9800_stream(stored_rows))
    return bytes(f.data), pixel_bytes(pixels)


# ---- Siemens Somatom DR --------------------------------------------------------------------------


def somatom_stream(table, x, y, values):
    """The line table, then the differences of every stored pixel in decoding order (an escape
    before each difference that would read as one), stored in pairs with their bytes exchanged."""
    out = bytearray()
    for s, e in table:
        out += struct.pack("<hh", s, e)
    decoding, pixels, previous = bytearray(), [0] * (x * y), 0
    for r, (s, e) in enumerate(table):
        for i in range(x - s - e):
            c = s + i
            value = values(r, c)
            difference = value - previous
            assert -128 <= difference <= 127
            byte = difference & 0xFF
            if (byte & 0xF0) == 0xE0 or (r + i) % 9 == 4:
                decoding += bytes([0xE0 | (r & 0x0F), 0x5A])
            decoding.append(byte)
            previous = value
            if 0 <= c < x:
                pixels[c + r * x] = value
    if len(decoding) % 2:
        decoding.append(0)
    for k in range(0, len(decoding), 2):
        out += bytes([decoding[k + 1], decoding[k]])
    return bytes(out), pixel_bytes(pixels)


def somatom_blocks(f, binary, archive, scan_mode):
    f.i16(binary + 2, 320, *[0] * 11, 512)
    f.text(binary + 34, "SN12345", 32)
    f.text(binary + 66, archive, 2)
    f.i16(binary + 68, 10, 4, 16)
    f.text(binary + 130, scan_mode, 2)
    f.i16(binary + 132, 250, 3, 125, 300, 8, -5, -100, 120)
    f.i16(binary + 162, 720)
    f.i16(binary + 170, 30)
    f.i16(binary + 190, 1)
    f.put(binary + 238, bytes([1, 3]))
    f.i16(binary + 310, 350, 40)
    a = binary + 512
    lines = [" "] * 12
    lines[0] = "SOMATOM DR3    ST MARY HOSPITAL"
    lines[1] = "DOE^JANE"
    lines[2] = "                 HE"
    lines[5] = "    042                             L"
    lines[6] = "                                    E"
    for n, line in enumerate(lines):
        f.text(a + 40 * n, line, 40)


def somatom_disk():
    f = File("<")
    somatom_blocks(f, 0, "A2", "AX")
    x = y = 16
    table = [(0, 0), (2, 3), (4, 4), (16, 0), (-2, 1), (0, -1), (10, 10)] + [(1, 1)] * 9
    stream, pixels = somatom_stream(table, x, y, lambda r, c: (7 * c + 5 * r) % 110 + 3)
    f.put(2048, stream)
    return bytes(f.data), pixels


def somatom_tape():
    f = File("<")
    f.put(0, b"PMB0")
    f.text(4, "007", 3)
    f.text(7, "PID-TAPE", 37)
    f.text(44, "012", 3)
    f.text(47, "12-MAR-91", 9)
    f.text(56, "10:20:30", 8)
    somatom_blocks(f, 2048, "B0", "ST")
    pixels = [(r * 16 + c) * 9 % 4096 for r in range(16) for c in range(16)]
    f.put(4096, pixel_bytes(pixels))
    return bytes(f.data), pixel_bytes(pixels)


# ---- GE PACE -------------------------------------------------------------------------------------


def pace_stream(pixels):
    """The first pixel, then differences in delta mode, runs of repeated values, and absolute
    values (in absolute mode) where a difference does not fit."""
    out = bytearray(struct.pack(">H", pixels[0]))
    absolute, i, previous = True, 1, pixels[0]
    while i < len(pixels):
        run = 0
        while i + run < len(pixels) and pixels[i + run] == previous and run < 255:
            run += 1
        if run >= 2:
            out += bytes([0x81, run])
            i += run
            continue
        value = pixels[i]
        difference = value - previous
        fits = -128 <= difference <= 127 and (difference & 0xFF) not in (0x80, 0x81)
        if fits == absolute:
            out.append(0x80)
            absolute = not absolute
        if absolute:
            assert (value >> 8) not in (0x80, 0x81)
            out += struct.pack(">H", value)
        else:
            out.append(difference & 0xFF)
        previous = value
        i += 1
    return bytes(out)


def pace_file(mr):
    f = File(">")
    f.put(0, b"!STD")
    f.put(6, bytes([2 if mr else 1, 15 if mr else 11]))
    f.text(10, "000123", 6)
    f.text(16, "1995/03/14", 10)
    f.text(26, "10:20:30.500", 12)
    f.text(38, "  PID-7", 16)
    f.text(54, "DOE^JOHN", 26)
    f.text(80, "045;12", 6)
    f.text(86, "70", 6)
    f.text(92, "M", 1)
    f.text(96, "GE MEDICAL", 24)
    f.text(120, "PACE", 14)
    f.text(134, "1950/01/02", 10)
    f.text(144, "  CITY HOSPITAL", 32)
    f.text(188, "NO", 4)
    f.text(256, "HEAD STUDY", 250)
    i = 512
    f.put(i, b"!IMG")
    f.text(i + 10, "  S123", 6)
    f.text(i + 16, "03", 2)
    f.text(i + 18, "A5", 2)
    f.text(i + 20, "07", 2)
    f.text(i + 32, "1995/03/14", 10)
    f.text(i + 42, "10:21:00.000", 12)
    f.text(i + 64, "HF", 2)
    f.text(i + 66, "S", 2)
    f.text(i + 68, "BRAIN", 6)
    f.text(i + 74, "", 2)
    f.text(i + 76, "AN", 2)
    f.text(i + 78, "RT", 2)
    f.text(i + 80, "SAG", 4)
    f.put(i + 84, struct.pack(">fff", 50.0, 0.0, 0.0))
    f.text(i + 112, "5.0", 4)
    f.text(i + 150, "AX", 4)
    f.text(i + 160, "+C", 4)
    f.text(i + 164, "10:05:30.250", 12)
    f.put(i + 192, struct.pack(">f", 120.0))
    f.text(i + 336, "ANTLFTRGTPOS", 12)
    f.put(i + 348, struct.pack(">fff", 1.0, 2.0, 3.0))
    f.put(i + 360, struct.pack(">ffffff", 1.0, 0.0, 0.0, 0.0, -1.0, 0.0))
    f.text(i + 386, "STD", 6)
    f.put(i + 392, struct.pack(">ff", 0.0, 0.0))
    f.text(i + 400, "25.6", 4)
    f.i16(i + 416, 16, 16, 0, 0)
    f.put(i + 420, struct.pack(">f", 16.0))
    f.i16(i + 424, 40, 400, 0x20 if mr else 0)
    f.put(i + 432, struct.pack(">fff", 0.0, 0.0, 1.0))
    f.text(i + 576, "SERIES ONE", 16)
    f.text(i + 592, "PART TWO", 14)
    f.text(i + 606, "", 12)
    f.text(i + 618, "@DS HEAD", 10)
    f.text(i + 628, "", 8)
    f.text(i + 636, "", 7)
    for n in range(20):
        f.text(i + 644 + 17 * n, "LINE %d" % n if n in (0, 19) else "", 17)
    if mr:
        f.text(i + 144, "02:30", 5)
        f.text(i + 256, "01020510.8", 10)
        f.text(i + 266, "2000", 5)
        f.text(i + 272, "0", 5)
        f.text(i + 277, "80", 5)
        f.text(i + 284, "256 256 1", 12)
        f.text(i + 296, "HD", 3)
        f.text(i + 300, "BD", 3)
        f.text(i + 304, "1.5", 4)
    else:
        f.text(i + 108, "48.0", 4)
        f.text(i + 144, "2.0", 5)
        f.text(i + 200, "-12.5", 5)
        f.text(i + 224, "1500", 5)
        f.text(i + 230, "200", 3)
        f.text(i + 234, "300", 5)
        f.text(i + 240, "120", 3)
        f.text(i + 244, "CW", 2)
        f.i16(i + 404, -1000, 3000)
        f.put(i + 408, struct.pack(">ff", 1.0, -1024.0))
    pixels = [1000 + 3 * c + 7 * r + (500 if (r * 16 + c) % 37 == 5 else 0) for r in range(16)
              for c in range(16)]
    for k in range(40, 60):
        pixels[k] = pixels[40]
    if mr:
        f.put(1536, struct.pack(">256H", *pixels))
    else:
        stream = pace_stream(pixels)
        f.put(i + 538, struct.pack(">i", len(stream)))
        f.put(1536, stream)
        # The header read takes 2,048 bytes: a short stream is followed by padding.
        f.put(2047, f.data[2047:2048] or b"\0")
    return bytes(f.data), pixel_bytes(pixels)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests", "brin_convert",
                                                             "ct_native_fixtures")
    seeds = os.path.join(root, "tests", "brin_convert", "fuzz_read_regressions")
    os.makedirs(out, exist_ok=True)
    files = {
        "ct9800_map": ct9800_file(16, 16, False, [8, 8, 6, 4, 0] + [8] * 10 + [2]),
        "ct9800_scout": ct9800_file(24, 10, True, None),
        "somatom_dr_disk": somatom_disk(),
        "somatom_dr_tape": somatom_tape(),
        "pace_ct": pace_file(False),
        "pace_mr": pace_file(True),
    }
    for name, (data, pixels) in files.items():
        with open(os.path.join(out, name + ".img"), "wb") as f:
            f.write(data)
        with open(os.path.join(out, name + ".pixels"), "wb") as f:
            f.write(pixels)
        with open(os.path.join(seeds, "seed_" + name + ".img"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
