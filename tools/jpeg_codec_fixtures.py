#!/usr/bin/python3
"""Makes the DICOM fixtures of the JPEG codec tests with dcmtk.

For each case a small uncompressed DICOM image is written with pydicom, compressed with
dcmcjpeg and decompressed again with dcmdjpeg. The JPEG stream of the compressed file
(<name>.jpg) and the pixels dcmdjpeg gives back (<name>.raw, little-endian words for more
than 8 bits) are written to tests/brin_convert/jpeg_codec/.

Usage: tools/jpeg_codec_fixtures.py [output folder]
       tools/jpeg_codec_fixtures.py --bench <folder>
The second form makes the benchmark inputs instead: a 2048 x 2048 baseline colour image and a
2048 x 2048 12-bit grey one, each as a DICOM file (<name>.dcm) and as its JPEG stream (<name>.jpg).
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
import pydicom
from pydicom.encaps import generate_pixel_data_frame

from dicom_writer import write_dicom

W, H = 64, 48
FIXTURE_FIELDS = {"PatientName": "Codec^Fixture"}

BENCH = [
    ("bench_rgb8_baseline", 8, True, ["+eb", "+q", "90"]),
    ("bench_grey12_extended", 12, False, ["+ee", "+q", "90"]),
]

# name, bits, colour, dcmcjpeg options
CASES = [
    ("dicom_grey8_baseline", 8, False, ["+eb", "+q", "85"]),
    ("dicom_rgb8_444", 8, True, ["+eb", "+s4", "+q", "85"]),
    ("dicom_grey12_extended", 12, False, ["+ee", "+q", "90"]),
    ("dicom_grey8_lossless_sv1", 8, False, ["+e1"]),
    ("dicom_grey12_lossless_sv7", 12, False, ["+el", "+sv", "7"]),
    ("dicom_grey16_lossless_sv4", 16, False, ["+el", "+sv", "4"]),
    ("dicom_grey8_lossless_pt2", 8, False, ["+el", "+sv", "6", "+pt", "2"]),
    ("dicom_rgb8_lossless_sv5", 8, True, ["+el", "+sv", "5"]),
    # Jumps of 32768 between neighbours: differences of size 16, which carry no further bits.
    ("dicom_grey16_lossless_jumps", 16, False, ["+el", "+sv", "1"]),
]


def image(bits, colour, name=""):
    if name.endswith("_jumps"):
        y, x = np.mgrid[0:H, 0:W]
        return np.where((x + y // 4) % 2 == 0, 1000, 33768).astype(np.uint16)
    rng = np.random.default_rng(7)
    y, x = np.mgrid[0:H, 0:W]
    top = (1 << bits) - 1
    base = (x * 3 + y * 2) / (W * 3 + H * 2) * top * 0.8
    base += np.where((x // 8 + y // 8) % 2 == 0, top * 0.15, 0)
    base += rng.normal(0, top * 0.02, size=(H, W))
    grey = np.clip(base, 0, top).astype(np.uint16 if bits > 8 else np.uint8)
    if not colour:
        return grey
    r = grey
    g = np.clip(top - grey.astype(np.int32), 0, top).astype(grey.dtype)
    b = np.clip((x * top) // W, 0, top).astype(grey.dtype)
    return np.stack([r, g, b], axis=-1)


def make_bench(out):
    global W, H
    W, H = 2048, 2048
    os.makedirs(out, exist_ok=True)
    for name, bits, colour, options in BENCH:
        raw = os.path.join(out, name + "_raw.dcm")
        dcm = os.path.join(out, name + ".dcm")
        write_dicom(raw, image(bits, colour), bits, colour, fields=FIXTURE_FIELDS)
        subprocess.run(["dcmcjpeg"] + options + [raw, dcm], check=True)
        os.remove(raw)
        stream = next(generate_pixel_data_frame(pydicom.dcmread(dcm).PixelData))
        with open(os.path.join(out, name + ".jpg"), "wb") as f:
            f.write(stream)


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--bench":
        make_bench(sys.argv[2])
        return
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "tests", "brin_convert", "jpeg_codec")
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for name, bits, colour, options in CASES:
            raw = os.path.join(tmp, name + "_raw.dcm")
            jpg = os.path.join(tmp, name + "_jpg.dcm")
            dec = os.path.join(tmp, name + "_dec.dcm")
            write_dicom(raw, image(bits, colour, name), bits, colour, fields=FIXTURE_FIELDS)
            subprocess.run(["dcmcjpeg"] + options + [raw, jpg], check=True)
            subprocess.run(["dcmdjpeg", jpg, dec], check=True)
            compressed = pydicom.dcmread(jpg)
            stream = next(generate_pixel_data_frame(compressed.PixelData))
            with open(os.path.join(out, name + ".jpg"), "wb") as f:
                f.write(stream)
            with open(os.path.join(out, name + ".raw"), "wb") as f:
                f.write(pydicom.dcmread(dec).PixelData)
            print(name, len(stream), "bytes")


if __name__ == "__main__":
    main()
