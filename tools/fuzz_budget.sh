#!/usr/bin/env bash
# The fuzz budget every reader meets: builds the libFuzzer targets with clang (AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz/, runs each for a fixed time from its kept inputs with
# the memory limits a browser lives with (-rss_limit_mb=512 -malloc_limit_mb=512), and prints the
# executions, the coverage once the corpus is read in (cov0) and at the end, and the findings of
# each run.
#
#   tools/fuzz_budget.sh [-t seconds] [-j workers] [-o option] [target ...]
#
# -t: seconds per target (default 60); -j: targets run at once (default 2; the machine is shared);
# -o: a further libFuzzer option for every run (-o -use_value_profile=1), and may be repeated;
# targets: fuzz_read_road fuzz_jpeg fuzz_jpg2k fuzz_rle fuzz_vendor fuzz_photometric fuzz_nesting
# fuzz_text (default: all). The corpus of a run starts from the target's kept inputs (for the
# reading road also the peer-made files of samples/ and of the tests' fixture folders, and the
# sets of several files among them) and grows
# in build-fuzz/corpus/<target>; findings land in build-fuzz/findings/<target>/. Each finding is
# to become a kept input of the target's folder below, replayed by the tests. Exits 1 when a run
# found something.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=60
workers=2
options=""
while getopts "t:j:o:" option; do
  case $option in
    t) seconds=$OPTARG ;;
    j) workers=$OPTARG ;;
    o) options="$options $OPTARG" ;;
    *) sed -n 2,18p "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
targets=${*:-fuzz_read_road fuzz_jpeg fuzz_jpg2k fuzz_rle fuzz_vendor fuzz_photometric fuzz_nesting fuzz_text}

build=$root/build-fuzz
mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS=-O1 -DBRIN_FUZZ=ON -DBRIN_SANITIZE=ON -DBRIN_TESTS=OFF > "$build/fuzz-configure.log" 2>&1 ||
  { cat "$build/fuzz-configure.log"; exit 1; }
# shellcheck disable=SC2086
cmake --build "$build" -j "$workers" --target $targets > "$build/fuzz-build.log" 2>&1 ||
  { tail -30 "$build/fuzz-build.log"; exit 1; }

/usr/bin/python3 "$root/tools/make_road_sets.py" "$build/road-sets" > /dev/null

# The kept inputs of each target: the folders the tests replay.
kept() {
  case $1 in
    fuzz_read_road) echo "$root/tests/brin_convert/fuzz_read_regressions" ;;
    fuzz_nesting) echo "$root/tests/brin_dicom/fuzz_regressions" ;;
    fuzz_text) echo "$root/tests/brin_dicom/fuzz_text_regressions" ;;
    *) echo "$root/tests/brin_convert/fuzz_decoder_regressions/$1" ;;
  esac
}

run_one() {
  local target=$1
  local corpus=$build/corpus/$target findings=$build/findings/$target
  rm -rf "$findings"
  mkdir -p "$corpus" "$findings"
  local seeds=("$(kept "$target")")
  local extra=()
  if [ "$target" = fuzz_read_road ]; then
    # Every reader's fixtures: the vendor formats' too, so that their headers are mutated from
    # real ones; each file alone, and the sets read together (a header with its data files) as
    # inputs of several named files (tools/make_road_sets.py).
    seeds+=("$root/samples" "$root"/tests/brin_convert/*_fixtures "$build/road-sets")
    extra=(-dict="$root/fuzz/read_road.dict")
  fi
  # Messages that would open a box go to standard error, which the log keeps; the options split.
  # The freed blocks AddressSanitizer holds back (256 MB by default) count against the rss limit,
  # and beside a large corpus they reached it while the corpus was read in: a smaller quarantine
  # leaves the limit to what the readers hold.
  # shellcheck disable=SC2086
  ASAN_OPTIONS="quarantine_size_mb=64${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
  BRINDLECOR_MESSAGEBOX=log "$build/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=512 \
    -malloc_limit_mb=512 -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/" \
    "${extra[@]}" $options "$corpus" "${seeds[@]}" > "$build/fuzz-$target.log" 2>&1 || true
}
export -f run_one kept
export root build seconds options

echo "fuzz budget: ${seconds} s per target, $workers at once, logs in $build/fuzz-<target>.log"
# shellcheck disable=SC2086
printf '%s\n' $targets | xargs -P "$workers" -I{} bash -c 'run_one {}'

found=0
printf '%-18s %12s %8s %8s %8s %8s  %s\n' target executions cov0 cov ft corpus findings
for target in $targets; do
  log=$build/fuzz-$target.log
  stats=$(grep -E '^#[0-9]+' "$log" | tail -1)
  runs=$(grep -E 'stat::number_of_executed_units' "$log" | awk '{print $2}')
  # cov0: the coverage of the seeds and the corpus kept so far, once read in.
  cov0=$(grep -E 'INITED cov:' "$log" | head -1 | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$stats")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$stats")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$stats")
  n=$(find "$build/findings/$target" -type f | wc -l)
  [ "$n" -eq 0 ] || found=1
  printf '%-18s %12s %8s %8s %8s %8s  %s\n' "$target" "${runs:-?}" "${cov0:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$n"
  find "$build/findings/$target" -type f -printf '    %p\n'
done
exit $found
