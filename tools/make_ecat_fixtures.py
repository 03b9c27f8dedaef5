#!/usr/bin/python3
"""Makes the ECAT fixtures: ECAT 7 matrix files from nibabel and medcon, one built here by the
format's layout, and an ECAT 6 file, each with what a peer reads from it.

    tools/make_ecat_fixtures.py [folder]   (default: tests/brin_convert/ecat_fixtures/)

- tinypet.v: the small PET volume that python3-nibabel ships with its tests (one frame of
  10 x 10 x 3 signed big-endian shorts), copied as it is.
- medcon_frames.v: "medcon -c ecat7" of a NIfTI volume of two frames written by nibabel.
- medcon_chain.v: the same for 33 frames, so that the directory needs a second block, which
  medcon places after the matrices it had written (block 2 names it as its next block).
- layout_frames.v: four frames built here: a directory of two blocks that follow
  each other (blocks 2 and 3), matrices of Data_Types 6, 7, 5 and 1, offsets and pixel sizes.
- medcon_ecat6.img: "medcon -c ecat6" of one small image (an older matrix file, no "MATRIX").
- medcon_born_1960.v, medcon_born_1985.v: "medcon -c ecat7" of one image of an Interfile
  header that gives the patient's birth date, before 1970 and after it (the main header keeps
  it as a signed count of seconds from 1970); each with NAME.dob.txt, the "patient_dob" that
  "medcon -d" shows for the file (yyyymmdd).

Each ECAT 7 file NAME comes with NAME.values.txt, one line per matrix in directory order as
nibabel reads them: "x y z data_type file_offset bytes", file_offset being the block after the
matrix's subheader and bytes the length of its samples in NAME.peer.raw, which holds every
matrix's samples one after another, in file order (x fastest), little-endian, as nibabel reads
them unscaled (before it orients them). The medcon files also come with NAME.bin, the samples
that "medcon -c bin" writes from them.

nibabel and medcon write the same bytes on every run; run this script again after changing it
and `git status` shows only the files you meant to change.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import warnings

import nibabel
import numpy as np
from nibabel import ecat

BLOCK = 512
TINYPET = os.path.join(os.path.dirname(nibabel.__file__), "tests", "data", "tinypet.v")


def run(*args, cwd):
    subprocess.run(list(args), check=True, cwd=cwd, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def write_peer_reading(path):
    """NAME.values.txt and NAME.peer.raw from nibabel's reading of an ECAT 7 file."""
    image = ecat.load(path)
    subheaders = image.get_subheaders()
    mlist = image.get_mlist()
    lines, samples = [], b""
    for frame, entry in enumerate(mlist):
        sub = subheaders.subheaders[frame]
        raw = subheaders.raw_data_from_fileobj(frame)
        raw = subheaders._get_oriented_data(raw)  # its flips undone: the file's order again
        data = raw.flatten(order="F").astype(raw.dtype.newbyteorder("<")).tobytes()
        lines.append("%d %d %d %d %d %d" % (sub["x_dimension"], sub["y_dimension"],
                                            sub["z_dimension"], sub["data_type"],
                                            int(entry[1]) * BLOCK, len(data)))
        samples += data
    with open(path + ".values.txt", "w") as out:
        out.write("\n".join(lines) + "\n")
    with open(path + ".peer.raw", "wb") as out:
        out.write(samples)


def clear_stray_bytes(path, fmt, count):
    """medcon leaves bytes of its memory where it writes nothing: after the NUL of the original
    file name and in the last byte of the patient's age (ECAT 7), after the samples of the one
    image (ECAT 6). They are cleared, so that every run writes the same file."""
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        if fmt == "ecat7":
            end = data.index(0, 14, 46)
            data[end:46] = bytes(46 - end)
            data[216:220] = bytes(4)
        else:
            samples_end = 3 * BLOCK + 2 * count
            data[samples_end:] = bytes(len(data) - samples_end)
        f.seek(0)
        f.write(data)


def medcon_ecat(folder, name, shape, fmt="ecat7"):
    """medcon's conversion of a NIfTI ramp of the given shape; with the samples it reads back."""
    with tempfile.TemporaryDirectory() as work:
        count = int(np.prod(shape))
        ramp = (np.arange(count).reshape(shape, order="F") * 11 - 40).astype(np.int16)
        nibabel.save(nibabel.Nifti1Image(ramp, np.diag([2.0, 2.5, 3.0, 1.0])),
                     os.path.join(work, "source.nii"))
        run("medcon", "-n", "-f", "source.nii", "-c", fmt, "-o", "out", cwd=work)
        made = [f for f in os.listdir(work) if f.startswith("out.")][0]
        target = os.path.join(folder, name)
        clear_stray_bytes(os.path.join(work, made), fmt, count)
        shutil.copyfile(os.path.join(work, made), target)
        if fmt == "ecat7":
            run("medcon", "-n", "-f", made, "-c", "bin", "-o", "back", cwd=work)
            shutil.copyfile(os.path.join(work, "back.bin"), target + ".bin")
    return target


BORN_HEADER = """!INTERFILE :=
!imaging modality := nucmed
!version of keys := 3.3
patient name := Doe^Jane
patient id := P%(year)s
patient dob := %(dob)s
!GENERAL DATA :=
!name of data file := source.i
!GENERAL IMAGE DATA :=
!type of data := Static
!total number of images := 1
imagedata byte order := LITTLEENDIAN
!STATIC STUDY (General) :=
number of images/energy window := 1
!matrix size [1] := 4
!matrix size [2] := 3
!number format := signed integer
!number of bytes per pixel := 2
scaling factor (mm/pixel) [1] := 2.0
scaling factor (mm/pixel) [2] := 2.0
!END OF INTERFILE :=
"""


def medcon_born(folder, dob):
    """medcon's ECAT 7 file of a patient born on dob (yyyy:mm:dd), with the date medcon reads
    back from it."""
    year = dob[:4]
    name = "medcon_born_%s.v" % year
    env = dict(os.environ, TZ="UTC")  # medcon counts the seconds in local time
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "source.i33"), "w") as header:
            header.write(BORN_HEADER % {"year": year, "dob": dob})
        with open(os.path.join(work, "source.i"), "wb") as data:
            data.write(struct.pack("<12h", *range(-40, 80, 10)))
        subprocess.run(["medcon", "-n", "-f", "source.i33", "-c", "ecat7", "-o", "out"],
                       check=True, cwd=work, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        made = os.path.join(work, "out.v")
        clear_stray_bytes(made, "ecat7", 12)
        with open(made, "r+b") as f:  # a static study's frame duration and start are memory too
            f.seek(2 * BLOCK + 46)
            f.write(bytes(8))
        shown = subprocess.run(["medcon", "-n", "-d", "-f", "out.v"], check=True, cwd=work,
                               env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        dobs = [line.split(b":", 1)[1].strip() for line in shown.splitlines()
                if line.startswith(b"patient_dob")]
        if dobs != [dob.replace(":", "").encode()]:
            sys.exit("%s: medcon shows the birth date %r, not %s" % (name, dobs, dob))
        target = os.path.join(folder, name)
        shutil.copyfile(made, target)
        with open(target + ".dob.txt", "wb") as out:
            out.write(dobs[0] + b"\n")
    return target


# ---- a file built by the layout --------------------------------------------------------------

def main_header(planes, frames, gates, file_type=7):
    b = bytearray(BLOCK)
    b[0:9] = b"MATRIX72v"
    b[14:24] = b"layout.v\0\0"
    struct.pack_into(">hhh", b, 46, 72, 962, file_type)
    b[66:71] = b"C-11\0"
    struct.pack_into(">f", b, 74, 1224.0)
    b[78:81] = b"MET"
    struct.pack_into(">ff", b, 130, 16.2, 58.5)  # distance scanned, transaxial field, cm
    b[182:190] = b"Roe^Ann\0"
    b[214] = 1  # female
    struct.pack_into(">hh", b, 328, 5, 3)  # gated emission, supine head first
    b[332:338] = b"Clinic"
    struct.pack_into(">hhhh", b, 352, planes, frames, gates, 1)
    struct.pack_into(">f", b, 360, 12.0)
    struct.pack_into(">f", b, 424, 0.2425)
    return b


def subheader(data_type, x, y, z, offsets, sizes, duration_ms):
    b = bytearray(BLOCK)
    struct.pack_into(">hhhhh", b, 0, data_type, 3, x, y, z)
    struct.pack_into(">fff", b, 10, *offsets)  # x, y, z offsets, cm
    struct.pack_into(">ff", b, 22, 1.0, 1.0)
    struct.pack_into(">fff", b, 34, *sizes)  # pixel sizes, cm
    struct.pack_into(">i", b, 46, duration_ms)
    struct.pack_into(">f", b, 80, 1.0)
    return b


SAMPLE_FORMATS = {1: ">B", 5: ">f", 6: ">h", 7: ">i"}


def layout_frames(folder):
    """Four frames; the directory spans blocks 2 and 3 (three entries, then one)."""
    matrices = [  # data type, x, y, z, first sample, step
        (6, 4, 3, 2, -300, 25), (7, 3, 3, 1, -70000, 9001), (5, 2, 2, 2, -1.5, 0.75),
        (1, 5, 2, 1, 3, 17)]
    blocks = [main_header(2, 4, 1), bytearray(BLOCK), bytearray(BLOCK)]
    entries = []
    for k, (data_type, x, y, z, first, step) in enumerate(matrices):
        count = x * y * z
        values = [first + step * i for i in range(count)]
        fmt = SAMPLE_FORMATS[data_type]
        samples = b"".join(struct.pack(fmt, v) for v in values)
        sub = subheader(data_type, x, y, z, (0.5 * k, -0.25 * k, 1.5 * k),
                        (0.206, 0.206, 0.2425), 60000 * (k + 1))
        first_block = len(blocks) + 1
        data_blocks = (len(samples) + BLOCK - 1) // BLOCK
        blocks.append(sub)
        blocks.append(bytearray(samples + bytes(data_blocks * BLOCK - len(samples))))
        entries.append((0x01010001 + k, first_block, first_block + data_blocks, 1))
    for block, number, listed, next_block in ((1, 2, entries[:3], 3), (2, 3, entries[3:], 2)):
        struct.pack_into(">iiii", blocks[block], 0, 31 - len(listed), next_block, 2 if number == 3
                         else 3, len(listed))
        for i, entry in enumerate(listed):
            struct.pack_into(">iiii", blocks[block], 16 + 16 * i, *entry)
    target = os.path.join(folder, "layout_frames.v")
    with open(target, "wb") as out:
        out.write(b"".join(bytes(b) for b in blocks))
    return target


def main():
    warnings.simplefilter("ignore")  # nibabel: "Affines different across frames"
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        here, "..", "tests", "brin_convert", "ecat_fixtures")
    os.makedirs(folder, exist_ok=True)
    tinypet = os.path.join(folder, "tinypet.v")
    shutil.copyfile(TINYPET, tinypet)
    ecat7 = [tinypet,
             medcon_ecat(folder, "medcon_frames.v", (5, 4, 3, 2)),
             medcon_ecat(folder, "medcon_chain.v", (3, 2, 1, 33)),
             layout_frames(folder),
             medcon_born(folder, "1960:07:08"),
             medcon_born(folder, "1985:03:14")]
    for path in ecat7:
        write_peer_reading(path)
    for path in ecat7[1:3]:  # both peers read medcon's files: they must agree
        with open(path + ".bin", "rb") as by_medcon, open(path + ".peer.raw", "rb") as by_nibabel:
            if by_medcon.read() != by_nibabel.read():
                sys.exit("%s: medcon and nibabel read different samples" % path)
    medcon_ecat(folder, "medcon_ecat6.img", (4, 4, 1), fmt="ecat6")
    with open(os.path.join(folder, "medcon_chain.v"), "rb") as chain:
        head = struct.unpack(">iiii", chain.read(2 * BLOCK)[BLOCK:BLOCK + 16])
    if head[1] <= 3:
        sys.exit("medcon_chain.v: the directory's second block follows block 2 (%r)" % (head,))


if __name__ == "__main__":
    main()
