#!/usr/bin/python3
"""Makes the bundled sample folder samples/ from synthetic images: a head phantom (CT and MR)
and gradients, written by pydicom and recoded by the distribution's peer tools (dcmtk's
dcmcjpeg, dcmcrle and dcmconv; gdcmconv for JPEG-2000, which dcmtk cannot encode).

    tools/make_samples.py [folder]      (default: samples/ of the source tree)

Two patients with two series each; every file is a few kilobytes. The UIDs are derived from the
file names, so that a second run writes the same data sets.
"""
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import (CTImageStorage, ExplicitVRLittleEndian, ImplicitVRLittleEndian,
                         MRImageStorage, SecondaryCaptureImageStorage, generate_uid)

SIDE = 64

# Ellipses of the head phantom: centre x, y, half-axes a, b (of the unit square), angle in
# degrees, and the value added inside.
PHANTOM = [
    (0.0, 0.0, 0.69, 0.92, 0, 1.0),
    (0.0, -0.0184, 0.6624, 0.874, 0, -0.8),
    (0.22, 0.0, 0.11, 0.31, -18, -0.2),
    (-0.22, 0.0, 0.16, 0.41, 18, -0.2),
    (0.0, 0.35, 0.21, 0.25, 0, 0.1),
    (0.0, 0.1, 0.046, 0.046, 0, 0.1),
    (0.0, -0.1, 0.046, 0.046, 0, 0.1),
    (-0.08, -0.605, 0.046, 0.023, 0, 0.1),
    (0.06, -0.605, 0.023, 0.046, 0, 0.1),
]


def phantom(side, shift=0.0):
    """The head phantom on a side x side grid; shift moves the small ellipses (another slice)."""
    y, x = np.mgrid[1:-1:side * 1j, -1:1:side * 1j]
    image = np.zeros((side, side))
    for i, (cx, cy, a, b, angle, value) in enumerate(PHANTOM):
        if i >= 5:
            cy += shift
        t = np.radians(angle)
        xr = (x - cx) * np.cos(t) + (y - cy) * np.sin(t)
        yr = -(x - cx) * np.sin(t) + (y - cy) * np.cos(t)
        image[(xr / a) ** 2 + (yr / b) ** 2 <= 1.0] += value
    return image


def uid(*parts):
    return generate_uid(prefix=None, entropy_srcs=["brindlecor samples"] + list(parts))


def base(patient, patient_id, study, series, number, modality, sop_class, name):
    ds = Dataset()
    ds.SOPClassUID = sop_class
    ds.SOPInstanceUID = uid(name)
    ds.StudyDate = study["date"]
    ds.StudyTime = "101500"
    ds.SeriesDate = study["date"]
    ds.ContentDate = study["date"]
    ds.AccessionNumber = ""
    ds.Modality = modality
    ds.Manufacturer = "Brindlecor samples"
    ds.ReferringPhysicianName = ""
    ds.StudyDescription = study["description"]
    ds.SeriesDescription = series["description"]
    ds.PatientName = patient
    ds.PatientID = patient_id
    ds.PatientBirthDate = "19700101"
    ds.PatientSex = "O"
    ds.StudyInstanceUID = uid(patient_id, study["description"])
    ds.SeriesInstanceUID = uid(patient_id, study["description"], series["description"])
    ds.StudyID = "1"
    ds.SeriesNumber = series["number"]
    ds.InstanceNumber = number
    return ds


def grey16(ds, pixels, rows, columns, frames=1):
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.Rows = rows
    ds.Columns = columns
    if frames > 1:
        ds.NumberOfFrames = frames
    ds.BitsAllocated = 16
    ds.BitsStored = 12
    ds.HighBit = 11
    ds.PixelRepresentation = 0
    ds.PixelData = pixels.astype("<u2").tobytes()


def grey8(ds, pixels):
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.Rows, ds.Columns = pixels.shape
    ds.BitsAllocated = 8
    ds.BitsStored = 8
    ds.HighBit = 7
    ds.PixelRepresentation = 0
    ds.PixelData = pixels.astype("u1").tobytes()


def rgb8(ds, pixels):
    ds.SamplesPerPixel = 3
    ds.PhotometricInterpretation = "RGB"
    ds.PlanarConfiguration = 0
    ds.Rows, ds.Columns = pixels.shape[:2]
    ds.BitsAllocated = 8
    ds.BitsStored = 8
    ds.HighBit = 7
    ds.PixelRepresentation = 0
    ds.PixelData = pixels.astype("u1").tobytes()


def save(ds, path, syntax):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = ds.get("SOPClassUID", SecondaryCaptureImageStorage)
    meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    meta.TransferSyntaxUID = syntax
    ds.file_meta = meta
    ds.is_implicit_VR = syntax == ImplicitVRLittleEndian
    ds.is_little_endian = True
    ds.save_as(path, write_like_original=False)


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


def ct_slice(shift):
    # Hounsfield units stored with an intercept of -1024: air 0, brain about 1060.
    hu = phantom(SIDE, shift) * 1000.0 - 1000.0
    return np.clip(hu + 1024.0, 0, 4095)


def ct(ds, shift, position):
    ds.ImageType = ["ORIGINAL", "PRIMARY", "AXIAL"]
    ds.SliceThickness = "5"
    ds.ImagePositionPatient = ["-120", "-120", str(position)]
    ds.ImageOrientationPatient = ["1", "0", "0", "0", "1", "0"]
    ds.PixelSpacing = ["3.75", "3.75"]
    ds.RescaleIntercept = "-1024"
    ds.RescaleSlope = "1"
    ds.WindowCenter = "40"
    ds.WindowWidth = "400"
    grey16(ds, ct_slice(shift), SIDE, SIDE)


def mr_slice(shift):
    return np.clip(phantom(SIDE, shift) * 900.0 + 100.0, 0, 4095)


def mr(ds, pixels, rows, columns, frames=1):
    ds.ImageType = ["ORIGINAL", "PRIMARY", "M", "ND"]
    ds.ScanningSequence = "SE"
    ds.SequenceVariant = "NONE"
    ds.RepetitionTime = "500"
    ds.EchoTime = "15"
    ds.MagneticFieldStrength = "1.5"
    ds.PixelSpacing = ["3.75", "3.75"]
    grey16(ds, pixels, rows, columns, frames)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "samples")
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp()
    try:
        head = ("PHANTOM^HEAD", "BRIN-0001", {"date": "20260301", "description": "Head phantom"})
        grad = ("GRADIENT^TEST", "BRIN-0002", {"date": "20260302", "description": "Gradients"})
        ct_series = {"number": 1, "description": "CT axial"}
        mr_series = {"number": 2, "description": "MR axial"}
        grey_series = {"number": 1, "description": "Grey gradients"}
        colour_series = {"number": 2, "description": "Colour gradients"}

        def dataset(who, series, number, modality, sop_class, name):
            return base(who[0], who[1], who[2], series, number, modality, sop_class, name)

        def target(name):
            return os.path.join(out, name)

        def scratch(name):
            return os.path.join(work, name)

        # Head phantom CT: four slices, one per transfer syntax.
        for number, (name, shift) in enumerate([("ct_explicit_le.dcm", 0.0), ("ct_implicit_le.dcm", 0.05),
                                                ("ct_jpeg_lossless.dcm", 0.1), ("ct_rle.dcm", 0.15)], 1):
            ds = dataset(head, ct_series, number, "CT", CTImageStorage, name)
            ct(ds, shift, 5 * number)
            if name == "ct_implicit_le.dcm":
                save(ds, target(name), ImplicitVRLittleEndian)
                continue
            save(ds, scratch(name) if "explicit" not in name else target(name), ExplicitVRLittleEndian)
            if name == "ct_jpeg_lossless.dcm":
                run("dcmcjpeg", "+e1", "+un", scratch(name), target(name))
            elif name == "ct_rle.dcm":
                run("dcmcrle", "+un", scratch(name), target(name))

        # Head phantom MR: a single slice, the same slice as JPEG-2000 (lossless), and a run of
        # four smaller frames moving through the head.
        ds = dataset(head, mr_series, 1, "MR", MRImageStorage, "mr_explicit_le.dcm")
        mr(ds, mr_slice(0.0), SIDE, SIDE)
        save(ds, target("mr_explicit_le.dcm"), ExplicitVRLittleEndian)
        ds = dataset(head, mr_series, 2, "MR", MRImageStorage, "mr_jpeg2000.dcm")
        mr(ds, mr_slice(0.1), SIDE, SIDE)
        save(ds, scratch("mr_jpeg2000.dcm"), ExplicitVRLittleEndian)
        run("gdcmconv", "--j2k", scratch("mr_jpeg2000.dcm"), target("mr_jpeg2000.dcm"))
        side = 32
        frames = np.concatenate([np.clip(phantom(side, s) * 900.0 + 100.0, 0, 4095).ravel()
                                 for s in (0.0, 0.05, 0.1, 0.15)])
        ds = dataset(head, mr_series, 3, "MR", MRImageStorage, "mr_multiframe.dcm")
        mr(ds, frames, side, side, 4)
        save(ds, target("mr_multiframe.dcm"), ExplicitVRLittleEndian)

        # Gradients: an 8-bit grey ramp as baseline JPEG, a 12-bit ramp as an ACR-NEMA 2 file
        # (no preamble, no meta header, implicit little endian), and a colour gradient.
        y, x = np.mgrid[0:SIDE, 0:SIDE]
        ds = dataset(grad, grey_series, 1, "OT", SecondaryCaptureImageStorage, "gradient_jpeg_baseline.dcm")
        grey8(ds, (x + y) * 255 // (2 * SIDE - 2))
        save(ds, scratch("gradient_jpeg_baseline.dcm"), ExplicitVRLittleEndian)
        run("dcmcjpeg", "+eb", "+un", scratch("gradient_jpeg_baseline.dcm"), target("gradient_jpeg_baseline.dcm"))

        ds = dataset(grad, grey_series, 2, "OT", SecondaryCaptureImageStorage, "gradient_acr_nema.img")
        del ds.SOPClassUID
        ds.RecognitionCode = "ACR-NEMA 2.0"
        grey16(ds, x * 4095 // (SIDE - 1), SIDE, SIDE)
        save(ds, scratch("gradient_acr_nema.img"), ImplicitVRLittleEndian)
        run("dcmconv", "-F", "+ti", scratch("gradient_acr_nema.img"), target("gradient_acr_nema.img"))

        ds = dataset(grad, colour_series, 1, "OT", SecondaryCaptureImageStorage, "gradient_rgb.dcm")
        # Smaller: three bytes a pixel.
        n = 48
        y, x = np.mgrid[0:n, 0:n]
        rgb = np.stack([x * 255 // (n - 1), y * 255 // (n - 1), (n - 1 - x) * 255 // (n - 1)], axis=-1)
        rgb8(ds, rgb)
        save(ds, target("gradient_rgb.dcm"), ExplicitVRLittleEndian)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
