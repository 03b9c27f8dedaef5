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
WORDS = {"offset": 4, "x": 8, "y": 12, "pix_store": 16, "compression": 20, "level": 24,
         "window": 28, "pix_fill": 32, "id_pos": 56, "id_len": 60, "unpack_pos": 64,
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
    write(folder, "ct_rect", f, pixels, values("5x", "standard", 1, x, y, offset, 0, end))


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
    f.put(image, block(1024))
    end = image + 1024
    offset = end + 10240  # the image block's window reaches this far
    imgf(f, base, x=x, y=y, pix_store=16, compression=1, id_pos=120, db_pos=d, db_len=0)
    f.word(4, offset)
    f.put(offset, big16(pixels))
    write(folder, "mr_signa_4", f, pixels, values("4x", "data-base", 1, x, y, offset, 0, end))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        root, "tests", "brin_convert", "signa_fixtures")
    os.makedirs(folder, exist_ok=True)
    for make in (ct_rect, mr_plain, ct_packed, ct_compress, ct_compress_whole, mr_compack,
                 ct_scan_251, ct_fixed_151, mr_data_base, ct_signa_5b, mr_signa_4):
        make(folder)
    for name in sorted(os.listdir(folder)):
        if name.endswith(".sig") and os.path.getsize(os.path.join(folder, name)) < 1024:
            sys.exit(name + " is below the detection floor of 1,024 bytes")


if __name__ == "__main__":
    main()
