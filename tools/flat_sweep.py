#!/usr/bin/env python3
"""Valid images that compress well, written by the peers at the largest sizes each coding takes,
read as Halcyra reads them.

    tools/flat_sweep.py [-j 3] [-t 600] [--short] [--codings REGEX] [--out DIR] [--build DIR]

A decoder's input bound must count only what every valid stream of its coding spends: one that
counts more refuses a valid file that compresses well, and one that counts less lets a small
stream build gigabytes. For every row of ROWS the peers write a blank, a constant, a one-pixel
and a disc image (--short: the one image its row names) of the row's size and samples through the
row's coding (JPEG 2000 of opj_compress's option sets as .j2k, .jp2 and in DICOM, gdcmconv
--j2k lossless and lossy; lossless and DCT JPEG of dcmcjpeg, cjpeg and gdcmconv --jpeg; gdcmconv
--rle; TIFF of raw2tiff recoded by tiffcp, plain, PackBits, LZW and Deflate, in strips and in
tiles) and decode it with their own decoder (opj_decompress, gdcmconv --raw, dcmdjpeg, djpeg
-nosmooth, tiffcp -c none). The sweep reads the file as Halcyra does (build-asan/benchmarks/
record_read: the file model's read of the folder and the IMAGE pane's pixels, with the programs'
settings) under the sanitizers with the field sweep's limits, 512 MB a copy and -t seconds; not
through mutation_read, whose thumbnail and second trace mode hold a second copy of an image this
large, past the 512 MB that its decode must fit. A
finding: the file not listed or its pixels refused (with the messages the reader gave), pixels
other than the peer's decode (lossy codings within real_file_check.JPEG_TOLERANCE), a sanitizer
report, a signal or the time limit; a peer that fails on its row is one too, as the row is then
wrong. Each keeps its case folder in DIR/findings/ (the file and log.txt); one line per distinct
finding is printed (and written to DIR/summary.txt), and the exit code is 1 when there was one.
The test command runs --short.
"""
import collections
import concurrent.futures
import math
import os
import re
import resource
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy as np  # noqa: E402
import pydicom  # noqa: E402
from pydicom.uid import JPEG2000, JPEG2000Lossless  # noqa: E402

import dicom_writer  # noqa: E402
import mutation_sweep  # noqa: E402
import real_file_check  # noqa: E402

# ---- sizes -------------------------------------------------------------------------------------

# The largest frame, by samples per pixel, that a JPEG-2000 frame of 16-bit samples decodes into
# however small its code stream: the adapter's fixed size (local_JPG2K_OpenJPEG.cpp). Every flat
# image up to it must read, so the sweep writes them at this size.
J2K_ANY_INPUT = {1: (8192, 8192), 3: (4096, 4096)}


def scaled(size, share):
    """A size of about share of the samples, the sides a multiple of 16."""
    return tuple(int(side * math.sqrt(share)) // 16 * 16 for side in size)


# A frame of many tiles holds the library's tile buffers beside the image's, twice the working
# memory of one tile (690 MB at 8192 x 8192 x 16 bits in tiles of 512): half the samples.
J2K_TILED = {samples: scaled(size, 0.5) for samples, size in J2K_ANY_INPUT.items()}
# Small code blocks and precincts give the library a record of a few hundred bytes each, which
# outgrows the fixed size long before J2K_ANY_INPUT: the largest frames, by samples per pixel (16
# bits grey, 8 bits colour), whose working memory as this build counts it (the sanitizer's figures)
# fits the fixed size, where the count decides. opj_compress takes 1.3 GB for a blank 2048 x 2048
# image in 4 x 4 code blocks and 5.3 GB at 4096 x 4096.
J2K_BLOCKS_4 = {1: (2880, 2880)}
J2K_BLOCKS_8 = {1: (4928, 4928), 3: (2928, 2928)}
J2K_BLOCKS_16 = {1: (6880, 6880), 3: (4224, 4224)}
J2K_PRECINCTS_32 = {1: (4144, 4144), 3: (2432, 2432)}
# The other codings have an input bound at every size: the largest images whose read fits the
# sweep's 512 MB a copy (the 2 GiB image limit lies beyond them), measured in this build: 180 MB
# for an 11584 x 11584 8-bit DCT frame and 330 MB at 12 bits, 190 MB for an 8192 x 8192 16-bit
# lossless one, 260 MB in RLE; the TIFF reader holds the image and a few megabytes besides, and
# an uncompressed file's pages, which the library maps: 415 MB for a 13376 x 13376 16-bit LZW
# file, 444 MB for an uncompressed 8-bit one, 478 MB for an uncompressed 8192 x 8192 RGB one.
DCT_GREY, DCT_RGB = (11584, 11584), (5792, 5792)
LOSSLESS_GREY, LOSSLESS_RGB = (8192, 8192), (4096, 4096)
RLE_GREY, RLE_RGB = (8192, 8192), (4096, 4096)
TIFF_GREY, TIFF_RGB = (13376, 13376), (8192, 8192)

IMAGES = ("blank", "constant", "pixel", "disc")

# (coding, samples, bits, (width, height), the image of the short mode or None). The short mode
# keeps rows where a wrong bound shows: JPEG 2000 at its fixed size, of small code blocks and
# precincts, in DICOM and JP2, gdcmconv's lossless and lossy colour, and the largest image of each
# other coding.
Row = collections.namedtuple("Row", "coding samples bits size short")
ROWS = [
    Row("opj defaults j2k", 1, 16, J2K_ANY_INPUT[1], "disc"),
    Row("opj defaults j2k", 1, 8, J2K_ANY_INPUT[1], None),
    Row("opj defaults jp2", 3, 8, J2K_ANY_INPUT[3], "disc"),
    Row("opj defaults dicom", 1, 12, J2K_ANY_INPUT[1], None),
    Row("opj defaults dicom", 3, 16, J2K_ANY_INPUT[3], None),
    Row("opj -n 1 j2k", 1, 16, J2K_ANY_INPUT[1], None),
    Row("opj -b 4,4 j2k", 1, 16, J2K_BLOCKS_4[1], "blank"),
    Row("opj -b 4,4 dicom", 1, 16, J2K_BLOCKS_4[1], "disc"),
    Row("opj -b 8,8 j2k", 1, 16, J2K_BLOCKS_8[1], "disc"),
    Row("opj -b 8,8 jp2", 3, 8, J2K_BLOCKS_8[3], None),
    Row("opj -b 16,16 dicom", 1, 16, J2K_BLOCKS_16[1], "blank"),
    Row("opj -b 16,16 j2k", 3, 8, J2K_BLOCKS_16[3], None),
    Row("opj -c precincts j2k", 1, 16, J2K_PRECINCTS_32[1], "disc"),
    Row("opj -c precincts jp2", 3, 8, J2K_PRECINCTS_32[3], None),
    Row("opj -t tiles j2k", 1, 16, J2K_TILED[1], None),
    Row("opj -t tiles jp2", 3, 8, J2K_TILED[3], None),
    Row("opj layers j2k", 1, 12, J2K_ANY_INPUT[1], None),
    Row("opj SOP j2k", 3, 16, J2K_ANY_INPUT[3], None),
    Row("gdcmconv --j2k", 1, 16, J2K_ANY_INPUT[1], "pixel"),
    Row("gdcmconv --j2k", 3, 8, J2K_ANY_INPUT[3], "blank"),
    Row("gdcmconv --j2k --lossy", 1, 12, J2K_ANY_INPUT[1], None),
    Row("gdcmconv --j2k --lossy", 3, 8, J2K_ANY_INPUT[3], "blank"),
    Row("dcmcjpeg +e1", 1, 16, LOSSLESS_GREY, "pixel"),
    Row("dcmcjpeg +e1", 3, 8, LOSSLESS_RGB, None),
    Row("dcmcjpeg +eb", 1, 8, DCT_GREY, None),
    Row("dcmcjpeg +eb", 3, 8, DCT_RGB, "blank"),
    Row("dcmcjpeg +ee", 1, 12, DCT_GREY, None),
    Row("cjpeg", 1, 8, DCT_GREY, None),
    Row("cjpeg", 3, 8, DCT_RGB, "disc"),
    Row("gdcmconv --jpeg", 1, 16, LOSSLESS_GREY, None),
    Row("gdcmconv --jpeg", 3, 8, LOSSLESS_RGB, "constant"),
    Row("gdcmconv --rle", 1, 16, RLE_GREY, "constant"),
    Row("gdcmconv --rle", 3, 8, RLE_RGB, None),
    Row("tiff none strips", 1, 8, TIFF_GREY, None),
    Row("tiff packbits strips", 1, 8, TIFF_GREY, "blank"),
    Row("tiff lzw strips", 1, 16, TIFF_GREY, "disc"),
    Row("tiff deflate strips", 3, 8, TIFF_RGB, "blank"),
    Row("tiff none tiles", 3, 8, TIFF_RGB, None),
    Row("tiff packbits tiles", 3, 8, TIFF_RGB, None),
    Row("tiff lzw tiles", 1, 16, TIFF_GREY, None),
    Row("tiff deflate tiles", 1, 16, TIFF_GREY, "pixel"),
]

# ---- images ------------------------------------------------------------------------------------


def image(kind, size, samples, bits):
    """A blank, constant, one-pixel or disc image: rows x columns (x 3), of bits a sample."""
    width, height = size
    top = (1 << bits) - 1
    pixels = np.zeros((height, width, samples) if samples == 3 else (height, width),
                      np.uint8 if bits <= 8 else np.uint16)
    colour = [top, top // 2, top // 4] if samples == 3 else top
    if kind == "constant":
        pixels[...] = [top // 3, top // 2, 2 * top // 3] if samples == 3 else top // 3
    elif kind == "pixel":
        pixels[height // 3, width // 3] = colour
    elif kind == "disc":
        radius = max(2, min(width, height) // 32)
        y, x = np.ogrid[:height, :width]
        pixels[(x - width // 2) ** 2 + (y - height // 2) ** 2 < radius * radius] = colour
    return pixels


def write_pnm(path, pixels, bits):
    """A PGM or PPM file of the samples, whose largest value tells their precision."""
    height, width = pixels.shape[:2]
    magic = b"P6" if pixels.ndim == 3 else b"P5"
    with open(path, "wb") as f:
        f.write(b"%s\n%d %d\n%d\n" % (magic, width, height, (1 << bits) - 1))
        f.write(pixels.astype(">u2" if bits > 8 else np.uint8).tobytes())
    return path


def read_pnm(path):
    """The samples of a PGM or PPM file (opj_decompress writes a comment in its header)."""
    with open(path, "rb") as f:
        data = f.read()
    gap = rb"(?:\s|#[^\n]*\n)+"
    fields = re.match(rb"(P[56])%s(\d+)%s(\d+)%s(\d+)\s" % (gap, gap, gap), data)
    width, height, top = int(fields.group(2)), int(fields.group(3)), int(fields.group(4))
    shape = (height, width, 3) if fields.group(1) == b"P6" else (height, width)
    kind = ">u2" if top > 255 else np.uint8
    return np.frombuffer(data, kind, count=math.prod(shape), offset=fields.end()).reshape(shape)


# ---- peers -------------------------------------------------------------------------------------

# A peer's address space: opj_compress takes 1.3 GB for a 2048 x 2048 image in 4 x 4 code blocks
# and more than the machine has at 8192 x 8192, so a row past what a peer can code fails instead
# of taking the machine down.
PEER_MEMORY = 6 << 30
PEER_SECONDS = 900


class PeerFailed(Exception):
    pass


def peer(*args):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (PEER_MEMORY, PEER_MEMORY))
    try:
        done = subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, preexec_fn=limit,
                              timeout=PEER_SECONDS)
    except subprocess.TimeoutExpired:
        raise PeerFailed("%s: over %d s" % (" ".join(args), PEER_SECONDS))
    if done.returncode != 0:
        raise PeerFailed("%s: exit %d: %s" % (" ".join(args), done.returncode, done.stdout.decode("latin-1")[-300:]))


def opj(options, container):
    """opj_compress with options; its code stream as a .j2k or .jp2 file, or in a DICOM data set
    (as the stream's lossless or lossy syntax, a colour stream's model the reversible transform
    opj_compress applies); the peer's decode is opj_decompress's."""
    def write(work, pixels, bits):
        extension = ".pgm" if pixels.ndim == 2 else ".ppm"
        source = write_pnm(os.path.join(work, "source" + extension), pixels, bits)
        stream = os.path.join(work, "file.jp2" if container == "jp2" else "file.j2k")
        peer("opj_compress", "-i", source, "-o", stream, *options)
        os.remove(source)
        decoded = os.path.join(work, "peer" + extension)
        peer("opj_decompress", "-i", stream, "-o", decoded)
        if container == "dicom":
            with open(stream, "rb") as f:
                frame = f.read()
            os.remove(stream)
            stream = os.path.join(work, "file.dcm")
            lossless = "-r" not in options and "-q" not in options
            dicom_writer.write_dicom(stream, pixels, bits, colour=pixels.ndim == 3, frames=[frame],
                                     syntax=JPEG2000Lossless if lossless else JPEG2000,
                                     photometric="YBR_RCT" if pixels.ndim == 3 and lossless else None)
        return stream, read_pnm(decoded)
    return write


def dicom_coder(coder, decoder):
    """A native data set of the samples recoded by a DICOM peer (coder's arguments before the
    input and output), brought back to native by decoder for the peer's samples."""
    def write(work, pixels, bits):
        source = os.path.join(work, "source.dcm")
        dicom_writer.write_dicom(source, pixels, bits, colour=pixels.ndim == 3)
        coded = os.path.join(work, "file.dcm")
        peer(*coder, source, coded)
        os.remove(source)
        native = os.path.join(work, "peer.dcm")
        peer(*decoder, coded, native)
        return coded, pydicom.dcmread(native).pixel_array
    return write


def cjpeg(work, pixels, bits):
    """cjpeg's stream at its defaults (colour in 4:2:0), djpeg's decode that repeats the chroma
    over the pixels it covers, as the codec does."""
    extension = ".pgm" if pixels.ndim == 2 else ".ppm"
    source = write_pnm(os.path.join(work, "source" + extension), pixels, bits)
    coded = os.path.join(work, "file.jpg")
    peer("cjpeg", "-outfile", coded, source)
    os.remove(source)
    decoded = os.path.join(work, "peer" + extension)
    peer("djpeg", "-nosmooth", "-dct", "int", "-pnm", "-outfile", decoded, coded)
    return coded, read_pnm(decoded)


TIFF_LAYOUTS = {"strips": ["-r", "16"], "tiles": ["-t", "-w", "256", "-l", "256"]}


def tiff(compression, layout):
    """raw2tiff's plain TIFF of the samples (ImageMagick's resource policy stops short of these
    sizes), recoded by tiffcp in the compression and layout; the peer's decode is tiffcp's plain
    copy of it in one strip."""
    def write(work, pixels, bits):
        source = os.path.join(work, "source.raw")
        pixels.tofile(source)
        plain = os.path.join(work, "source.tif")
        height, width = pixels.shape[:2]
        peer("raw2tiff", "-M", "-w", str(width), "-l", str(height), "-b", str(3 if pixels.ndim == 3 else 1),
             "-d", "short" if bits > 8 else "byte", "-p", "rgb" if pixels.ndim == 3 else "minisblack",
             "-c", "none", source, plain)
        os.remove(source)
        coded = os.path.join(work, "file.tif")
        # tiffcp holds a whole image to tile it, past its own limit of 256 MB at these sizes.
        peer("tiffcp", "-m", "0", "-c", compression, *TIFF_LAYOUTS[layout], plain, coded)
        os.remove(plain)
        decoded = os.path.join(work, "peer.tif")
        peer("tiffcp", "-m", "0", "-c", "none", "-s", "-r", str(height), coded, decoded)
        return coded, one_strip_samples(decoded)
    return write


def one_strip_samples(path):
    """The samples of a plain TIFF file of one strip, as tiffcp writes it."""
    with open(path, "rb") as f:
        data = f.read()
    end = "<" if data[:2] == b"II" else ">"
    ifd = struct.unpack_from(end + "I", data, 4)[0]
    tags = {}
    for k in range(struct.unpack_from(end + "H", data, ifd)[0]):
        tag, kind, count, value = struct.unpack_from(end + "HHI4s", data, ifd + 2 + 12 * k)
        size = {3: 2, 4: 4}.get(kind, 1)
        at = struct.unpack(end + "I", value)[0] if count * size > 4 else None
        raw = data[at:at + count * size] if at is not None else value[:count * size]
        tags[tag] = struct.unpack(end + {2: "H", 4: "I"}.get(size, "B") * count, raw)
    width, height, samples = tags[256][0], tags[257][0], tags.get(277, (1,))[0]
    kind = end + "u2" if tags[258][0] > 8 else np.uint8
    shape = (height, width, samples) if samples > 1 else (height, width)
    return np.frombuffer(data, kind, count=math.prod(shape), offset=tags[273][0]).reshape(shape)


GDCM_RAW = ["gdcmconv", "--raw"]
CODINGS = {
    "opj defaults j2k": opj([], "j2k"),
    "opj defaults jp2": opj([], "jp2"),
    "opj defaults dicom": opj([], "dicom"),
    "opj -n 1 j2k": opj(["-n", "1"], "j2k"),
    "opj -b 4,4 j2k": opj(["-b", "4,4"], "j2k"),
    "opj -b 4,4 dicom": opj(["-b", "4,4"], "dicom"),
    "opj -b 8,8 j2k": opj(["-b", "8,8"], "j2k"),
    "opj -b 8,8 jp2": opj(["-b", "8,8"], "jp2"),
    "opj -b 16,16 dicom": opj(["-b", "16,16"], "dicom"),
    "opj -b 16,16 j2k": opj(["-b", "16,16"], "j2k"),
    "opj -c precincts j2k": opj(["-c", "[32,32]"], "j2k"),
    "opj -c precincts jp2": opj(["-c", "[32,32]"], "jp2"),
    "opj -t tiles j2k": opj(["-t", "512,512"], "j2k"),
    "opj -t tiles jp2": opj(["-t", "512,512"], "jp2"),
    "opj layers j2k": opj(["-r", "40,10,1"], "j2k"),
    "opj SOP j2k": opj(["-SOP", "-EPH"], "j2k"),
    "gdcmconv --j2k": dicom_coder(["gdcmconv", "--j2k"], GDCM_RAW),
    "gdcmconv --j2k --lossy": dicom_coder(["gdcmconv", "--j2k", "--lossy"], GDCM_RAW),
    "dcmcjpeg +e1": dicom_coder(["dcmcjpeg", "+e1"], ["dcmdjpeg"]),
    # dcmdjpeg interpolates subsampled chroma, the codec repeats it: colour stays 4:4:4 here, and
    # cjpeg's 4:2:0 is compared with djpeg's repeated chroma.
    "dcmcjpeg +eb": dicom_coder(["dcmcjpeg", "+eb", "+s4"], ["dcmdjpeg"]),
    "dcmcjpeg +ee": dicom_coder(["dcmcjpeg", "+ee"], ["dcmdjpeg"]),
    "cjpeg": cjpeg,
    "gdcmconv --jpeg": dicom_coder(["gdcmconv", "--jpeg"], GDCM_RAW),
    "gdcmconv --rle": dicom_coder(["gdcmconv", "--rle"], GDCM_RAW),
}
TIFF_COMPRESSIONS = {"none": "none", "packbits": "packbits", "lzw": "lzw", "deflate": "zip"}
CODINGS.update({f"tiff {name} {layout}": tiff(compression, layout)
                for name, compression in TIFF_COMPRESSIONS.items() for layout in TIFF_LAYOUTS})
# The browser detects no file of fewer bytes than this (a blank JPEG-2000 code stream of 8192 x
# 8192 takes 357): such a file is left out and counted.
DETECTION_FLOOR = 1024
LOSSY = ("--lossy", "layers", "+eb", "+ee", "cjpeg")

# ---- reading -----------------------------------------------------------------------------------


def pixel_fields(rec):
    fields = rec["pixels"].split()
    return {key: int(value) for key, value in zip(fields[::2], fields[1::2])}


def shown(peer_samples, bits, rec):
    """The peer's samples as the record holds them in memory: interleaved (whatever the file's
    planar configuration), R, G, B, 255 bytes after a conversion to RGBA words, and a colour
    sample wider than the record's by its most significant bits. They keep the peer's sample
    type: the comparison widens them a slice at a time."""
    fields = pixel_fields(rec)
    samples = peer_samples >> max(0, bits - fields["store"]) if peer_samples.ndim == 3 else peer_samples
    if fields["planes"] == 4:
        samples = np.concatenate([samples, np.full(samples.shape[:2] + (1,), 255, samples.dtype)], axis=2)
    return samples.reshape(-1)


def ours(raw, rec, count):
    """The record's samples from record_read's raw file (RGBA words a byte a sample), or None
    when the file holds fewer than count."""
    fields = pixel_fields(rec)
    width = 1 if fields["planes"] == 4 else max(fields["store"] // 8, 1)
    kind = {1: "u1", 2: "<u2", 4: "<u4"}[width]
    if fields["sign"]:
        kind = kind.replace("u", "i")
    data = np.fromfile(raw, dtype=kind)
    return data[:count] if len(data) >= count else None


# Samples compared at once: an 8192 x 8192 image widened whole to 64-bit differences took
# gigabytes for each of the sweep's workers.
SLICE = 1 << 22


def differences(mine, theirs, tolerance):
    """(largest difference, samples beyond the tolerance, first of them) of two sample arrays."""
    largest, beyond, first = 0, 0, -1
    for start in range(0, theirs.size, SLICE):
        diff = np.abs(mine[start:start + SLICE].astype(np.int64) - theirs[start:start + SLICE].astype(np.int64))
        largest = max(largest, int(diff.max()))
        over = diff > tolerance
        count = int(over.sum())
        if count and first < 0:
            first = start + int(np.argmax(over))
        beyond += count
    return largest, beyond, first


# record_read's lines of a record; the others are the libraries' messages.
RECORD_LINE = re.compile(r"(record|format|size|pixels|photometric|window|birth|info|read): ")
# What the programs' setup says where no registry of the installation is found.
SETUP_NOTE = re.compile(r"Problem with registry|Unable to access key|ERROR_FILE_NOT_FOUND")


def read_case(build, case, bits, tolerance, seconds):
    """How the reader took the case's file: None when it read the peer's pixels, else (kind,
    what it said)."""
    out = os.path.join(case, "out")
    os.makedirs(out)
    with tempfile.TemporaryDirectory(dir=case, prefix="scratch-") as scratch:
        env = mutation_sweep.environment(scratch)
        try:
            done = subprocess.run([os.path.join(build, "benchmarks", "record_read"), os.path.join(case, "in") + "/", out],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, cwd=scratch, timeout=seconds)
            status, text, log = done.returncode, done.stdout.decode("latin-1"), done.stderr.decode("latin-1")
        except subprocess.TimeoutExpired as e:
            status, text, log = None, (e.stdout or b"").decode("latin-1"), (e.stderr or b"").decode("latin-1")
    with open(os.path.join(case, "log.txt"), "w") as f:
        f.write("status %s\n\n%s\n%s" % (status, text, log))
    kind = mutation_sweep.kind_of(status, log)
    if kind is not None:
        return kind, mutation_sweep.signature(kind, log).split(" | ", 1)[1]
    said = " / ".join(re.sub(r"\s+", " ", line).strip() for line in (text + log).splitlines()
                      if line.strip() and not RECORD_LINE.match(line) and not SETUP_NOTE.search(line))[:200]
    records = real_file_check.parse(text)
    if not records:
        return "not listed", said
    peer_samples = np.load(os.path.join(case, "peer.npy"))
    os.remove(os.path.join(case, "peer.npy"))
    raw = os.path.join(out, "0.raw")
    if not os.path.exists(raw):
        return "refused", said
    theirs = shown(peer_samples, bits, records[0])
    mine = ours(raw, records[0], theirs.size)
    os.remove(raw)
    if mine is None:
        return "pixels", "fewer samples than the peer's %d" % theirs.size
    largest, beyond, first = differences(mine, theirs, tolerance)
    if not beyond:
        return None
    return "pixels", "largest difference %d, %d of %d samples, first at %d (ours %d, peer %d)" % (
        largest, beyond, theirs.size, first, mine[first], theirs[first])


def run_case(work, build, row, kind, seconds):
    """Writes one image of a row through its coding and reads it: None, or the finding as (row's
    name, kind, what it said, case folder)."""
    name = "%s %s %dx%dx%d %d-bit" % (row.coding, kind, row.size[0], row.size[1], row.samples, row.bits)
    case = tempfile.mkdtemp(dir=work, prefix="case-")
    folder = os.path.join(case, "in")
    os.makedirs(folder)
    try:
        coded, peer_samples = CODINGS[row.coding](folder, image(kind, row.size, row.samples, row.bits), row.bits)
        if not os.path.isfile(coded):
            raise PeerFailed("no %s written" % os.path.basename(coded))
    except (PeerFailed, OSError, ValueError) as e:
        with open(os.path.join(case, "log.txt"), "w") as f:
            f.write("%s\n%s\n" % (name, e))
        return name, "peer", str(e)[:200], case
    size = os.path.getsize(coded)
    if size < DETECTION_FLOOR:
        shutil.rmtree(case, ignore_errors=True)
        return name, "skipped", "%d bytes: below the detection floor" % size, None
    for extra in os.listdir(folder):
        if os.path.join(folder, extra) != coded:
            shutil.move(os.path.join(folder, extra), os.path.join(case, extra))
    np.save(os.path.join(case, "peer.npy"), peer_samples)
    del peer_samples
    tolerance = real_file_check.JPEG_TOLERANCE if any(mark in row.coding for mark in LOSSY) else 0
    found = read_case(build, case, row.bits, tolerance, seconds)
    if found is None:
        shutil.rmtree(case, ignore_errors=True)
        return None
    for extra in os.listdir(case):
        if extra not in ("in", "log.txt"):
            path = os.path.join(case, extra)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
    with open(os.path.join(case, "log.txt"), "r+") as f:
        text = f.read()
        f.seek(0)
        f.write("%s: %s: %s\n%s" % (name, found[0], found[1], text))
    return (name,) + found + (case,)


def cases(short, codings):
    """(row, image) of every image to write, the largest first, so that none is left to the end."""
    chosen = []
    for row in ROWS:
        if codings and not re.search(codings, row.coding):
            continue
        if short and row.short is None:
            continue
        chosen += [(row, kind) for kind in ((row.short,) if short else IMAGES)]
    return sorted(chosen, key=lambda case: -case[0].size[0] * case[0].size[1] * case[0].samples)


def main():
    parser = mutation_sweep.sweep_arguments(__doc__.split("\n\n")[0], "flat-sweep", 3, 600)
    parser.add_argument("--short", action="store_true")
    parser.add_argument("--codings")
    args = parser.parse_args()
    mutation_sweep.benchmark(args.build, "record_read")
    out = os.path.abspath(args.out)
    work = os.path.join(out, "findings")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    todo = cases(args.short, args.codings)
    findings, skipped = [], []
    with concurrent.futures.ThreadPoolExecutor(args.j) as pool:
        futures = [pool.submit(run_case, work, os.path.abspath(args.build), row, kind, args.t) for row, kind in todo]
        for future in concurrent.futures.as_completed(futures):
            found = future.result()
            if found is not None:
                (skipped if found[1] == "skipped" else findings).append(found)
                print("  %s: %s: %s" % found[:3], flush=True)
    # A finding of a row and its message stands for the same finding on its other images.
    distinct = {}
    for name, kind, said, case in findings:
        key = "%s | %s | %s" % (kind, re.sub(r" (blank|constant|pixel|disc) ", " ", name), re.sub(r"\d+ bytes", "N bytes", said))
        distinct.setdefault(key, []).append((case, name))
    mutation_sweep.report([f"flat sweep: {len(todo)} images, {len(skipped)} below the detection floor, "
                           f"{len(findings)} findings, {len(distinct)} distinct, in {work}"], distinct, out)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
