#!/usr/bin/env python3
"""Sets of files that are read together, packed as inputs of the read-road fuzz target.

    tools/make_road_sets.py OUT [FOLDER...]

fuzz/read_road.h takes an input that starts "BRIN-FILES\\n" as several named files, each its
name, a newline, its length (4 bytes, little-endian) and its bytes, written side by side into
the folder that Halcyra's road then reads. This packs, from each FOLDER (default: the fixture
folders of the readers of several files in tests/brin_convert), every group of files that share a name before the first
"." (an Analyze header and its voxels, an Interfile header and its data), and every folder
without sub-folders of several files (a Varian series folder), into OUT/set_<name>; the peers'
answers beside them (NAME.peer.raw, NAME.values.txt, NAME.bin, NAME.pixels, NAME.dump.txt) are
not part of a set. Names the target cannot hold (other characters, longer than 64) and sets
over 256 KB are left out. tools/fuzz_budget.sh runs it into build-fuzz/road-sets.
"""
import os
import re
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MARK = b"BRIN-FILES\n"
ANSWERS = (".peer.raw", ".values.txt", ".bin", ".pixels", ".dump.txt")
NAME = re.compile(r"^[A-Za-z0-9_-][A-Za-z0-9._-]{0,63}$")
MAX_SET = 256 * 1024
# The fixture folders of the readers of several files.
COMPANION_FOLDERS = ("analyze_fixtures", "interfile_fixtures", "varian_fixtures", "camtronics_fixtures")


def packed(paths):
    out = bytearray(MARK)
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        out += os.path.basename(path).encode() + b"\n" + struct.pack("<I", len(data)) + data
    return bytes(out)


def sets_of(folder):
    """(name, paths) of every set of the folder and of its sub-folders."""
    for here, dirs, files in os.walk(folder):
        dirs.sort()
        members = sorted(f for f in files if not f.endswith(ANSWERS) and NAME.match(f))
        if here != folder and not dirs and len(members) > 1:
            yield os.path.basename(here), [os.path.join(here, f) for f in members]
            continue
        groups = {}
        for f in members:
            groups.setdefault(f.split(".")[0], []).append(os.path.join(here, f))
        for stem, paths in sorted(groups.items()):
            if len(paths) > 1:
                yield f"{os.path.basename(here)}_{stem}", paths


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    folders = sys.argv[2:] or [os.path.join(ROOT, "tests", "brin_convert", d) for d in COMPANION_FOLDERS]
    os.makedirs(out, exist_ok=True)
    written = 0
    for folder in folders:
        for name, paths in sets_of(folder):
            if sum(os.path.getsize(p) for p in paths) > MAX_SET:
                continue
            with open(os.path.join(out, "set_" + re.sub(r"[^A-Za-z0-9_.-]", "_", name)), "wb") as f:
                f.write(packed(paths))
            written += 1
    print(f"{written} sets in {out}")


if __name__ == "__main__":
    main()
