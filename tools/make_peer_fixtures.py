#!/usr/bin/python3
"""Makes the fixtures of the peer table: small images written by pydicom and recoded by the
distribution's peers, each with the samples a peer decodes it to.

    tools/make_peer_fixtures.py [folder]   (default: tests/brin_convert/peer_fixtures/)
    tools/make_peer_fixtures.py --decoder-seeds tests/brin_convert/fuzz_decoder_regressions

For every case NAME the folder gets the file to read (NAME.dcm, NAME.jpg or NAME.j2k) and
NAME.peer.raw, the samples that the peer named in the test's table decodes it to: interleaved
colour samples, little-endian words, one byte per sample of 1 to 8 bits. Native data sets are
read by pydicom; dcmdjpeg, dcmdrle and gdcmconv --raw first bring the compressed ones back to
native, and where pydicom decodes the compressed file itself (RLE) both must agree. JPEG and
JPEG-2000 files are decoded by djpeg and opj_decompress. Two JPEG streams are cjpeg's and
dcmcjpeg's with their Adobe segment taken out, as encoders that write neither segment leave them.

Full-range YCbCr is compared as the reader shows it, RGB words (R, G, B, 255) from pydicom's
conversion; JPEG-2000 colour of 12 and 16 bits by the 8 most significant bits of each sample
that opj_decompress or gdcmconv --raw decodes; lossless JPEG with a point transform, lossless JPEG
of full-range ramps and frames cut into fragments as dcmdjpeg (or dcmdrle) and gdcmconv decode
them.

Beside them: a structured report and a presentation state (data sets without pixel data), a
data set that has rows and columns but no pixel data, NAME.values.txt for the data set whose
elements are stored with VR UN (the values pydicom reads from it), and text_*.dcm with their
NAME.values.txt only: names and texts in every character set, and study times.

Last, signed full-range 16-bit images in files that state their sign (JPEG-2000, DICOM, TIFF),
each with the source's samples that its peers give back, and four-component JPEG files under an
Adobe segment (CMYK and YCCK) with ImageMagick's sRGB of them as R, G, B, 255 words. And
gdcmconv's lossy JPEG of 12- and 16-bit sources (dct16_*.dcm), DCT frames of 16 bits that the
reader refuses, without NAME.peer.raw. Last, dcmcjpeg's progressive frames, which the reader
refuses too (with dcmdjpeg's decode), and plain frames cut inside the last.

--decoder-seeds writes the JPEG, JPEG-2000 and RLE streams of the fixtures already made as seeds
of the decoder fuzz targets (seed_peer_NAME in fuzz_jpeg/, fuzz_jpg2k/ and fuzz_rle/): a data set
gives its first frame, a JPEG stream comes behind the byte that picks the decoder fuzz_jpeg runs
(with the codec told of a record that stores RGB where the data set says so), and an RLE frame
behind the parameters of fuzz_rle.

Every file is at least 1,024 bytes, as the browser's detection wants; the UIDs are derived from
the names, so that a second run writes the same data sets.
"""
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.encaps import encapsulate, generate_pixel_data_frame
from pydicom.uid import (ExplicitVRLittleEndian, ImplicitVRLittleEndian, JPEG2000Lossless,
                         RTDoseStorage, SecondaryCaptureImageStorage)

W, H = 48, 40
ROOT = "1.2.826.0.1.3680043.9.7777.33"


def uid(name, part):
    return "%s.%d.%d" % (ROOT, part, sum((i + 1) * ord(c) for i, c in enumerate(name)))


def run(*args, env=None):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, env=env)


# ---- images ------------------------------------------------------------------------------------
# Grey images grow to the right, so that a thumbnail is brighter there; colour images go from
# red on the left to blue on the right, green growing downwards. A little texture keeps every
# byte of a sample busy.

def grid():
    y, x = np.mgrid[0:H, 0:W]
    return x, y


def grey(top, low=0):
    x, y = grid()
    noise = np.random.default_rng(33).uniform(0, 0.04, size=(H, W))
    v = low + (top - low) * (0.82 * x / (W - 1) + 0.1 * y / (H - 1) + noise)
    return np.clip(v, low, top)


def colour(top):
    x, y = grid()
    r = top * (0.9 - 0.8 * x / (W - 1))
    g = top * (0.1 + 0.6 * y / (H - 1))
    b = top * (0.1 + 0.8 * x / (W - 1))
    return np.clip(np.stack([r, g, b], axis=-1) + (x * 3 + y * 5)[..., None] % 4, 0, top)


# ---- data sets ---------------------------------------------------------------------------------

def header(name, sop, modality):
    """The file meta group and the identifying elements every data set of the table has."""
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = sop
    meta.MediaStorageSOPInstanceUID = uid(name, 1)
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.SOPClassUID = sop
    ds.SOPInstanceUID = uid(name, 1)
    ds.StudyInstanceUID = uid("study", 2)
    ds.SeriesInstanceUID = uid(name, 3)
    ds.Modality = modality
    ds.PatientName = "PEER^TABLE"
    ds.PatientID = "PEER33"
    ds.StudyDate = "20240305"
    return ds


def dataset(name, pixels, bits, stored=None, signed=False, photometric=None, planar=0,
            sop=SecondaryCaptureImageStorage, modality="OT"):
    """A native explicit little-endian data set holding pixels (H x W or H x W x 3)."""
    stored = stored or bits
    ds = header(name, sop, modality)
    ds.SeriesNumber = 1
    ds.InstanceNumber = 1
    ds.Rows, ds.Columns = pixels.shape[0], pixels.shape[1]
    samples = 3 if pixels.ndim == 3 else 1
    ds.SamplesPerPixel = samples
    ds.PhotometricInterpretation = photometric or ("RGB" if samples == 3 else "MONOCHROME2")
    if samples == 3:
        ds.PlanarConfiguration = planar
    ds.BitsAllocated = bits
    ds.BitsStored = stored
    ds.HighBit = stored - 1
    ds.PixelRepresentation = 1 if signed else 0
    kind = {8: np.uint8, 16: np.uint16, 32: np.uint32}[bits]
    if signed:
        kind = {8: np.int8, 16: np.int16, 32: np.int32}[bits]
    array = np.asarray(np.round(pixels), dtype=kind)
    if samples == 3 and planar:
        array = np.moveaxis(array, -1, 0)
    ds.PixelData = array.astype(array.dtype.newbyteorder("<")).tobytes()
    return ds


def save(ds, path):
    ds.save_as(path, write_like_original=False)
    return path


def native_samples(path):
    """The samples pydicom reads from a native data set: interleaved, little endian."""
    ds = pydicom.dcmread(path)
    a = ds.pixel_array
    if ds.BitsAllocated > 8:
        a = a.astype(a.dtype.newbyteorder("<"))
    return a.tobytes()


def keep(out, name, path, samples, ext=".dcm"):
    """Copies the file into the folder with its peer's samples (none: no NAME.peer.raw)."""
    shutil.copy(path, os.path.join(out, name + ext))
    if samples is not None:
        with open(os.path.join(out, name + ".peer.raw"), "wb") as f:
            f.write(samples)
    size = os.path.getsize(os.path.join(out, name + ext))
    if size < 1024:
        sys.exit("%s%s has %d bytes: below the browser's detection floor" % (name, ext, size))


# ---- the cases ---------------------------------------------------------------------------------

def big_endian(out, work):
    for name, pixels, bits, planar in [("be_grey8", grey(255), 8, 0),
                                       ("be_grey16", grey(60000, 300), 16, 0),
                                       ("be_rgb8_planar0", colour(255), 8, 0),
                                       ("be_rgb8_planar1", colour(255), 8, 1),
                                       ("be_rgb16", colour(60000), 16, 0)]:
        src = save(dataset(name, pixels, bits, planar=planar), os.path.join(work, name + ".le.dcm"))
        dst = os.path.join(work, name + ".dcm")
        run("dcmconv", "+tb", src, dst)
        keep(out, name, dst, native_samples(dst))


def dcmtk_decoded(tool, path, work):
    native = os.path.join(work, os.path.basename(path) + ".native.dcm")
    run(tool, path, native)
    return native_samples(native)


def jpeg(out, work):
    for name, options in [("jpeg_rgb_kept", ["+eb", "+cr"]),
                          ("jpeg_ybr422", ["+eb"]),
                          ("jpeg_ybr444", ["+eb", "+cy", "+s4"])]:
        src = save(dataset(name, colour(255), 8), os.path.join(work, name + ".src.dcm"))
        dst = os.path.join(work, name + ".dcm")
        run("dcmcjpeg", *options, "+q", "95", "+un", src, dst)
        keep(out, name, dst, dcmtk_decoded("dcmdjpeg", dst, work))
    # JPEG files: an RGB stream marked by an Adobe segment, and a JFIF YCbCr one.
    x, y = grid()
    rgb = np.asarray(np.round(colour(255)), dtype=np.uint8)
    ppm = os.path.join(work, "colour.ppm")
    with open(ppm, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (W, H) + rgb.tobytes())
    for name, options in [("jpeg_adobe_rgb", ["-rgb"]), ("jpeg_jfif_ycc", [])]:
        jpg = os.path.join(work, name + ".jpg")
        run("cjpeg", *options, "-sample", "1x1", "-quality", "95", "-outfile", jpg, ppm)
        decoded = os.path.join(work, name + ".ppm")
        run("djpeg", "-nosmooth", "-dct", "int", "-ppm", "-outfile", decoded, jpg)
        with open(decoded, "rb") as f:
            data = f.read()
        keep(out, name, jpg, data[len(data) - W * H * 3:], ext=".jpg")
    # Streams that neither segment marks, as some encoders write them: an RGB stream whose
    # components are named 'R', 'G', 'B' (a file), and one whose components are numbered 1, 2, 3
    # inside a record that says RGB. The peers keep both as RGB.
    with open(os.path.join(out, "jpeg_adobe_rgb.jpg"), "rb") as f:
        named = without_segments(f.read())
    jpg = os.path.join(work, "jpeg_rgb_named.jpg")
    with open(jpg, "wb") as f:
        f.write(named)
    decoded = os.path.join(work, "jpeg_rgb_named.ppm")
    run("djpeg", "-nosmooth", "-dct", "int", "-ppm", "-outfile", decoded, jpg)
    with open(decoded, "rb") as f:
        data = f.read()
    keep(out, "jpeg_rgb_named", jpg, data[len(data) - W * H * 3:], ext=".jpg")
    ds = pydicom.dcmread(os.path.join(out, "jpeg_rgb_kept.dcm"))
    frame = next(generate_pixel_data_frame(ds.PixelData))
    ds.PixelData = encapsulate([without_segments(frame, ids=(1, 2, 3))])
    ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPInstanceUID = uid("jpeg_rgb_bare", 1)
    ds.SeriesInstanceUID = uid("jpeg_rgb_bare", 3)
    dst = save(ds, os.path.join(work, "jpeg_rgb_bare.dcm"))
    keep(out, "jpeg_rgb_bare", dst, dcmtk_decoded("dcmdjpeg", dst, work))


def dct_16_bits(out, work):
    """gdcmconv --jpeg --lossy of 12- and 16-bit sources: DCT frames whose header states 16
    bits, which sequential DCT does not have (8 or 12 only). gdcm keeps each coefficient in 16
    bits as it codes it, so that a DC term beyond that range wraps: its own decode gives a 16-bit
    source back offset by 32768 or folded into the middle half of the range, and a 12-bit one
    only through the 12 bits stored (a sample that rings below 0 comes back near 4095). dcmdjpeg
    refuses them, and so does the reader: these files have no NAME.peer.raw, the test looks for
    the refusal. A 16-bit image of the whole range is coded only at a coarse quality (50); at
    gdcm's default its coefficients overflow and gdcmconv writes nothing."""
    x, y = grid()
    noise = np.random.default_rng(12).integers(0, 4096, size=(H, W))
    cases = [("dct16_u12_blank", np.zeros((H, W)), 12, []),
             ("dct16_u12_grey", grey(4095), 12, []),
             ("dct16_u12_noise", noise, 12, []),
             ("dct16_u16_constant", np.full((H, W), 21845), 16, []),
             ("dct16_u16_grey", grey(65535), 16, ["-q", "50"])]
    for name, pixels, stored, options in cases:
        src = save(dataset(name, pixels, 16, stored), os.path.join(work, name + ".src.dcm"))
        dst = os.path.join(work, name + ".dcm")
        run("gdcmconv", "--jpeg", "--lossy", *options, src, dst)
        # gdcmconv gives a lossy copy an instance UID of its own: the source's is put back.
        ds = pydicom.dcmread(dst)
        ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPInstanceUID = uid(name, 1)
        save(ds, dst)
        frame = next(generate_pixel_data_frame(ds.PixelData))
        sof = frame.find(b"\xff\xc1")
        if sof < 0 or frame[sof + 4] != 16:
            sys.exit("%s: gdcmconv no longer writes a DCT frame of 16 bits" % name)
        refused = subprocess.run(["dcmdjpeg", dst, os.path.join(work, name + ".dcmdjpeg.dcm")],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if refused.returncode == 0:
            sys.exit("%s: dcmdjpeg now decodes DCT frames of 16 bits" % name)
        keep(out, name, dst, None)


PYDICOM_TEST_FILES = os.path.join(os.path.dirname(pydicom.__file__), "data", "test_files")


def djpeg_samples(work, name, stream):
    """What djpeg decodes a JPEG stream to, chroma repeated over the pixels it covers."""
    jpg = os.path.join(work, name + ".frame.jpg")
    with open(jpg, "wb") as f:
        f.write(stream)
    decoded = os.path.join(work, name + ".frame.ppm")
    run("djpeg", "-nosmooth", "-dct", "int", "-ppm", "-outfile", decoded, jpg)
    with open(decoded, "rb") as f:
        data = f.read()
    _, width, height, _ = data.split(maxsplit=4)[:4]
    return data[len(data) - int(width) * int(height) * 3:]


def subsampled_streams(out, work):
    """Three-component streams whose second and third components have fewer samples than the
    first. gdcm's lossy RGB file of pydicom's test data holds a 4:2:0 YCbCr stream, with neither
    a JFIF nor an Adobe segment, in a record that says RGB: dcmdjpeg and gdcmconv trust the record
    and show the YCbCr bytes as RGB; djpeg, which goes by the stream, shows the picture. And an
    RGB stream under an Adobe segment whose green and blue have half the columns and lines
    (cjpeg -rgb -sample 2x2,1x1,1x1), which djpeg spreads over the pixels they cover."""
    ds = pydicom.dcmread(os.path.join(PYDICOM_TEST_FILES, "SC_rgb_jpeg_lossy_gdcm.dcm"))
    frame = next(generate_pixel_data_frame(ds.PixelData))
    keep(out, "jpeg_420_said_rgb", os.path.join(PYDICOM_TEST_FILES, "SC_rgb_jpeg_lossy_gdcm.dcm"),
         djpeg_samples(work, "jpeg_420_said_rgb", frame))
    ppm = os.path.join(work, "colour.ppm")
    with open(ppm, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (W, H) + np.asarray(np.round(colour(255)), dtype=np.uint8).tobytes())
    jpg = os.path.join(work, "jpeg_adobe_rgb_subsampled.jpg")
    run("cjpeg", "-rgb", "-sample", "2x2,1x1,1x1", "-quality", "100", "-outfile", jpg, ppm)
    with open(jpg, "rb") as f:
        stream = f.read()
    keep(out, "jpeg_adobe_rgb_subsampled", jpg, djpeg_samples(work, "jpeg_adobe_rgb_subsampled", stream), ext=".jpg")


def per_frame_positions(out, work):
    """A multi-frame data set as modern scanners write it: no position of its own, each of its
    three frames placed by the Plane Position Sequence of its per-frame functional group."""
    name = "per_frame_positions"
    ds = dataset(name, grey(4000), 16, 12)
    items = []
    for k in range(3):
        position = Dataset()
        position.ImagePositionPatient = [-92.5, 125.25, -36.75 + 2.5 * k]
        item = Dataset()
        item.PlanePositionSequence = [position]
        items.append(item)
    ds.PerFrameFunctionalGroupsSequence = items
    ds.NumberOfFrames = 3
    ds.PixelData = b"".join(
        np.asarray(np.round(grey(4000) + 40 * k), dtype="<u2").tobytes() for k in range(3))
    path = save(ds, os.path.join(work, name + ".dcm"))
    keep(out, name, path, native_samples(path))


def without_segments(stream, ids=None):
    """A baseline JPEG stream without its JFIF and Adobe segments, its components renamed to ids
    (in the frame and the scan header) when given."""
    out = bytearray(stream[:2])
    i = 2
    while True:
        marker = stream[i + 1]
        length = int.from_bytes(stream[i + 2:i + 4], "big")
        segment = bytearray(stream[i:i + 2 + length])
        i += 2 + length
        if marker in (0xE0, 0xEE):
            continue
        if marker == 0xC0 and ids:
            for k in range(segment[9]):
                segment[10 + 3 * k] = ids[k]
        if marker == 0xDA:
            if ids:
                for k in range(segment[4]):
                    segment[5 + 2 * k] = ids[k]
            return bytes(out + segment + stream[i:])
        out += segment


def opj_stream(work, name, values, precision, signed):
    """A raw JPEG-2000 code stream (lossless) of one component, or of three from colour values
    (H x W x 3), from 16-bit samples; opj_compress reads raw input a component plane at a time."""
    components = 3 if values.ndim == 3 else 1
    planes = np.moveaxis(values, -1, 0) if components == 3 else values
    raw = os.path.join(work, name + ".in.raw")
    with open(raw, "wb") as f:
        f.write(np.asarray(planes, dtype=np.int16 if signed else np.uint16).astype(">u2" if not signed else ">i2").tobytes())
    j2k = os.path.join(work, name + ".j2k")
    run("opj_compress", "-i", raw, "-o", j2k,
        "-F", "%d,%d,%d,%d,%s" % (W, H, components, precision, "s" if signed else "u"))
    return j2k


def opj_samples(work, j2k, precision, signed, components=1):
    """What opj_decompress decodes, interleaved: it writes signed samples in their precision's
    two's complement, which is sign-extended to 16 bits here, and colour a plane at a time."""
    decoded = os.path.join(work, os.path.basename(j2k) + ".rawl")
    run("opj_decompress", "-i", j2k, "-o", decoded)
    values = np.fromfile(decoded, dtype="<u2").astype(np.int32)
    if signed:
        values = np.where(values >= 1 << (precision - 1), values - (1 << precision), values)
    values = values.reshape(components, -1).T.reshape(-1)
    return values.astype("<i2" if signed else "<u2").tobytes()


def jpeg2000(out, work):
    cases = [("j2k_u10", grey(1023, 500), 10, False), ("j2k_u12", grey(4095, 2000), 12, False),
             ("j2k_u16", grey(65535, 20000), 16, False), ("j2k_s12", grey(2000, -2000), 12, True)]
    for name, values, precision, signed in cases:
        j2k = opj_stream(work, name, values, precision, signed)
        keep(out, name, j2k, opj_samples(work, j2k, precision, signed), ext=".j2k")
        # The same image as a DICOM record, encoded by gdcmconv.
        src = save(dataset(name, values, 16, precision, signed), os.path.join(work, name + ".src.dcm"))
        dst = os.path.join(work, name + ".j2k.dcm")
        run("gdcmconv", "--j2k", src, dst)
        keep(out, name + "_dicom", dst, gdcm_decoded(dst, work))
    # Colour, labelled with the reversible colour transform's model: the decoder gives RGB.
    src = save(dataset("j2k_rgb_rct", colour(255), 8), os.path.join(work, "j2k_rgb.src.dcm"))
    dst = os.path.join(work, "j2k_rgb_rct.dcm")
    run("gdcmconv", "--j2k", src, dst)
    run("dcmodify", "-nb", "-m", "(0028,0004)=YBR_RCT", dst)
    keep(out, "j2k_rgb_rct_dicom", dst, gdcm_decoded(dst, work))
    # A 10-bit code stream inside a record of 12 bits stored.
    j2k = opj_stream(work, "j2k_u10_in12", grey(594, 512), 10, False)
    ds = dataset("j2k_u10_in12", grey(594, 512), 16, 12)
    with open(j2k, "rb") as f:
        ds.PixelData = encapsulate([f.read()])
    ds.file_meta.TransferSyntaxUID = JPEG2000Lossless
    ds["PixelData"].is_undefined_length = True
    ds["PixelData"].VR = "OB"
    dst = save(ds, os.path.join(work, "j2k_u10_in12.dcm"))
    keep(out, "j2k_u10_in12_dicom", dst, gdcm_decoded(dst, work))


def gdcm_decoded(path, work):
    native = os.path.join(work, os.path.basename(path) + ".raw.dcm")
    run("gdcmconv", "--raw", path, native)
    return native_samples(native)


def top_bits(samples, precision, signed):
    """16-bit little-endian samples cut to their 8 most significant bits of the precision, a
    byte each (two's complement when signed), as the reader shows JPEG-2000 colour."""
    values = np.frombuffer(samples, dtype="<i2" if signed else "<u2").astype(np.int32)
    return (values >> (precision - 8)).astype(np.int8 if signed else np.uint8).tobytes()


def opj_dicom(work, name, frames, precision, signed):
    """A data set of colour frames (H x W x 3 each) in opj_compress's code streams, one a frame,
    labelled with the reversible colour transform opj_compress applies; with opj_decompress's
    samples of them, cut to their 8 most significant bits."""
    ds = dataset(name, frames[0], 16, precision, signed)
    streams, samples = [], b""
    for k, values in enumerate(frames):
        j2k = opj_stream(work, "%s_%d" % (name, k), values, precision, signed)
        with open(j2k, "rb") as f:
            streams.append(f.read())
        samples += top_bits(opj_samples(work, j2k, precision, signed, 3), precision, signed)
    if len(frames) > 1:
        ds.NumberOfFrames = len(frames)
    ds.PixelData = encapsulate(streams)
    ds.file_meta.TransferSyntaxUID = JPEG2000Lossless
    ds.PhotometricInterpretation = "YBR_RCT"
    ds["PixelData"].is_undefined_length = True
    ds["PixelData"].VR = "OB"
    return save(ds, os.path.join(work, name + ".dcm")), samples


def jpeg2000_deep_colour(out, work):
    """Colour of 12 and 16 bits in DICOM, each against its peer's decode cut to the 8 most
    significant bits of every sample: opj_compress's streams wrapped by pydicom and gdcmconv's,
    unsigned and signed, and two frames of opj_compress (gdcmconv writes no colour frames of more
    than 8 bits). Noise below the top 8 bits keeps every bit busy; gdcmconv fails on colour whose
    stream outgrows the samples, so it stays there."""
    for bits in (12, 16):
        low = 1 << (bits - 8)
        noise = np.random.default_rng(bits).integers(0, low, size=(H, W, 3))
        unsigned = np.round(colour((1 << bits) - low)) + noise
        for signed in (False, True):
            values = unsigned - (1 << (bits - 1)) if signed else unsigned
            kind = "s" if signed else "u"
            name = "j2k_rgb%s%d_opj_dicom" % (kind, bits)
            keep(out, name, *opj_dicom(work, name, [values], bits, signed))
            name = "j2k_rgb%s%d_dicom" % (kind, bits)
            src = os.path.join(work, name + ".src.dcm")
            save(dataset(name, values, 16, bits, signed), src)
            dst = os.path.join(work, name + ".dcm")
            run("gdcmconv", "--j2k", src, dst)
            keep(out, name, dst, top_bits(gdcm_decoded(dst, work), bits, signed))
    # Each frame is decoded into its slot of the record's frame size.
    name = "j2k_rgbu16_frames_opj_dicom"
    keep(out, name, *opj_dicom(work, name, [unsigned, unsigned[::-1]], 16, False))


def rle(out, work):
    cases = [("rle_grey8", grey(255), 8), ("rle_grey16", grey(60000, 300), 16),
             ("rle_grey32", grey(3000000000, 70000), 32), ("rle_rgb8", colour(255), 8),
             ("rle_rgb16", colour(60000), 16)]
    for name, pixels, bits in cases:
        keep_rle(out, work, name, dataset(name, pixels, bits))


def keep_rle(out, work, name, ds):
    """The data set coded by dcmcrle, kept with dcmdrle's samples; pydicom decodes RLE itself,
    and the two peers must agree."""
    src = save(ds, os.path.join(work, name + ".src.dcm"))
    dst = os.path.join(work, name + ".dcm")
    run("dcmcrle", src, dst)
    samples = dcmtk_decoded("dcmdrle", dst, work)
    if native_samples(dst) != samples:
        sys.exit("%s: dcmdrle and pydicom disagree" % name)
    keep(out, name, dst, samples)


def rgba(samples):
    """Interleaved RGB samples as the reader's RGBA words: R, G, B and 255 per pixel."""
    rgb = np.asarray(samples, dtype=np.uint8).reshape(-1, 3)
    return np.concatenate([rgb, np.full((len(rgb), 1), 255, np.uint8)], axis=1).tobytes()


def planes_and_ybr(out, work):
    """Colour whose planes or model the reader rearranges: full-range YCbCr of both planar
    configurations (shown as RGB), RLE files whose header says planar (the segments are
    interleaved per pixel all the same), and a multi-frame data set whose planes lie within each
    frame."""
    from pydicom.pixel_data_handlers.util import convert_color_space
    ybr = convert_color_space(np.asarray(np.round(colour(255)), dtype=np.uint8), "RGB", "YBR_FULL")
    for planar in (0, 1):
        name = "ybr_full_planar%d" % planar
        path = save(dataset(name, ybr, 8, photometric="YBR_FULL", planar=planar),
                    os.path.join(work, name + ".dcm"))
        keep(out, name, path, rgba(convert_color_space(pydicom.dcmread(path).pixel_array,
                                                       "YBR_FULL", "RGB")))
    # dcmcrle keeps the source's planar configuration 1; gdcmconv writes 1 for YBR_FULL.
    name = "rle_rgb8_planar1"
    keep_rle(out, work, name, dataset(name, colour(255), 8, planar=1))
    name = "rle_ybr_full"
    src = save(dataset(name, ybr, 8, photometric="YBR_FULL"), os.path.join(work, name + ".src.dcm"))
    dst = os.path.join(work, name + ".dcm")
    run("gdcmconv", "--rle", src, dst)
    if pydicom.dcmread(dst).PlanarConfiguration != 1:
        sys.exit("%s: gdcmconv no longer says planar" % name)
    decoded = pydicom.dcmread(dst).pixel_array
    if decoded.tobytes() != pydicom.dcmread(src).pixel_array.tobytes():
        sys.exit("%s: pydicom does not decode the source's samples" % name)
    keep(out, name, dst, rgba(convert_color_space(decoded, "YBR_FULL", "RGB")))
    name = "multiframe_rgb8_planar1"
    frames = np.stack([colour(200) + 20 * k for k in range(3)])
    ds = dataset(name, frames[0], 8, planar=1)
    ds.NumberOfFrames = len(frames)
    ds.PixelData = np.moveaxis(np.asarray(np.round(frames), dtype=np.uint8), -1, 1).tobytes()
    path = save(ds, os.path.join(work, name + ".dcm"))
    keep(out, name, path, native_samples(path))


def fragments(out, work):
    """Encapsulated frames cut into fragments, with the Basic Offset Table that gives one offset
    per frame: fragments of 1 KiB (dcmcjpeg and dcmcrle +fs 1) of a single lossless JPEG frame,
    four lossless JPEG frames and four RLE frames, and three JPEG-2000 frames of three fragments
    each."""
    frames = np.stack([grey(4000, 3) + 40 * k for k in range(4)])
    for name, count, tool, decoder in [
            ("jpeg_lossless_fragments", 1, ["dcmcjpeg", "+e1"], "dcmdjpeg"),
            ("jpeg_lossless_multiframe_fragments", 4, ["dcmcjpeg", "+e1"], "dcmdjpeg"),
            ("rle_multiframe_fragments", 4, ["dcmcrle"], "dcmdrle")]:
        ds = dataset(name, frames[0], 16)
        if count > 1:
            ds.NumberOfFrames = count
        ds.PixelData = np.asarray(np.round(frames[:count]), dtype="<u2").tobytes()
        src = save(ds, os.path.join(work, name + ".src.dcm"))
        dst = os.path.join(work, name + ".dcm")
        run(*tool, "+fs", "1", src, dst)
        items = len(pydicom.dcmread(dst).PixelData) // 1024
        if items <= count:
            sys.exit("%s: the frames are not cut into fragments" % name)
        samples = dcmtk_decoded(decoder, dst, work)
        # gdcmconv and pydicom refuse RLE frames of several fragments: dcmdrle must give the
        # source's samples back (both codes are lossless).
        other = native_samples(src) if tool[0] == "dcmcrle" else gdcm_decoded(dst, work)
        if other != samples:
            sys.exit("%s: the peers disagree" % name)
        keep(out, name, dst, samples)
    # JPEG-2000 frames of gdcmconv cut into three fragments each by pydicom, with the table;
    # compared with gdcmconv's decode of the same streams, one fragment a frame.
    name = "j2k_multiframe_fragments"
    ds = dataset(name, frames[0], 16, 12)
    ds.NumberOfFrames = 3
    ds.PixelData = np.asarray(np.round(frames[:3]), dtype="<u2").tobytes()
    src = save(ds, os.path.join(work, name + ".src.dcm"))
    whole = os.path.join(work, name + ".whole.dcm")
    run("gdcmconv", "--j2k", src, whole)
    ds = pydicom.dcmread(whole)
    streams = list(generate_pixel_data_frame(ds.PixelData, 3))
    ds.PixelData = encapsulate(streams, fragments_per_frame=3, has_bot=True)
    dst = save(ds, os.path.join(work, name + ".dcm"))
    # gdcmconv refuses frames of several fragments: it decodes the same streams unfragmented.
    samples = gdcm_decoded(whole, work)
    if samples != native_samples(src):
        sys.exit("%s: gdcmconv does not give the source's samples" % name)
    keep(out, name, dst, samples)


def palette_big_endian(out, work):
    """16-bit palette indices in a big-endian data set: the indices are words like any other
    samples (the table reads them as indices, pydicom's pixel array)."""
    name = "palette16_be"
    entries = 4096
    ds = dataset(name, grey(entries - 1), 16, photometric="PALETTE COLOR")
    k = np.arange(entries)
    for colour_name, table in [("Red", 65535 * (1 - k / (entries - 1))),
                               ("Green", 65535 * (0.5 + 0.5 * np.sin(k / 9.0))),
                               ("Blue", 65535 * k / (entries - 1))]:
        setattr(ds, colour_name + "PaletteColorLookupTableDescriptor", [entries, 0, 16])
        setattr(ds, colour_name + "PaletteColorLookupTableData",
                np.asarray(np.round(table), dtype="<u2").tobytes())
    src = save(ds, os.path.join(work, name + ".le.dcm"))
    dst = os.path.join(work, name + ".dcm")
    run("dcmconv", "+tb", src, dst)
    keep(out, name, dst, native_samples(dst))


def lossless_point_transform(out, work):
    """Lossless JPEG with a point transform: the samples are coded shifted right and come back
    shifted left."""
    for name, pixels, bits, stored, predictor, shift in [
            ("jpeg_lossless_pt2_u12", grey(4000, 3), 16, 12, 1, 2),
            ("jpeg_lossless_pt3_u8", grey(255, 3), 8, 8, 7, 3)]:
        src = save(dataset(name, pixels, bits, stored), os.path.join(work, name + ".src.dcm"))
        dst = os.path.join(work, name + ".dcm")
        run("dcmcjpeg", "+el", "+sv", str(predictor), "+pt", str(shift), src, dst)
        samples = dcmtk_decoded("dcmdjpeg", dst, work)
        if gdcm_decoded(dst, work) != samples:
            sys.exit("%s: dcmdjpeg and gdcmconv disagree" % name)
        keep(out, name, dst, samples)


def lossless_ramps(out, work):
    """Lossless JPEG of ramps over the whole range of 16 and 14 bits, 1000 x 8 (both peers code
    either at precision 16): rising, the first sample, 0, is a difference of size 16, which has no
    additional bits; a diagonal ramp's neighbours straddle 32768 both ways. Each peer gives the
    source back."""
    y, x = np.mgrid[0:8, 0:1000]
    for name, bits, diagonal, tool in [
            ("jpeg_lossless_ramp16_sv2", 16, False, ["dcmcjpeg", "+el", "+sv", "2"]),
            ("jpeg_lossless_ramp16_sv4", 16, False, ["dcmcjpeg", "+el", "+sv", "4"]),
            ("jpeg_lossless_ramp16_sv7", 16, False, ["dcmcjpeg", "+el", "+sv", "7"]),
            ("jpeg_lossless_ramp14_sv4", 14, False, ["dcmcjpeg", "+el", "+sv", "4"]),
            ("jpeg_lossless_ramp16_gdcm", 16, False, ["gdcmconv", "-J"]),
            ("jpeg_lossless_diagonal16_sv5", 16, True, ["dcmcjpeg", "+el", "+sv", "5"])]:
        at, steps = (x + y, 1000 + 8 - 2) if diagonal else (x, 1000 - 1)
        ramp = (at * ((1 << bits) - 1) + steps // 2) // steps
        src = save(dataset(name, ramp, 16, bits), os.path.join(work, name + ".src.dcm"))
        dst = os.path.join(work, name + ".dcm")
        run(*tool, src, dst)
        samples = dcmtk_decoded("dcmdjpeg", dst, work)
        if samples != native_samples(src) or gdcm_decoded(dst, work) != samples:
            sys.exit("%s: the peers do not give the source back" % name)
        keep(out, name, dst, samples)


def un_elements(out, work):
    """An explicit VR data set written by a tool that did not know its elements: every element
    outside the file meta group and the pixel data is stored with VR UN, its value as the
    implicit VR source held it."""
    name = "un_elements"
    ds = dataset(name, grey(4000), 16, 12)
    ds.PixelSpacing = [0.625, 0.75]
    ds.ImagePositionPatient = [-120.5, 33.25, 7.0]
    ds.PatientName = "UNKNOWN^VALUE^REP"
    ds.StudyDate = "20231109"
    ds.file_meta.TransferSyntaxUID = ImplicitVRLittleEndian
    ds.is_implicit_VR = True
    src = save(ds, os.path.join(work, name + ".implicit.dcm"))
    raw = pydicom.dcmread(src)
    converted = Dataset()
    converted.file_meta = raw.file_meta
    converted.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    converted.is_little_endian = True
    converted.is_implicit_VR = False
    # pydicom would give a known element its dictionary's VR: that is what the tool did not do.
    pydicom.config.replace_un_with_known_vr = False
    for tag in list(raw.keys()):
        element = raw.get_item(tag)
        if tag == 0x7FE00010:
            converted[tag] = raw[tag]
        else:
            converted[tag] = pydicom.DataElement(tag, "UN", element.value)
    dst = save(converted, os.path.join(work, name + ".dcm"))
    if pydicom.dcmread(dst).get_item(0x00100010).VR != "UN":
        sys.exit("un_elements: the VRs were kept")
    # pydicom reads UN values with the dictionary's VR, as the standard intends.
    pydicom.config.replace_un_with_known_vr = True
    got = pydicom.dcmread(dst)
    keep(out, name, dst, native_samples(dst))
    with open(os.path.join(out, name + ".values.txt"), "w") as f:
        f.write("PatientName %s\n" % got.PatientName)
        f.write("StudyDate %s\n" % got.StudyDate)
        f.write("PixelSpacing %s\n" % " ".join("%g" % v for v in got.PixelSpacing))
        f.write("ImagePositionPatient %s\n" % " ".join("%g" % v for v in got.ImagePositionPatient))


def one_bit(out, work):
    """1 bit allocated, 77 x 61 pixels (odd): DICOM packs the first pixel in the lowest bit."""
    from pydicom.pixel_data_handlers.numpy_handler import pack_bits
    name = "bits1_odd"
    y, x = np.mgrid[0:61, 0:77]
    bits = ((x * 5 + y * 3) % 17 < 7).astype(np.uint8)
    bits[:, 50:] = 1  # bright on the right
    ds = dataset(name, bits, 8)
    ds.BitsAllocated = 1
    ds.BitsStored = 1
    ds.HighBit = 0
    ds.PixelData = pack_bits(bits)
    path = save(ds, os.path.join(work, name + ".dcm"))
    keep(out, name, path, native_samples(path))


def rt_dose(out, work):
    """An RT dose grid: 32 bits allocated and stored, unsigned, rescaled to gray."""
    name = "rtdose32"
    ds = dataset(name, grey(2000000000, 1000), 32, sop=RTDoseStorage, modality="RTDOSE")
    ds.DoseGridScaling = "1.5e-8"
    ds.RescaleSlope = "1.5e-8"
    ds.RescaleIntercept = "0"
    ds.DoseUnits = "GY"
    ds.DoseType = "PHYSICAL"
    ds.DoseSummationType = "PLAN"
    path = save(ds, os.path.join(work, name + ".dcm"))
    keep(out, name, path, native_samples(path))


def without_pixels(out, work):
    """Data sets that are no images: the browser lists none of them."""
    def plain(name, sop, modality):
        ds = header(name, sop, modality)
        # Enough text to pass the detection floor.
        ds.StudyDescription = "no pixel data"
        ds.ImageComments = "A data set without pixel data. " * 30
        return ds
    sr = plain("sr", "1.2.840.10008.5.1.4.1.1.88.11", "SR")
    sr.ValueType = "CONTAINER"
    save(sr, os.path.join(out, "no_pixels_sr.dcm"))
    pr = plain("pr", "1.2.840.10008.5.1.4.1.1.11.1", "PR")
    pr.ContentLabel = "PEER"
    save(pr, os.path.join(out, "no_pixels_pr.dcm"))
    # Rows, columns and a pixel description, but no (7FE0,0010).
    private = plain("private", SecondaryCaptureImageStorage, "OT")
    private.Modality = "OT"
    private.Rows, private.Columns = 32, 32
    private.SamplesPerPixel = 1
    private.PhotometricInterpretation = "MONOCHROME2"
    private.BitsAllocated = private.BitsStored = 8
    private.HighBit = 7
    private.PixelRepresentation = 0
    save(private, os.path.join(out, "no_pixels_private.dcm"))


# ---- damaged and non-conformant files, as archives hold them ------------------------------------

def byte_edited(ds, name, work, stated, replacement):
    """pydicom's file of ds with the bytes stated, found once, replaced in place (a header that
    keeps its form and length): the path of the edited NAME.dcm."""
    with open(save(ds, os.path.join(work, name + ".source.dcm")), "rb") as f:
        data = f.read()
    if data.count(stated) != 1 or len(stated) != len(replacement):
        sys.exit("%s: the bytes to edit are not where they were" % name)
    edited = os.path.join(work, name + ".dcm")
    with open(edited, "wb") as f:
        f.write(data.replace(stated, replacement))
    return edited


def keep_cut(out, work, name, src, frames, held):
    """src (frames of 16-bit samples) cut inside its pixel data after their first held bytes,
    kept with gdcmconv --raw's samples: those bytes, and zeros for the rest."""
    with open(src, "rb") as f:
        whole = f.read()
    cut = os.path.join(work, name + ".dcm")
    with open(cut, "wb") as f:
        f.write(whole[:len(whole) - frames * W * H * 2 + held])
    fixed = os.path.join(work, name + ".gdcm.dcm")
    run("gdcmconv", "--raw", cut, fixed)
    samples = native_samples(fixed)
    if (len(samples) != frames * W * H * 2 or samples[:held] != native_samples(src)[:held]
            or any(samples[held:])):
        sys.exit("%s: gdcmconv no longer keeps the samples there and zeros the rest" % name)
    keep(out, name, cut, samples)


def damaged(out, work):
    """Files that other programs wrote badly or that were cut short, and the peer that still
    reads them."""
    # A file cut inside its pixel data, so that the element states more bytes than the whole
    # file holds: gdcmconv --raw keeps the pixels that are there and zeros the rest.
    name = "cut_in_pixel_data"
    src = save(dataset(name, grey(4000), 16, 12), os.path.join(work, name + ".whole.dcm"))
    with open(src, "rb") as f:
        whole = f.read()
    kept = len(whole) - W * H * 2 + W * 16 * 2
    cut = os.path.join(work, name + ".dcm")
    with open(cut, "wb") as f:
        f.write(whole[:kept])
    fixed = os.path.join(work, name + ".gdcm.dcm")
    run("gdcmconv", "--raw", cut, fixed)
    samples = native_samples(fixed)
    if samples[:W * 16 * 2] != native_samples(src)[:W * 16 * 2] or any(samples[W * 16 * 2:]):
        sys.exit("%s: gdcmconv no longer keeps the first rows and zeros the rest" % name)
    keep(out, name, cut, samples)
    # An implicit VR data set without file meta group (dcmconv -F) whose fifth element is a
    # sequence of undefined length, as dcmconv -e writes them.
    name = "bare_early_sequence"
    ds = dataset(name, grey(4000), 16, 12)
    ds.AccessionNumber = "A7"
    issuer = Dataset()
    issuer.LocalNamespaceEntityID = "PEER"
    ds.IssuerOfAccessionNumberSequence = [issuer]
    src = save(ds, os.path.join(work, name + ".part10.dcm"))
    bare = os.path.join(work, name + ".dcm")
    run("dcmconv", "-F", "+ti", "-e", src, bare)
    keep(out, name, bare, native_samples(src))
    # A file meta group that states implicit VR little endian over a data set written with
    # explicit VRs (the value keeping its length); pydicom reads the data set as explicit.
    name = "meta_implicit_data_explicit"
    edited = byte_edited(dataset(name, grey(4000), 16, 12), name, work,
                         b"\x10\x00UI\x14\x00" + ExplicitVRLittleEndian.encode() + b"\x00",
                         b"\x10\x00UI\x14\x00" + ImplicitVRLittleEndian.encode() + b"\x00" * 3)
    if pydicom.dcmread(edited).file_meta.TransferSyntaxUID != ImplicitVRLittleEndian:
        sys.exit("%s: pydicom does not see the implicit transfer syntax" % name)
    keep(out, name, edited, native_samples(edited))
    # The patient's name written with VR LO (a byte edit of pydicom's PN element): pydicom reads
    # its text.
    name = "name_as_lo"
    edited = byte_edited(dataset(name, grey(4000), 16, 12), name, work,
                         b"\x10\x00\x10\x00PN", b"\x10\x00\x10\x00LO")
    got = pydicom.dcmread(edited)
    if got.get_item(0x00100010).VR != "LO":
        sys.exit("%s: the VR was not changed" % name)
    keep(out, name, edited, native_samples(edited))
    with open(os.path.join(out, name + ".values.txt"), "w") as f:
        f.write("PatientName %s\n" % got.PatientName)
    # Bits Stored above Bits Allocated (dcmodify on pydicom's file): the samples are the 16-bit
    # words pydicom reads.
    name = "bits_stored_above_allocated"
    path = save(dataset(name, grey(4000), 16, 12), os.path.join(work, name + ".dcm"))
    run("dcmodify", "-nb", "-m", "(0028,0101)=20", "-m", "(0028,0102)=19", path)
    keep(out, name, path, native_samples(path))
    # A private element given the VR SQ over bytes that are no items (a byte edit of pydicom's
    # OB element, whose header has the same form): pydicom reads the elements after it.
    name = "private_sq_of_bytes"
    ds = dataset(name, grey(4000), 16, 12)
    ds.add_new(0x00090010, "LO", "PEER PRIVATE")
    ds.add_new(0x00091002, "OB", bytes(range(1, 13)))
    edited = byte_edited(ds, name, work, b"\x09\x00\x02\x10OB\x00\x00\x0c\x00\x00\x00",
                         b"\x09\x00\x02\x10SQ\x00\x00\x0c\x00\x00\x00")
    keep(out, name, edited, native_samples(edited))
    # The image description (group 0028) written after the pixel data (pydicom's file with its
    # bytes moved); pydicom reads the elements whatever their order.
    name = "description_after_pixels"
    path = save(dataset(name, grey(4000), 16, 12), os.path.join(work, name + ".sorted.dcm"))
    with open(path, "rb") as f:
        data = f.read()
    start, pixels = data.find(b"\x28\x00\x02\x00US"), data.find(b"\xe0\x7f\x10\x00OW")
    if start < 0 or pixels < start:
        sys.exit("%s: group 0028 is not where it was" % name)
    moved = os.path.join(work, name + ".dcm")
    with open(moved, "wb") as f:
        f.write(data[:start] + data[pixels:] + data[start:pixels])
    keep(out, name, moved, native_samples(moved))


def mended_readings(out, work):
    """Files of writers that other readers take in their stride. VR letters in lower case
    ("ui", "cs", a byte edit of pydicom's file): gdcmconv --raw reads them with the dictionary's
    VRs (dcmdump too; pydicom takes them for an implicit stream and loses the data set). A
    per-frame functional group for each of three frames over pixel data of one, without Number
    of Frames, as pydicom's segmentation test files are: pydicom reads the one frame. And three
    frames that Number of Frames states, cut inside the second: gdcmconv --raw keeps the rows
    there and zeros the rest."""
    name = "lower_case_vr"
    ds = dataset(name, grey(4000), 16, 12)
    edits = [(b"\x08\x00\x18\x00UI", b"\x08\x00\x18\x00ui"),
             (b"\x08\x00\x60\x00CS", b"\x08\x00\x60\x00cs"),
             (b"\x20\x00\x0e\x00UI", b"\x20\x00\x0e\x00Ui"),
             (b"\x28\x00\x04\x00CS", b"\x28\x00\x04\x00cs")]
    edited = byte_edited(ds, name, work, *edits[0])
    with open(edited, "rb") as f:
        data = f.read()
    for stated, replacement in edits[1:]:
        if data.count(stated) != 1:
            sys.exit("%s: the bytes to edit are not where they were" % name)
        data = data.replace(stated, replacement)
    with open(edited, "wb") as f:
        f.write(data)
    fixed = os.path.join(work, name + ".gdcm.dcm")
    run("gdcmconv", "--raw", edited, fixed)
    if pydicom.dcmread(fixed).PhotometricInterpretation != "MONOCHROME2":
        sys.exit("%s: gdcmconv no longer reads the lower-case VRs" % name)
    keep(out, name, edited, native_samples(fixed))

    def per_frame(name, frames):
        ds = dataset(name, grey(4000), 16, 12)
        items = []
        for k in range(3):
            position = Dataset()
            position.ImagePositionPatient = [0, 0, 2.5 * k]
            item = Dataset()
            item.PlanePositionSequence = [position]
            items.append(item)
        ds.PerFrameFunctionalGroupsSequence = items
        if frames > 1:
            ds.NumberOfFrames = frames
            ds.PixelData = b"".join(
                np.asarray(np.round(grey(4000) + 40 * k), dtype="<u2").tobytes() for k in range(frames))
        return ds
    name = "per_frame_items_beyond_pixels"
    path = save(per_frame(name, 1), os.path.join(work, name + ".dcm"))
    if pydicom.dcmread(path).pixel_array.shape != (H, W):
        sys.exit("%s: pydicom no longer reads one frame" % name)
    keep(out, name, path, native_samples(path))
    name = "per_frame_cut_in_pixel_data"
    src = save(per_frame(name, 3), os.path.join(work, name + ".whole.dcm"))
    keep_cut(out, work, name, src, 3, W * H * 2 + W * 16 * 2)


def frames_refused_or_cut(out, work):
    """Multi-frame data sets that the reader cannot show whole. dcmcjpeg's progressive DCT frames
    (+ep) of three grey frames, which the codec does not decode: the read fails with the reason
    (as a single such frame does) rather than show the frames black; NAME.peer.raw is dcmdjpeg's
    decode, which gives the frames the record states. And three plain frames cut half-way
    through the third: gdcmconv --raw keeps the samples the third frame holds and zeros the
    rest."""
    name = "jpeg_progressive_frames"
    frames = np.stack([grey(200) + 20 * k for k in range(3)])
    ds = dataset(name, frames[0], 8)
    ds.NumberOfFrames = len(frames)
    ds.PixelData = np.asarray(np.round(frames), dtype=np.uint8).tobytes()
    src = save(ds, os.path.join(work, name + ".src.dcm"))
    dst = os.path.join(work, name + ".dcm")
    run("dcmcjpeg", "+ep", "+un", src, dst)
    if pydicom.dcmread(dst).file_meta.TransferSyntaxUID != "1.2.840.10008.1.2.4.55":
        sys.exit("%s: dcmcjpeg +ep no longer writes full progression" % name)
    keep(out, name, dst, dcmtk_decoded("dcmdjpeg", dst, work))
    name = "frames_cut_in_last"
    ds = dataset(name, grey(4000), 16, 12)
    ds.NumberOfFrames = 3
    ds.PixelData = b"".join(
        np.asarray(np.round(grey(4000) + 40 * k), dtype="<u2").tobytes() for k in range(3))
    src = save(ds, os.path.join(work, name + ".whole.dcm"))
    keep_cut(out, work, name, src, 3, 2 * W * H * 2 + W * H)


# ---- JPEG and JPEG-2000 files as other encoders write them -------------------------------------

def odd_colour(w, h):
    """A colour image of odd size: red to blue across, bands of green down every few lines, so
    that a chroma sample taken from the wrong line or column shows."""
    y, x = np.mgrid[0:h, 0:w]
    r = 230 - 200 * x / (w - 1)
    g = np.where((y // 3) % 2 == 0, 40, 200) + 10 * (x % 3)
    b = 20 + 200 * x / (w - 1)
    return np.asarray(np.round(np.clip(np.stack([r, g, b], axis=-1), 0, 255)), dtype=np.uint8)


def image_files(out, work):
    # 4:2:0 chroma over odd sizes and a last MCU line of 11 lines; djpeg repeats the chroma as
    # the codec does when told not to smooth it.
    w, h = 95, 27
    ppm = os.path.join(work, "odd.ppm")
    with open(ppm, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h) + odd_colour(w, h).tobytes())
    jpg = os.path.join(work, "jpeg_420_odd.jpg")
    run("cjpeg", "-sample", "2x2", "-quality", "95", "-outfile", jpg, ppm)
    decoded = os.path.join(work, "jpeg_420_odd.ppm")
    run("djpeg", "-nosmooth", "-dct", "int", "-ppm", "-outfile", decoded, jpg)
    with open(decoded, "rb") as f:
        data = f.read()
    keep(out, "jpeg_420_odd", jpg, data[len(data) - w * h * 3:], ext=".jpg")
    # A 16-bit grey code stream in two bands either side of 32768, which says it is unsigned:
    # read as signed it would span less.
    x, y = grid()
    bands = np.where(x < W // 2, 20000 * x / (W // 2), 40000 + 19000 * (x - W // 2) / (W - 1 - W // 2))
    noise = np.random.default_rng(17).integers(0, 400, size=(H, W))
    bands = np.round(bands + noise).astype(np.uint16)
    j2k = opj_stream(work, "j2k_u16_bands", bands, 16, False)
    keep(out, "j2k_u16_bands", j2k, opj_samples(work, j2k, 16, False), ext=".j2k")
    # Packets led by SOP and ended by EPH markers.
    j2k = os.path.join(work, "j2k_sop_eph.j2k")
    raw = os.path.join(work, "j2k_sop_eph.raw")
    with open(raw, "wb") as f:
        f.write(np.asarray(np.round(grey(4095)), dtype=">u2").tobytes())
    run("opj_compress", "-i", raw, "-o", j2k, "-F", "%d,%d,1,12,u" % (W, H), "-SOP", "-EPH")
    keep(out, "j2k_sop_eph", j2k, opj_samples(work, j2k, 12, False), ext=".j2k")
    # 16-bit colour in a JP2 file: shown by its 8 most significant bits.
    # Noise in the low bits keeps the stream above the detection floor.
    noise = np.random.default_rng(16).integers(0, 2048, size=(H, W, 3))
    ppm16 = os.path.join(work, "rgb16.ppm")
    with open(ppm16, "wb") as f:
        f.write(b"P6\n%d %d\n65535\n" % (W, H) +
                np.asarray(np.clip(np.round(colour(63000)) + noise, 0, 65535), dtype=">u2").tobytes())
    jp2 = os.path.join(work, "j2k_rgb16.jp2")
    run("opj_compress", "-i", ppm16, "-o", jp2)
    decoded = os.path.join(work, "j2k_rgb16.out.ppm")
    run("opj_decompress", "-i", jp2, "-o", decoded)
    with open(decoded, "rb") as f:
        data = f.read()
    samples = np.frombuffer(data[len(data) - W * H * 6:], dtype=">u2")
    keep(out, "j2k_rgb16", jp2, (samples >> 8).astype(np.uint8).tobytes(), ext=".jp2")

# ---- texts of every character set (helper C's block) -------------------------------------------
# Patient name, institution and study description in each Specific Character Set pydicom writes,
# and study times as real files hold them. NAME.values.txt holds what pydicom decodes: the name's
# five components from its first component group that holds a name, the texts (a text longer
# than its VR's 64 characters as its first 64), and the study time as hh:mm:ss, or "none" for
# a time pydicom refuses.

TEXT_CASES = [
    # name, character set, patient name, institution, study description, study time
    ("text_default", None, "Doe^John", "General", "Head", "101530"),
    ("text_latin1", "ISO_IR 100", "Müller^Jürgen^M^Dr.^III", "Hôpital Saint-Étienne",
     "Schädel nativ", "101530"),
    ("text_latin2", "ISO_IR 101", "Wałęsa^Lech", "Szpital Łódź", "Głowa",
     "101530"),
    ("text_latin3", "ISO_IR 109", "Ġużeppi^Ħabib", "Sptar Ġenerali", "Ras", "101530"),
    ("text_latin4", "ISO_IR 110", "Šveikauskas^Ąžuolas", "Ligoninė", "Galva", "101530"),
    ("text_cyrillic", "ISO_IR 144", "Люксембург^Генрих",
     "Больница №1", "Голова", "101530"),
    ("text_cyrillic_64", "ISO_IR 144", "Орлов^Иван",
     "Ж" * 64, "Ж" * 70, "101530"),
    ("text_arabic", "ISO_IR 127", "قباني^لنزار",
     "مستشفى", "رأس", "101530"),
    ("text_greek", "ISO_IR 126", "Διονυσιος",
     "Νοσοκομείο", "Κεφάλι", "101530"),
    ("text_hebrew", "ISO_IR 138", "שרון^דבורה",
     "בית חולים", "ראש", "101530"),
    ("text_latin5", "ISO_IR 148", "Çavuşoğlu^Gülşen", "Hastanesi İzmir",
     "Baş", "101530"),
    ("text_thai", "ISO_IR 166", "สมชาย^ใจดี",
     "โรงพยาบาล", "ศีรษะ", "101530"),
    ("text_katakana", "ISO_IR 13", "ﾔﾏﾀﾞ^ﾀﾛｳ", "ﾋﾞｮｳｲﾝ",
     "ｱﾀﾏ", "101530"),
    ("text_utf8", "ISO_IR 192", "Wang^XiaoDong=王^小東=", "病院 Ünïcode",
     "Голова и шея", "101530"),
    ("text_utf8_64", "ISO_IR 192", "Жуков^Георгий",
     "Ж" * 64, "王" * 70, "101530"),
    ("text_gb18030", "GB18030", "Wang^XiaoDong=王^小东=", "北京医院", "头部", "101530"),
    ("text_gbk", "GBK", "Wang^XiaoDong=王^小东=", "上海医院", "头部", "101530"),
    ("text_iso2022_ir6", "ISO 2022 IR 6", "Smith^John", "Plain", "Chest", "101530"),
    ("text_japanese", ["", "ISO 2022 IR 87"], "Yamada^Tarou=山田^太郎=やまだ^たろう",
     "病院", "頭部", "101530"),
    ("text_japanese_ideographic", ["", "ISO 2022 IR 87"], "=山田^太郎=やまだ^たろう",
     "病院", "頭部", "101530"),
    ("text_japanese_159", ["", "ISO 2022 IR 87", "ISO 2022 IR 159"], "=山田^太郎丨",
     "鷗外病院", "頭部", "101530"),
    ("text_japanese_katakana", ["ISO 2022 IR 13", "ISO 2022 IR 87"], "ﾔﾏﾀﾞ^ﾀﾛｳ=山田^太郎",
     "ﾋﾞｮｳｲﾝ", "頭部", "101530"),
    ("text_korean", ["", "ISO 2022 IR 149"], "Hong^Gildong=洪^吉洞=홍^길동", "서울병원",
     "머리", "101530"),
    ("text_chinese_ir58", ["", "ISO 2022 IR 58"], "Zhang^SanFeng=张^三丰=", "北京医院",
     "头部", "101530"),
    ("text_latin1_cyrillic", ["ISO 2022 IR 100", "ISO 2022 IR 144"], "Müller^Jürgen=Мюллер^Юрген",
     "Klinik München", "Голова", "101530"),
    ("text_time_25", None, "Doe^John", "General", "Head", "25"),
    ("text_time_2460", None, "Doe^John", "General", "Head", "2460"),
    ("text_time_short", None, "Doe^John", "General", "Head", "1015"),
]


def first_name_group(person):
    """The five components of the first component group of a pydicom name that holds a name."""
    for group in person.components:
        if group.replace("^", "").strip():
            return (group.split("^", 4) + [""] * 5)[:5]
    return [""] * 5


def study_time(text):
    try:
        t = pydicom.valuerep.TM(text)
    except ValueError:
        return "none"
    return "%02d:%02d:%02d" % (t.hour, t.minute, t.second)


def iso_2022_ir58(text):
    """Text in ISO 2022 IR 58: each run of Chinese characters after ESC $ ) A, in GB 2312 with
    the high bits set. pydicom 2.3 writes these runs without their escape sequence and reads
    them back wrongly, and dcmtk's converter refuses them, so these bytes are made here and the
    texts written are what the file must show."""
    out, run = b"", ""
    for ch in text + "^":
        if ord(ch) >= 0x80:
            run += ch
            continue
        if run:
            out += b"\x1b$)A" + run.encode("gb2312")
            run = ""
        out += ch.encode("ascii")
    return out[:-1]


def texts(out, work):
    for name, charset, person, hospital, description, time in TEXT_CASES:
        ds = dataset(name, grey(255), 8)
        by_hand = charset is not None and "ISO 2022 IR 58" in charset
        if charset is not None:
            ds.SpecificCharacterSet = charset
        encode = iso_2022_ir58 if by_hand else (lambda text: text)
        ds.PatientName = encode(person)
        ds.InstitutionName = encode(hospital)
        ds.StudyDescription = encode(description)
        ds.StudyTime = time
        dst = save(ds, os.path.join(work, name + ".dcm"))
        got = pydicom.dcmread(dst)
        if by_hand:
            got.PatientName = person
            got.InstitutionName, got.StudyDescription = hospital, description
        elif str(got.PatientName).rstrip("=") != person.rstrip("="):
            sys.exit("%s: pydicom reads the name it wrote otherwise" % name)
        keep(out, name, dst, None)
        with open(os.path.join(out, name + ".values.txt"), "w", encoding="utf-8") as f:
            for key, value in zip(("Family", "Given", "Middle", "Prefix", "Suffix"),
                                  first_name_group(got.PatientName)):
                f.write("%s %s\n" % (key, value.strip() or "-"))
            f.write("InstitutionName %s\n" % got.InstitutionName[:64])
            f.write("StudyDescription %s\n" % got.StudyDescription[:64])
            f.write("StudyTime %s\n" % study_time(got.StudyTime))


# ---- seeds of the decoder fuzz targets ----------------------------------------------------------
# The byte in front of a stream that sends fuzz_jpeg to a decoder (fuzz/decoder_harness.h), and
# the bit that tells the codec the record stores RGB, as a data set of that photometric does.
JPEG_CODEC, JPEG_LOSSLESS, JPEG_JP2_BOXES = 0, 1, 3
JPEG_STORED_RGB = 4
JPEG_SYNTAXES = {"1.2.840.10008.1.2.4.50": JPEG_CODEC, "1.2.840.10008.1.2.4.51": JPEG_CODEC,
                 "1.2.840.10008.1.2.4.57": JPEG_LOSSLESS, "1.2.840.10008.1.2.4.70": JPEG_LOSSLESS}
JPEG2000_SYNTAXES = ("1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.4.91")
RLE_SYNTAX = "1.2.840.10008.1.2.5"
# fuzz_rle's parameters: a side of 1 to 1,024 and 1 to 15 segments (fuzz/decoder_harness.h).
RLE_SIDE, RLE_SEGMENTS = 1024, 15


def first_frame(path):
    """The data set, its transfer syntax and its first frame's stream when it is encapsulated;
    (None, None, None) for the damaged files that pydicom does not read as DICOM files."""
    try:
        ds = pydicom.dcmread(path)
        syntax = str(ds.file_meta.TransferSyntaxUID)
        if "PixelData" not in ds or not ds.file_meta.TransferSyntaxUID.is_compressed:
            return ds, syntax, None
        frames = int(getattr(ds, "NumberOfFrames", 1) or 1)
        return ds, syntax, next(generate_pixel_data_frame(ds.PixelData, frames))
    except (pydicom.errors.InvalidDicomError, AttributeError, EOFError, ValueError, KeyError,
            StopIteration, TypeError):
        return None, None, None


def rle_parameters(ds):
    """fuzz_rle's bytes in front of an RLE frame of ds (little-endian header, columns - 1, rows - 1,
    segments - 1), or None where the harness cannot state the frame."""
    x, y = int(ds.Columns), int(ds.Rows)
    segments = int(getattr(ds, "SamplesPerPixel", 1)) * (int(ds.BitsAllocated) // 8)
    if not (1 <= x <= RLE_SIDE and 1 <= y <= RLE_SIDE and 1 <= segments <= RLE_SEGMENTS):
        return None
    return bytes([0, (x - 1) & 255, (x - 1) >> 8, (y - 1) & 255, (y - 1) >> 8, segments - 1])


def decoder_seeds(paths, folder, prefix="seed_peer_", limit=None):
    """Writes the JPEG, JPEG-2000 and RLE streams of the files as seeds of the decoder targets
    into folder/fuzz_jpg2k/ (code streams and JP2 files as they stand), folder/fuzz_jpeg/ (each
    behind the byte that picks the decoder: the codec, the lossless decoder or the JP2 boxes) and
    folder/fuzz_rle/ (behind the frame's parameters), named prefix + the file's stem. A data set
    gives its first frame; a stream met twice is written once, and none longer than limit."""
    seeds = []
    for path in paths:
        stem, ext = os.path.splitext(os.path.basename(path))
        if ext in (".j2k", ".jp2", ".jpg"):
            with open(path, "rb") as f:
                stream = f.read()
            if ext == ".jpg":
                seeds.append(("fuzz_jpeg", stem, bytes([JPEG_CODEC]) + stream))
                continue
            seeds.append(("fuzz_jpg2k", stem, stream))
            if ext == ".jp2":
                seeds.append(("fuzz_jpeg", stem, bytes([JPEG_JP2_BOXES]) + stream))
        elif ext == ".dcm" or not ext:
            ds, syntax, stream = first_frame(path)
            if stream is None:
                continue
            if syntax in JPEG2000_SYNTAXES:
                seeds.append(("fuzz_jpg2k", stem, stream))
            elif syntax in JPEG_SYNTAXES:
                which = JPEG_SYNTAXES[syntax]
                if which == JPEG_CODEC and str(getattr(ds, "PhotometricInterpretation", "")) == "RGB":
                    which |= JPEG_STORED_RGB
                seeds.append(("fuzz_jpeg", stem, bytes([which]) + stream))
            elif syntax == RLE_SYNTAX and rle_parameters(ds) is not None:
                seeds.append(("fuzz_rle", stem, rle_parameters(ds) + stream))
    written = set()
    for target, stem, data in seeds:
        if (target, data) in written or (limit is not None and len(data) > limit):
            continue
        written.add((target, data))
        os.makedirs(os.path.join(folder, target), exist_ok=True)
        with open(os.path.join(folder, target, prefix + stem), "wb") as f:
            f.write(data)


# ---- signs and colour models the files state -----------------------------------------------------

def signed_bands():
    """Signed 16-bit samples over nearly the whole range, in two bands away from 0 (a left band
    from -32767, a right band up to 32766): read unsigned or byte-swapped they would span less."""
    x, y = grid()
    v = np.where(x < W // 2, -32767 + 12000 * x / (W // 2),
                 20000 + 12766 * (x - W // 2) / (W - 1 - W // 2))
    noise = np.random.default_rng(21).integers(0, 300, size=(H, W))
    return np.clip(np.round(v + noise), -32767, 32766).astype(np.int16)


def magick_signed(path):
    """ImageMagick's decode of a signed 16-bit TIFF, which it shifts by 32768, shifted back."""
    data = subprocess.run(["convert", path, "-depth", "16", "-endian", "LSB", "gray:-"],
                          check=True, stdout=subprocess.PIPE).stdout
    return (np.frombuffer(data, dtype="<u2").astype(np.int32) - 32768).astype("<i2").tobytes()


def stated_signs(out, work):
    """Signed full-range 16-bit images in files that state their sign and byte order: a
    JPEG-2000 code stream (opj_compress), DICOM data sets native (pydicom), in JPEG-2000
    (gdcmconv) and in lossless JPEG (dcmcjpeg), and TIFF files with SampleFormat 2 (raw2tiff,
    then tiffcp big-endian with a predictor, and tiled). Each peer must give the source back."""
    values = signed_bands()
    source = values.astype("<i2").tobytes()
    j2k = opj_stream(work, "j2k_s16_bands", values, 16, True)
    if opj_samples(work, j2k, 16, True) != source:
        sys.exit("j2k_s16_bands: opj_decompress does not give the source's samples")
    keep(out, "j2k_s16_bands", j2k, source, ext=".j2k")
    name = "dicom_s16_bands"
    src = save(dataset(name, values, 16, signed=True), os.path.join(work, name + ".dcm"))
    keep(out, name, src, native_samples(src))
    for name, tool, decoded in [("j2k_s16_bands_dicom", ["gdcmconv", "--j2k"], gdcm_decoded),
                                ("jpeg_lossless_s16_bands_dicom", ["dcmcjpeg", "+e1"],
                                 lambda path, work: dcmtk_decoded("dcmdjpeg", path, work))]:
        src = save(dataset(name, values, 16, signed=True), os.path.join(work, name + ".src.dcm"))
        dst = os.path.join(work, name + ".dcm")
        run(*tool, src, dst)
        if decoded(dst, work) != source:
            sys.exit("%s: the peer does not give the source's samples" % name)
        keep(out, name, dst, source)
    raw = os.path.join(work, "s16.raw")
    with open(raw, "wb") as f:
        f.write(source)
    strips = os.path.join(work, "tiff_s16_bands.tif")
    run("raw2tiff", "-w", str(W), "-l", str(H), "-d", "sshort", "-c", "none", raw, strips)
    for name, options in [("tiff_s16_bands", None), ("tiff_s16_bands_be_lzw", ["-B", "-c", "lzw:2"]),
                          ("tiff_s16_bands_tiled", ["-t", "-w", "16", "-l", "16"])]:
        path = strips
        if options:
            path = os.path.join(work, name + ".tif")
            run("tiffcp", *options, strips, path)
        if magick_signed(path) != source:
            sys.exit("%s: ImageMagick does not give the source's samples" % name)
        keep(out, name, path, source, ext=".tif")


def magick_rgb(path):
    """ImageMagick's sRGB of a file, 8 bits a sample."""
    return subprocess.run(["convert", path, "-colorspace", "sRGB", "-depth", "8", "rgb:-"],
                          check=True, stdout=subprocess.PIPE).stdout


def cmyk_jpegs(out, work):
    """Four-component JPEG files under an Adobe segment, compared with ImageMagick's sRGB as RGBA
    words (the record keeps four samples a pixel): ImageMagick's CMYK file, which libjpeg codes
    as YCCK (transform 2), and the same stream with its transform set to 0, whose planes are
    then inverted CMYK as they stand. djpeg's conversion must agree with ImageMagick's."""
    rgb = np.asarray(np.round(colour(255)), dtype=np.uint8)
    ppm = os.path.join(work, "cmyk_source.ppm")
    with open(ppm, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (W, H) + rgb.tobytes())
    ycck = os.path.join(work, "jpeg_ycck_adobe.jpg")
    run("convert", ppm, "-colorspace", "CMYK", "-quality", "95", ycck)
    with open(ycck, "rb") as f:
        stream = bytearray(f.read())
    adobe = stream.find(b"\xff\xee\x00\x0eAdobe")
    if adobe < 0 or stream[adobe + 15] != 2:
        sys.exit("jpeg_ycck_adobe: ImageMagick no longer writes YCCK under an Adobe segment")
    stream[adobe + 15] = 0
    cmyk = os.path.join(work, "jpeg_cmyk_adobe.jpg")
    with open(cmyk, "wb") as f:
        f.write(stream)
    for name, path in [("jpeg_ycck_adobe", ycck), ("jpeg_cmyk_adobe", cmyk)]:
        shown = np.frombuffer(magick_rgb(path), dtype=np.uint8)
        decoded = os.path.join(work, name + ".ppm")
        run("djpeg", "-pnm", "-dct", "int", "-outfile", decoded, path)
        with open(decoded, "rb") as f:
            data = f.read()
        djpeg = np.frombuffer(data[len(data) - W * H * 3:], dtype=np.uint8)
        if np.abs(djpeg.astype(int) - shown.astype(int)).max() > 2:
            sys.exit("%s: djpeg and ImageMagick disagree" % name)
        keep(out, name, path, rgba(shown), ext=".jpg")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    if len(sys.argv) > 2 and sys.argv[1] == "--decoder-seeds":
        fixtures = os.path.join(here, "..", "tests", "brin_convert", "peer_fixtures")
        decoder_seeds([os.path.join(fixtures, n) for n in sorted(os.listdir(fixtures))], sys.argv[2])
        return
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "tests", "brin_convert",
                                                             "peer_fixtures")
    if os.path.isdir(out):
        shutil.rmtree(out)
    os.makedirs(out)
    with tempfile.TemporaryDirectory() as work:
        big_endian(out, work)
        jpeg(out, work)
        jpeg2000(out, work)
        jpeg2000_deep_colour(out, work)
        rle(out, work)
        planes_and_ybr(out, work)
        lossless_point_transform(out, work)
        lossless_ramps(out, work)
        palette_big_endian(out, work)
        fragments(out, work)
        un_elements(out, work)
        one_bit(out, work)
        rt_dose(out, work)
        without_pixels(out, work)
        image_files(out, work)
        damaged(out, work)
        texts(out, work)
        stated_signs(out, work)
        cmyk_jpegs(out, work)
        subsampled_streams(out, work)
        per_frame_positions(out, work)
        mended_readings(out, work)
        dct_16_bits(out, work)
        frames_refused_or_cut(out, work)


if __name__ == "__main__":
    main()
