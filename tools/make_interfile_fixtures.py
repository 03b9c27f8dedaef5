#!/usr/bin/python3
"""Makes the Interfile fixtures: headers and data files that medcon writes ("medcon -c intf"),
each with what medcon reads back from it.

    tools/make_interfile_fixtures.py [folder]   (default: tests/brin_convert/interfile_fixtures/)

pydicom writes small nuclear-medicine data sets (ramps of several frames, unsigned and signed),
and a dynamic study of two frame groups is written as an Interfile header by hand; medcon turns
each into Interfile 3.3 in the variants its options give: its own pixel type, -b16 with -big or
-little (signed shorts), -b8, -stack3d of single images, -one (header and data in one file, the
data at an offset), and -o with a sub-folder, so that "name of data file" names a folder the
reader does not find beside the header.

For every case NAME the folder gets NAME.h33 (NAME.i33 for -one) with its data file, then
NAME.bin, the pixels that "medcon -c bin" writes from that header (little-endian, frame after
frame), and NAME.values.txt: one line per record the header describes (per frame group of a
dynamic study, else one) with the header's keys as the reader states them:
"x y z t pix_store pix_sign pix_swap file_offset".

medcon writes the same bytes on every run; run this script again after changing it and
`git status` shows only the files you meant to change.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import pydicom
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian

ROOT = "1.2.826.0.1.3680043.9.7777.57"
NM_STORAGE = "1.2.840.10008.5.1.4.1.1.20"


def run(*args, cwd):
    subprocess.run(list(args), check=True, cwd=cwd, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def write_dicom(path, frames, rows, columns, signed, first):
    """A multi-frame NM data set of 16-bit ramps; frame f, pixel i holds first + 37 (f * n + i)."""
    meta = FileMetaDataset()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    meta.MediaStorageSOPClassUID = NM_STORAGE
    meta.MediaStorageSOPInstanceUID = ROOT + ".1." + str(abs(first) + frames)
    ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID = NM_STORAGE
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "NM"
    ds.PatientName = "Doe^John"
    ds.PatientID = "P57"
    ds.StudyDate = "20240102"
    ds.StudyTime = "090530"
    ds.Rows, ds.Columns = rows, columns
    ds.NumberOfFrames = frames
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated = ds.BitsStored = 16
    ds.HighBit = 15
    ds.PixelRepresentation = 1 if signed else 0
    n = frames * rows * columns
    values = [first + 37 * i for i in range(n)]
    ds.PixelData = struct.pack(("<%dh" if signed else "<%dH") % n, *values)
    ds.save_as(path, write_like_original=False)


DYNAMIC = """!INTERFILE :=
!imaging modality := nucmed
!GENERAL DATA :=
!data offset in bytes := 0
!name of data file := dynamic_source.img
patient name := Roe^Jane
!patient ID := Q9
!GENERAL IMAGE DATA :=
!type of data := Dynamic
!total number of images := 5
imagedata byte order := LITTLEENDIAN
!DYNAMIC STUDY (general) :=
!number of frame groups := 2
!Dynamic Study (each frame group) :=
!frame group number := 1
!matrix size [1] := 6
!matrix size [2] := 5
!number format := unsigned integer
!number of bytes per pixel := 2
!number of images this frame group := 3
!image duration (sec) := 2.5
pause between images (sec) := 0.5
pause between frame groups (sec) := 1
!frame group number := 2
!matrix size [1] := 6
!matrix size [2] := 5
!number format := unsigned integer
!number of bytes per pixel := 2
!number of images this frame group := 2
!image duration (sec) := 4
pause between images (sec) := 0
pause between frame groups (sec) := 0
!END OF INTERFILE :=
"""


def write_dynamic(folder):
    with open(os.path.join(folder, "dynamic_source.h33"), "w") as header:
        header.write(DYNAMIC)
    with open(os.path.join(folder, "dynamic_source.img"), "wb") as data:
        data.write(struct.pack("<150H", *[11 + 29 * i for i in range(150)]))


# ---- the keys as the reader states them --------------------------------------------------------

def header_lines(path):
    """(key, index, value) of each line up to "end of interfile", keys lowered, '!' dropped."""
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    for line in text.split("\n"):
        line = line.split(";")[0].rstrip("\r")
        if ":" not in line:
            continue
        key, value = line.split(":", 1)
        key = key.lstrip("!").strip(" ").lower()
        value = value[1:].strip(" ")
        index = 0
        if "[" in key:
            head, rest = key.split("[", 1)
            digits = rest.split("]")[0]
            index = int(digits) if digits.isdigit() else 0
            key = head + "[" + rest[len(digits):]
        if key == "end of interfile":
            return
        yield key, index, value


def expected_records(path):
    records = [dict(x=0, y=0, z=1, t=1, store=0, sign=0)]
    offset, swap, current = 0, 0, 0
    for key, index, value in header_lines(path):
        record = records[current]
        if key == "data offset in bytes":
            offset = int(value)
        elif key == "imagedata byte order":
            swap = 0 if value == "LITTLEENDIAN" else 1
        elif key == "total number of images":
            records[0]["z"] = int(value)
        elif key == "number of frame groups":
            records = records[:1] + [dict(records[0]) for _ in range(int(value) - 1)]
        elif key == "frame group number":
            current = int(value) - 1
        elif key == "matrix size []" and 1 <= index <= 3:
            record["xyz"[index - 1]] = int(value)
        elif key == "number format":
            record["sign"] = 1 if value == "signed integer" else 0
        elif key == "number of bytes per pixel":
            record["store"] = 8 * int(value)
        elif key == "number of images this frame group":
            record["z"], record["t"] = 1, int(value)
    lines = []
    for r in records:
        lines.append("%d %d %d %d %d %d %d %d\n" % (r["x"], r["y"], r["z"], r["t"], r["store"],
                                                   r["sign"], swap, offset))
        offset += r["store"] // 8 * r["x"] * r["y"] * r["z"] * r["t"]
    return "".join(lines)


# ---- the cases ---------------------------------------------------------------------------------

# name, medcon's input files, its options; -one writes NAME.i33 alone.
CASES = [
    ("u16_own", ["ramp.dcm"], []),
    ("s16_big", ["ramp.dcm"], ["-b16", "-big"]),
    ("s16_little", ["ramp.dcm"], ["-b16", "-little"]),
    ("negative_big", ["negative.dcm"], ["-n", "-b16", "-big"]),
    ("u8", ["ramp.dcm"], ["-b8"]),
    ("stack3d", ["single1.dcm", "single2.dcm", "single3.dcm", "single4.dcm"], ["-stack3d"]),
    ("one_file", ["ramp.dcm"], ["-one"]),
    ("dynamic", ["dynamic_source.h33"], []),
]


def make(folder):
    os.makedirs(folder, exist_ok=True)
    work = tempfile.mkdtemp(prefix="interfile-fixtures-")
    try:
        write_dicom(os.path.join(work, "ramp.dcm"), 3, 8, 6, False, 5)
        write_dicom(os.path.join(work, "negative.dcm"), 2, 5, 7, True, -900)
        for i in range(1, 5):
            write_dicom(os.path.join(work, "single%d.dcm" % i), 1, 6, 4, False, 100 * i)
        write_dynamic(work)
        for name, inputs, options in CASES:
            run("medcon", "-c", "intf", *options, "-w", "-o", name, "-f", *inputs, cwd=work)
        # "name of data file" names the sub-folder it was written to.
        os.makedirs(os.path.join(work, "sub"))
        run("medcon", "-c", "intf", "-w", "-o", "sub/in_sub", "-f", "ramp.dcm", cwd=work)
        for f in ("in_sub.h33", "in_sub.i33"):
            shutil.move(os.path.join(work, "sub", f), os.path.join(work, f))

        for name in [case[0] for case in CASES] + ["in_sub"]:
            header = name + (".i33" if name == "one_file" else ".h33")
            run("medcon", "-c", "bin", "-n", "-nopath", "-w", "-o", name, "-f", header, cwd=work)
            files = [header, name + ".bin"] + ([] if name == "one_file" else [name + ".i33"])
            for f in files:
                shutil.copy(os.path.join(work, f), os.path.join(folder, f))
            with open(os.path.join(folder, name + ".values.txt"), "w") as values:
                values.write(expected_records(os.path.join(work, header)))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    make(sys.argv[1] if len(sys.argv) > 1 else
         os.path.join(here, "..", "tests", "brin_convert", "interfile_fixtures"))
