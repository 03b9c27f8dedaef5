#!/usr/bin/env bash
# Sets the JPEG codec's decoding times beside the peers': djpeg (with and without its SIMD) on
# the 2048 x 2048 baseline colour stream, dcmdjpeg on that image and on the 12-bit grey one.
# Builds bench_jpeg_codec in build-bench/ (Release), makes the inputs with
# tools/jpeg_codec_fixtures.py --bench, and prints milliseconds and ratios (codec / peer).
# The peers' times are whole program runs (the best of several): dcmdjpeg's include reading and
# writing the DICOM files, djpeg's writing the pixels to /dev/null.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-7}
inputs=${BRIN_JPEG_BENCH_DIR:-/tmp/brin_jpeg_bench}
export BRIN_JPEG_BENCH_DIR=$inputs

cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIN_BENCHMARKS=ON \
  -DBRIN_TESTS=OFF >/dev/null
cmake --build "$root/build-bench" -j4 --target bench_jpeg_codec >/dev/null
[ -f "$inputs/bench_grey12_extended.jpg" ] || /usr/bin/python3 "$root/tools/jpeg_codec_fixtures.py" --bench "$inputs"

# best wall time in ms of a command, over $runs runs
best_ms() {
  local best=""
  for _ in $(seq "$runs"); do
    local start end ms
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  awk -v us="$best" 'BEGIN { printf "%.1f", us / 1000 }'
}

# the codec's best repetition, like the peers' best run
codec=$("$root/build-bench/benchmarks/bench_jpeg_codec" --benchmark_format=csv --benchmark_repetitions="$runs" 2>/dev/null |
  awk -F, '/^"Decode/ && !/_(mean|median|stddev|cv)"/ { gsub(/"/, "", $1); if (!($1 in best) || $4 < best[$1]) best[$1] = $4 }
           END { for (n in best) printf "%s %.1f\n", n, best[n] }')
ours_rgb=$(echo "$codec" | awk '/rgb8/ { print $2 }')
ours_grey=$(echo "$codec" | awk '/grey12/ { print $2 }')

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
djpeg_simd=$(best_ms djpeg -dct int -nosmooth -outfile /dev/null "$inputs/bench_rgb8_baseline.jpg")
djpeg_plain=$(JSIMD_FORCENONE=1 best_ms djpeg -dct int -nosmooth -outfile /dev/null "$inputs/bench_rgb8_baseline.jpg")
dcm_rgb=$(best_ms dcmdjpeg "$inputs/bench_rgb8_baseline.dcm" "$scratch/rgb.dcm")
dcm_grey=$(best_ms dcmdjpeg "$inputs/bench_grey12_extended.dcm" "$scratch/grey.dcm")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-38s %10s %10s %8s\n' "image, peer" "codec ms" "peer ms" "ratio"
printf '%-38s %10s %10s %8s\n' "2048x2048 colour 8-bit, djpeg SIMD" "$ours_rgb" "$djpeg_simd" "$(ratio "$ours_rgb" "$djpeg_simd")"
printf '%-38s %10s %10s %8s\n' "2048x2048 colour 8-bit, djpeg no SIMD" "$ours_rgb" "$djpeg_plain" "$(ratio "$ours_rgb" "$djpeg_plain")"
printf '%-38s %10s %10s %8s\n' "2048x2048 colour 8-bit, dcmdjpeg" "$ours_rgb" "$dcm_rgb" "$(ratio "$ours_rgb" "$dcm_rgb")"
printf '%-38s %10s %10s %8s\n' "2048x2048 grey 12-bit, dcmdjpeg" "$ours_grey" "$dcm_grey" "$(ratio "$ours_grey" "$dcm_grey")"
