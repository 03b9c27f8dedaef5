#!/usr/bin/python3
"""Times the file model's folder scan beside gdcmscanner and `dcmdump -q` on folders of 500, 2,000
and 8,000 mixed DICOM files, and prints the whole-run ratios and the cost of one more file.

    tools/scan_compare.py [--build DIR] [--inputs DIR] [--runs N] [--counts N ...]

Builds Release speed_read in DIR (default build-speed/ of the source tree, as
tools/speed_compare.py does) and makes the folders once in the inputs folder (default
$TMPDIR/brin_scan): CT slices of 128 x 128, 12 bits stored, with the header of
speed_compare.py's CT folder (three patients, series of twelve), taking turns over six transfer
syntaxes: implicit and explicit little endian, explicit big endian, JPEG lossless (dcmcjpeg +e1),
JPEG extended (dcmcjpeg +ee) and RLE (dcmcrle); about 27 KB a file. The folders of fewer files
hold the first files of the largest one (hard links).

The project's side is `speed_read folder` (detection, header and orientation of every file, as
Halcyra lists a folder); gdcmscanner is asked for eleven tags, the keys that the listing sorts and
shows. Runs are interleaved (project, gdcmscanner, dcmdump, project, ...) and the medians of the
wall and processor times are compared. The cost of one more file is the difference of the
largest and the second largest run over the difference of their counts (8,000 less 2,000, over
6,000), which takes each program's start-up out.

A loaded machine makes whole runs swing: give the load (printed) with the figures, and decide
about a change by instruction counts (valgrind --tool=callgrind) and page faults.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRBigEndian, ExplicitVRLittleEndian, ImplicitVRLittleEndian

from dicom_writer import CT_IMAGE, write_dicom
from speed_compare import ROOT, build, ct_fields, interleaved, picture

COUNTS = (500, 2000, 8000)

# The keys of the listing: patient, study, series and image, and the image's size and place.
GDCM_TAGS = ("0010,0010", "0010,0020", "0008,0020", "0008,0030", "0008,0060", "0020,0010",
             "0020,0011", "0020,0013", "0028,0010", "0028,0011", "0020,0032")

# Each syntax: its name and the command that recodes an explicit little-endian file (None: the
# pixels are written by pydicom in the syntax itself).
SYNTAXES = (
    ("implicit little endian", None),
    ("explicit little endian", None),
    ("explicit big endian", None),
    ("JPEG lossless", ["dcmcjpeg", "+e1"]),
    ("JPEG extended", ["dcmcjpeg", "+ee"]),
    ("RLE", ["dcmcrle"]),
)
UNCOMPRESSED = {
    "implicit little endian": (ImplicitVRLittleEndian, True, True),
    "explicit little endian": (ExplicitVRLittleEndian, True, False),
    "explicit big endian": (ExplicitVRBigEndian, False, False),
}


# ---- the folders ----------------------------------------------------------------------------------

def pixels():
    return picture(128, 12, False)


def encoded_pixels(work, command):
    """The transfer syntax and the encapsulated pixel data that command makes of the image."""
    plain, coded = os.path.join(work, "plain.dcm"), os.path.join(work, "coded.dcm")
    write_dicom(plain, pixels(), 12, False, "CT", ct_fields(0))
    subprocess.run(command + [plain, coded], check=True, stdout=subprocess.DEVNULL)
    ds = pydicom.dcmread(coded)
    return ds.file_meta.TransferSyntaxUID, ds.PixelData


def slice_dataset(i, syntax, pixel_data):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = CT_IMAGE
    meta.MediaStorageSOPInstanceUID = "1.2.826.0.1.3680043.8.498.77.%d" % (i + 1)
    meta.TransferSyntaxUID = syntax
    ds = Dataset()
    ds.file_meta = meta
    ds.SOPClassUID = CT_IMAGE
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "CT"
    for key, value in ct_fields(i).items():
        setattr(ds, key, value)
    ds.Rows = ds.Columns = 128
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
    ds.PixelData = pixel_data
    return ds


def write_slice(path, i, name, coded):
    if name in UNCOMPRESSED:
        syntax, little, implicit = UNCOMPRESSED[name]
        image = pixels() if little else pixels().byteswap()
        ds = slice_dataset(i, syntax, image.tobytes())
        ds.is_little_endian, ds.is_implicit_VR = little, implicit
    else:
        syntax, data = coded[name]
        ds = slice_dataset(i, syntax, data)
        ds["PixelData"].is_undefined_length = True
        ds["PixelData"].VR = "OB"
        ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(path, write_like_original=False)


def make_folders(inputs, counts):
    """The folder of each count, made once: the largest one written, the others linked to its
    first files."""
    largest = max(counts)
    full = os.path.join(inputs, "mixed_%d" % largest)
    if not (os.path.isdir(full) and len(os.listdir(full)) == largest):
        os.makedirs(full, exist_ok=True)
        with tempfile.TemporaryDirectory() as work:
            coded = {name: encoded_pixels(work, command) for name, command in SYNTAXES if command}
        for i in range(largest):
            write_slice(os.path.join(full, "ct%05d.dcm" % i), i, SYNTAXES[i % len(SYNTAXES)][0], coded)
    folders = {}
    for count in counts:
        folder = os.path.join(inputs, "mixed_%d" % count)
        if count != largest and not (os.path.isdir(folder) and len(os.listdir(folder)) == count):
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            for i in range(count):
                name = "ct%05d.dcm" % i
                os.link(os.path.join(full, name), os.path.join(folder, name))
        folders[count] = folder + "/"
    return folders


# ---- the runs -------------------------------------------------------------------------------------

def commands(speed_read, folder):
    gdcm = ["gdcmscanner", "-d", folder]
    for tag in GDCM_TAGS:
        gdcm += ["-t", tag]
    return [
        ([speed_read, "folder", folder], None),
        (gdcm, None),
        (["sh", "-c", 'exec dcmdump -q "$0"* >/dev/null', folder], None),
    ]


def check_listing(speed_read, folder, count):
    out = subprocess.run([speed_read, "folder", folder], check=True, capture_output=True, text=True)
    kept = int(out.stdout.split()[-1])  # its last line; the libraries' messages may come before
    if kept != count:
        raise RuntimeError("the scan kept %d of the %d files of %s" % (kept, count, folder))


def mean_size(folder):
    names = os.listdir(folder)
    return sum(os.path.getsize(os.path.join(folder, n)) for n in names) / len(names)


def ratio(a, b):
    return "%.2f" % (a / b) if b > 0 else "-"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build-speed"))
    parser.add_argument("--inputs", default=os.path.join(tempfile.gettempdir(), "brin_scan"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--counts", type=int, nargs="*", default=list(COUNTS))
    args = parser.parse_args()

    speed_read = build(args.build, ["speed_read"])[0]
    os.makedirs(args.inputs, exist_ok=True)
    counts = sorted(args.counts)
    folders = make_folders(args.inputs, counts)
    for count in counts:
        check_listing(speed_read, folders[count], count)
    print("load average before: %.1f %.1f %.1f; mean file %.1f KB" % (
        os.getloadavg() + (mean_size(folders[counts[-1]]) / 1024,)))
    names = ("ours", "gdcmscanner", "dcmdump -q")
    header = "%-7s | %9s %9s %9s | %-19s | %-19s" % (
        "files", "ours ms", "gdcm ms", "dcmdump", "/ gdcm wall  CPU", "/ dcmdump wall  CPU")
    print(header)
    print("-" * len(header))
    medians = {}
    for count in counts:
        timed = interleaved(commands(speed_read, folders[count]), args.runs)
        medians[count] = timed
        (ow, oc), (gw, gc), (dw, dc) = timed
        print("%-7d | %9.1f %9.1f %9.1f | %8s %8s   | %8s %8s" % (
            count, ow * 1e3, gw * 1e3, dw * 1e3, ratio(ow, gw), ratio(oc, gc), ratio(ow, dw), ratio(oc, dc)),
            flush=True)
    if len(counts) >= 2:
        big, small = counts[-1], counts[-2]
        files = big - small
        print()
        print("one more file ((%d run - %d run) / %d), µs, wall and CPU:" % (big, small, files))
        per_file = [[(medians[big][k][m] - medians[small][k][m]) / files * 1e6 for m in (0, 1)]
                    for k in range(len(names))]
        for k, name in enumerate(names):
            line = "  %-12s %8.1f %8.1f" % (name, per_file[k][0], per_file[k][1])
            if k > 0:
                line += "   ours / %s: %s wall, %s CPU" % (
                    name, ratio(per_file[0][0], per_file[k][0]), ratio(per_file[0][1], per_file[k][1]))
            print(line)
    print("load average after: %.1f %.1f %.1f" % os.getloadavg())


if __name__ == "__main__":
    main()
