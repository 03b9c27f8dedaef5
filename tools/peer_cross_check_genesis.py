"""A GE Genesis (Signa 5.x) image file written from the header layout GE published with the
format, for tools/peer_cross_check.py: no peer reads the display window of these files, so the
check compares the browser's reading of this file with the values written into it.

The layout is the format's own description, not a reader's: the "IMGF" pixel-data header of
big-endian 32-bit words (magic, byte offset of the pixels, width, height, depth, compression,
the default window width and level, ...; the offsets and lengths of the suite, exam, series and
image records in its last ten words) and the records of the image database (suite 114 bytes,
exam 1024, series 1020, CT image 1022), each opening with the suite ID.
"""
import struct

import numpy as np

# The pixel-data header: (field, byte offset) of its 32-bit words.
PIXEL_HEADER = {"img_magic": 0, "img_hdr_length": 4, "img_width": 8, "img_height": 12,
                "img_depth": 16, "img_compress": 20, "img_dwindow": 24, "img_dlevel": 28,
                "img_p_id": 56, "img_l_id": 60, "img_p_suite": 124, "img_l_suite": 128,
                "img_p_exam": 132, "img_l_exam": 136, "img_p_series": 140, "img_l_series": 144,
                "img_p_image": 148, "img_l_image": 152}
PIXEL_HEADER_LENGTH = 156
COMPRESS_RECTANGULAR = 1  # plain rows, no packing or difference codes

# The records: (field, byte offset, struct code) inside each.
SUITE = {"su_id": (0, "4s")}
EXAM = {"ex_suid": (0, "4s"), "ex_no": (8, ">H"), "hospname": (10, "33s"),
        "patid": (84, "13s"), "patname": (97, "25s"), "ex_typ": (305, "3s")}
SERIES = {"se_suid": (0, "4s"), "se_exno": (8, ">H"), "se_no": (10, ">h")}
IMAGE = {"im_suid": (0, "4s"), "im_exno": (8, ">H"), "im_seno": (10, ">h"), "im_no": (12, ">h"),
         "slthick": (26, ">f"), "imatrix_X": (30, ">h"), "imatrix_Y": (32, ">h"),
         "dfov": (34, ">f"), "pixsize_X": (50, ">f"), "pixsize_Y": (54, ">f"),
         "ctr_R": (130, ">f"), "ctr_A": (134, ">f"), "ctr_S": (138, ">f"), "norm_R": (142, ">f"),
         "norm_A": (146, ">f"), "norm_S": (150, ">f"), "tlhc_R": (154, ">f"),
         "tlhc_A": (158, ">f"), "tlhc_S": (162, ">f"), "trhc_R": (166, ">f"),
         "trhc_A": (170, ">f"), "trhc_S": (174, ">f"), "brhc_R": (178, ">f"),
         "brhc_A": (182, ">f"), "brhc_S": (186, ">f")}
RECORD_LENGTHS = {"suite": 114, "exam": 1024, "series": 1020, "image": 1022}

# What the file says, in the cross-check's field names; window and level differ, so a reader
# that takes one for the other shows.
KNOWN = {"dimensions": (40, 30), "spacing x": 0.75, "spacing y": 0.75, "thickness": 2.5,
         "name": "LAYOUT^GENESIS", "ID": "GEN-5X-17", "hospital": "LAYOUT GENERAL",
         "modality": "CT", "series": "4", "image": "9", "window": (350, 45)}
SUITE_ID = b"LY5X"


def record(layout, length, values):
    data = bytearray(length)
    for field, value in values.items():
        offset, code = layout[field]
        data[offset:offset + struct.calcsize(code)] = struct.pack(code, value)
    return bytes(data)


def axial_corners(x, y):
    """The centre, normal and corners (top left, top right, bottom right) of an axial slice
    at the origin, in mm: right, anterior, superior."""
    half_x, half_y = x * KNOWN["spacing x"] / 2, y * KNOWN["spacing y"] / 2
    points = {"ctr": (0, 0, 0), "norm": (0, 0, 1), "tlhc": (half_x, half_y, 0),
              "trhc": (-half_x, half_y, 0), "brhc": (-half_x, -half_y, 0)}
    return {"%s_%s" % (name, axis): float(v) for name, point in points.items()
            for axis, v in zip("RAS", point)}


def write(path):
    """Writes the file; gives the values it holds and its pixels (x fastest)."""
    x, y = KNOWN["dimensions"]
    width, level = KNOWN["window"]
    pixels = ((np.arange(x * y) * 53 + 1000) % 4000).astype(np.uint16)
    text = lambda key: KNOWN[key].encode("latin-1")
    records = [
        ("suite", record(SUITE, RECORD_LENGTHS["suite"], {"su_id": SUITE_ID})),
        ("exam", record(EXAM, RECORD_LENGTHS["exam"], {
            "ex_suid": SUITE_ID, "ex_no": 1207, "hospname": text("hospital"),
            "patid": text("ID"), "patname": text("name"), "ex_typ": text("modality")})),
        ("series", record(SERIES, RECORD_LENGTHS["series"], {
            "se_suid": SUITE_ID, "se_exno": 1207, "se_no": int(KNOWN["series"])})),
        ("image", record(IMAGE, RECORD_LENGTHS["image"], {
            "im_suid": SUITE_ID, "im_exno": 1207, "im_seno": int(KNOWN["series"]),
            "im_no": int(KNOWN["image"]), "slthick": KNOWN["thickness"], "imatrix_X": x,
            "imatrix_Y": y, "dfov": x * KNOWN["spacing x"], "pixsize_X": KNOWN["spacing x"],
            "pixsize_Y": KNOWN["spacing y"], **axial_corners(x, y)})),
    ]
    words = {"img_magic": struct.unpack(">i", b"IMGF")[0], "img_width": x, "img_height": y,
             "img_depth": 16, "img_compress": COMPRESS_RECTANGULAR, "img_dwindow": width,
             "img_dlevel": level,
             # The unique image identifier, empty here, follows the pixel-data header.
             "img_p_id": PIXEL_HEADER_LENGTH, "img_l_id": 0}
    at = PIXEL_HEADER_LENGTH
    for name, data in records:
        words["img_p_" + name], words["img_l_" + name] = at, len(data)
        at += len(data)
    words["img_hdr_length"] = at
    header = bytearray(PIXEL_HEADER_LENGTH)
    for field, value in words.items():
        offset = PIXEL_HEADER[field]
        header[offset:offset + 4] = struct.pack(">i", value)
    with open(path, "wb") as f:
        f.write(bytes(header) + b"".join(data for _, data in records) +
                pixels.astype(">u2").tobytes())
    return dict(KNOWN), pixels.astype(np.float64)
