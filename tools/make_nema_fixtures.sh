#!/bin/sh
# Makes the NEMA-family fixtures of tests/brin_convert/nema_fixtures/ with dcmtk and ImageMagick,
# and beside each file its dcmdump listing, which the reading tests compare the records with.
# Run from anywhere; rewrites the folder's .dcm and .dump files.
set -eu
out=$(cd "$(dirname "$0")/../tests/brin_convert/nema_fixtures" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Pixel bytes: a ramp, so that a frame read from the wrong place shows.
python3 -c "open('ct.raw','wb').write(bytes((i * 7) & 0xFF for i in range(16 * 24 * 2)))"
python3 -c "open('mf.raw','wb').write(bytes((i // 256 + i) & 0xFF for i in range(100 * 16 * 16)))"
comment=$(python3 -c "print('long comment ' * 90, end='')")

common() {  # modality, sop class
  cat <<END
(0008,0008) CS [ORIGINAL\\PRIMARY\\AXIAL]
(0008,0016) UI =$2
(0008,0018) UI [1.2.826.0.1.3680043.9.7777.1.$3]
(0008,0020) DA [20261215]
(0008,0030) TM [101530]
(0008,0060) CS [$1]
(0008,0070) LO [ACME Imaging]
(0008,1140) SQ (Sequence with undefined length)
(fffe,e000) na (Item with undefined length)
(0008,1150) UI =CTImageStorage
(0008,1155) UI [1.2.826.0.1.3680043.9.7777.1.99]
(fffe,e00d) na (ItemDelimitationItem)
(fffe,e0dd) na (SequenceDelimitationItem)
(0009,0010) LO [ACME 1.0]
(0009,1001) LO [private value]
(0010,0010) PN [Doe^Jane]
(0010,0020) LO [PID-0042]
(0010,0030) DA [19700102]
(0010,0040) CS [F]
(0020,000d) UI [1.2.826.0.1.3680043.9.7777.2]
(0020,000e) UI [1.2.826.0.1.3680043.9.7777.3.$3]
(0020,0011) IS [3]
(0020,0013) IS [7]
(0020,0032) DS [-100.5\\-120.25\\30]
(0020,0037) DS [1\\0\\0\\0\\1\\0]
(0020,4000) LT [$comment]
END
}

# A CT slice of 16 x 24 pixels, 12 of 16 bits, with a sequence, a private block and a comment
# longer than the values the header read keeps.
{ common CT CTImageStorage 1; cat <<END
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US 24
(0028,0011) US 16
(0028,0030) DS [0.5\\0.75]
(0028,0100) US 16
(0028,0101) US 12
(0028,0102) US 11
(0028,0103) US 0
(7fe0,0010) OW =ct.raw
END
} > ct.txt
dump2dcm -q +te ct.txt ct_explicit_le.dcm
dcmconv -q +ti ct_explicit_le.dcm ct_implicit_le.dcm
dcmconv -q +tb ct_explicit_le.dcm ct_explicit_be.dcm
dcmconv -q -F +ti ct_explicit_le.dcm ct_no_meta.dcm

# ACR-NEMA 2.0: no preamble, implicit VR, a recognition code.
sed 's/^(0008,0016).*/(0008,0010) LO [ACR-NEMA 2.0]/' ct.txt > acr.txt
dump2dcm -q -F +ti acr.txt acr_nema_2.dcm

# 100 frames of 16 x 16 bytes: each frame is smaller than four bytes per frame.
{ common MR MRImageStorage 2; cat <<END
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0008) IS [100]
(0028,0010) US 16
(0028,0011) US 16
(0028,0030) DS [1.5\\1.5]
(0028,0100) US 8
(0028,0101) US 8
(0028,0102) US 7
(0028,0103) US 0
(7fe0,0010) OB =mf.raw
END
} > mf.txt
dump2dcm -q +te mf.txt multiframe.dcm

# A baseline JPEG wrapped by img2dcm: encapsulated pixel data with an empty offset table.
convert -size 32x20 gradient:black-white -depth 8 gray.jpg
img2dcm -q -i JPEG gray.jpg sc_jpeg.dcm -k "PatientName=Roe^Richard" -k "PatientID=PID-7" \
  -k "StudyInstanceUID=1.2.826.0.1.3680043.9.7777.4" \
  -k "SeriesInstanceUID=1.2.826.0.1.3680043.9.7777.5" \
  -k "SOPInstanceUID=1.2.826.0.1.3680043.9.7777.6" -k "ImageComments=$comment"

for f in ct_explicit_le ct_implicit_le ct_explicit_be ct_no_meta acr_nema_2 multiframe sc_jpeg; do
  cp "$f.dcm" "$out/$f.dcm"
  dcmdump -q -Un "$f.dcm" > "$out/$f.dump"
done
