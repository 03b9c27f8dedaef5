#!/usr/bin/env python3
"""The JPEG-2000 adapter's count of a decode's working memory against what the decode spends in
the build the programs run in.

    tools/j2k_memory_check.py [-j 4] [--build DIR] [--rows REGEX] [--keep DIR]

The adapter holds a code stream's decode to a fixed working memory however small its input, and
beyond it to what the input's padding allowance grants (local_JPG2K_OpenJPEG.cpp): a count below
what the decode spends lets a small stream outgrow the bound, one above it refuses valid images.
opj_compress writes every row of ROWS (code blocks of 4 x 4 to 64 x 64, precincts of 16 to 2^15,
tiles of 32 x 32 to 512 x 512, layers, coding passes terminated or raw in segments of their own,
1 and 3 components of 8 to 16 bits, 2048 x 2048 to 8192 x 8192, blank images and images with
content), each at a size where the count decides (a decode of 100 MB and more), and
benchmarks/j2k_memory of the release build (DIR, by default build-release/, configured and built
here as scripts/run builds the programs, with the benchmarks) prints the adapter's count and the
peak resident size that the decode adds. A row whose count lies more than 5 % below what the
decode spends, or more than 15 % above it, or that is refused or fails to decode, is a finding;
the exit code is 1 when there was one. The test command runs it.
"""
import argparse
import collections
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy as np  # noqa: E402

import flat_sweep  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BELOW, ABOVE = 0.05, 0.15

# (name, image, (width, height), samples, bits, opj_compress options). "scene" is a smooth image
# with a little noise, which codes to 2 to 6 bits a sample and gives every code block data;
# "noise" has no structure at all.
Row = collections.namedtuple("Row", "name image size samples bits options")
LAYERS = ["-r", "80,40,20,10,5,1"]
ROWS = [
    Row("blocks 4x4 grey 8", "blank", (2048, 2048), 1, 8, ["-b", "4,4"]),
    Row("blocks 4x4 grey 16 in 6 layers", "scene", (2048, 2048), 1, 16, ["-b", "4,4"] + LAYERS),
    Row("blocks 8x8 colour 8", "blank", (3000, 3000), 3, 8, ["-b", "8,8"]),
    Row("blocks 8x8 colour 8", "scene", (3000, 3000), 3, 8, ["-b", "8,8"]),
    Row("blocks 8x8 grey 16", "blank", (6000, 6000), 1, 16, ["-b", "8,8"]),
    Row("blocks 8x8 grey 16", "scene", (6000, 6000), 1, 16, ["-b", "8,8"]),
    Row("blocks 8x8 grey 16", "disc", (8192, 4096), 1, 16, ["-b", "8,8"]),
    Row("blocks 8x8 grey 12 in 6 layers", "scene", (4096, 4096), 1, 12, ["-b", "8,8"] + LAYERS),
    Row("blocks 16x16 grey 16", "blank", (6000, 6000), 1, 16, ["-b", "16,16"]),
    Row("blocks 32x32 grey 16", "blank", (8192, 8192), 1, 16, ["-b", "32,32"]),
    Row("defaults grey 16", "blank", (8192, 8192), 1, 16, []),
    Row("defaults grey 8", "scene", (8192, 8192), 1, 8, []),
    Row("defaults colour 16", "blank", (4096, 4096), 3, 16, []),
    Row("defaults grey 16 noise", "noise", (4096, 4096), 1, 16, []),
    Row("precincts 32 grey 16", "blank", (4096, 4096), 1, 16, ["-c", "[32,32]"]),
    Row("precincts 32 colour 8", "scene", (3000, 3000), 3, 8, ["-c", "[32,32]"]),
    Row("precincts 32 then 16 grey 12", "disc", (4096, 4096), 1, 12, ["-c", "[32,32],[16,16]"]),
    Row("precincts 128 grey 16", "scene", (6000, 6000), 1, 16, ["-c", "[128,128]"]),
    Row("tiles 512 grey 16", "scene", (8192, 8192), 1, 16, ["-t", "512,512"]),
    Row("tiles 256 colour 8", "blank", (4096, 4096), 3, 8, ["-t", "256,256"]),
    Row("tiles 32 grey 8", "blank", (4096, 4096), 1, 8, ["-t", "32,32", "-n", "1"]),
    Row("tiles 32 colour 8", "blank", (4096, 4096), 3, 8, ["-t", "32,32", "-n", "1"]),
    Row("blocks 8x8 terminated passes grey 16", "scene", (4096, 4096), 1, 16, ["-b", "8,8", "-M", "4"]),
    Row("blocks 16x16 terminated passes grey 8 noise", "noise", (4096, 4096), 1, 8, ["-b", "16,16", "-M", "4"]),
    Row("blocks 8x8 every mode grey 12 in 6 layers", "scene", (4096, 4096), 1, 12, ["-b", "8,8", "-M", "63"] + LAYERS),
    Row("blocks 8x8 raw passes colour 8", "scene", (3000, 3000), 3, 8, ["-b", "8,8", "-M", "1"]),
    Row("precincts 32 every mode grey 12", "scene", (4096, 4096), 1, 12, ["-c", "[32,32]", "-M", "63"]),
    Row("tiles 512 terminated passes grey 16", "scene", (6000, 6000), 1, 16, ["-t", "512,512", "-b", "8,8", "-M", "4"]),
]


def samples_of(row):
    width, height = row.size
    if row.image in ("blank", "disc"):
        return flat_sweep.image(row.image, row.size, row.samples, row.bits)
    top = (1 << row.bits) - 1
    rng = np.random.default_rng(1)
    shape = (height, width, row.samples) if row.samples == 3 else (height, width)
    if row.image == "noise":
        return rng.integers(0, top + 1, size=shape).astype(np.uint8 if row.bits <= 8 else np.uint16)
    wave = np.outer(np.cos(np.arange(height, dtype=np.float32) / 53), np.sin(np.arange(width, dtype=np.float32) / 37))
    grey = (wave + 1) * (top / 3) + rng.normal(0, top / 200.0, (height, width)).astype(np.float32)
    if row.samples == 3:
        grey = np.stack([grey, grey * 0.8, grey * 0.6], axis=2)
    return np.clip(grey, 0, top).astype(np.uint8 if row.bits <= 8 else np.uint16)


def release_build(build):
    """benchmarks/j2k_memory of a build configured as scripts/run configures the programs'."""
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                    "-DBRIN_SANITIZE=OFF", "-DBRIN_TESTS=OFF", "-DBRIN_BENCHMARKS=ON"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", "j2k_memory"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build, "benchmarks", "j2k_memory")


def measure(program, work, row):
    """(row's name, input bytes, count, growth, finding or None)."""
    name = "%s %s %dx%d" % (row.name, row.image, row.size[0], row.size[1])
    with tempfile.TemporaryDirectory(dir=work) as case:
        pixels = samples_of(row)
        source = flat_sweep.write_pnm(os.path.join(case, "source" + (".ppm" if row.samples == 3 else ".pgm")),
                                      pixels, row.bits)
        del pixels
        stream = os.path.join(case, "file.j2k")
        try:
            flat_sweep.peer("opj_compress", "-i", source, "-o", stream, *row.options)
        except flat_sweep.PeerFailed as e:
            return name, 0, 0, 0, "peer: %s" % str(e)[:200]
        os.remove(source)
        env = dict(os.environ, BRINDLECOR_SCRATCH=case, BRINDLECOR_MESSAGEBOX="log")
        done = subprocess.run([program, stream], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, cwd=case)
        text = done.stdout.decode("latin-1")
        size = os.path.getsize(stream)
    fields = dict(re.findall(r"^(count|growth|refused): (.*)$", text, re.M))
    if done.returncode != 0 or "refused" in fields or "growth" not in fields:
        return name, size, 0, 0, "not decoded: %s" % " / ".join(text.splitlines()[-3:])
    count, growth = int(fields["count"]), int(fields["growth"])
    finding = None
    if count < growth * (1 - BELOW):
        finding = "count more than %d %% below" % (100 * BELOW)
    elif count > growth * (1 + ABOVE):
        finding = "count more than %d %% above" % (100 * ABOVE)
    return name, size, count, growth, finding


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-j", type=int, default=4)
    parser.add_argument("--build", default=os.path.join(ROOT, "build-release"))
    parser.add_argument("--rows")
    args = parser.parse_args()
    program = release_build(os.path.abspath(args.build))
    rows = [row for row in ROWS if not args.rows or re.search(args.rows, row.name)]
    findings = 0
    with tempfile.TemporaryDirectory(prefix="j2k-memory-") as work:
        with concurrent.futures.ThreadPoolExecutor(args.j) as pool:
            for name, size, count, growth, finding in pool.map(lambda row: measure(program, work, row), rows):
                share = "%+6.1f %%" % (100.0 * (count - growth) / growth) if growth else "      "
                print("%-52s %10d B  count %5.1f MB  growth %5.1f MB  %s  %s" % (
                    name, size, count / 1e6, growth / 1e6, share, finding or "ok"), flush=True)
                findings += finding is not None
    print("j2k memory check: %d rows, %d findings" % (len(rows), findings))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
