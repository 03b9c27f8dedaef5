#!/usr/bin/env python3
"""Writes the GE Signa 5 fixtures of tests/brin_convert/signa_fixtures/.

No tool of the distribution writes these files, so each is built here from the layout of the
format: the 156-byte IMGF header of big-endian words and its section table, the suite, exam,
series and image blocks (each opening with the suite ID) in one of the three layouts, the unpack
and compression sections, and the pixels in one of the five storage codes. For each NAME.sig the
script writes NAME.pixels, the x * y pixels a reader must give (16-bit little endian), and
NAME.values.txt, what the header must say (key=value lines). The difference-coded streams are
encoded here from the pixels by a coder of the script's own. A second run writes the same bytes.

    python3 tools/make_signa_fixtures.py [output folder]
"""
import os
import struct
import sys

SUITE_ID = b"AB1 "
SUITE, EXAM, SERIES = 114, 1024, 1020


class File:
    """A growing byte buffer written at offsets."""

    def __init__(self):
        self.data = bytearray()

    def put(self, offset, blob):
        end = offset + len(blob)
        if end > len(self.data):
            self.data.extend(b"\0" * (end - len(self.data)))
        self.data[offset:end] = blob

    def word(self, offset, value):
        self.put(offset, struct.pack(">i", value))


def block(length, exam_type=None):
    data = bytearray(length)
    data[0:4] = SUITE_ID
    if exam_type is not None:
        data[305:307] = exam_type.encode()
    return bytes(data)


# IMGF header words: (offset, value) from the named fields.
WORDS = {"offset": 4, "x": 8, "y": 12, "pix_store": 16, "compression": 20, "window": 24,
         "level": 28, "pix_fill": 32, "id_pos": 56, "id_len": 60, "unpack_pos": 64,
         "unpack_len": 68, "comp_pos": 72, "comp_len": 76, "histo_pos": 80, "histo_len": 84,
         "db_pos": 104, "db_len": 108, "intercept": 112, "suite_pos": 124, "suite_len": 128,
         "exam_pos": 132, "exam_len": 136, "series_pos": 140, "series_len": 144,
         "image_pos": 148, "image_len": 152}


def imgf(f, base, **fields):
    f.put(base, b"IMGF")
    for name, value in fields.items():
        f.word(base + WORDS[name], value)


def big16(pixels):
    return b"".join(struct.pack(">H", p & 0xFFFF) for p in pixels)


def encode(pixels, value=0):
    """Difference codes of a pixel sequence, the running value starting at value."""
    out = bytearray()
    for p in pixels:
        delta = ((p - value + 0x8000) & 0xFFFF) - 0x8000
        if -64 <= delta <= 63:
            out.append(delta & 0x7F)
        elif -8192 <= delta <= 8191:
            code = delta & 0x3FFF
            out += bytes([0x80 | (code >> 8), code & 0xFF])
        else:
            out += bytes([0xC0, (p >> 8) & 0xFF, p & 0xFF])
        value = p & 0xFFFF
    return bytes(out)


def packed_rows(x, runs, stored, background):
    """The image of rows placed by (left, count) runs, and the stored pixels in order."""
    image, at = [], 0
    for left, count in runs:
        left = max(left, 0)
        row = [background] * left + stored[at:at + count]
        row += [background] * (x - len(row))
        image += row
        at += count
    return image


def unpack_map(runs):
    return b"".join(struct.pack(">hh", left, count) for left, count in runs)


def standard(f, base, exam_type, image_len, first, **fields):
    """Layout 1: the four blocks one after another from first, the table pointing at them."""
    suite, exam = first, first + SUITE
    series, image = exam + EXAM, exam + EXAM + SERIES
    f.put(base + suite, block(SUITE))
    f.put(base + exam, block(EXAM, exam_type))
    f.put(base + series, block(SERIES))
    f.put(base + image, block(image_len))
    table = dict(id_pos=156, suite_pos=suite, suite_len=SUITE, exam_pos=exam, exam_len=EXAM,
                 series_pos=series, series_len=SERIES, image_pos=image, image_len=image_len)
    table.update(fields)
    imgf(f, base, **table)
    return base + image + image_len


def write(folder, name, f, pixels, values):
    with open(os.path.join(folder, name + ".sig"), "wb") as out:
        out.write(f.data)
    with open(os.path.join(folder, name + ".pixels"), "wb") as out:
        out.write(b"".join(struct.pack("<H", p & 0xFFFF) for p in pixels))
    with open(os.path.join(folder, name + ".values.txt"), "w") as out:
        for key, value in values.items():
            out.write("%s=%s\n" % (key, value))


def values(generation, layout, compression, x, y, offset, storage, blocks_end, pix_sign=0):
    return dict(generation=generation, layout=layout, compression=compression, x=x, y=y,
                pix_sign=pix_sign, file_offset=offset, storage=storage, blocks_end=blocks_end)


def ramp(count, start=0, step=37):
    return [(start + i * step) & 0x0FFF for i in range(count)]


def ct_rect(folder):
    # Code 1: plain big-endian pixels; the first stored bytes 01 02 are the pixel 0x0102.
    f = File()
    x, y = 4, 3
    pixels = [0x0102] + ramp(x * y - 1, 100)
    end = standard(f, 0, "CT", 800, 200, x=x, y=y, pix_store=16, compression=1, level=40,
                   window=400)
    offset = end + 12
    f.word(4, offset)
    f.put(offset, big16(pixels))
    found = values("5x", "standard", 1, x, y, offset, 0, end)
    found.update(window_width=400, window_center=40)
    write(folder, "ct_rect", f, pixels, found)


def mr_plain(folder):
    # Code 0: the generic reader takes the big-endian pixels.
    f = File()
    x, y = 4, 4
    pixels = ramp(x * y, 3, 201)
    end = standard(f, 0, "MR", 1022, 160, x=x, y=y, pix_store=16, compression=0)
    f.word(4, end)
    f.put(end, big16(pixels))
    write(folder, "mr_plain", f, pixels, values("5x", "standard", 0, x, y, end, 0, end))


def ct_packed(folder):
    # Code 2: rows (3, 5) on 10 pixels, (0, 0), a negative left count and a full row.
    f = File()
    x, runs, background = 10, [(3, 5), (0, 0), (-2, 4), (0, 10)], 7
    stored = ramp(sum(c for _, c in runs), 500, 11)
    pixels = packed_rows(x, runs, stored, background)
    end = standard(f, 0, "CT", 1000, 300, x=x, y=len(runs), pix_store=16, compression=2,
                   pix_fill=background, unpack_pos=160, unpack_len=4 * len(runs),
                   comp_pos=200, comp_len=6)
    f.put(160, unpack_map(runs))
    f.put(200, b"kept!!")
    f.word(4, end)
    f.put(end, big16(stored))
    write(folder, "ct_packed", f, pixels, values("5x", "standard", 2, x, len(runs), end, 1, end))


# The codes 05, 7F, 81 00 and C0 12 34 give 5, 4, 260 and 0x1234 from 0; the rest are coded from
# the pixels, negative steps of each size included.
FIRST_CODES = bytes([0x05, 0x7F, 0x81, 0x00, 0xC0, 0x12, 0x34])
FIRST_PIXELS = [5, 4, 260, 0x1234]
MORE_PIXELS = [0x1234 - 3, 0x1234 - 3000, 0x0100, 0x0FFF, 0x0FC0, 0x0010, 0, 0x0ABC, 0x0ABC,
               0x0AB0, 0x2000, 0x1FFF]


def ct_compress(folder):
    # Code 3 with its length word: n + 4 is the rest of the file.
    f = File()
    x, y = 4, 4
    pixels = FIRST_PIXELS + MORE_PIXELS
    stream = FIRST_CODES + encode(MORE_PIXELS, FIRST_PIXELS[-1])
    end = standard(f, 0, "CT", 900, 170, x=x, y=y, pix_store=16, compression=3,
                   unpack_pos=0, unpack_len=0)
    f.word(4, end)
    f.word(end, len(stream))
    f.put(end + 4, stream)
    write(folder, "ct_compress", f, pixels, values("5x", "standard", 3, x, y, end, 1, end))


def ct_compress_whole(folder):
    # Code 3 without a length word: the stream opens with a 3-byte code, so its first four bytes
    # read as a length far beyond the file.
    f = File()
    x, y = 4, 4
    pixels = [0x0321, 0x0FFF] + MORE_PIXELS + [1, 2]
    stream = bytes([0xC0, 0x03, 0x21]) + encode(pixels[1:], pixels[0])
    end = standard(f, 0, "CT", 900, 170, x=x, y=y, pix_store=16, compression=3)
    f.word(4, end)
    f.put(end, stream)
    write(folder, "ct_compress_whole", f, pixels,
          values("5x", "standard", 3, x, y, end, 1, end))


def mr_compack(folder):
    # Code 4: runs of coded pixels; the second row's first code is a step from the first row's
    # last pixel.
    f = File()
    x, runs = 6, [(1, 4), (0, 6), (2, 0), (-1, 3)]
    stored = [1000, 1001, 1010, 990, 995, 900, 3000, 3001, 0x0FFF, 20, 40, 60, 80]
    pixels = packed_rows(x, runs, stored, 0)
    stream = encode(stored)
    assert stream[5] == 995 - 990  # row 2 continues from row 1's running value
    end = standard(f, 0, "MR", 1022, 400, x=x, y=len(runs), pix_store=16, compression=4,
                   unpack_pos=200, unpack_len=4 * len(runs))
    f.put(200, unpack_map(runs))
    f.word(4, end)
    f.word(end, len(stream))
    f.put(end + 4, stream)
    write(folder, "mr_compack", f, pixels, values("5x", "standard", 4, x, len(runs), end, 1, end))


def fixed_blocks(f, start, exam_type):
    f.put(start, block(SUITE))
    f.put(start + 114, block(EXAM, exam_type))
    f.put(start + 1138, block(SERIES))
    f.put(start + 2158, block(1022))
    return start + 2158 + 1022


def ct_scan_251(folder):
    # "IMGF" at 0xC00 + 251, the last place it is looked for; the fixed layout from 0 (the table
    # gives other lengths), the blocks before the header.
    f = File()
    base = 0xC00 + 251
    x, y = 4, 2
    pixels = ramp(x * y, 7)
    end = fixed_blocks(f, 0, "CT")
    imgf(f, base, x=x, y=y, pix_store=16, compression=1, id_pos=156, histo_pos=0)
    offset = 400  # from the base
    f.word(base + 4, offset)
    f.put(base + offset, big16(pixels))
    write(folder, "ct_scan_251", f, pixels,
          values("5x", "fixed", 1, x, y, base + offset, 0, end))


def ct_fixed_151(folder):
    # The fixed layout from the histogram position 151: the blocks follow the header at once
    # (the suite block's first bytes lie over the header's last, unused words), and the pixels
    # are signed.
    f = File()
    x, y = 3, 3
    pixels = ramp(x * y, 1000, 5)
    imgf(f, 0, x=x, y=y, pix_store=16, compression=1, id_pos=156, histo_pos=151,
         suite_len=0, exam_len=0, series_len=0)
    end = fixed_blocks(f, 151, "CT")
    f.word(4, end)
    f.put(end, big16(pixels))
    write(folder, "ct_fixed_151", f, pixels, values("5x", "fixed", 1, x, y, end, 0, end, 1))


def data_base_file(f, base, d, lengths, exam_type):
    f.put(base + d, struct.pack(">iiii", *lengths))
    p = base + d + 16
    blocks = [block(lengths[0]), block(lengths[1], exam_type), block(lengths[2]),
              block(lengths[3])]
    places = []
    for b in blocks:
        f.put(p, b)
        places.append(p - base)
        p += len(b)
    return places, p


def mr_data_base(folder):
    # Layout 3 (Signa 5.x): the identifier at 100, the blocks after the data-base prefix. The
    # table points at the same blocks, so that the identifier at 125 reads them directly.
    f = File()
    x, y = 5, 2
    pixels = ramp(x * y, 2000, 3)
    lengths = [SUITE, EXAM, SERIES, 800]
    places, end = data_base_file(f, 0, 200, lengths, "MR")
    imgf(f, 0, x=x, y=y, pix_store=16, compression=1, id_pos=100, db_pos=200, db_len=2974,
         suite_pos=places[0], suite_len=SUITE, exam_pos=places[1], exam_len=EXAM,
         series_pos=places[2], series_len=SERIES, image_pos=places[3], image_len=800)
    f.word(4, end)
    f.put(end, big16(pixels))
    write(folder, "mr_data_base", f, pixels, values("5x", "data-base", 1, x, y, end, 0, end))


def ct_signa_5b(folder):
    # Signa 5B: the exam block's ID 7 bytes after the table's position, and the series and image
    # blocks as far on.
    f = File()
    x, y = 4, 2
    pixels = ramp(x * y, 50, 9)
    end = standard(f, 0, "CT", 600, 180, x=x, y=y, pix_store=16, compression=1)
    for word in (132, 140, 148):
        f.word(word, struct.unpack(">i", bytes(f.data[word:word + 4]))[0] - 7)
    f.word(4, end)
    f.put(end, big16(pixels))
    write(folder, "ct_signa_5b", f, pixels, values("5B", "standard", 1, x, y, end, 0, end))


def mr_signa_4(folder):
    # Signa 4.x: a data-base prefix whose suite length is not 114; the suite block at 69 in the
    # section, the exam block 1,019 bytes into its window, the series and image blocks found in
    # the 10,240 bytes after the block before them.
    f = File()
    x, y = 8, 4
    pixels = ramp(x * y, 300, 13)
    base, d = 0, 160
    f.put(d, struct.pack(">iiii", 98, 0, 0, 0))
    p = d + 69
    f.put(p, block(SUITE))
    p += SUITE
    exam = p + 1019
    f.put(exam, block(EXAM, "MR"))
    series = exam + EXAM + 300
    f.put(series, block(SERIES))
    image = series + SERIES + 5000
    # The 4.x image block's matrix sizes replace the IMGF header's.
    f.put(image, Fields(1024).i16(29, x).i16(31, y).data)
    end = image + 1024
    offset = end + 10240  # the image block's window reaches this far
    imgf(f, base, x=x, y=y, pix_store=16, compression=1, id_pos=120, db_pos=d, db_len=0)
    f.word(4, offset)
    f.put(offset, big16(pixels))
    write(folder, "mr_signa_4", f, pixels, values("4x", "data-base", 1, x, y, offset, 0, end))


class Fields:
    """A header block whose big-endian fields are written at their offsets."""

    def __init__(self, length):
        self.data = bytearray(length)
        self.data[0:4] = SUITE_ID

    def put(self, offset, blob):
        self.data[offset:offset + len(blob)] = blob
        return self

    def i16(self, offset, value):
        return self.put(offset, struct.pack(">h", value))

    def u16(self, offset, value):
        return self.put(offset, struct.pack(">H", value))

    def i32(self, offset, value):
        return self.put(offset, struct.pack(">i", value))

    def f32(self, offset, value):
        return self.put(offset, struct.pack(">f", value))

    def text(self, offset, text, width):
        return self.put(offset, text.encode().ljust(width, b" ")[:width])


def exam_5x(exam_type):
    """An exam block of Signa 5.x with a value in every field the reader decodes."""
    b = Fields(EXAM)
    b.put(6, b"\x03").u16(8, 0x8000).text(10, "  St. Mary Hospital  ", 33)
    if exam_type == "CT":
        b.u16(44, 1).i32(46, 852).f32(50, 12.5).f32(54, 1.25).f32(58, 1000.0).f32(62, 600.0)
    else:
        b.i32(80, 15000)
    b.u16(66, 2).u16(68, 2).text(84, "PID123", 13).text(97, "DOE^JOHN", 25)
    b.i16(122, 45).u16(124, 0).u16(126, 1).f32(128, 72.5).u16(132, 1)
    b.text(134, "none", 61).text(195, "REQ9", 13).i32(208, 1000000000)
    b.text(212, "SMITH^ANNA", 33).text(245, "JONES^BOB", 33).text(278, "OPR1", 4)
    b.text(282, "HEAD ROUTINE", 23).text(305, exam_type, 3).u16(308, 7)
    b.text(318, "CRE HOST1", 9).i32(328, 946684800).text(352, "05", 2).text(354, "06", 2)
    b.u16(436, 1)
    return bytes(b.data)


def series_5x():
    b = Fields(SERIES)
    b.i16(10, 5).text(20, "AXIAL HEAD", 30).u16(68, 1).text(50, "PRS", 9).text(59, "ARC", 9)
    b.u16(74, 2).put(76, bytes([0, 1, 0, 1])).i32(80, 1).text(84, "HEA", 3).text(92, "PROTO7", 25)
    return bytes(b.data)


def image_5x(modality, length):
    """An image block: the common part, then the CT or the MR part. The IV agent's 17 bytes
    reach 2 bytes into the oral agent's, so a NUL ends it."""
    b = Fields(length)
    b.i16(12, 7).i32(18, 1000000060)
    b.f32(22, 2.5 if modality == "CT" else 2500000.0).f32(26, 5.0).i16(30, 512).i16(32, 512)
    b.f32(34, 250.0).f32(38, 250.0).f32(42, 200.0).f32(46, 200.0)
    b.f32(50, 0.78125).f32(54, 0.78125).text(58, "PIXID", 14)
    b.put(72, b"  IODINE\0").text(87, "BARIUM", 17).u16(106, 3)
    b.i16(108, 4).i16(110, 9).i16(112, 16).i16(114, 2 if modality == "CT" else 18)
    b.f32(116, 7.0 if modality == "CT" else 1.0).u16(122, 0).put(124, b"S").f32(126, -12.5)
    b.f32(130, 0.5).f32(134, -0.5).f32(138, 12.25).f32(142, 0.0).f32(146, 0.0).f32(150, 1.0)
    for i, v in enumerate([-100.0, 100.0, 0.0, 100.0, 100.0, 0.0, 100.0, -100.0, 0.0]):
        b.f32(154 + 4 * i, v)
    b.text(190, "REV1", 4)
    if modality == "CT":
        b.f32(194, 10.0).f32(198, 20.0).f32(202, 1.5).f32(206, 150.0)
        b.i32(216, 120).i32(220, 200).f32(224, -15.0).i32(228, 90)
        b.i32(278, 4096).i16(306, 2).i16(314, 4).u16(316, 1).u16(322, 1).f32(332, 500.0)
        b.u16(432, 3).text(436, "QCAL", 13).u16(482, 2).u16(484, 2).u16(498, 2).u16(500, 4)
        b.u16(502, 1).i16(612, 400).i16(614, 40).put(656, b"ABC").u16(714, 1)
        b.text(716, "1.5:1", 8).f32(792, 1.25)
    else:
        b.i32(194, 500000).i32(198, 0).i32(202, 15000).i32(206, 30000).i16(210, 2).i16(212, 1)
        b.f32(218, 2.0).u16(222, 1).i16(224, 72).i16(248, 123).i32(278, 638600000)
        b.i16(286, -5).u16(298, 1).u16(304, 28).u16(306, 1).text(308, "fse", 33)
        b.u16(360, 1).text(362, "HEAD COIL", 17).i16(379, 3).i32(387, 15000).u16(391, 1)
        b.f32(393, 15.63).u16(552, 11).u16(574, 8).u16(584, 4).u16(586, 13).u16(596, 3)
        b.i16(640, 8).u16(642, 3).u16(644, 2).put(696, b"ABC").i32(738, 1).u16(742, 2)
        b.u16(744, 2)
    return bytes(b.data)


def exam_file(folder, name, modality):
    # Signa 5.x with every block decoded: the standard layout, plain pixels of code 1.
    f = File()
    x, y = 4, 3
    pixels = ramp(x * y, 10, 3)
    image_len = 800 if modality == "CT" else 1022
    first = 200
    suite, exam = first, first + SUITE
    series, image = exam + EXAM, exam + EXAM + SERIES
    f.put(suite, Fields(SUITE).put(6, b"\x02").text(7, "SIGNA5", 13).text(20, "05", 2)
          .text(22, "06", 2).data)
    f.put(exam, exam_5x(modality))
    f.put(series, series_5x())
    f.put(image, image_5x(modality, image_len))
    imgf(f, 0, x=x, y=y, pix_store=16, compression=1, id_pos=156, suite_pos=suite,
         suite_len=SUITE, exam_pos=exam, exam_len=EXAM, series_pos=series, series_len=SERIES,
         image_pos=image, image_len=image_len)
    end = image + image_len
    f.word(4, end)
    f.put(end, big16(pixels))
    found = values("5x", "standard", 1, x, y, end, 0, end)
    found.update(exam_at=exam, series_at=series, image_at=image)
    write(folder, name, f, pixels, found)


def ct_exam(folder):
    exam_file(folder, "ct_exam", "CT")


def mr_exam(folder):
    exam_file(folder, "mr_exam", "MR")


def exam_5b(exam_type):
    """A Signa 5B exam block: the 5.x fields a few bytes further on."""
    b = Fields(EXAM)
    b.put(6, b"\x03").put(8, bytes([0x80, 0x00])).text(10, "  St. Mary Hospital  ", 33)
    if exam_type == "CT":
        b.u16(46, 2).i32(48, 852).f32(52, 12.5).f32(56, 1.25).f32(60, 1000.0).f32(64, 600.0)
    else:
        b.i32(82, 15000)
    b.u16(68, 3).u16(70, 1).text(88, "PID5B", 13).text(101, "ROE^JANE", 25)
    b.i16(126, 3).u16(128, 3).u16(130, 2).f32(132, 61.0).u16(136, 0)
    b.text(138, "history", 61).text(199, "REQ5", 13).i32(212, 1000000000)
    b.text(216, "SMITH^ANNA", 33).text(249, "JONES^BOB", 33).text(282, "OP5B", 4)
    b.text(286, "5B EXAM", 23).text(309, exam_type, 3).u16(312, 6)
    b.text(328, "HOST5B", 9).i32(338, 0).text(364, "05", 2).text(366, "07", 2)
    return bytes(b.data)


def series_5b(exam_type):
    b = Fields(SERIES)
    b.i16(10, 12).text(20, "5B SERIES", 30).u16(68, 3).text(50, "PRS", 9).text(59, "ARC", 9)
    b.u16(74, 1).i32(76, 8).i32(80, 2).text(86, "CHE", 3).text(94, "PROTO5B", 25)
    return bytes(b.data)


def image_5b(modality, length):
    b = Fields(length)
    b.i16(12, 9).i32(20, 1000000060)
    b.f32(24, 2.5 if modality == "CT" else 2500000.0).f32(28, 5.0).i16(32, 512).i16(34, 512)
    b.f32(36, 250.0).f32(40, 250.0).f32(44, 200.0).f32(48, 200.0)
    b.f32(52, 0.5).f32(56, 0.5).text(60, "PIX5B", 14)
    b.put(74, b"IODINE\0").text(89, "BARIUM", 17).u16(108, 2)
    b.i16(110, 1).i16(112, 2).i16(114, 16).i16(116, 1 if modality == "CT" else 4)
    b.f32(118, 7.0 if modality == "CT" else 1.0).u16(124, 2).put(128, b"I").f32(130, 33.5)
    for i, v in enumerate([0.0, -50.0, 50.0, 0.0, 50.0, 50.0, 0.0, 50.0, -50.0]):
        b.f32(160 + 4 * i, v)
    b.text(196, "R5B", 4)
    if modality == "CT":
        b.f32(200, 1.0).f32(204, 2.0).f32(208, 3.0).f32(212, 140.0)
        b.i32(224, 130).i32(228, 250).f32(232, 10.0).i32(236, 45).i32(334, 99)
    else:
        b.i32(200, 500000).i32(204, 100000).i32(208, 20000).i32(212, 40000).i16(216, 2)
        b.i16(218, 2).f32(220, 0.5).f32(224, 1.0).u16(228, 1)
    return bytes(b.data)


def signa_5b_file(folder, name, modality):
    # Signa 5B with its blocks decoded: the exam block's ID 5 bytes after the table's position.
    f = File()
    x, y = 4, 2
    pixels = ramp(x * y, 20, 7)
    image_len = 400
    first, late = 200, 5
    suite, exam = first, first + SUITE
    series, image = exam + EXAM, exam + EXAM + SERIES
    f.put(suite, Fields(SUITE).text(7, "SIGNA5B", 13).data)
    f.put(exam + late, exam_5b(modality))
    f.put(series + late, series_5b(modality))
    f.put(image + late, image_5b(modality, image_len))
    imgf(f, 0, x=x, y=y, pix_store=16, compression=1, id_pos=156, suite_pos=suite,
         suite_len=SUITE, exam_pos=exam, exam_len=EXAM, series_pos=series, series_len=SERIES,
         image_pos=image, image_len=image_len)
    end = image + late + image_len
    f.word(4, end)
    f.put(end, big16(pixels))
    found = values("5B", "standard", 1, x, y, end, 0, end)
    found.update(exam_at=exam + late, series_at=series + late, image_at=image + late)
    write(folder, name, f, pixels, found)


def ct_signa_5b_exam(folder):
    signa_5b_file(folder, "ct_signa_5b_exam", "CT")


def mr_signa_5b_exam(folder):
    signa_5b_file(folder, "mr_signa_5b_exam", "MR")


def exam_4x(exam_type):
    """A Signa 4.x exam block: packed, many fields at odd offsets."""
    b = Fields(EXAM)
    b.u16(7, 0x8001).text(9, " Signa Four Hospital", 32).text(81, "PID4X", 12)
    # A name of 24 characters whose 25th byte is the age's high byte, 0.
    b.text(93, "ABCDEFGHIJKLMNOPQRSTUVWX", 24).i16(117, 30).i16(119, 1).i16(121, 0)
    b.i32(123, 80).i16(127, 1).text(129, "old history", 61).i32(201, 1000000000)
    b.text(205, "REF^DOC", 32).text(237, "RAD^DOC", 32).text(269, "OP4", 3)
    b.text(272, "FOUR EXAM", 22).text(294, exam_type, 2).i16(296, 6).text(306, "HOST4", 7)
    b.i32(314, 946684800).text(320, "MEMORY", 13).text(338, "04", 2).text(340, "04", 2)
    if exam_type == "CT":
        b.i16(41, 2).i32(43, 700).f32(47, 1.5).f32(51, 2.5).f32(55, 900.0).f32(59, 500.0)
    else:
        b.i32(77, 15000)
    return bytes(b.data)


def series_4x():
    b = Fields(SERIES)
    b.i16(9, 3).i32(15, 1000000030).text(19, "FOUR SERIES", 29).text(48, "PRIHOST", 8)
    b.text(56, "ARCHOST", 8).i16(64, 2).i16(70, 1).i32(72, 8).i32(76, 2).text(80, "ABD", 3)
    b.text(86, "PROTO4", 25)
    return bytes(b.data)


def image_4x(modality):
    b = Fields(1024)
    b.i16(11, 4).i32(17, 1000000090)
    b.f32(21, 3.0 if modality == "CT" else 3000000.0).f32(25, 4.0).i16(29, 8).i16(31, 4)
    b.f32(33, 240.0).f32(37, 240.0).f32(41, 240.0).f32(45, 240.0).f32(49, 0.9375)
    b.f32(53, 0.9375).put(69, b"IV4\0").text(84, "ORAL4", 17).u16(103, 3).i16(111, 2)
    b.f32(113, 2.0).i16(117, 1).i16(119, 0).put(121, b"S").f32(122, 11.0)
    for i, v in enumerate([-120.0, 120.0, 10.0, 120.0, 120.0, 10.0, 120.0, -120.0, 10.0]):
        b.f32(150 + 4 * i, v)
    b.text(186, "F4R", 3)
    if modality == "CT":
        b.f32(189, 1.0).f32(193, 2.0).f32(197, 3.0).f32(201, 160.0).i32(211, 120)
        b.i32(215, 300).f32(219, 12.0).i32(223, 30).i32(273, 1).i16(301, 8).i16(309, 16)
    else:
        b.i32(189, 600000).i32(193, 0).i32(197, 25000).i32(201, 50000).i16(205, 2)
        b.i16(207, 2).f32(209, 1.0).f32(213, 2.0).i16(217, 1).i16(219, 60).f32(225, 0.5)
        b.f32(229, 1.5).i16(233, 1).i16(235, 80)
    return bytes(b.data)


def signa_4_file(folder, name, modality):
    # Signa 4.x with its blocks decoded: a data-base prefix whose suite length is 98, the blocks
    # found by their suite ID.
    f = File()
    x, y = 8, 4  # the image block's matrix sizes; the IMGF header says 2 by 2
    pixels = ramp(x * y, 100, 5)
    d = 160
    f.put(d, struct.pack(">iiii", 98, 0, 0, 0))
    suite = d + 69
    f.put(suite, Fields(SUITE).text(7, "SIGNA4", 13).data)
    exam = suite + SUITE + 40
    f.put(exam, exam_4x(modality))
    series = exam + EXAM + 100
    f.put(series, series_4x())
    image = series + SERIES + 60
    f.put(image, image_4x(modality))
    end = image + 1024
    offset = end + 10240
    imgf(f, 0, x=2, y=2, pix_store=16, compression=1, id_pos=120, db_pos=d, db_len=0)
    f.word(4, offset)
    f.put(offset, big16(pixels))
    found = values("4x", "data-base", 1, x, y, offset, 0, end)
    found.update(exam_at=exam, series_at=series, image_at=image)
    write(folder, name, f, pixels, found)


def ct_signa_4_exam(folder):
    signa_4_file(folder, "ct_signa_4_exam", "CT")


def mr_signa_4_exam(folder):
    signa_4_file(folder, "mr_signa_4_exam", "MR")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        root, "tests", "brin_convert", "signa_fixtures")
    os.makedirs(folder, exist_ok=True)
    for make in (ct_rect, mr_plain, ct_packed, ct_compress, ct_compress_whole, mr_compack,
                 ct_scan_251, ct_fixed_151, mr_data_base, ct_signa_5b, mr_signa_4, ct_exam, mr_exam, ct_signa_5b_exam,
                 mr_signa_5b_exam, ct_signa_4_exam, mr_signa_4_exam):
        make(folder)
    for name in sorted(os.listdir(folder)):
        if name.endswith(".sig") and os.path.getsize(os.path.join(folder, name)) < 1024:
            sys.exit(name + " is below the detection floor of 1,024 bytes")


if __name__ == "__main__":
    main()
