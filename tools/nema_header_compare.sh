#!/usr/bin/env bash
# Sets the cost per file of NEMA_Read_Header beside dcmdump's on the same folder of 500 small
# DICOM files (copies of the CT fixture, each with its own instance number set by dcmodify).
# Builds bench_nema_header in build-bench/ (Release) and prints microseconds per file and the
# ratio (ours / dcmdump). dcmdump's time is one run over the whole folder (the best of several),
# printing to /dev/null; ours is the benchmark's best repetition.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-5}
folder=${NEMA_BENCH_FOLDER:-/tmp/brin_nema_header_bench}
export NEMA_BENCH_FOLDER=$folder

cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIN_BENCHMARKS=ON \
  -DBRIN_TESTS=OFF >/dev/null
cmake --build "$root/build-bench" -j4 --target bench_nema_header >/dev/null

if [ "$(ls "$folder" 2>/dev/null | wc -l)" -ne 500 ]; then
  rm -rf "$folder"
  mkdir -p "$folder"
  for n in $(seq 1000 1499); do
    cp "$root/tests/brin_convert/nema_fixtures/ct_explicit_le.dcm" "$folder/slice$n.dcm"
    dcmodify -q -nb -m "(0020,0013)=$n" "$folder/slice$n.dcm"
  done
fi

best=""
for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  dcmdump -q "$folder"/*.dcm >/dev/null 2>&1
  end=$(date +%s%N)
  us=$(( (end - start) / 1000 ))
  if [ -z "$best" ] || [ "$us" -lt "$best" ]; then best=$us; fi
done
peer=$(awk -v us="$best" 'BEGIN { printf "%.1f", us / 500 }')

ours=$("$root/build-bench/benchmarks/bench_nema_header" --benchmark_format=csv \
  --benchmark_repetitions="$runs" 2>/dev/null |
  awk -F, '/^"BM_NEMA/ && !/_(mean|median|stddev|cv)"/ { if (best == "" || $4 < best) best = $4 }
           END { printf "%.1f", best * 1000 / 500 }')

echo "NEMA_Read_Header: $ours us per file"
echo "dcmdump -q:       $peer us per file"
awk -v a="$ours" -v b="$peer" 'BEGIN { printf "ratio (ours / dcmdump): %.2f\n", a / b }'
