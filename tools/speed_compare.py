#!/usr/bin/python3
"""Times the reading road beside the peers and prints one table: the project's figure, the peer's
figure and their ratio (project / peer), whole program runs and in process.

    tools/speed_compare.py [--build DIR] [--inputs DIR] [--runs N] [--only WORD ...]

Builds Release in DIR (default build-speed/ of the source tree, with -DBRIN_BENCHMARKS=ON) and makes
the inputs once into the inputs folder (default $TMPDIR/brin_speed): 2048 x 2048 images in the
usual codings (written by pydicom, compressed by dcmcjpeg, cjpeg's stream taken from dcmcjpeg's
file, and gdcmconv for JPEG-2000) and a folder of 2,000 CT files of about 40 KB.

Whole program: the project's side is benchmarks/speed_read (detection, header and pixels of one
file, as Halcyra reads it; or the file model's scan of a folder) and Halcyra itself under a private
Xvfb; the peers are djpeg (with and without its SIMD), dcmdjpeg, gdcmconv --raw, gdcmscanner and
dcmdump -q. Runs are interleaved (project, peer, project, ...) and the medians are compared. Before
timing, the project's pixels are compared with the peer's output (largest difference shown).

In process (processor time, which a machine shared with other work disturbs least): the project's
side is the median of repeated reads inside one speed_read run; a peer's is its whole-run median
less the median of the same program on a 16 x 16 image of the same kind (its start-up and the
work that does not depend on the image). For the uncompressed images the peer is a plain memory
copy of the image into a new buffer, timed inside the same speed_read run in turns with the read
(the medians of at least 31 of each, after one of each untimed: a read of a few milliseconds is
what the load of a shared machine disturbs most, and a copy timed in another run would see
another load).

--only runs the rows whose work names contain one of the words (jpeg, 12-bit, lossless, 2000,
uncompressed, scan, halcyra).
"""
import argparse
import ctypes
import ctypes.util
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import pydicom
from pydicom.encaps import generate_pixel_data_frame

from dicom_writer import write_dicom

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIDE = 2048
SCAN_FILES = 2000


# ---- inputs -------------------------------------------------------------------------------------

def picture(side, bits, colour):
    """Smooth gradients, a checkerboard and a little noise: what a scanner's image looks like to a
    coder (flat regions, edges, noise), the same on every run."""
    rng = np.random.default_rng(11)
    y, x = np.mgrid[0:side, 0:side]
    top = (1 << bits) - 1
    base = (x * 3 + y * 2) / (side * 5) * top * 0.75
    base += np.where((x // 64 + y // 64) % 2 == 0, top * 0.15, 0)
    base += rng.normal(0, top * 0.01, size=(side, side))
    grey = np.clip(base, 0, top).astype(np.uint16 if bits > 8 else np.uint8)
    if not colour:
        return grey
    g = np.clip(top - grey.astype(np.int32), 0, top).astype(grey.dtype)
    b = np.clip((x * top) // side, 0, top).astype(grey.dtype)
    return np.stack([grey, g, b], axis=-1)


# name: (bits, colour, command making <out> from the uncompressed <in>, or None)
IMAGES = {
    "rgb8_baseline": (8, True, ["dcmcjpeg", "+eb", "+q", "90"]),
    "grey12_extended": (12, False, ["dcmcjpeg", "+ee", "+q", "90"]),
    "grey16_lossless": (16, False, ["dcmcjpeg", "+e1"]),
    "grey16_j2k": (16, False, ["gdcmconv", "--j2k"]),
    "grey16_plain": (16, False, None),
    "grey12_plain": (12, False, None),
}


def make_image(folder, name, side):
    bits, colour, command = IMAGES[name]
    target = os.path.join(folder, f"{name}_{side}.dcm")
    if os.path.exists(target):
        return target
    plain = target + ".plain.dcm"
    write_dicom(plain, picture(side, bits, colour), bits, colour)
    if command is None:
        os.replace(plain, target)
        return target
    subprocess.run(command + [plain, target], check=True, stdout=subprocess.DEVNULL)
    os.remove(plain)
    if name == "rgb8_baseline":
        stream = next(generate_pixel_data_frame(pydicom.dcmread(target).PixelData))
        with open(target[:-4] + ".jpg", "wb") as f:
            f.write(stream)
    return target


def ct_fields(i):
    """The header of a CT slice as scanners write it: patient, study, series, equipment, geometry
    and display fields, three patients with several studies and series."""
    patient = i % 3
    return {
        "ImageType": ["ORIGINAL", "PRIMARY", "AXIAL"],
        "StudyDate": f"2020010{1 + (i // 3) % 4}", "SeriesDate": "20200101", "ContentDate": "20200101",
        "StudyTime": "101500", "SeriesTime": "101600", "ContentTime": "101700",
        "AccessionNumber": f"A{patient}{(i // 3) % 4}", "Manufacturer": "Brindlecor bench",
        "InstitutionName": "Bench Hospital", "ReferringPhysicianName": "REF^DOCTOR",
        "StationName": "CT01", "StudyDescription": "Head", "SeriesDescription": "Axial 5mm",
        "ManufacturerModelName": "Bench CT", "PatientName": ["SMITH^J", "DOE^A", "BROWN^C"][patient],
        "PatientID": f"P{patient}", "PatientBirthDate": "19700101", "PatientSex": "O", "PatientAge": "050Y",
        "BodyPartExamined": "HEAD", "SliceThickness": "5", "KVP": "120", "DataCollectionDiameter": "500",
        "SoftwareVersions": "1.0", "ReconstructionDiameter": "250", "DistanceSourceToDetector": "1000",
        "DistanceSourceToPatient": "540", "GantryDetectorTilt": "0", "TableHeight": "150",
        "RotationDirection": "CW", "ExposureTime": "1000", "XRayTubeCurrent": "200", "Exposure": "200",
        "FilterType": "BODY", "GeneratorPower": "24", "FocalSpots": "0.7", "ConvolutionKernel": "STANDARD",
        "PatientPosition": "HFS", "StudyInstanceUID": f"1.2.826.0.1.3680043.8.498.{patient}.{(i // 3) % 4}",
        "SeriesInstanceUID": f"1.2.826.0.1.3680043.8.498.{patient}.{(i // 3) % 4}.{1 + (i // 12) % 5}",
        "StudyID": str(1 + (i // 3) % 4), "SeriesNumber": str(1 + (i // 12) % 5), "InstanceNumber": str(i + 1),
        "ImagePositionPatient": ["-120", "-120", str(5 * i)], "ImageOrientationPatient": ["1", "0", "0", "0", "1", "0"],
        "FrameOfReferenceUID": f"1.2.826.0.1.3680043.8.498.{patient}.9", "PositionReferenceIndicator": "",
        "SliceLocation": str(5 * i), "PixelSpacing": ["0.5", "0.5"], "WindowCenter": "40", "WindowWidth": "400",
        "RescaleIntercept": "-1024", "RescaleSlope": "1",
    }


def make_scan_folder(folder):
    scan = os.path.join(folder, "ct_2000")
    if os.path.isdir(scan) and len(os.listdir(scan)) == SCAN_FILES:
        return scan + "/"
    os.makedirs(scan, exist_ok=True)
    pixels = picture(128, 12, False)[:, :]
    pixels = np.concatenate([pixels, pixels[:32]], axis=0)  # 160 rows of 128: 40 KB of pixels
    for i in range(SCAN_FILES):
        write_dicom(os.path.join(scan, f"ct{i:05d}.dcm"), pixels, 12, False, "CT", ct_fields(i))
    return scan + "/"


# ---- running and timing -------------------------------------------------------------------------

def run(command, env=None):
    """One run of command (a list, or a function doing the run): (wall seconds, CPU seconds of the
    process and its children)."""
    if callable(command):
        return command()
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError("failed: " + " ".join(command))
    return wall, usage.ru_utime + usage.ru_stime


def interleaved(commands, runs):
    """Runs each command runs times, taking turns, after one warm-up run each; the median wall
    and CPU seconds of each."""
    for command, env in commands:
        run(command, env)
    walls = [[] for _ in commands]
    cpus = [[] for _ in commands]
    for _ in range(runs):
        for i, (command, env) in enumerate(commands):
            wall, cpu = run(command, env)
            walls[i].append(wall)
            cpus[i].append(cpu)
    return [(statistics.median(w), statistics.median(c)) for w, c in zip(walls, cpus)]


def in_process(speed_read, mode, path, runs):
    """The median wall and processor seconds of runs reads inside one speed_read run, as it
    prints them."""
    env = dict(os.environ, SPEED_READ_REPEAT=str(runs))
    out = subprocess.run([speed_read, mode, path], check=True, capture_output=True, text=True, env=env)
    wall, cpu = out.stdout.split()[-2:]
    return float(wall) / 1000, float(cpu) / 1000


def read_against_copy(speed_read, path, runs):
    """The median processor seconds of a read of the pixels and of a plain copy of them, taken in
    turns runs times each inside one speed_read run."""
    env = dict(os.environ, SPEED_READ_REPEAT=str(runs))
    out = subprocess.run([speed_read, "against-copy", path], check=True, capture_output=True, text=True,
                         env=env)
    _, read_cpu, _, copy_cpu = out.stdout.split()[-4:]
    return float(read_cpu) / 1000, float(copy_cpu) / 1000


# ---- the peers' pixels --------------------------------------------------------------------------

def ppm_pixels(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:  # magic, width, height, maximum
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    return np.frombuffer(data[at + 1:], dtype=np.uint8)


def dicom_pixels(path):
    ds = pydicom.dcmread(path)
    return np.frombuffer(ds.PixelData, dtype=np.uint16 if ds.BitsAllocated > 8 else np.uint8)


def largest_difference(ours_path, theirs, dtype):
    ours = np.fromfile(ours_path, dtype=dtype)
    if ours.size != theirs.size:
        return "sizes %d / %d" % (ours.size, theirs.size)
    return int(np.max(np.abs(ours.astype(np.int64) - theirs.astype(np.int64))))


# ---- the rows -----------------------------------------------------------------------------------

class Row:
    """One line of the table: the work, the peer, the two commands (or run functions) timed side
    by side, the target ratio, the peer's run on a 16 x 16 image of the same kind (its start-up, for
    the in-process estimate) and speed_read's own repetition (mode, path; mode against-copy
    times the read in turns with a memory copy of the pixels, the peer of the uncompressed rows)."""

    def __init__(self, work, peer, ours, theirs, target, peer_env=None, theirs_small=None, in_process=None):
        self.work, self.peer, self.ours, self.theirs, self.target = work, peer, ours, theirs, target
        self.ours_env, self.peer_env = None, peer_env
        self.theirs_small = theirs_small
        self.in_process = in_process


def peer_rows(speed_read, halcyra_run, inputs):
    img = {name: make_image(inputs, name, SIDE) for name in IMAGES}
    small = {name: make_image(inputs, name, 16) for name in IMAGES}
    jpg, jpg_small = img["rgb8_baseline"][:-4] + ".jpg", small["rgb8_baseline"][:-4] + ".jpg"
    scan = make_scan_folder(inputs)
    one = os.path.join(inputs, "ct_1")
    if not os.path.isdir(one):
        os.makedirs(one)
        os.link(os.path.join(scan, "ct00000.dcm"), os.path.join(one, "ct00000.dcm"))
    one += "/"
    nosimd = dict(os.environ, JSIMD_FORCENONE="1")

    def ours(path):
        return [speed_read, "pixels", path, "/dev/null"]

    def djpeg(path):
        return ["djpeg", "-dct", "int", "-nosmooth", "-outfile", "/dev/null", path]

    def dcmdjpeg(path):
        return ["dcmdjpeg", path, "/dev/null"]

    def gdcm_raw(path):
        return ["gdcmconv", "--raw", path, "/dev/null"]

    def gdcmscanner(folder):
        return ["gdcmscanner", "-d", folder, "-t", "0010,0010", "-t", "0020,0013"]

    def dcmdump(folder):
        return ["sh", "-c", 'exec dcmdump -q "$0"* >/dev/null', folder]

    rgb, g12, g16l, j2k, plain, plain12 = (img[n] for n in IMAGES)
    s = small
    return [
        Row("baseline colour JPEG 2048², .jpg", "djpeg", ours(jpg), djpeg(jpg), "",
            theirs_small=djpeg(jpg_small), in_process=("pixels", jpg)),
        Row("baseline colour JPEG 2048², .jpg", "djpeg without SIMD", ours(jpg), djpeg(jpg), "≤ 2",
            peer_env=nosimd, theirs_small=djpeg(jpg_small), in_process=("pixels", jpg)),
        Row("baseline colour JPEG 2048², DICOM", "dcmdjpeg", ours(rgb), dcmdjpeg(rgb), "≤ 1",
            theirs_small=dcmdjpeg(s["rgb8_baseline"]), in_process=("pixels", rgb)),
        Row("extended 12-bit 2048²", "dcmdjpeg", ours(g12), dcmdjpeg(g12), "≤ 1",
            theirs_small=dcmdjpeg(s["grey12_extended"]), in_process=("pixels", g12)),
        Row("lossless 16-bit 2048²", "dcmdjpeg", ours(g16l), dcmdjpeg(g16l), "≤ 1",
            theirs_small=dcmdjpeg(s["grey16_lossless"]), in_process=("pixels", g16l)),
        Row("lossless 16-bit 2048²", "gdcmconv --raw", ours(g16l), gdcm_raw(g16l), "",
            theirs_small=gdcm_raw(s["grey16_lossless"]), in_process=("pixels", g16l)),
        Row("JPEG-2000 in DICOM 2048²", "gdcmconv --raw", ours(j2k), gdcm_raw(j2k), "wall ≤ 1.1",
            theirs_small=gdcm_raw(s["grey16_j2k"]), in_process=("pixels", j2k)),
        Row("uncompressed 16-bit 2048²", "memory copy", ours(plain), None, "in process ≤ 4",
            in_process=("against-copy", plain)),
        Row("uncompressed 16-bit 2048², 12 stored", "memory copy", ours(plain12), None, "in process ≤ 4",
            in_process=("against-copy", plain12)),
        Row("header scan, 2,000 files", "gdcmscanner", [speed_read, "folder", scan], gdcmscanner(scan), "≤ 1",
            theirs_small=gdcmscanner(one), in_process=("folder", scan)),
        Row("header scan, 2,000 files", "dcmdump -q", [speed_read, "folder", scan], dcmdump(scan), "≤ 0.5",
            theirs_small=dcmdump(one), in_process=("folder", scan)),
        Row("Halcyra lists 2,000 CT files", "the header scan", halcyra_run(scan), [speed_read, "folder", scan],
            "≤ 1.5"),
    ], {"jpg": jpg, "rgb": rgb, "g12": g12, "g16l": g16l, "j2k": j2k, "plain": plain, "plain12": plain12}


def check_outputs(speed_read, files, work):
    """The project's pixels beside the peer's: the largest difference of one sample."""
    def ours(path):
        out = os.path.join(work, "ours.raw")
        subprocess.run([speed_read, "pixels", path, out], check=True)
        return out

    def peer(command, out):
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return out

    ppm = peer(["djpeg", "-dct", "int", "-nosmooth", "-outfile", os.path.join(work, "p.ppm"), files["jpg"]],
               os.path.join(work, "p.ppm"))
    checks = [("baseline colour .jpg / djpeg", largest_difference(ours(files["jpg"]), ppm_pixels(ppm), np.uint8))]
    for key, name in (("rgb", "baseline colour DICOM / dcmdjpeg"), ("g12", "extended 12-bit / dcmdjpeg"),
                      ("g16l", "lossless 16-bit / dcmdjpeg")):
        out = peer(["dcmdjpeg", files[key], os.path.join(work, "d.dcm")], os.path.join(work, "d.dcm"))
        theirs = dicom_pixels(out)
        checks.append((name, largest_difference(ours(files[key]), theirs, theirs.dtype)))
    for key, name in (("g16l", "lossless 16-bit / gdcmconv --raw"), ("j2k", "JPEG-2000 / gdcmconv --raw")):
        out = peer(["gdcmconv", "--raw", files[key], os.path.join(work, "g.dcm")], os.path.join(work, "g.dcm"))
        theirs = dicom_pixels(out)
        checks.append((name, largest_difference(ours(files[key]), theirs, theirs.dtype)))
    for key in ("plain", "plain12"):
        theirs = dicom_pixels(files[key])
        checks.append(("uncompressed %s / the file" % ("16-bit" if key == "plain" else "12-bit"),
                       largest_difference(ours(files[key]), theirs, np.uint16)))
    return checks


# ---- Halcyra under a private Xvfb -----------------------------------------------------------------

class Display:
    """A private Xvfb for the runs of Halcyra, and the XTest calls that press Esc."""

    def __enter__(self):
        sys.path.insert(0, os.path.join(ROOT, "tools"))
        import x11_window_shot
        self.x = x11_window_shot
        # The number Xvfb picks itself may be one that a server of another session on a shared
        # machine answers for (the display then cannot be opened): the free numbers from 100 up
        # are tried after it.
        for number in [None] + list(range(100, 200)):
            if self.start(number):
                self.display = self.x.x11.XOpenDisplay(self.name.encode())
                if self.display:
                    os.environ["DISPLAY"] = self.name
                    return self
            self.stop()
        raise RuntimeError("no X display could be opened")

    def start(self, number):
        """Starts Xvfb on number (None: the first one it finds free); False when it named none
        (a server holds that number already)."""
        read, write = os.pipe()
        command = ["Xvfb"] + ([":%d" % number] if number is not None else []) + [
            "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp"]
        self.server = subprocess.Popen(command, pass_fds=(write,), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        os.close(write)
        text = b""
        while not text.endswith(b"\n"):  # the number and its line end may come in two reads
            part = os.read(read, 64)
            if not part:
                break
            text += part
        os.close(read)
        self.name = ":" + text.decode().strip()
        return self.name != ":"

    def stop(self):
        self.server.terminate()  # Xvfb then removes its lock file and socket
        try:
            self.server.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()

    def __exit__(self, *_):
        self.stop()

    def press_escape(self):
        code = self.x.x11.XKeysymToKeycode(self.display, self.x.XK_Escape)
        self.x.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.x.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x.x11.XSync(self.display, 0)


def halcyra_runner(program, display, work):
    """A run of Halcyra on a folder: from its start until it ended on an Esc pressed as soon as the
    LIST pane began to paint, which is when the folder is listed (the key waits in the queue
    until the list is shown)."""
    log = os.path.join(work, "messages.log")
    registry = os.path.join(work, "registry")
    with open(registry, "w") as f:
        f.write("SOFTWARE\\Brindlecor\\Quarzo_5\\Anonymous_Flag = 0\n")
    env = dict(os.environ, BRINDLECOR_MESSAGEBOX="log", BRINDLECOR_MESSAGE_LOG=log,
               BRINDLECOR_REGISTRY=registry, BRINDLECOR_SCRATCH=work)

    def runner(folder):
        def one_run():
            if os.path.exists(log):
                os.remove(log)
            start = time.perf_counter()
            process = subprocess.Popen([program, "-d", folder, "-x", "0", "1000", "-y", "0", "700"], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            while process.poll() is None:
                if os.path.exists(log):
                    with open(log) as f:
                        if "LIST WM_PAINT" in f.read():
                            break
                time.sleep(0.001)
            display.press_escape()
            _, status, usage = os.wait4(process.pid, 0)
            if os.waitstatus_to_exitcode(status) != 0:
                raise RuntimeError("Halcyra failed")
            return time.perf_counter() - start, usage.ru_utime + usage.ru_stime
        return one_run
    return runner


# ---- the table ----------------------------------------------------------------------------------

def build(folder, targets=("speed_read", "halcyra")):
    """Builds targets (speed_read, halcyra) in Release in folder; the paths of speed_read and
    halcyra."""
    subprocess.run(["cmake", "-S", ROOT, "-B", folder, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DBRIN_BENCHMARKS=ON", "-DBRIN_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder, "-j3", "--target"] + list(targets), check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(folder, "benchmarks", "speed_read"), os.path.join(folder, "apps", "halcyra")


def ratio(a, b):
    return "%.2f" % (a / b) if a is not None and b else "-"


def ms(seconds):
    return "%.1f" % (seconds * 1000) if seconds is not None else "-"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build-speed"))
    parser.add_argument("--inputs", default=os.path.join(tempfile.gettempdir(), "brin_speed"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--only", nargs="*", default=[])
    args = parser.parse_args()

    speed_read, halcyra = build(args.build)
    os.makedirs(args.inputs, exist_ok=True)
    with tempfile.TemporaryDirectory() as work, Display() as display:
        rows, files = peer_rows(speed_read, halcyra_runner(halcyra, display, work), args.inputs)
        if args.only:
            rows = [r for r in rows if any(w.lower() in r.work.lower() for w in args.only)]
        print("Pixels against the peer's (largest difference of one sample):")
        for name, difference in check_outputs(speed_read, files, work):
            print("  %-36s %s" % (name, difference))
        print()
        header = "%-38s %-18s | %8s %8s %6s %6s | %8s %8s %6s | %s" % (
            "work", "peer", "ours ms", "peer ms", "wall", "CPU", "ours ms", "peer ms", "ratio", "target")
        print("%-57s | %-31s | %-24s |" % ("", "whole run (medians, ours / peer)", "in process (CPU)"))
        print(header)
        print("-" * len(header))
        for row in rows:
            commands = [(row.ours, row.ours_env)] + ([(row.theirs, row.peer_env)] if row.theirs else [])
            timed = interleaved(commands, args.runs)
            ours_wall, ours_cpu = timed[0]
            peer_wall, peer_cpu = timed[1] if row.theirs else (None, None)
            inside_ours = inside_peer = None
            if row.in_process:
                mode, path = row.in_process
                if mode == "against-copy":
                    inside_ours, inside_peer = read_against_copy(speed_read, path, max(5 * args.runs, 31))
                else:
                    inside_ours = in_process(speed_read, mode, path, args.runs)[1]
                if row.theirs_small:
                    _, startup = interleaved([(row.theirs_small, row.peer_env)], args.runs)[0]
                    inside_peer = max(peer_cpu - startup, 0)
            print("%-38s %-18s | %8s %8s %6s %6s | %8s %8s %6s | %s" % (
                row.work, row.peer, ms(ours_wall), ms(peer_wall), ratio(ours_wall, peer_wall),
                ratio(ours_cpu, peer_cpu), ms(inside_ours), ms(inside_peer), ratio(inside_ours, inside_peer),
                row.target), flush=True)


if __name__ == "__main__":
    main()
