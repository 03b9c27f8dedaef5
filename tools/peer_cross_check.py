#!/usr/bin/python3
"""Reads the scanner and exchange readers' fixtures, and files that peers write with known
values, with independent readers and prints, per file and field, whether they agree with what
the browser reads.

    tools/peer_cross_check.py [--build DIR] [--only WORD ...] [--without itk|vtk ...]
                              [--differences]

The fixtures of GE Signa 4.x, 5.x and 5B (signa_fixtures/), Siemens Vision and Somatom AR
(siemens_fixtures/), Analyze (analyze_fixtures/), Interfile (interfile_fixtures/), ECAT 7
(ecat_fixtures/) and ACR-NEMA and DICOM (nema_fixtures/) of tests/brin_convert/ are each copied
alone into a folder that DIR/benchmarks/record_read (default build-asan/ of the source tree)
reads as the browser does. The same file goes to the peers that read its format:

    GE Signa          VTK's vtkGESignaReader (python3-vtk9) and ITK's GE5 reader, through a
                      small program this script builds against libinsighttoolkit5-dev in
                      build-cross-check/ (tools/peer_cross_check_itk.cpp); both read the 5.x
                      layout only, so the 5B and 4.x files go to ITK's GE4 reader alone
    Siemens Vision    ITK's Siemens Vision reader
    Analyze           nibabel (python3-nibabel), ITK's NIfTI reader, medcon
    Interfile         medcon
    ECAT 7            nibabel, medcon
    ACR-NEMA, DICOM   medcon, pydicom (python3-pydicom; compressed pixels decoded by gdcmconv
                      or dcmdjpeg, as tools/real_file_check.py does)

Then the files written with known values ("written/" in the output), each compared with what
was written into it:

    layout/genesis_layout.sig   a GE Genesis (Signa 5.x) file that
                                tools/peer_cross_check_genesis.py writes from the format's
                                published header layout, with a window width and level of
                                different values (no peer reads the window); ITK's GE5 reader
                                reads it too
    nibabel/analyze.hdr         an Analyze pair nibabel writes (analyze_unmarked.hdr: the same
                                without the "regular" mark, as nibabel leaves it)
    pydicom/source.dcm          a DICOM file pydicom writes, the source of medcon's files
    medcon/*                    what "medcon -c" writes of a DICOM file pydicom writes first, in
                                each format of the browser's that medcon writes: ACR-NEMA,
                                DICOM, Analyze, ECAT 7 and Interfile; compared are the fields
                                of the source each of them keeps (MEDCON_WRITES), as the
                                file says them

Fields: dimensions, frames, pixel spacing and slice thickness, patient name and ID, birth date,
hospital, modality, series and image numbers, display window, pixels. Each line names the
peer: "agree", "DIFFER" with both values, or "-" with what the peer could not read or does not
give. A peer whose package is missing is named once with the package to install; the last
lines list every disagreement. This is a tool (tools/peer_cross_check_test.py is its test): the
peers are heavy, and their own faults show here too (VTK reads packed and difference-coded
Genesis pixels as plain ones, ITK's GE5 reader refuses files under 5,000 bytes, so it gets a
copy padded with zeros, and takes its sizes from the image block, ITK's readers take files
beside the one they read for more slices, so each gets a copy alone in a folder, nibabel gives
an ECAT birth date as an unsigned word, which is read here as the signed one it is, medcon
aborts on some ECAT files, sets a slice spacing of 1 where a file gives none, and writes an
ACR-NEMA pixel spacing column first, the compared values following it); what each
disagreement means is for the reader of the output to judge.
"""
import argparse
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import warnings

import numpy as np

sys.dont_write_bytecode = True  # no cache of the imported tools in the source tree

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
# record_read's output, and pydicom's decode of compressed pixels
from real_file_check import JPEG_TOLERANCE, parse, peer_pixels, text_of  # noqa: E402
import peer_cross_check_genesis  # noqa: E402

FIXTURES = os.path.join(ROOT, "tests", "brin_convert")
ITK_BUILD = os.path.join(ROOT, "build-cross-check")
ITK_SOURCE = os.path.join(ROOT, "tools", "peer_cross_check_itk.cpp")
ITK_CMAKE = """cmake_minimum_required(VERSION 3.16)
project(peer_cross_check_itk C CXX)
find_package(ITK REQUIRED COMPONENTS ITKIOGE ITKIOSiemens ITKIONIFTI ITKIOImageBase)
include(${ITK_USE_FILE})
add_executable(peer_cross_check_itk %s)
target_link_libraries(peer_cross_check_itk ${ITK_LIBRARIES})
"""
MISSING = {}  # peer -> package, told once
LEFT_OUT = set()  # peers the command line leaves out
GENESIS_NAME = "genesis_layout.sig"


# ---- the browser's reading ----------------------------------------------------------------------

class Ours:
    """What record_read gives of one file: its first record's fields and pixels."""

    def __init__(self, build, files, work):
        folder = os.path.join(work, "in")
        out = os.path.join(work, "out")
        os.makedirs(folder)
        os.makedirs(out)
        for path, name in files:
            target = os.path.join(folder, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(path, target)
        env = dict(os.environ, TZ="UTC", LC_ALL="C", BRINDLECOR_MESSAGEBOX="log")
        r = subprocess.run([os.path.join(build, "benchmarks", "record_read"), folder + "/", out],
                           capture_output=True, env=env, timeout=300)
        records = parse("\n".join(text_of(line) for line in r.stdout.split(b"\n")))
        self.records = records  # the file is alone in its folder
        # The messages of a refusal, without their style bytes.
        said = (r.stdout + r.stderr).decode("latin-1").splitlines()
        self.said = " / ".join(re.sub(r"[\x00-\x08\xf1]", "", l).strip() for l in said
                               if "ERROR:" in l)[:240]
        self.rec = self.records[0] if self.records else None
        self.raw = os.path.join(out, "0.raw")

    def info(self, key):
        value = self.rec["info"].get(key, "").strip()
        return "" if value == "********" else value  # the pane's mark of an empty text

    def size(self):
        return [int(v) for v in self.rec["size"].split()]

    def spacing(self):
        """x, y, z increments and the slice thickness, None where not set."""
        def value(text):
            return None if text in ("?", "") else float(text)
        inc = self.info("image pixel dim:").replace("mm", "").split()
        thick = self.info("image thickness:").replace("mm", "").split()
        return [value(v) for v in inc[:3]] + [value(thick[0]) if thick else None]

    def pixel_field(self, key):
        """A number of record_read's "pixels" line: type, store, size (bits stored), ..."""
        fields = self.rec["pixels"].split()
        return int(fields[fields.index(key) + 1])

    def pixels(self):
        """The first record's samples as numbers, x fastest, or a text saying why none."""
        if not os.path.exists(self.raw):
            return "no pixels (%s)" % self.rec.get("read", "not read")
        get = self.pixel_field
        kind, store, sign, swap = get("type"), get("store"), get("sign"), get("swap")
        planes = get("planes")
        if planes > 1:
            return "colour (%d planes): not compared" % planes
        # Float records keep the stored byte order, which pix_swap names.
        order = ">" if swap % 2 else "<"
        if kind == 25:
            dtype = order + "f4"
        elif kind == 32:
            dtype = order + "f8"
        else:
            dtype = {8: "i1" if sign else "u1", 16: "<i2" if sign else "<u2",
                     32: "<i4" if sign else "<u4"}.get(store)
            if dtype is None:
                return "%d-bit store: not compared" % store
        data = open(self.raw, "rb").read()
        samples = np.frombuffer(data[:len(data) // np.dtype(dtype).itemsize *
                                     np.dtype(dtype).itemsize], dtype=dtype).astype(np.float64)
        return samples


# ---- comparisons ---------------------------------------------------------------------------------

class File_Report:
    def __init__(self, name):
        self.name = name
        self.lines = []
        self.verdicts = []  # (field, peer, verdict) of each line
        self.differences = []

    def line(self, field, peer, verdict, detail=""):
        text = "  %-12s %-7s %-14s %s" % (field, verdict, peer, detail)
        self.lines.append(text)
        self.verdicts.append((field, peer, verdict))
        if verdict == "DIFFER":
            self.differences.append(text.strip())

    def compare(self, field, peer, ours, theirs, same=None, show=str):
        if theirs is None:
            if ours not in (None, "", 0, 0.0):
                self.line(field, peer, "-", "the peer gives none; ours %s" % show(ours))
            return
        agree = same(ours, theirs) if same else ours == theirs
        if agree:
            self.line(field, peer, "agree", show(ours))
        else:
            self.line(field, peer, "DIFFER", "ours %s, peer %s" % (show(ours), show(theirs)))

    def pixels(self, peer, ours, theirs, flip_rows=None, tolerance=0):
        if isinstance(ours, str) or isinstance(theirs, str):
            self.line("pixels", peer, "-" if isinstance(theirs, str) else "DIFFER",
                      "ours: %s; peer: %s" % (ours if isinstance(ours, str) else "%d samples"
                                              % len(ours), theirs if isinstance(theirs, str)
                                              else "%d samples" % len(theirs)))
            return
        theirs = np.asarray(theirs, dtype=np.float64).reshape(-1)
        n = min(len(ours), len(theirs))
        if n == 0:
            self.line("pixels", peer, "DIFFER", "ours %d samples, peer %d" % (len(ours), len(theirs)))
            return
        if len(ours) != len(theirs):
            note = " (first %d of ours %d, peer %d)" % (n, len(ours), len(theirs))
        else:
            note = ""
        if tolerance:
            note += ", within %g" % tolerance
        a, b = ours[:n], theirs[:n]
        same = lambda u, v: np.isclose(u, v, rtol=1e-6, atol=max(tolerance, 1e-6), equal_nan=True)
        if same(a, b).all():
            self.line("pixels", peer, "agree", "%d samples%s" % (n, note))
            return
        if flip_rows is not None and len(ours) == len(theirs):
            x, y = flip_rows
            flipped = b.reshape(-1, y, x)[:, ::-1, :].reshape(-1)
            if same(a, flipped).all():
                self.line("pixels", peer, "agree", "%d samples, the peer's rows bottom first%s"
                          % (n, note))
                return
        bad = int(np.argmax(~same(a, b)))
        self.line("pixels", peer, "DIFFER", "%d of %d samples, first at %d: ours %g, peer %g%s"
                  % (int((~same(a, b)).sum()), n, bad, a[bad], b[bad], note))


def near(tolerance):
    return lambda a, b: a is not None and b is not None and abs(a - b) <= tolerance


def same_text(a, b):
    """Names and IDs compared without case, blanks and component marks."""
    clean = lambda t: re.sub(r"[^0-9A-Z]", "", (t or "").upper())
    return clean(a) == clean(b)


MODALITIES = {"CT": "Computed Tomography", "MR": "Magnetic Resonance"}


def same_modality(ours, peer):
    return ours == MODALITIES.get(peer.strip().upper(), peer.strip())


def ours_name(ours):
    return ours.info("patient name:")


def date_text(year, month, day):
    """A date as record_read writes it."""
    return "%d-%d-%d" % (int(year), int(month), int(day))


def ours_birth(ours):
    return ours.rec.get("birth", "").strip() or None


def ours_window(ours):
    """The display window's width and level, None where the record sets none."""
    width, level = (float(v) for v in ours.rec.get("window", "0 0").split())
    return None if width == 0 and level == 0 else (width, level)


# ---- the peers -------------------------------------------------------------------------------------

def peer_ready(peer, package, probe):
    if peer in MISSING or peer in LEFT_OUT:
        return False
    try:
        probe()
        return True
    except Exception:
        MISSING[peer] = package
        return False


def itk_program():
    """The ITK helper, built once (again when its source changed); None without ITK."""
    program = os.path.join(ITK_BUILD, "peer_cross_check_itk")
    if "itk" in MISSING or "itk" in LEFT_OUT:
        return None
    if os.path.exists(program) and os.path.getmtime(program) >= os.path.getmtime(ITK_SOURCE):
        return program
    os.makedirs(ITK_BUILD, exist_ok=True)
    source_dir = os.path.join(ITK_BUILD, "source")
    os.makedirs(source_dir, exist_ok=True)
    with open(os.path.join(source_dir, "CMakeLists.txt"), "w") as f:
        f.write(ITK_CMAKE % ITK_SOURCE)
    steps = [["cmake", "-S", source_dir, "-B", os.path.join(ITK_BUILD, "b"),
              "-DCMAKE_BUILD_TYPE=Release"],
             ["cmake", "--build", os.path.join(ITK_BUILD, "b"), "-j4"]]
    for step in steps:
        if subprocess.run(step, capture_output=True).returncode != 0:
            MISSING["itk"] = "libinsighttoolkit5-dev"
            return None
    shutil.copyfile(os.path.join(ITK_BUILD, "b", "peer_cross_check_itk"), program)
    os.chmod(program, 0o755)
    return program


def itk_read(kind, path, work, pad_to=0, companions=()):
    """The ITK helper's fields and samples; pad_to: a copy grown with zeros to that size, for
    the GE5 reader, which refuses files under 5,000 bytes."""
    program = itk_program()
    if program is None:
        return None
    # A copy alone in its folder with its companion files: the readers take the files beside
    # it for more slices.
    data = open(path, "rb").read()
    folder = os.path.join(work, "itk")
    os.makedirs(folder, exist_ok=True)
    for companion in companions:
        shutil.copyfile(companion, os.path.join(folder, os.path.basename(companion)))
    path = os.path.join(folder, os.path.basename(path))
    with open(path, "wb") as f:
        f.write(data + bytes(max(0, pad_to - len(data))))
    out = os.path.join(work, "itk.raw")
    r = subprocess.run([program, kind, path, out], capture_output=True, timeout=120)
    fields = {}
    for line in r.stdout.decode("latin-1").splitlines():
        key, _, value = line.partition(": ")
        fields.setdefault(key, value)
    if os.path.exists(out) and "pixels_refused" not in fields:
        fields["pixels"] = np.fromfile(out, dtype="<f8")
        os.remove(out)
    else:
        fields["pixels"] = "refused: " + fields.get("pixels_refused", fields.get("refused", "?"))[:120].replace("\n", " ")
    return fields


def medcon_read(path, work):
    """medcon's -d fields (the first of each key) and its -c bin samples as bytes."""
    if not peer_ready("medcon", "medcon", lambda: subprocess.run(["medcon", "-v"],
                                                                 capture_output=True)):
        return None
    env = dict(os.environ, TZ="UTC")
    r = subprocess.run(["medcon", "-n", "-d", "-f", path], capture_output=True, env=env,
                       timeout=120)
    fields = {"status": r.returncode}
    for line in r.stdout.decode("latin-1").splitlines():
        m = re.match(r"^([A-Za-z_\[\]0-9]+)\s*: (.*)$", line)
        if m:
            fields.setdefault(m.group(1), m.group(2).strip())
    bin_dir = os.path.join(work, "medcon_bin")
    os.makedirs(bin_dir, exist_ok=True)
    b = subprocess.run(["medcon", "-n", "-f", os.path.abspath(path), "-c", "bin", "-o", "back"],
                       capture_output=True, cwd=bin_dir, env=env, timeout=120)
    made = os.path.join(bin_dir, "back.bin")
    fields["bin"] = open(made, "rb").read() if b.returncode == 0 and os.path.exists(made) else None
    shutil.rmtree(bin_dir, ignore_errors=True)
    return fields


def medcon_text(fields, key):
    """A text of medcon's listing; its words for an empty one are none."""
    value = fields.get(key, "")
    return None if value in ("", "Unknown", "<null>") else value


def medcon_number(fields, key):
    m = re.match(r"^[+-]?[0-9.e+-]+", fields.get(key, "") or "")
    return float(m.group(0)) if m else None


def medcon_common(report, ours, fields, check_pixels=True, spacing_z=True):
    if fields is None:
        return
    if "mwidth" not in fields:
        report.line("all", "medcon", "-", "medcon reads nothing (exit %s)" % fields["status"])
        return
    size = ours.size()
    dims = (int(medcon_number(fields, "mwidth")), int(medcon_number(fields, "mheight")))
    report.compare("dimensions", "medcon", tuple(size[:2]), dims,
                   show=lambda v: "%dx%d" % v)
    spacing = ours.spacing()
    axes = ((0, "pixdim[1]"), (1, "pixdim[2]")) + (((2, "pixdim[3]"),) if size[2] > 1 and
                                                  spacing_z else ())
    for axis, key in axes:
        report.compare("spacing " + "xyz"[axis], "medcon", spacing[axis],
                       medcon_number(fields, key), same=near(1e-3))
    report.compare("name", "medcon", ours_name(ours), medcon_text(fields, "patient_name"),
                   same_text)
    report.compare("ID", "medcon", ours.info("patient ID:"), medcon_text(fields, "patient_id"),
                   same_text)
    dob = fields.get("patient_dob", "")
    if re.match(r"^\d{8}$", dob) and dob != "00000000":
        report.compare("birth date", "medcon", ours_birth(ours),
                       date_text(dob[:4], dob[4:6], dob[6:]))
    if check_pixels:
        theirs = medcon_samples(fields)
        mine = ours.pixels()
        bits = ours.pixel_field("size")
        if not isinstance(theirs, str) and not isinstance(mine, str) and bits < 16 and \
                ours.pixel_field("store") == 16:
            # medcon keeps only the bits stored of a 16-bit sample, which ours masks when it
            # reads one.
            mask = (1 << bits) - 1
            mine = (mine.astype(np.int64) & mask).astype(np.float64)
            theirs = (theirs.astype(np.int64) & mask).astype(np.float64)
        # medcon writes every image one after another, ours the first record's.
        report.pixels("medcon", mine, theirs)


# medcon's sample types, as its listing names them (its -c bin output is little-endian).
MEDCON_TYPES = {"Int8": "i1", "Uint8": "u1", "Int16": "<i2", "Uint16": "<u2", "Int32": "<i4",
                "Uint32": "<u4", "Float32": "<f4", "Float64": "<f8"}


def medcon_samples(fields):
    """medcon's -c bin samples as numbers, or a text saying why none."""
    if fields["bin"] is None:
        return "medcon -c bin refuses the file"
    m = re.search(r"= (\w+)\)", fields.get("type", ""))
    dtype = MEDCON_TYPES.get(m.group(1)) if m else None
    if dtype is None:
        return "its sample type %r: not compared" % fields.get("type", "")
    size = np.dtype(dtype).itemsize
    return np.frombuffer(fields["bin"][:len(fields["bin"]) // size * size], dtype).astype(
        np.float64)


# ---- formats ---------------------------------------------------------------------------------------

def check_signa(report, ours, path, work):
    x, y = ours.size()[:2]
    spacing = ours.spacing()
    report.line("window", "(layout)", "-", "ours %s (width, level): no peer reads it; compared on "
                "the file written from the published layout (%s)"
                % (ours.rec.get("window", ""), GENESIS_NAME))
    name = os.path.basename(path)
    if "signa_5b" in name or "signa_4" in name:
        # The peers read the 5.x blocks at their 5.x places only.
        report.line("all", "vtk, itk-GE5", "-", "the peers know the 5.x layout only")
        if "signa_4" in name:
            fields = itk_read("GE4", path, work)
            if fields is not None and "dims" not in fields:
                report.line("all", "itk-GE4", "-", "%s (a Signa 4.x file of its own layout)"
                            % fields["pixels"][:60])
        return
    if peer_ready("vtk", "python3-vtk9", lambda: __import__("vtk")):
        import vtk
        from vtk.util.numpy_support import vtk_to_numpy
        reader = vtk.vtkGESignaReader()
        if not reader.CanReadFile(path):
            report.line("all", "vtk", "-", "vtkGESignaReader refuses the file")
        else:
            reader.SetFileName(path)
            reader.Update()
            image = reader.GetOutput()
            props = reader.GetMedicalImageProperties()
            dims = image.GetDimensions()
            report.compare("dimensions", "vtk", (x, y), tuple(dims[:2]), show=lambda v: "%dx%d" % v)
            for axis in (0, 1):
                report.compare("spacing " + "xy"[axis], "vtk", spacing[axis],
                               image.GetSpacing()[axis] or None, same=near(1e-3))
            report.compare("name", "vtk", ours_name(ours), props.GetPatientName(), same_text)
            report.compare("ID", "vtk", ours.info("patient ID:"), props.GetPatientID(), same_text)
            report.compare("modality", "vtk", ours.info("image modality:"),
                           (props.GetModality() or "").strip() or None, same_modality)
            report.compare("series", "vtk", ours.info("image serie:") or "0",
                           props.GetSeriesNumber(), same_text)
            scalars = image.GetPointData().GetScalars()
            report.pixels("vtk", ours.pixels(), vtk_to_numpy(scalars) if scalars is not None
                          else "none", flip_rows=(x, y))
    check_itk_ge5(report, ours, path, work)


def check_itk_ge5(report, ours, path, work):
    peer = "itk-GE5"
    fields = itk_read("GE5", path, work, pad_to=6000)
    if fields is None:
        return
    if "dims" not in fields:
        report.line("all", peer, "-", fields["pixels"])
        return
    x, y = ours.size()[:2]
    spacing = ours.spacing()
    # Its sizes are the image block's matrix fields, 0 where the block gives none.
    dims = tuple(int(v) for v in fields["dims"].split())
    report.compare("dimensions", peer, (x, y), dims if any(dims) else None,
                   show=lambda v: "%dx%d" % v)
    itk_spacing = [float(v) for v in fields["spacing"].split()]
    for axis in (0, 1):
        report.compare("spacing " + "xy"[axis], peer, spacing[axis], itk_spacing[axis] or None,
                       same=near(1e-3))
    report.compare("thickness", peer, spacing[3], itk_spacing[2] or None, same=near(1e-3))
    report.compare("name", peer, ours_name(ours), fields.get("patient_name") or None, same_text)
    report.compare("ID", peer, ours.info("patient ID:"), fields.get("patient_id") or None,
                   same_text)
    report.compare("hospital", peer, ours.info("patient hospital:"),
                   fields.get("hospital") or None, same_text)
    report.compare("series", peer, ours.info("image serie:") or "0", fields.get("series"),
                   same_text)
    report.compare("image", peer, ours.info("image image:") or "0", fields.get("image"),
                   same_text)
    report.pixels(peer, ours.pixels(), fields["pixels"], flip_rows=(x, y))


def check_vision(report, ours, path, work):
    fields = itk_read("Vision", path, work)
    if fields is None:
        return
    if "dims" not in fields:
        report.line("all", "itk-Vision", "-", fields["pixels"])
        return
    x, y = ours.size()[:2]
    spacing = ours.spacing()
    report.compare("dimensions", "itk-Vision", (x, y),
                   tuple(int(v) for v in fields["dims"].split()), show=lambda v: "%dx%d" % v)
    itk_spacing = [float(v) for v in fields["spacing"].split()]
    for axis in (0, 1):
        report.compare("spacing " + "xy"[axis], "itk-Vision", spacing[axis], itk_spacing[axis],
                       same=near(1e-3))
    report.compare("thickness", "itk-Vision", spacing[3], itk_spacing[2], same=near(1e-3))
    report.compare("name", "itk-Vision", ours_name(ours), fields.get("patient_name"), same_text)
    report.compare("ID", "itk-Vision", ours.info("patient ID:"), fields.get("patient_id"),
                   same_text)
    report.compare("hospital", "itk-Vision", ours.info("patient hospital:"),
                   fields.get("hospital") or None, same_text)
    report.compare("series", "itk-Vision", ours.info("image serie:") or "0", fields.get("series"),
                   same_text)
    report.compare("image", "itk-Vision", ours.info("image image:") or "0", fields.get("image"),
                   same_text)
    report.pixels("itk-Vision", ours.pixels(), fields["pixels"], flip_rows=(x, y))


def check_analyze(report, ours, path, work):
    size = ours.size()
    spacing = ours.spacing()
    if peer_ready("nibabel", "python3-nibabel", lambda: __import__("nibabel")):
        import nibabel
        # nibabel finds the image file by its lower-case extension only.
        pair = os.path.join(work, "nibabel")
        os.makedirs(pair, exist_ok=True)
        base = os.path.splitext(os.path.basename(path))[0]
        shutil.copyfile(path, os.path.join(pair, base + ".hdr"))
        for companion in analyze_pair(path):
            shutil.copyfile(companion, os.path.join(pair, base + ".img"))
        image = nibabel.AnalyzeImage.load(os.path.join(pair, base + ".hdr"))
        header = image.header
        shape = tuple(int(v) for v in header.get_data_shape())
        report.compare("dimensions", "nibabel", tuple(size[:len(shape[:3])]), shape[:3],
                       show=lambda v: "x".join(str(n) for n in v))
        zooms = [float(v) for v in header.get_zooms()]
        for axis in range(min(3, len(zooms))):
            report.compare("spacing " + "xyz"[axis], "nibabel", spacing[axis], zooms[axis],
                           same=near(1e-4))
        data = np.asanyarray(image.dataobj.get_unscaled())
        if data.dtype.names or data.dtype.kind == "c":
            report.line("pixels", "nibabel", "-", "%s samples: not compared" % data.dtype)
        else:
            report.pixels("nibabel", ours.pixels(), data.flatten(order="F"),
                          flip_rows=(size[0], size[1]))
    fields = itk_read("Nifti", path, work, companions=analyze_pair(path))
    if fields is not None and "volume" in fields:
        dims = tuple(int(v) for v in fields["volume"].split())
        report.compare("dimensions", "itk-Nifti", tuple(size[:3]), dims,
                       show=lambda v: "x".join(str(n) for n in v))
        itk_spacing = [float(v) for v in fields["volume_spacing"].split()]
        for axis in range(3):
            report.compare("spacing " + "xyz"[axis], "itk-Nifti", spacing[axis],
                           itk_spacing[axis], same=near(1e-4))
    elif fields is not None:
        report.line("all", "itk-Nifti", "-", fields["pixels"])
    medcon_common(report, ours, medcon_read(path, work), check_pixels=False)


def check_ecat(report, ours, path, work):
    if peer_ready("nibabel", "python3-nibabel", lambda: __import__("nibabel")):
        from nibabel import ecat
        image = ecat.load(path)
        header = image.header
        sub = image.get_subheaders().subheaders[0]
        text = lambda v: v.tobytes().split(b"\0")[0].decode("latin-1") if hasattr(v, "tobytes") else str(v)
        dims = (int(sub["x_dimension"]), int(sub["y_dimension"]), int(sub["z_dimension"]))
        # The field counts seconds from 1970 as a signed 32-bit word (a birth before 1970 is
        # negative); nibabel's table gives it unsigned.
        born = int(np.uint32(header["patient_birth_date"]).astype(np.int32))
        born_text = (datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=born)).date()
        peer = "nibabel"
        size = ours.size()
        report.compare("dimensions", peer, tuple(size[:3]), dims,
                       show=lambda v: "x".join(str(n) for n in v))
        spacing = ours.spacing()
        # Ours runs its slices down the body: a negative z increment of the same size.
        for axis, key in enumerate(("x_pixel_size", "y_pixel_size", "z_pixel_size")):
            report.compare("spacing " + "xyz"[axis], peer, spacing[axis],
                           abs(float(sub[key])) * 10,
                           same=lambda a, b: a is not None and abs(abs(a) - b) <= 1e-3)
        report.compare("name", peer, ours_name(ours), text(header["patient_name"]), same_text)
        report.compare("ID", peer, ours.info("patient ID:"), text(header["patient_id"]), same_text)
        report.compare("birth date", peer, ours_birth(ours), date_text(
            born_text.year, born_text.month, born_text.day))
        raw = image.get_subheaders().raw_data_from_fileobj(0)
        raw = image.get_subheaders()._get_oriented_data(raw)  # the file's own order again
        report.pixels(peer, ours.pixels(), raw.flatten(order="F"))
    medcon_common(report, ours, medcon_read(path, work))


def check_medcon_only(report, ours, path, work):
    medcon_common(report, ours, medcon_read(path, work))


def dicom_number(ds, key, index=None):
    value = ds.get(key)
    if value is None or value == "":
        return None
    try:
        return float(value[index] if index is not None else value)
    except (TypeError, ValueError, IndexError):
        return None


def dicom_date(ds, key):
    value = str(ds.get(key, "")).strip()
    if not re.match(r"^\d{8}$", value):
        return None
    return date_text(value[:4], value[4:6], value[6:])


def check_pydicom(report, ours, path, work):
    if not peer_ready("pydicom", "python3-pydicom", lambda: __import__("pydicom")):
        return
    import pydicom
    ds = pydicom.dcmread(path, force=True)
    peer = "pydicom"
    size = ours.size()
    report.compare("dimensions", peer, tuple(size[:2]),
                   (int(ds.get("Columns", 0)), int(ds.get("Rows", 0))),
                   show=lambda v: "%dx%d" % v)
    report.compare("frames", peer, size[2] * size[3], int(ds.get("NumberOfFrames", 1) or 1))
    spacing = ours.spacing()
    # Pixel Spacing is row spacing (y) first.
    for axis, index in ((0, 1), (1, 0)):
        report.compare("spacing " + "xy"[axis], peer, spacing[axis],
                       dicom_number(ds, "PixelSpacing", index), same=near(1e-4))
    report.compare("thickness", peer, spacing[3], dicom_number(ds, "SliceThickness"),
                   same=near(1e-4))
    text = lambda key: str(ds.get(key) or "").strip() or None
    report.compare("name", peer, ours_name(ours), text("PatientName"), same_text)
    report.compare("ID", peer, ours.info("patient ID:"), text("PatientID"), same_text)
    report.compare("birth date", peer, ours_birth(ours), dicom_date(ds, "PatientBirthDate"))
    report.compare("hospital", peer, ours.info("patient hospital:"), text("InstitutionName"),
                   same_text)
    report.compare("modality", peer, ours.info("image modality:"), text("Modality"),
                   same_modality)
    report.compare("series", peer, ours.info("image serie:"), text("SeriesNumber"), same_text)
    report.compare("image", peer, ours.info("image image:"), text("InstanceNumber"), same_text)
    width, level = dicom_number(ds, "WindowWidth"), dicom_number(ds, "WindowCenter")
    report.compare("window", peer, ours_window(ours),
                   (width, level) if width is not None and level is not None else None,
                   show=lambda v: "%g %g" % v)
    if "PixelData" not in ds:
        report.line("pixels", peer, "-", "the file holds none")
        return
    meta = ds.file_meta
    if "TransferSyntaxUID" not in meta:  # a file without a meta group: its own encoding
        meta.TransferSyntaxUID = (pydicom.uid.ImplicitVRLittleEndian if ds.is_implicit_VR else
                                  pydicom.uid.ExplicitVRLittleEndian if ds.is_little_endian else
                                  pydicom.uid.ExplicitVRBigEndian)
    theirs = peer_pixels(path, ds, work)
    if not isinstance(theirs, str):
        theirs = np.asarray(theirs).reshape(-1)
    lossy = str(meta.TransferSyntaxUID) in ("1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51")
    # Lossy JPEG decoders may differ by a few levels.
    report.pixels(peer, ours.pixels(), theirs, tolerance=JPEG_TOLERANCE if lossy else 0)


def check_nema(report, ours, path, work):
    # medcon gives a slice spacing of 1 where the file has none: pydicom's is the one compared.
    medcon_common(report, ours, medcon_read(path, work), spacing_z=False)
    check_pydicom(report, ours, path, work)


# (folder, file pattern, checker, companions of a file)
def analyze_pair(path):
    base = os.path.splitext(path)[0]
    for ext in (".img", ".IMG"):
        if os.path.exists(base + ext):
            return [base + ext]
    return []


def interfile_data(path):
    """The data file the header names (source, name in the folder): a name in a sub-folder is
    laid there from the file of its last part beside the header."""
    found = []
    with open(path, "rb") as f:
        for line in f.read().decode("latin-1").splitlines():
            if "name of data file" in line:
                value = line.split(":=", 1)[1].strip().replace("\\", "/")
                source = os.path.join(os.path.dirname(path), os.path.basename(value))
                if value and os.path.exists(source) and source != path:
                    found.append((source, value))
    return found


FORMATS = [
    ("signa_fixtures", r"\.sig$", check_signa, lambda p: []),
    ("siemens_fixtures", r"^(vision_mr|somatom_ar)\.ima$", check_vision, lambda p: []),
    ("analyze_fixtures", r"\.hdr$", check_analyze, analyze_pair),
    ("interfile_fixtures", r"\.(h33|i33)$", check_medcon_only, interfile_data),
    ("ecat_fixtures", r"\.v$", check_ecat, lambda p: []),
    ("nema_fixtures", r"\.dcm$", check_nema, lambda p: []),
]


# ---- files written with known values -------------------------------------------------------------
# Each maker writes into a folder and gives the files to read (path, name in the folder), who
# wrote them, the values written (the report's field names, "pixels" the samples x fastest), and
# a checker of peers that read the file too, or None.

def compare_known(report, ours, peer, known):
    size = ours.size()
    spacing = ours.spacing()
    ours_values = {
        "dimensions": tuple(size[:len(known.get("dimensions", ()))]),
        "spacing x": spacing[0], "spacing y": spacing[1], "spacing z": spacing[2],
        "thickness": spacing[3], "name": ours_name(ours), "ID": ours.info("patient ID:"),
        "birth date": ours_birth(ours), "hospital": ours.info("patient hospital:"),
        "modality": ours.info("image modality:"), "series": ours.info("image serie:"),
        "image": ours.info("image image:"), "window": ours_window(ours)}
    sameness = {"spacing x": near(1e-4), "spacing y": near(1e-4), "spacing z": near(1e-4),
                "thickness": near(1e-4), "name": same_text, "ID": same_text,
                "hospital": same_text, "modality": same_modality, "series": same_text,
                "image": same_text}
    shown = {"dimensions": lambda v: "x".join(str(n) for n in v),
             "window": lambda v: "none" if v is None else "%g %g (width, level)" % v}
    for field, value in known.items():
        if field == "pixels":
            report.pixels(peer, ours.pixels(), value, flip_rows=tuple(size[:2]))
        else:
            report.compare(field, peer, ours_values[field], value, sameness.get(field),
                           shown.get(field, str))


def written_genesis(work):
    path = os.path.join(work, GENESIS_NAME)
    known, pixels = peer_cross_check_genesis.write(path)
    known["window"] = tuple(float(v) for v in known["window"])
    known["pixels"] = pixels
    return [(path, GENESIS_NAME)], "layout", known, check_itk_ge5


# The DICOM file medcon converts: what it says, in the report's field names. The birth date
# before 1970 is a negative count of seconds in an ECAT file.
SOURCE = {"dimensions": (12, 10), "spacing x": 0.8, "spacing y": 0.6, "thickness": 2.0,
          "name": "Written^Peer", "ID": "PW-0815", "birth date": "1961-3-14",
          "hospital": "PEER HOSPITAL", "modality": "CT", "series": "5", "image": "2",
          "window": (400.0, 40.0)}
# The fields of the source each format medcon writes keeps (it sets the modality of its
# DICOM files to NM, and its ECAT slices run down the body), and its file's extensions.
MEDCON_WRITES = {
    "acr": ((".ima",), ("dimensions", "spacing x", "spacing y", "thickness", "name", "ID",
                        "hospital", "modality", "series", "image")),
    "dicom": ((".dcm",), ("dimensions", "spacing x", "spacing y", "thickness", "name", "ID",
                          "birth date", "hospital", "series", "image")),
    "anlz": ((".hdr", ".img"), ("dimensions", "spacing x", "spacing y", "thickness", "ID")),
    "ecat7": ((".v",), ("dimensions", "spacing x", "spacing y", "name", "ID", "birth date",
                        "hospital")),
    "intf": ((".h33", ".i33"), ("dimensions", "spacing x", "spacing y", "name", "ID",
                                "birth date", "hospital")),
}


def source_dicom(path):
    """Writes the DICOM file of SOURCE with pydicom; gives its samples, x fastest."""
    import pydicom
    from pydicom.dataset import Dataset, FileMetaDataset
    x, y = SOURCE["dimensions"]
    samples = ((np.arange(x * y) * 29 + 100) % 3000).astype(np.uint16)
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = pydicom.uid.CTImageStorage
    meta.MediaStorageSOPInstanceUID = "1.2.826.0.1.3680043.9.7777.50.1"
    meta.TransferSyntaxUID = pydicom.uid.ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.SOPClassUID, ds.SOPInstanceUID = (meta.MediaStorageSOPClassUID,
                                         meta.MediaStorageSOPInstanceUID)
    ds.StudyInstanceUID = "1.2.826.0.1.3680043.9.7777.50.2"
    ds.SeriesInstanceUID = "1.2.826.0.1.3680043.9.7777.50.3"
    ds.StudyDate, ds.StudyTime = "20200102", "101010"
    ds.Modality = SOURCE["modality"]
    ds.PatientName, ds.PatientID = SOURCE["name"], SOURCE["ID"]
    ds.PatientBirthDate = "%04d%02d%02d" % tuple(int(v) for v in SOURCE["birth date"].split("-"))
    ds.PatientSex = "M"
    ds.InstitutionName = SOURCE["hospital"]
    ds.SeriesNumber, ds.InstanceNumber = SOURCE["series"], SOURCE["image"]
    ds.Rows, ds.Columns = y, x
    ds.PixelSpacing = [SOURCE["spacing y"], SOURCE["spacing x"]]  # rows first
    ds.SliceThickness = SOURCE["thickness"]
    ds.WindowWidth, ds.WindowCenter = SOURCE["window"]
    ds.ImagePositionPatient, ds.ImageOrientationPatient = [0, 0, 0], [1, 0, 0, 0, 1, 0]
    ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 0
    ds.PixelData = samples.tobytes()
    ds.save_as(path, write_like_original=False)
    return samples.astype(np.float64)


def written_by_pydicom(work):
    path = os.path.join(work, "source.dcm")
    known = dict(SOURCE, pixels=source_dicom(path))
    return [(path, "source.dcm")], "pydicom", known, None


def written_by_medcon(kind):
    def make(work):
        if not peer_ready("medcon", "medcon", lambda: subprocess.run(["medcon", "-v"],
                                                                     capture_output=True)):
            return None
        source = os.path.join(work, "source.dcm")
        samples = source_dicom(source)
        extensions, fields = MEDCON_WRITES[kind]
        r = subprocess.run(["medcon", "-n", "-f", source, "-c", kind, "-o", "written"],
                           capture_output=True, cwd=work, env=dict(os.environ, TZ="UTC"),
                           timeout=120)
        files = [os.path.join(work, "written" + ext) for ext in extensions]
        if r.returncode != 0 or not all(os.path.exists(f) for f in files):
            raise RuntimeError("medcon -c %s: exit %d" % (kind, r.returncode))
        known = {field: SOURCE[field] for field in fields}
        if kind == "acr":
            # medcon writes the ACR-NEMA pixel spacing column first: its file says the source's
            # x spacing for y and its y for x.
            known["spacing x"], known["spacing y"] = SOURCE["spacing y"], SOURCE["spacing x"]
        known["pixels"] = samples
        return [(f, os.path.basename(f)) for f in files], "medcon", known, None
    return make


def written_by_nibabel(regular):
    """An Analyze pair that nibabel writes of a small signed volume; regular: the header's
    "regular" mark set to "r", which nibabel leaves empty and the browser's detection asks
    for."""
    def make(work):
        if not peer_ready("nibabel", "python3-nibabel", lambda: __import__("nibabel")):
            return None
        import nibabel
        shape, zooms = (5, 4, 3), (1.25, 0.8, 3.0)
        data = (np.arange(np.prod(shape)) * 97 % 2001 - 1000).astype(np.int16).reshape(
            shape, order="F")
        image = nibabel.AnalyzeImage(data, np.diag(list(zooms) + [1]))
        image.header.set_zooms(zooms)
        image.header["patient_id"] = b"NB-0042"
        if regular:
            image.header["regular"] = b"r"
        path = os.path.join(work, "written.hdr")
        nibabel.save(image, path)
        known = {"dimensions": shape, "spacing x": zooms[0], "spacing y": zooms[1],
                 "spacing z": zooms[2], "ID": "NB-0042",
                 "pixels": data.flatten(order="F").astype(np.float64)}
        return [(path, "written.hdr"), (os.path.join(work, "written.img"), "written.img")], \
            "nibabel", known, None
    return make


# (name in the report, maker)
WRITTEN = [("layout/" + GENESIS_NAME, written_genesis),
           ("pydicom/source.dcm", written_by_pydicom),
           ("nibabel/analyze.hdr", written_by_nibabel(regular=True)),
           ("nibabel/analyze_unmarked.hdr", written_by_nibabel(regular=False))] + \
          [("medcon/%s%s" % (kind, extensions[0]), written_by_medcon(kind))
           for kind, (extensions, _) in MEDCON_WRITES.items()]


def interfile_headers(folder):
    """The headers of the folder: a .h33 where there is one, else the .i33 that is one."""
    names = sorted(os.listdir(folder))
    for name in names:
        base, ext = os.path.splitext(name)
        if ext == ".h33" or (ext == ".i33" and base + ".h33" not in names):
            yield name


def fixture_cases(only):
    """(name, prepare) of each fixture: prepare(work) gives the files to read and the check of
    the browser's reading."""
    for folder, pattern, check, companions in FORMATS:
        full = os.path.join(FIXTURES, folder)
        names = (interfile_headers(full) if folder == "interfile_fixtures" else
                 [n for n in sorted(os.listdir(full)) if re.search(pattern, n)])
        for name in names:
            if only and not any(word in folder + "/" + name for word in only):
                continue
            path = os.path.join(full, name)
            files = [(path, name)] + [c if isinstance(c, tuple) else (c, os.path.basename(c))
                                      for c in companions(path)]
            yield folder + "/" + name, lambda work, files=files, check=check, path=path: (
                files, lambda report, ours: check(report, ours, path, work))


def written_cases(only):
    for name, make in WRITTEN:
        if only and not any(word in "written/" + name for word in only):
            continue

        def prepare(work, make=make):
            made = make(work)
            if made is None:
                return None
            files, writer, known, peers = made

            def check(report, ours):
                compare_known(report, ours, writer, known)
                if peers is not None:
                    peers(report, ours, files[0][0], work)
            return files, check
        yield "written/" + name, prepare


def run_case(name, prepare, build):
    report = File_Report(name)
    work = tempfile.mkdtemp(prefix="cross_check_")
    try:
        prepared = prepare(work)
        if prepared is not None:
            files, check = prepared
            ours = Ours(build, files, work)
            if ours.rec is None:
                report.line("all", "ours", "DIFFER", "not listed: " + (ours.said or "no message"))
            else:
                check(report, ours)
    except Exception as e:  # a peer's failure is a line of the report, not the end
        report.line("all", "script", "-", "%s: %s" % (type(e).__name__, str(e)[:150]))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report


def main():
    warnings.simplefilter("ignore")
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build-asan"))
    parser.add_argument("--only", nargs="*", default=[], help="words of the files to check")
    parser.add_argument("--without", nargs="*", default=[], choices=["itk", "vtk"],
                        help="peers left out")
    parser.add_argument("--differences", action="store_true", help="print only disagreements")
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.build, "benchmarks", "record_read")):
        sys.exit("no %s/benchmarks/record_read: build with -DBRIN_BENCHMARKS=ON" % args.build)
    LEFT_OUT.update(args.without)
    differences = []
    for name, prepare in list(fixture_cases(args.only)) + list(written_cases(args.only)):
        report = run_case(name, prepare, args.build)
        shown = report.differences if args.differences else report.lines
        if shown:
            print("== " + report.name)
            for line in (["  " + d for d in shown] if args.differences else shown):
                print(line)
        differences += ["%s: %s" % (report.name, d) for d in report.differences]
    for peer, package in sorted(MISSING.items()):
        print("%s: not installed; apt-get install %s" % (peer, package))
    print("\n%d disagreements" % len(differences))
    for d in differences:
        print("  " + d)


if __name__ == "__main__":
    main()
