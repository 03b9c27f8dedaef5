#!/bin/sh
# Makes the first inputs of the nesting fuzz target (fuzz/fuzz_nesting.cpp) from the dumps of
# tests/brin_dicom/fixtures/ with dcmtk's dump2dcm: one data set per byte order and length
# encoding, and a Part 10 file with encapsulated pixel fragments. Each input is the byte-order
# mode of the target (0x08 explicit VR, 0x01 big endian) followed by the data set. They go to
# tests/brin_dicom/fuzz_regressions/, where an ordinary test runs them with the kept failures.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
fixtures="$root/tests/brin_dicom/fixtures"
out="$root/tests/brin_dicom/fuzz_regressions"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

seed() {  # name mode dump2dcm-options...
  name=$1 mode=$2
  shift 2
  dump2dcm -q "$@" "$fixtures/nesting.dump" "$work/$name.dcm"
  { printf "\\$mode"; cat "$work/$name.dcm"; } > "$out/seed_$name"
}
seed explicit_little 010 -F +te
seed explicit_little_undefined 010 -F +te -e
seed explicit_big 011 -F +tb
seed explicit_big_undefined 011 -F +tb -e
seed implicit 000 -F +ti
seed implicit_undefined 000 -F +ti -e

# The Part 10 file: its data set starts after the preamble, "DICM" and nothing else.
dump2dcm -q "$fixtures/nesting_pixels.dump" "$work/pixels.dcm"
{ printf '\010'; tail -c +133 "$work/pixels.dcm"; } > "$out/seed_pixel_fragments"
