#!/usr/bin/python3
"""Makes the Camtronics XA fixtures that a peer writes, and the reading road's fuzz seed.

    tools/make_camtronics_fixtures.py

tests/brin_convert/camtronics_fixtures/run_attributes.acr is the ACR-NEMA 2 data set of a
companion file's run attribute block: medcon ("-c acr -big") converts a DICOM file that pydicom
writes (patient DOE^JOHN, ID CAM-77, institution CAM HOSPITAL, a 64 x 64 8-bit image, whose
pixel data is long enough to stay in the input during a header read). test_camtronics_xa.cpp
puts it into the companion files it builds from the layout; everything else there is built by
the test itself.

tests/brin_convert/fuzz_read_regressions/seed_camtronics_plain.dat is a run file of two plain
4 x 4 frames after the series header, which starts with the bytes the detection knows. A second
run writes the same bytes.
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

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(HERE, "..", "tests", "brin_convert")


def source_dicom(path):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.12.1"
    meta.MediaStorageSOPInstanceUID = "1.2.826.0.1.3680043.10.511.77"
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = FileDataset(path, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.PatientName = "DOE^JOHN"
    ds.PatientID = "CAM-77"
    ds.InstitutionName = "CAM HOSPITAL"
    ds.Modality = "XA"
    ds.Rows = 64
    ds.Columns = 64
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated = 8
    ds.BitsStored = 8
    ds.HighBit = 7
    ds.PixelRepresentation = 0
    ds.PixelData = bytes((x * 4 + y) & 0xFF for y in range(64) for x in range(64))
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.save_as(path, write_like_original=False)


def run_attributes(folder):
    work = tempfile.mkdtemp()
    try:
        source_dicom(os.path.join(work, "in.dcm"))
        subprocess.run(["medcon", "-f", "in.dcm", "-c", "acr", "-big", "-o", "out"], cwd=work,
                       check=True, capture_output=True)
        written = os.path.join(work, "out.ima")
        if not os.path.exists(written):
            sys.exit("medcon wrote no out.ima")
        os.makedirs(folder, exist_ok=True)
        shutil.copyfile(written, os.path.join(folder, "run_attributes.acr"))
    finally:
        shutil.rmtree(work)


def plain_seed(path):
    header = bytearray(472)
    header[4:8] = b"\x01\x30\x91\x94"
    struct.pack_into(">I", header, 64, 7)      # study number
    struct.pack_into(">I", header, 212, 2)     # images
    struct.pack_into(">II", header, 220, 4, 4)  # height, width
    header[236:250] = b"20240315101500"
    frames = bytearray()
    for k in range(2):
        record = bytearray(24 + 1000 + 16)
        struct.pack_into(">III", record, 12, 7, len(record), 0)
        record[1024:] = bytes(range(16 * k, 16 * k + 16))
        frames += record
    with open(path, "wb") as out:
        out.write(bytes(header + frames))


def main():
    run_attributes(os.path.join(TESTS, "camtronics_fixtures"))
    plain_seed(os.path.join(TESTS, "fuzz_read_regressions", "seed_camtronics_plain.dat"))


if __name__ == "__main__":
    main()
