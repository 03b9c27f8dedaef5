#!/usr/bin/env bash
# Time and memory of one header read of a file of millions of elements: builds bench_nema_header
# without sanitizers (build-bench/, Release) and with them (build-bench-asan/), makes the files of
# tools/make_header_stress.py (16 MiB of empty items; 20 MB of small private elements) and reads
# each once per build under /usr/bin/time -v.
#
#   tools/header_memory.sh [file ...]
#
# Files given are read instead of the stress files. Per build and file it prints the size, the
# read's own CPU and wall time (the machine may be shared: CPU time is the figure to compare),
# the process's peak resident size, and from the benchmark's counters the peak of the read itself,
# the resident memory still held while the record is kept, and the heap the record holds (0 under
# the sanitizers' allocator).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${HEADER_STRESS_FOLDER:-/tmp/brin_header_stress}

build() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DBRIN_BENCHMARKS=ON -DBRIN_TESTS=OFF "$@" >/dev/null
  cmake --build "$dir" -j3 --target bench_nema_header >/dev/null
}
build "$root/build-bench" -DCMAKE_BUILD_TYPE=Release
build "$root/build-bench-asan" -DCMAKE_BUILD_TYPE=Debug -DBRIN_SANITIZE=ON -DCMAKE_CXX_FLAGS=-O1

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  [ -f "$folder/items.dcm" ] && [ -f "$folder/private.dcm" ] || "$root/tools/make_header_stress.py" "$folder"
  files=("$folder/items.dcm" "$folder/private.dcm")
fi

printf '%-7s %-12s %6s %8s %8s %10s %8s %8s %8s\n' build file MB cpu_s wall_s max_rss_MB peak_MB \
  held_MB heap_MB
for kind in Release asan; do
  program=$root/build-bench/benchmarks/bench_nema_header
  [ $kind = asan ] && program=$root/build-bench-asan/benchmarks/bench_nema_header
  for file in "${files[@]}"; do
    times=$(mktemp)
    csv=$(NEMA_BENCH_FILE=$file /usr/bin/time -v -o "$times" "$program" \
      --benchmark_filter=BM_NEMA_Read_Header_File --benchmark_format=csv 2>/dev/null)
    rss=$(awk -F': ' '/Maximum resident/ { printf "%.0f", $2 / 1024 }' "$times")
    rm -f "$times"
    # Columns: name, iterations, real_time, cpu_time, time_unit, ..., then the counters by name.
    line=$(grep '^"BM_NEMA_Read_Header_File' <<<"$csv" || true)
    header=$(grep '^name,' <<<"$csv" | tr -d '"' || true)
    field() { awk -F, -v want="$1" -v h="$header" -v l="$line" \
      'BEGIN { n = split(h, names, ","); split(l, values, ","); for (i = 1; i <= n; i++) if (names[i] == want) printf "%.1f", values[i] }'; }
    wall=$(awk -F, '{ printf "%.2f", $3 / 1000 }' <<<"$line")
    cpu=$(awk -F, '{ printf "%.2f", $4 / 1000 }' <<<"$line")
    size=$(awk -v b="$(stat -c %s "$file")" 'BEGIN { printf "%.1f", b / 1048576 }')
    printf '%-7s %-12s %6s %8s %8s %10s %8s %8s %8s\n' $kind "$(basename "$file")" "$size" "$cpu" \
      "$wall" "$rss" "$(field peak_MB)" "$(field held_MB)" "$(field heap_held_MB)"
  done
done
