#!/usr/bin/python3
"""Writes the fixtures of the Pegasus, ATL and LEAD readers into
tests/brin_convert/vendor_jpeg_fixtures/.

The streams come from the peers, the wrappers are laid out here:
  pegasus8.j2k, pegasus16.j2k  opj_compress code streams (lossless) of 8- and 16-bit grey noise
                               images, with a COM segment right after SIZ that puts
                               "Pegasus Imaging Corp" at byte 86
  companion.dcm                dump2dcm's DICOM file of a patient and a study, the companion the
                               tests put beside a Pegasus file as NAME.dcm (or NAME.DCM)
  atl3.atl                     "ATLI", a 512-byte header, and three cjpeg streams of grey images
                               of different sizes; atl3.offsets.txt gives each stream's start
  lead.jpg                     cjpeg's stream of an 8-bit grey image: a LEAD data file
Each image NAME comes with NAME.peer.raw: what opj_decompress or djpeg decodes it to, top row
first, one byte per sample up to 8 bits, else two little-endian bytes (for atl3.atl the three
images one after the other). A second run writes the same bytes (fixed noise).
"""
import os
import random
import struct
import subprocess
import tempfile

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "brin_convert",
                   "vendor_jpeg_fixtures")
PEGASUS_AT = 86
PEGASUS_TEXT = b"Pegasus Imaging Corp"


def noise(w, h, bits, seed):
    rng = random.Random(seed)
    top = (1 << bits) - 1
    # A gradient with noise, so that the image has a direction and the codec something to code.
    return [min(top, (x * top) // (w - 1) // 2 + rng.randint(0, top // 2)) for y in range(h)
            for x in range(w)]


def write_pgm(path, w, h, bits, samples):
    top = (1 << bits) - 1
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n%d\n" % (w, h, top))
        f.write(bytes(samples) if bits <= 8 else b"".join(struct.pack(">H", s) for s in samples))


def read_pnm(path):
    """The samples of a binary PGM, as little-endian bytes of 1 or 2 bytes each."""
    data = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace() or data[at:at + 1] == b"#":
            if data[at:at + 1] == b"#":
                at = data.index(b"\n", at)
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    at += 1
    pixels = data[at:]
    if int(fields[3]) > 255:
        pixels = b"".join(pixels[i + 1:i + 2] + pixels[i:i + 1] for i in range(0, len(pixels), 2))
    return pixels


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def with_pegasus_comment(stream):
    """The code stream with a COM segment after SIZ whose text puts the signature at byte 86."""
    assert stream[0:4] == b"\xff\x4f\xff\x51"
    siz_end = 4 + struct.unpack(">H", stream[4:6])[0]
    text_at = siz_end + 6
    text = b"x" * (PEGASUS_AT - text_at) + PEGASUS_TEXT
    com = b"\xff\x64" + struct.pack(">HH", 4 + len(text), 1) + text
    return stream[:siz_end] + com + stream[siz_end:]


def pegasus(tmp, name, w, h, bits, seed):
    pgm = os.path.join(tmp, name + ".pgm")
    write_pgm(pgm, w, h, bits, noise(w, h, bits, seed))
    j2k = os.path.join(tmp, name + ".j2k")
    run("opj_compress", "-n", "3", "-i", pgm, "-o", j2k)
    stream = with_pegasus_comment(open(j2k, "rb").read())
    assert stream[PEGASUS_AT:PEGASUS_AT + len(PEGASUS_TEXT)] == PEGASUS_TEXT
    out = os.path.join(OUT, name + ".j2k")
    open(out, "wb").write(stream)
    decoded = os.path.join(tmp, name + ".out.pgm")
    run("opj_decompress", "-i", out, "-o", decoded)
    open(out[:-4] + ".peer.raw", "wb").write(read_pnm(decoded))


def cjpeg_stream(tmp, name, w, h, seed, options=()):
    pgm = os.path.join(tmp, name + ".pgm")
    write_pgm(pgm, w, h, 8, noise(w, h, 8, seed))
    jpg = os.path.join(tmp, name + ".jpg")
    run("cjpeg", *options, "-outfile", jpg, pgm)
    decoded = os.path.join(tmp, name + ".out.pgm")
    run("djpeg", "-pnm", "-outfile", decoded, jpg)
    return open(jpg, "rb").read(), read_pnm(decoded)


def companion(tmp):
    dump = os.path.join(tmp, "companion.dump")
    with open(dump, "w") as f:
        f.write("""(0002,0001) OB 00\\01
(0002,0002) UI =SecondaryCaptureImageStorage
(0002,0003) UI 1.2.826.0.1.3680043.2.1143.38.1
(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI =SecondaryCaptureImageStorage
(0008,0018) UI 1.2.826.0.1.3680043.2.1143.38.1
(0008,0020) DA 20240315
(0008,0060) CS OT
(0010,0010) PN Pegasus^Patient
(0010,0020) LO PEG-0042
(0020,000d) UI 1.2.826.0.1.3680043.2.1143.38.2
(0020,000e) UI 1.2.826.0.1.3680043.2.1143.38.3
(0020,0011) IS 7
(0020,0013) IS 3
""")
    run("dump2dcm", "+te", dump, os.path.join(OUT, "companion.dcm"))


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        pegasus(tmp, "pegasus8", 40, 32, 8, 1)
        pegasus(tmp, "pegasus16", 24, 20, 16, 2)
        companion(tmp)
        streams = [cjpeg_stream(tmp, "atl%d" % k, w, h, 10 + k) for k, (w, h) in
                   enumerate([(32, 24), (16, 8), (24, 16)])]
        header = b"ATLI" + bytes(range(256)) * 2
        header = header[:512]
        atl = bytearray(header)
        offsets = []
        for stream, _ in streams:
            offsets.append(len(atl))
            atl += stream
        open(os.path.join(OUT, "atl3.atl"), "wb").write(atl)
        open(os.path.join(OUT, "atl3.peer.raw"), "wb").write(b"".join(p for _, p in streams))
        open(os.path.join(OUT, "atl3.offsets.txt"), "w").write(
            " ".join(str(o) for o in offsets) + " %d\n" % len(atl))
        stream, pixels = cjpeg_stream(tmp, "lead", 40, 24, 20)
        open(os.path.join(OUT, "lead.jpg"), "wb").write(stream)
        open(os.path.join(OUT, "lead.peer.raw"), "wb").write(pixels)


if __name__ == "__main__":
    main()
