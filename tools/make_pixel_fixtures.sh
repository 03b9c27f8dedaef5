#!/bin/sh
# Makes the pixel-reading fixtures of tests/brin_convert/pixel_fixtures/ with dcmtk: plain images
# written by dump2dcm, their RLE forms by dcmcrle, and, beside each RLE file, the pixel bytes
# that dcmdrle decodes it to (NAME.drle.raw), which the tests compare the decoder with.
# Run from anywhere; rewrites the folder.
set -eu
out=$(cd "$(dirname "$0")/../tests/brin_convert" && mkdir -p pixel_fixtures && cd pixel_fixtures && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# header NAME ROWS COLUMNS SAMPLES PHOTOMETRIC ALLOCATED STORED FRAMES [PLANAR]
header() {
  cat <<END
(0008,0016) UI =SecondaryCaptureImageStorage
(0008,0018) UI [1.2.826.0.1.3680043.9.7777.5.$1]
(0008,0060) CS [OT]
(0020,000d) UI [1.2.826.0.1.3680043.9.7777.6]
(0020,000e) UI [1.2.826.0.1.3680043.9.7777.7]
(0028,0002) US $4
(0028,0004) CS [$5]
(0028,0008) IS [$8]
(0028,0010) US $2
(0028,0011) US $3
(0028,0100) US $6
(0028,0101) US $7
(0028,0102) US $(($7 - 1))
(0028,0103) US 0
END
  if [ "$4" = 3 ]; then echo "(0028,0006) US ${9:-0}"; fi
}

# pixels NAME BYTES FORMULA: NAME.raw of BYTES bytes, byte i given by the python expression.
pixels() {
  python3 -c "open('$1.raw','wb').write(bytes(($3) & 0xFF for i in range($2)))"
}

# plain NAME VR: NAME.dcm from NAME.dump and NAME.raw.
plain() {
  echo "(7fe0,0010) $2 =$1.raw" >> "$1.dump"
  dump2dcm +te "$1.dump" "$1.dcm"
}

# rle NAME: NAME.rle.dcm, and the bytes dcmdrle decodes it to.
rle() {
  dcmcrle "$1.dcm" "$1.rle.dcm"
  dcmdrle "$1.rle.dcm" "$1.drle.dcm"
  mkdir -p "w_$1"
  dcmdump +W "w_$1" "$1.drle.dcm" > /dev/null
  cp "w_$1/$1.drle.dcm.0.raw" "$out/$1.drle.raw"
  cp "$1.rle.dcm" "$out/"
}

# 8-bit grey, odd sizes; 12 of 16 bits (the byte order of RLE samples is found from the stored
# bits); RGB; three 8-bit frames of 16 x 16
# (smaller ones are more than gdcmconv's JPEG-2000 encoder takes).
header 1 5 7 1 MONOCHROME2 8 8 1 > grey8.dump;  pixels grey8 35 "i * 37 + 5";  plain grey8 OB;  rle grey8
header 2 4 6 1 MONOCHROME2 16 12 1 > grey16.dump; pixels grey16 48 "i * 91 if i % 2 == 0 else i * 7 % 16"
plain grey16 OW; rle grey16
header 3 3 5 3 RGB 8 8 1 0 > rgb.dump;  pixels rgb 45 "i * 29 + 3";  plain rgb OB;  rle rgb
header 4 16 16 1 MONOCHROME2 8 8 3 > frames.dump; pixels frames 768 "(i // 256) * 80 + i * 3"
plain frames OB; rle frames

# YBR_FULL, two equal frames of 3 x 3 (n a multiple of 3) and two of 4 x 2 (n = 8 is not).
header 5 3 3 3 YBR_FULL 8 8 2 0 > ybr9.dump;  pixels ybr9 54 "(i % 27) * 23 + 40";  plain ybr9 OB
cp ybr9.dcm "$out/"
header 6 2 4 3 YBR_FULL 8 8 2 0 > ybr8.dump;  pixels ybr8 48 "(i % 24) * 17 + 60";  plain ybr8 OB
cp ybr8.dcm "$out/"
# YBR_FULL_422 left uncompressed.
header 7 2 4 3 YBR_FULL_422 8 8 1 0 > ybr422.dump;  pixels ybr422 24 "i * 11";  plain ybr422 OB
cp ybr422.dcm "$out/"

# An 8-bit palette image of 4 x 2 whose palettes are segmented: red a discrete segment of 4
# entries then a linear one of 4 to 100 (16-bit entries); green one discrete segment of 8; blue
# a discrete segment of 2 and an indirect copy of them.
header 8 2 4 1 "PALETTE COLOR" 8 8 1 > palette.dump
cat >> palette.dump <<END
(0028,1101) US 8\\0\\16
(0028,1102) US 8\\0\\16
(0028,1103) US 8\\0\\16
(0028,1221) OW 0000\\0004\\1000\\2000\\3000\\4000\\0001\\0004\\6400
(0028,1222) OW 0000\\0008\\0100\\0200\\0300\\0400\\0500\\0600\\0700\\0800
(0028,1223) OW 0000\\0002\\aa00\\bb00\\0002\\0002\\0000\\0000\\0002\\0004\\0000\\0000
END
python3 -c "open('palette.raw','wb').write(bytes([0, 1, 2, 3, 4, 5, 6, 7]))"
plain palette OB
cp palette.dcm "$out/"

# The three frames again, as lossless JPEG (dcmcjpeg, one fragment per frame starting with its
# start-of-image marker), as baseline JPEG with what dcmdjpeg decodes it to, and as JPEG 2000
# (gdcmconv, code streams that do not start with that marker); the grey image as one lossless
# JPEG frame.
dcmcjpeg +e1 frames.dcm "$out/frames.jls1.dcm"
dcmcjpeg +eb frames.dcm frames.base.dcm
dcmdjpeg frames.base.dcm frames.dbase.dcm
mkdir -p w_base
dcmdump +W w_base frames.dbase.dcm > /dev/null
cp frames.base.dcm "$out/"
cp w_base/frames.dbase.dcm.0.raw "$out/frames.djpeg.raw"
gdcmconv --j2k frames.dcm "$out/frames.j2k.dcm"
dcmcjpeg +e1 grey8.dcm "$out/grey8.jls1.dcm"
cp frames.raw grey8.raw "$out/"

# The first two of those frames as JP2 files (opj_compress, lossless), which the tests join into
# one element of two fragments.
for k in 0 1; do
  python3 -c "d=open('frames.raw','rb').read(); open('f$k.pgm','wb').write(b'P5\n16 16\n255\n' + d[$k*256:($k+1)*256])"
  opj_compress -i "f$k.pgm" -o "$out/frame$k.jp2" -n 2 > /dev/null
done
