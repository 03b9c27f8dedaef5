#!/usr/bin/python3
"""Writes what the reading road makes of every fixture folder, for comparing a change's outputs
before and after it:

    tools/output_capture.py [--build DIR] [--mode N] OUT
    diff before.txt after.txt

Each folder under tests/ and samples/ that holds files other than code is read as Halcyra lists
a folder (benchmarks/record_read -t N: detection, header read, orientation, the INFO pane's
lines, the pixels as the IMAGE pane reads them), at trace mode N (default 9), with every message
the libraries give and a hash of each image's pixels. OUT gets one "== folder" section a folder
with record_read's output and its exit code. Build DIR (default build-asan/ of the source tree)
with -DBRIN_BENCHMARKS=ON first. Messages name source lines only for allocation failures, so a
diff shows only what the change altered.
"""
import argparse
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CODE = {".cpp", ".h", ".inc", ".py", ".sh", ".txt", ".md", ".supp"}


def data_folders():
    """Every folder below tests/ and samples/ with at least one file that is not code, sorted."""
    found = []
    for top in ("tests", "samples"):
        for folder, _, names in os.walk(os.path.join(ROOT, top)):
            if any(os.path.splitext(n)[1] not in CODE for n in names):
                found.append(os.path.relpath(folder, ROOT))
    return sorted(found)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build-asan"))
    ap.add_argument("--mode", type=int, default=9)
    ap.add_argument("out")
    args = ap.parse_args()
    reader = os.path.join(os.path.abspath(args.build), "benchmarks", "record_read")
    if not os.path.exists(reader):
        sys.exit("no %s: build with -DBRIN_BENCHMARKS=ON" % reader)
    env = dict(os.environ, TZ="UTC", LC_ALL="C", BRINDLECOR_MESSAGEBOX="log",
               LSAN_OPTIONS="suppressions=%s/tests/lsan.supp:print_suppressions=0" % ROOT)
    folders = data_folders()
    with open(args.out, "w", encoding="latin-1") as out:
        for folder in folders:
            r = subprocess.run([reader, "-t", str(args.mode), folder + "/"], cwd=ROOT, env=env,
                               capture_output=True, text=True, encoding="latin-1")
            out.write("== %s\n%s%s== exit %d\n" % (folder, r.stdout, r.stderr, r.returncode))
    print("%d folders read into %s" % (len(folders), args.out))


if __name__ == "__main__":
    main()
