#!/usr/bin/python3
"""Seeds of the fuzz targets from the real DICOM files that the distribution's packages ship as
their own test data (the files tools/real_file_check.py reads: pydicom's test, character-set and
palette files, nibabel's DICOM files, gdcm's example), which come from many scanners and writers.

    tools/make_real_seeds.py [--limit BYTES]

Writes seed_real_<source>_<name> into tests/brin_convert/fuzz_read_regressions/ for every file
of at most --limit bytes (default 100 KB; .dcm.gz files are unpacked first), and for a larger
file whose data set before its pixel data fits in it, that data set and the first 8 KB of its pixel
data (seed_..._head: the header whole, the pixel data cut). The JPEG, JPEG-2000 and RLE frames of all of them become
seed_real_<name> of fuzz_decoder_regressions/fuzz_jpeg/, fuzz_jpg2k/ and fuzz_rle/, as
"tools/make_peer_fixtures.py --decoder-seeds" writes the peer fixtures' (none over --limit).
A file met twice (nibabel ships 0.dcm in two folders) is written once, and a head only for the
first file of a series (names alike but for their numbers: 0.dcm and 1.dcm).
"""
import argparse
import hashlib
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_peer_fixtures  # noqa: E402
import real_file_check  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KEPT = os.path.join(ROOT, "tests", "brin_convert")
# The pixel data bytes a larger file's head keeps: its pixel data element and the start of it.
HEAD_PIXELS = 8192
# The source of each folder, in the seed's name.
SOURCES = {"pydicom/data/test_files": "pydicom", "pydicom/data/charset_files": "charset",
           "pydicom/data/palettes": "palette", "nibabel/tests/data": "nibabel",
           "nibabel/nicom/tests/data": "nicom", "libgdcm3.0/examples": "gdcm"}


def source_of(path):
    for folder, name in SOURCES.items():
        if os.path.dirname(path).endswith(folder):
            return name
    return "other"


def pixel_data_offset(data):
    """Where the data set's Pixel Data element starts, None without one: the first (7FE0,0010)
    tag followed by OB or OW, or, in implicit-VR data sets, by the length of the rest of the file
    (or the undefined length), so that bytes of the same value inside another value are passed."""
    for tag in (b"\xe0\x7f\x10\x00", b"\x7f\xe0\x00\x10"):
        order = "little" if tag[0] == 0xE0 else "big"
        at = data.find(tag)
        while at >= 0:
            vr = data[at + 4:at + 6]
            length = int.from_bytes(data[at + 4:at + 8], order)
            if vr in (b"OB", b"OW") or length in (len(data) - at - 8, 0xFFFFFFFF):
                return at
            at = data.find(tag, at + 1)
    return None


def seed_name(source, path, head):
    stem = re.sub(r"[^A-Za-z0-9._-]", "_", os.path.basename(path))
    return f"seed_real_{source}_{stem}" + ("_head" if head else "")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--limit", type=int, default=100 * 1024)
    args = parser.parse_args()
    seen = set()
    heads = {}
    written = []
    with tempfile.TemporaryDirectory() as work:
        frames = []
        for path in real_file_check.files_of(real_file_check.DEFAULT_SOURCES):
            source = source_of(path)
            os.makedirs(os.path.join(work, source), exist_ok=True)
            local = real_file_check.unpacked_into(path, os.path.join(work, source))
            with open(local, "rb") as f:
                data = f.read()
            digest = hashlib.sha1(data).digest()
            if digest in seen:
                continue
            seen.add(digest)
            frames.append(local)
            head = len(data) > args.limit
            series = (source, re.sub(r"[0-9]+", "", os.path.basename(local)))
            if head and series in heads:
                print(f"left out: {path} (the head of {heads[series]} stands for its series)")
                continue
            if head:
                heads[series] = os.path.basename(local)
                at = pixel_data_offset(data)
                if at is None or at > args.limit:
                    print(f"left out: {path} ({len(data)} bytes, its header does not fit)")
                    continue
                data = data[:at + HEAD_PIXELS]
            name = seed_name(source, local, head)
            with open(os.path.join(KEPT, "fuzz_read_regressions", name), "wb") as f:
                f.write(data)
            written.append(name)
        make_peer_fixtures.decoder_seeds(frames, os.path.join(KEPT, "fuzz_decoder_regressions"),
                                         prefix="seed_real_", limit=args.limit)
    print(f"{len(written)} read-road seeds written")


if __name__ == "__main__":
    main()
