#!/usr/bin/python3
"""Times the lossless JPEG and JPEG-2000 decodes next to dcmdjpeg and opj_decompress.

Makes a 512 x 512 16-bit image compressed lossless by dcmcjpeg and a 2048 x 2048 12-bit image
compressed reversibly by opj_compress, runs bench_lossless and bench_jpeg2000 on the same streams
and times the peers on the same data (best of several runs; a peer's time includes its start-up,
file reading and writing, so the ratio favours the peer less than it seems).

Usage: tools/jpeg_bench_compare.py <build folder with -DBRIN_BENCHMARKS=ON>
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
import pydicom
from pydicom.encaps import generate_pixel_data_frame

from dicom_writer import write_dicom


def image(width, height, bits):
    rng = np.random.default_rng(3)
    y, x = np.mgrid[0:height, 0:width]
    top = (1 << bits) - 1
    base = (x + y) / (width + height) * top * 0.7
    base += np.where((x // 32 + y // 32) % 2 == 0, top * 0.2, 0)
    base += rng.normal(0, top * 0.01, size=(height, width))
    return np.clip(base, 0, top).astype(np.uint16)


def best_time(command, runs=5):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None or elapsed < best else best
    return best * 1000.0


def bench_time(program, env_name, stream):
    env = dict(os.environ, **{env_name: stream})
    out = subprocess.run([program, "--benchmark_format=json", "--benchmark_repetitions=3",
                          "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True, env=env).stdout
    runs = json.loads(out)["benchmarks"]
    return min(r["real_time"] for r in runs if r.get("aggregate_name") in ("mean", "median", None))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-bench"
    with tempfile.TemporaryDirectory() as work:
        dcm = os.path.join(work, "in.dcm")
        jpeg_dcm = os.path.join(work, "jpeg.dcm")
        write_dicom(dcm, image(512, 512, 16), 16)
        subprocess.run(["dcmcjpeg", "+el", "+sv", "1", dcm, jpeg_dcm], check=True)
        frame = next(generate_pixel_data_frame(pydicom.dcmread(jpeg_dcm).PixelData))
        stream = os.path.join(work, "lossless.jpg")
        with open(stream, "wb") as f:
            f.write(frame)
        ours = bench_time(os.path.join(build, "benchmarks", "bench_lossless"), "BRIN_BENCH_LOSSLESS_STREAM", stream)
        peer = best_time(["dcmdjpeg", jpeg_dcm, os.path.join(work, "out.dcm")])
        print(f"lossless 512x512x16: ours {ours:.2f} ms, dcmdjpeg {peer:.2f} ms, ratio {ours / peer:.2f}")

        raw = os.path.join(work, "in.rawl")
        image(2048, 2048, 12).astype("<u2").tofile(raw)
        j2k = os.path.join(work, "big.j2k")
        subprocess.run(["opj_compress", "-i", raw, "-o", j2k, "-F", "2048,2048,1,12,u"], check=True,
                       stdout=subprocess.DEVNULL)
        ours = bench_time(os.path.join(build, "benchmarks", "bench_jpeg2000"), "BRIN_BENCH_J2K_STREAM", j2k)
        peer = best_time(["opj_decompress", "-i", j2k, "-o", os.path.join(work, "out.rawl")], runs=3)
        print(f"JPEG-2000 2048x2048x12: ours {ours:.2f} ms, opj_decompress {peer:.2f} ms, ratio {ours / peer:.2f}")


if __name__ == "__main__":
    main()
