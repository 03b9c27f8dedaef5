#!/usr/bin/python3
"""Makes the Analyze 7.5 fixtures: header and voxel pairs written by medcon and by nibabel, each
with what a peer reads from it.

    tools/make_analyze_fixtures.py [folder]   (default: tests/brin_convert/analyze_fixtures/)

For every case NAME the folder gets NAME.hdr and its voxel file (NAME.img, or NAME.IMG where
the case says so), NAME.peer.raw with the samples in the order the file stores them (x fastest,
then rows, slices and frames; little-endian samples of the datatype's width, RGB as three bytes),
and NAME.values.txt with the header fields as nibabel reads them, one "key=value" per line.

medcon writes its pairs ("-c anlz" with -b8, -b16 and -q, each -big and -little) from a known
image that nibabel wrote; their samples are medcon's own reading of the pair ("-p -pa"), and
nibabel must read the same. Floats are printed by medcon to seven digits: they must agree with
nibabel's reading to that precision, and peer.raw keeps nibabel's exact values. nibabel writes
the other cases (every datatype the reader takes, both byte orders, four dimensions, SPM's
origin where the originator's name would be, texts, orientations and a voxel offset) and reads
them back.

nibabel leaves byte 38 of the header (regular) blank, where medcon and the browser's detection
want an 'r': the script sets it, as SPM and medcon write it. A second run writes the same bytes.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np
import nibabel as nib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "tests", "brin_convert", "analyze_fixtures")

RGB = np.dtype([("R", "u1"), ("G", "u1"), ("B", "u1")])


def volume(shape, dtype, scale=7, low=-20):
    """A volume whose every voxel differs: x fastest, then y, z and t."""
    count = int(np.prod(shape))
    values = np.arange(count, dtype=np.float64) * scale + low
    return values.reshape(shape[::-1]).T.astype(dtype)


def rgb_volume(shape):
    v = np.zeros(shape, dtype=RGB)
    x, y, z = np.indices(shape)
    v["R"] = 200 - 20 * x
    v["G"] = 30 * y + 5 * z
    v["B"] = 10 + 25 * x
    return v


def save_nibabel(path, data, order, pixdim, fields=None):
    header = nib.AnalyzeHeader(endianness=order)
    header.set_data_dtype(data.dtype)
    header.set_data_shape(data.shape)
    header.set_zooms(pixdim[: data.ndim])
    header["regular"] = b"r"
    for key, value in (fields or {}).items():
        header[key] = value
    if header.get_data_offset() == 0:
        nib.AnalyzeImage(data, None, header).to_filename(path)
        return
    # The image keeps no voxel offset of its own: the header writes itself and its data.
    with open(path, "wb") as f:
        header.write_to(f)
    with open(path[:-4] + ".img", "wb") as f:
        header.data_to_fileobj(data, f)


def peer_bytes(data):
    """The samples in file order, little-endian."""
    flat = np.asarray(data).reshape(-1, order="F")
    if flat.dtype == RGB:
        return flat.tobytes()
    return flat.astype(flat.dtype.newbyteorder("<")).tobytes()


def values_of(path):
    """The header fields as nibabel reads them."""
    header = nib.AnalyzeHeader.from_fileobj(open(path, "rb"))
    def text(key):
        return bytes(header[key].tobytes()).split(b"\0")[0].decode("latin-1")
    lines = [
        "endian=%s" % ("big" if header.endianness == ">" else "little"),
        "dim=%s" % " ".join(str(int(v)) for v in header["dim"]),
        "pixdim=%s" % " ".join(repr(float(v)) for v in header["pixdim"]),
        "datatype=%d" % int(header["datatype"]),
        "bitpix=%d" % int(header["bitpix"]),
        "vox_offset=%r" % float(header["vox_offset"]),
        "glmax=%d" % int(header["glmax"]),
        "glmin=%d" % int(header["glmin"]),
        "descrip=%s" % text("descrip"),
        "patient_id=%s" % text("patient_id"),
        "orient=%d" % (header["orient"].tobytes() or b"\0")[0],
    ]
    return "\n".join(lines) + "\n"


def nibabel_samples(path):
    image = nib.AnalyzeImage.load(path)
    return np.asanyarray(image.dataobj.get_unscaled())


def medcon_samples(path, shape):
    """medcon's own reading of a pair, in file order."""
    out = subprocess.run(["medcon", "-f", path, "-p", "-pa"], check=True, capture_output=True,
                         text=True, stdin=subprocess.DEVNULL).stdout
    found = {}
    for image, x, y, value in re.findall(
            r"#:\s*(\d+) :S:.*?:P\(\s*(\d+),\s*(\d+)\): ([-+0-9.e]+)", out):
        found[(int(image), int(y), int(x))] = float(value)
    nx, ny = shape[0], shape[1]
    images = int(np.prod(shape[2:])) if len(shape) > 2 else 1
    if len(found) != nx * ny * images:
        sys.exit("medcon printed %d values of %s" % (len(found), path))
    return np.array([found[(i + 1, y + 1, x + 1)] for i in range(images) for y in range(ny)
                     for x in range(nx)])


def check_medcon(path, shape):
    ours = nibabel_samples(path)
    theirs = medcon_samples(path, shape)
    flat = ours.reshape(-1, order="F").astype(np.float64)
    if ours.dtype.kind == "f":
        if not np.allclose(flat, theirs, rtol=1e-6, atol=1e-6):
            sys.exit("medcon and nibabel read %s differently" % path)
        return ours
    if not np.array_equal(flat, theirs):
        sys.exit("medcon and nibabel read %s differently" % path)
    return theirs.astype(ours.dtype).reshape(ours.shape, order="F")


def write_case(name, data, pair_dir, image_extension=".img"):
    for extension in (".hdr", ".img"):
        shutil.copyfile(os.path.join(pair_dir, name + extension),
                        os.path.join(OUT, name + (extension if extension == ".hdr"
                                                  else image_extension)))
    with open(os.path.join(OUT, name + ".peer.raw"), "wb") as f:
        f.write(peer_bytes(data))
    with open(os.path.join(OUT, name + ".values.txt"), "w") as f:
        f.write(values_of(os.path.join(pair_dir, name + ".hdr")))


def medcon_cases(work):
    shape = (8, 6, 3)
    save_nibabel(os.path.join(work, "source.hdr"), volume(shape, np.int16), "<", (0.9, 0.8, 3.0))
    float_source = volume(shape, np.float32, scale=0.37, low=-5.5)
    save_nibabel(os.path.join(work, "fsource.hdr"), float_source, "<", (0.9, 0.8, 3.0))
    cases = [
        ("medcon_b8_big", "source", ["-b8", "-big"]),
        ("medcon_b8_little", "source", ["-b8", "-little"]),
        ("medcon_b16_big", "source", ["-n", "-b16", "-big"]),
        ("medcon_b16_little", "source", ["-n", "-b16", "-little"]),
        ("medcon_float_big", "fsource", ["-n", "-q", "-big"]),
        ("medcon_float_little", "fsource", ["-n", "-q", "-little"]),
    ]
    for name, source, options in cases:
        subprocess.run(["medcon", "-f", os.path.join(work, source + ".hdr"), "-c", "anlz"] +
                       options + ["-o", os.path.join(work, name), "-w"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       stdin=subprocess.DEVNULL)
        write_case(name, check_medcon(os.path.join(work, name + ".hdr"), shape), work)
    # The voxel file spelled in capitals, as a system without case in its names may leave it.
    for extension in (".hdr", ".img"):
        shutil.copyfile(os.path.join(work, "medcon_b16_little" + extension),
                        os.path.join(work, "medcon_upper" + extension))
    write_case("medcon_upper", check_medcon(os.path.join(work, "medcon_b16_little.hdr"), shape),
               work, image_extension=".IMG")


def nibabel_cases(work):
    cases = [
        ("nib_uint8_big", volume((7, 5, 2), np.uint8, scale=3, low=0), ">", (1.5, 1.25, 4.0), {}),
        ("nib_int16_4d_little", volume((5, 4, 3, 2), np.int16, scale=-111, low=3000), "<",
         (0.75, 0.75, 2.0, 2.5), {}),
        ("nib_int32_big", volume((6, 4, 2), np.int32, scale=-65537, low=100000), ">",
         (1.0, 1.0, 1.0), {}),
        ("nib_float32_little", volume((6, 5, 2), np.float32, scale=0.125, low=-1.75), "<",
         (0.5, 0.5, 5.0), {}),
        ("nib_float32_big", volume((6, 5, 2), np.float32, scale=-2.5e3, low=1e4), ">",
         (0.5, 0.5, 5.0), {}),
        ("nib_rgb_big", rgb_volume((5, 4, 2)), ">", (1.0, 1.0, 2.0), {}),
        ("nib_rgb_little", rgb_volume((5, 4, 2)), "<", (1.0, 1.0, 2.0), {}),
        ("nib_texts_big", volume((4, 3, 2), np.int16), ">", (1.0, 1.0, 1.0),
         {"descrip": (b"Eighty characters of description, and no zero byte after them. " * 2)[:80],
          "patient_id": b"PID-000042", "orient": b"\x03", "originator": b"Dr Who",
          "aux_file": b"none", "vox_offset": 352.0}),
        ("nib_coronal_little", volume((4, 3, 2), np.int16), "<", (1.0, 1.0, 1.0),
         {"orient": b"1", "descrip": b"coronal, rows bottom first"}),
        ("nib_float64_little", volume((3, 3, 1), np.float64), "<", (1.0, 1.0, 1.0), {}),
    ]
    for name, data, order, pixdim, fields in cases:
        save_nibabel(os.path.join(work, name + ".hdr"), data, order, pixdim, fields=fields)
        read = nibabel_samples(os.path.join(work, name + ".hdr"))
        if not np.array_equal(read, data):
            sys.exit("nibabel reads %s back differently" % name)
        write_case(name, read, work)
    # SPM's origin where the originator's name would be, and its scale factor.
    spm = volume((4, 3, 2), np.int16)
    header = nib.spm2analyze.Spm2AnalyzeHeader(endianness="<")
    header.set_data_dtype(spm.dtype)
    header.set_data_shape(spm.shape)
    header.set_zooms((2.0, 2.0, 2.0))
    header["regular"] = b"r"
    header["origin"][:3] = (65, 2, 1)
    header["scl_slope"] = 1.0
    nib.Spm2AnalyzeImage(spm, None, header).to_filename(os.path.join(work, "nib_spm_origin_little.hdr"))
    write_case("nib_spm_origin_little", nibabel_samples(
        os.path.join(work, "nib_spm_origin_little.hdr")), work)


def main():
    global OUT
    if len(sys.argv) > 1:
        OUT = sys.argv[1]
    os.makedirs(OUT, exist_ok=True)
    for name in os.listdir(OUT):
        if name.endswith((".hdr", ".img", ".IMG", ".peer.raw", ".values.txt")):
            os.remove(os.path.join(OUT, name))
    with tempfile.TemporaryDirectory() as work:
        medcon_cases(work)
        nibabel_cases(work)


if __name__ == "__main__":
    main()
