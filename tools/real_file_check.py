#!/usr/bin/python3
"""Reads real DICOM files made elsewhere the way Halcyra does and compares what it shows with
pydicom's reading: whether the file is listed, the patient's name, ID and sex, the modality, the
image size and frames, and every pixel sample against the peer's decode (pydicom's for plain and
RLE data, pydicom's of `gdcmconv --raw`'s output, else of `dcmdjpeg`'s, for compressed data).

    tools/real_file_check.py [--build DIR] [--strict] [--verbose] [file or folder ...]

Without paths it reads the DICOM files the distribution's packages ship as their own test data
(pydicom's test, character-set and palette files, nibabel's DICOM files, gdcm's example), which
come from many scanners and writers. DIR (default build-speed/ of the source tree) holds
benchmarks/record_read, built with -DBRIN_BENCHMARKS=ON. One line per file: "ok", or what
differs; a file the browser does not list says so with the messages it gave. Lossy JPEG decoders
may differ by a few levels (JPEG_TOLERANCE). With --strict (the test run) the exit code is 1 when
a file ends otherwise than "ok", than a file without an image left unlisted, or than KNOWN says.
"""
import argparse
import warnings
import glob
import gzip
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
import pydicom
from pydicom.pixel_data_handlers.util import convert_color_space

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGES = "/usr/lib/python3/dist-packages"
DEFAULT_SOURCES = [
    PACKAGES + "/pydicom/data/test_files",
    PACKAGES + "/pydicom/data/charset_files",
    PACKAGES + "/pydicom/data/palettes",
    PACKAGES + "/nibabel/tests/data",
    PACKAGES + "/nibabel/nicom/tests/data",
    "/usr/share/doc/libgdcm3.0/examples",
]
JPEG_TOLERANCE = 4
# Files of the default set that do not end "ok", with why; the check expects each line to start
# with its text.
KNOWN = {
    "SC_rgb_dcmtk_+eb+cy+n1.dcm": ("PIXELS DIFFER: largest 75,", "4:2:0 chroma: the peers interpolate it, the codec repeats it"),
    "SC_rgb_dcmtk_+eb+cy+np.dcm": ("PIXELS DIFFER: largest 75,", "4:2:0 chroma: the peers interpolate it, the codec repeats it"),
    "SC_rgb_jpeg_lossy_gdcm.dcm": ("PIXELS DIFFER: largest 255,", "a 4:2:0 YCbCr stream under RGB: the peers show its YCbCr bytes, "
                                   "the browser the picture djpeg decodes (the peer table's jpeg_420_said_rgb)"),
    "MR_small_jpeg_ls_lossless.dcm": ("NO PIXELS", "JPEG-LS is not decoded"),
    "SC_ybr_full_422_uncompressed.dcm": ("NO PIXELS", "uncompressed YBR_FULL_422 is not read"),
    "image_dfl.dcm": ("NOT LISTED", "the deflated transfer syntax is not read"),
    "ExplVR_BigEndNoMeta.dcm": ("not listed", "explicit-VR data sets without a meta group are not detected"),
    "ExplVR_LitEndNoMeta.dcm": ("not listed", "explicit-VR data sets without a meta group are not detected"),
    "badVR.dcm": ("frames 15, peer 1; peer:", "the peer cannot read it"),
    "JPEG2000-embedded-sequence-delimiter.dcm": ("no peer decode", "a damaged code stream, refused by every decoder"),
    "MR_truncated.dcm": ("peer:", "cut in its pixel data: the peer refuses it"),
}
UNCOMPRESSED = {"1.2.840.10008.1.2", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2.2",
                "1.2.840.10008.1.2.5", "1.2.840.10008.1.2.1.99"}


def files_of(paths):
    for path in paths:
        if os.path.isdir(path):
            for name in sorted(os.listdir(path)):
                full = os.path.join(path, name)
                if os.path.isfile(full) and (name.lower().endswith((".dcm", ".dcm.gz")) or "." not in name):
                    yield full
        elif os.path.isfile(path):
            yield path


def unpacked_into(path, folder):
    """A copy of the file in folder, a .gz file unpacked; its path."""
    name = os.path.basename(path)
    target = os.path.join(folder, name[:-3] if name.endswith(".gz") else name)
    if name.endswith(".gz"):
        with gzip.open(path, "rb") as src, open(target, "wb") as dst:
            shutil.copyfileobj(src, dst)
    else:
        shutil.copyfile(path, target)
    return target


def text_of(line):
    """A line of the record's texts, which are UTF-8 or Latin-1 as the file wrote them."""
    try:
        return line.decode("utf-8")
    except UnicodeDecodeError:
        return line.decode("latin-1")


def parse(text):
    """The records of record_read's output: a dict of lists per record."""
    records = []
    section = ""
    for line in text.splitlines():
        key, _, value = line.partition(": ")
        if key == "record":
            records.append({"info": {}})
        elif records:
            if key == "info":
                header, label, val = (value.split("|", 2) + ["", ""])[:3]
                if header:
                    section = header.strip("- ").split()[0].lower()
                elif label:
                    records[-1]["info"].setdefault(section + " " + label, val)
            else:
                records[-1][key] = value
    return records


def peer_pixels(path, ds, work):
    """The peer's decode of the file's pixels, as stored samples (colour as RGB), or a text
    saying why there is none."""
    ts = str(getattr(getattr(ds, "file_meta", None), "TransferSyntaxUID", "1.2.840.10008.1.2"))
    source = ds
    if ts not in UNCOMPRESSED:
        for tool in (["gdcmconv", "--raw"], ["dcmdjpeg"]):
            out = os.path.join(work, "peer.dcm")
            if os.path.exists(out):
                os.remove(out)
            r = subprocess.run(tool + [path, out], capture_output=True)
            if r.returncode == 0 and os.path.exists(out):
                try:
                    source = pydicom.dcmread(out, force=True)
                    source.pixel_array
                    break
                except Exception:
                    source = None
            else:
                source = None
        if source is None:
            return "no peer decode"
    try:
        array = source.pixel_array
    except Exception as e:
        return "peer: %s" % str(e)[:80]
    photometric = str(source.get("PhotometricInterpretation", ""))
    if photometric.startswith("YBR") and source.get("SamplesPerPixel", 1) == 3:
        array = convert_color_space(array, photometric, "RGB")
    return array


def compare(path, build, verbose):
    work = tempfile.mkdtemp(prefix="real_check_")
    try:
        folder = os.path.join(work, "in")
        os.mkdir(folder)
        target = unpacked_into(path, folder)
        out = os.path.join(work, "out")
        os.mkdir(out)
        env = dict(os.environ, TZ="UTC", LC_ALL="C", BRINDLECOR_MESSAGEBOX="log")
        r = subprocess.run([os.path.join(build, "benchmarks", "record_read"), folder + "/", out],
                           capture_output=True, env=env, timeout=120)
        stderr = r.stderr.decode("latin-1")
        if r.returncode != 0:
            return "CRASH exit %d: %s" % (r.returncode, stderr[-300:])
        records = parse("\n".join(text_of(line) for line in r.stdout.split(b"\n")))
        try:
            ds = pydicom.dcmread(target, force=True)
        except Exception as e:
            ds = None
        has_pixels = ds is not None and "PixelData" in ds and ds.get("Rows") and ds.get("Columns")
        if not records:
            said = " / ".join(l.strip() for l in stderr.splitlines() if l.strip())[:300]
            return ("NOT LISTED (peer has pixels) " if has_pixels else "not listed (no pixels) ") + said
        rec = records[0]
        if ds is None:
            return "listed, peer cannot read"
        notes = []
        info = rec["info"]
        size = [int(v) for v in rec["size"].split()]
        rows, cols = int(ds.get("Rows", 0)), int(ds.get("Columns", 0))
        try:
            frames = int(ds.get("NumberOfFrames", 1) or 1)
        except (TypeError, ValueError):
            frames = 1
        if (size[0], size[1]) != (cols, rows):
            notes.append("size %dx%d, peer %dx%d" % (size[0], size[1], cols, rows))
        if size[2] * size[3] != frames:
            notes.append("frames %d, peer %d" % (size[2] * size[3], frames))
        pid = str(ds.get("PatientID", "")).strip()
        if pid and info.get("patient ID:", "") != pid:
            notes.append("ID %r, peer %r" % (info.get("patient ID:"), pid))
        pn = ds.get("PatientName", None)
        if pn is not None and str(pn).strip():
            family = pn.family_name if hasattr(pn, "family_name") else str(pn)
            if family and family.strip() and family.strip() not in info.get("patient name:", ""):
                notes.append("name %r, peer %r" % (info.get("patient name:"), str(pn)))
        if not has_pixels:
            notes.append("listed without pixel data")
        else:
            array = peer_pixels(target, ds, work)
            raw = os.path.join(out, "0.raw")
            if isinstance(array, str):
                notes.append(array)
            elif not os.path.exists(raw):
                notes.append("NO PIXELS: " + rec.get("read", "?"))
            else:
                notes.extend(compare_pixels(raw, rec, array, JPEG_TOLERANCE if lossy(ds) else 0))
        if verbose:
            notes.append(rec.get("pixels", "") + " " + rec.get("photometric", ""))
        return "ok" if not notes else "; ".join(notes)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def lossy(ds):
    ts = str(getattr(getattr(ds, "file_meta", None), "TransferSyntaxUID", ""))
    return ts in ("1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51")


def compare_pixels(raw, rec, array, tolerance):
    fields = rec["pixels"].split()
    store = int(fields[fields.index("store") + 1])
    sign = int(fields[fields.index("sign") + 1])
    width = max(store // 8, 1)
    data = open(raw, "rb").read()
    peer = np.asarray(array)
    count = peer.size
    if width not in (1, 2, 4):
        return ["store %d bits" % store]
    kind = {1: "i1" if sign else "u1", 2: "<i2" if sign else "<u2", 4: "<i4" if sign else "<u4"}[width]
    if len(data) < count * width:
        return ["PIXELS SHORT: %d bytes for %d samples of %d" % (len(data), count, width)]
    ours = np.frombuffer(data[:count * width], dtype=kind).astype(np.int64)
    theirs = peer.reshape(-1).astype(np.int64)
    if peer.dtype.kind == "f":
        return ["float pixels (peer %s)" % peer.dtype]
    diff = np.abs(ours - theirs)
    if diff.max() <= tolerance:
        return []
    bad = int(np.argmax(diff > 0))
    return ["PIXELS DIFFER: largest %d, %d of %d samples, first at %d (ours %d, peer %d)"
            % (diff.max(), int((diff > 0).sum()), count, bad, ours[bad], theirs[bad])]


def main():
    warnings.simplefilter("ignore")
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build-speed"))
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--strict", action="store_true")
    parser.add_argument("paths", nargs="*")
    args = parser.parse_args()
    failed = 0
    for path in files_of(args.paths or DEFAULT_SOURCES):
        try:
            result = compare(path, args.build, args.verbose)
        except subprocess.TimeoutExpired:
            result = "TIMEOUT"
        except Exception as e:
            result = "check failed: %s" % str(e)[:100]
        known = KNOWN.get(os.path.basename(path))
        expected = result == "ok" or result.startswith("not listed (no pixels)") or (known and result.startswith(known[0]))
        if not expected:
            failed += 1
        shown = os.path.relpath(path, PACKAGES) if path.startswith(PACKAGES) else path
        print("%-60s %s%s" % (shown, "" if expected or not args.strict else "UNEXPECTED: ", result))
        if known and args.verbose:
            print("%60s   (%s)" % ("", known[1]))
        sys.stdout.flush()
    if args.strict and failed:
        sys.exit("%d files ended otherwise than expected" % failed)


if __name__ == "__main__":
    main()
