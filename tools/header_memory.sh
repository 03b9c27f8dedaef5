#!/usr/bin/env bash
# Time and memory of listing a folder that holds one file of millions of elements, as Halcyra
# lists it: builds speed_read without sanitizers (build-release/, Release), makes the files of
# tools/make_header_stress.py (16 MiB of empty items; 20 MB of small private elements), puts each
# in a folder of its own and runs `speed_read folder` on it once under /usr/bin/time -v (the file
# model's scan: detection, header read with its dump and module template, the record kept).
#
#   tools/header_memory.sh [file ...]
#
# Files given are listed instead of the stress files. Per file it prints the size, the run's CPU
# and wall time (the machine may be shared: CPU time is the figure to compare), the process's
# peak resident size, and that peak as a multiple of the file's size.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${HEADER_STRESS_FOLDER:-/tmp/brin_header_stress}
build=$root/build-release

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRIN_BENCHMARKS=ON \
  -DBRIN_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target speed_read >/dev/null

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  [ -f "$folder/items.dcm" ] && [ -f "$folder/private.dcm" ] || "$root/tools/make_header_stress.py" "$folder"
  files=("$folder/items.dcm" "$folder/private.dcm")
fi

printf '%-14s %6s %8s %8s %11s %8s\n' file MiB cpu_s wall_s max_rss_MiB x_size
for file in "${files[@]}"; do
  # The scan lists a folder: the file alone in one, linked where it can be rather than copied.
  listed=$(mktemp -d)
  ln "$file" "$listed/" 2>/dev/null || cp "$file" "$listed/"
  times=$(mktemp)
  /usr/bin/time -v -o "$times" "$build/benchmarks/speed_read" folder "$listed/" >/dev/null 2>&1 ||
    echo "header_memory: speed_read failed on $file" >&2
  bytes=$(stat -L -c %s "$file")
  awk -F': ' -v name="$(basename "$file")" -v bytes="$bytes" '
    /User time/ { user = $2 } /System time/ { sys = $2 }
    /Elapsed \(wall clock\)/ { n = split($2, p, ":"); wall = 0; for (i = 1; i <= n; i++) wall = wall * 60 + p[i] }
    /Maximum resident/ { rss = $2 * 1024 }
    END { printf "%-14s %6.1f %8.2f %8.2f %11.0f %8.1f\n", name, bytes / 1048576, user + sys, wall,
          rss / 1048576, rss / bytes }' "$times"
  rm -rf "$times" "$listed"
done
