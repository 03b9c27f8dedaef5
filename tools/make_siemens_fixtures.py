#!/usr/bin/python3
"""Writes the Siemens header-block fixtures of the conversion tests into
tests/brin_convert/siemens_fixtures/.

No tool writes these native files, so the script lays them out itself: NUMARIS 2 and Somatom
Plus little-endian with VAX F reals, NUMARIS 1 big-endian with VAX F reals, Vision, Somatom AR and
Plus 4 big-endian with doubles:
  numaris2_mr.ima       a NUMARIS 2 file: the 5632-byte header block, then 64 x 64 pixels
  somatom_plus.ima      a Somatom Plus file: the 4096-byte header, then 256 x 256 pixels
  numaris1_mr.ima       a NUMARIS 1 file: the 4096-byte header block, then 64 x 64 pixels
  vision_mr.ima         a Vision MR file: the 6144-byte header, then 64 x 64 big-endian pixels
  somatom_ar.ima        a Somatom AR CT file of the same layout, with its tube annotations
  somatom_plus_4.ima    a Somatom Plus 4 file: the 8192-byte header, then 64 x 64 big-endian
                        pixels
  NAME.block            the header block alone, for the DICOM files
and dcmtk's dump2dcm writes the DICOM files that carry a block in (7003,1010) of the private
creator "SIEMENS MED" (the value given in dump2dcm's file form, "=NAME.block"):
  magnetom.dcm          station MAGNETOM, the NUMARIS 2 block
  magnetom_short.dcm    station MAGNETOM, the block's first 100 bytes
  somatom_plus.dcm      model SOMATOM PLUS, the Somatom Plus header
  somatom_hiq.dcm       station SOMATOM HIQ, the Somatom Plus header
  somatom_short.dcm     model SOMATOM PLUS, the header's first 100 bytes
dcmdump then checks that each file holds its block whole. The read road's fuzz seeds of the
detected native formats go to tests/brin_convert/fuzz_read_regressions/, each a header with a
16 x 16 matrix:
  seed_siemens_vision_mr.ima, seed_siemens_somatom_ar.ima, seed_siemens_somatom_plus_4.ima
(NUMARIS 1 has no seed: detection never gives its format.) A second run writes the same bytes.
"""
import os
import struct
import subprocess
import sys

TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "brin_convert")
OUT = os.path.join(TESTS, "siemens_fixtures")
SEEDS = os.path.join(TESTS, "fuzz_read_regressions")


def vax_f(value):
    """VAX F-floating bytes: the IEEE single's bits with the exponent raised by 2, stored as two
    little-endian 16-bit words, the word holding the sign and exponent first."""
    if value == 0:
        return b"\0\0\0\0"
    bits = struct.unpack("<I", struct.pack("<f", value))[0] + (2 << 23)
    return struct.pack("<HH", bits >> 16, bits & 0xFFFF)


class Block:
    """A header block; order "<" little-endian, ">" big-endian (a VAX real then has all four
    bytes reversed)."""

    def __init__(self, size, order="<"):
        self.bytes = bytearray(size)
        self.order = order

    def put(self, offset, data):
        self.bytes[offset:offset + len(data)] = data

    def i16(self, offset, value):
        self.put(offset, struct.pack(self.order + "h", value))

    def u16(self, offset, value):
        self.put(offset, struct.pack(self.order + "H", value))

    def i32(self, offset, value):
        self.put(offset, struct.pack(self.order + "i", value))

    def u32(self, offset, value):
        self.put(offset, struct.pack(self.order + "I", value))

    def real(self, offset, value):
        data = vax_f(value)
        self.put(offset, data if self.order == "<" else data[::-1])

    def double(self, offset, value):
        self.put(offset, struct.pack(self.order + "d", value))

    def text(self, offset, text, width, pad=b" "):
        self.put(offset, text.encode("latin-1").ljust(width, pad)[:width])


def gradient(width, height, top, order="<"):
    return b"".join(struct.pack(order + "H", (x * 37 + y * 11) % top) for y in range(height)
                    for x in range(width))


# ---- NUMARIS 2 ---------------------------------------------------------------------------------

NUMARIS_RECORD = 512
# Record numbers (byte offset / 512 + 5) of the sections and the pixels, by directory entry.
NUMARIS_PARTS = {0: 1, 1: 3, 2: 8, 3: 11, 9: 2, 10: 7}


def numaris2_block():
    b = Block(5632)
    b.i16(0, 10)          # nb_entry
    b.u16(2, 2)           # sz_entry (words)
    b.u16(4, NUMARIS_RECORD)
    for entry, record in NUMARIS_PARTS.items():
        b.u16(8 + 4 * entry, record + 5)
        b.u16(8 + 4 * entry + 2, 1)
    part = {entry: record * NUMARIS_RECORD for entry, record in NUMARIS_PARTS.items()}
    inst, meas, text, patient, image = part[0], part[1], part[2], part[9], part[10]
    b.text(inst + 0, "SMS ", 4)
    b.text(inst + 4, "MAGNETOM SP 4000", 20)
    b.text(inst + 16, "VB33D", 8)
    b.text(inst + 24, "42", 8)
    b.text(inst + 32, "SERIAL 1234", 32)
    b.text(patient + 0, "DOE^JOHN", 26)
    b.text(patient + 28, "  PAT-0042", 12)
    b.text(patient + 40, "1950-03-14", 10)
    b.text(patient + 52, "M", 2)
    b.text(patient + 84, "SMITH^ANNA", 26)
    b.u32(patient + 112, 0x8000ABCD)
    b.text(patient + 116, " HEAD", 8)
    b.real(meas + 12, 12.5)       # measurement time
    b.real(meas + 16, 70.0)       # patient weight
    b.i32(meas + 40, 30)          # Imaging
    b.i32(meas + 44, 100)         # SE
    b.text(meas + 100, "se_15b130", 64)
    b.real(meas + 264, 0.0)
    b.real(meas + 268, 500.0)
    b.i32(meas + 284, 90)
    b.i32(meas + 364, 7)          # actual slice number
    b.real(meas + 368, 10.5)      # sagittal
    b.real(meas + 372, -20.25)    # coronal
    b.real(meas + 376, 30.0)      # transverse
    b.real(meas + 392, 5.0)       # thickness
    b.real(meas + 400, 230.0)     # field of view
    b.real(meas + 404, 30.0)      # slice position
    b.i32(meas + 512, 2)          # echoes
    b.real(meas + 520, 15.0)      # TE
    b.i32(meas + 760, 3)          # breath and ECG gated
    b.real(meas + 884, 1.5)
    b.text(meas + 980, "1H", 8)
    b.text(meas + 988, "HEAD", 32)
    b.real(meas + 1020, 250.0)    # coil field of view
    b.i32(meas + 1800, 1)
    b.i16(image + 138, 64)
    b.i16(image + 140, 64)
    b.i16(image + 148, 4095)      # largest value: 12 bits
    b.i16(image + 158, 400)
    b.i16(image + 160, 40)
    b.i16(image + 184, 0)
    b.i16(image + 186, 4095)
    b.i16(image + 194, 1)
    b.i16(image + 196, -1)        # head first
    b.i16(image + 198, 2)         # prone
    b.text(text + 2, "DOE^JOHN", 14)
    b.text(text + 20, "PAT-0042", 11)
    for k in range(6):
        b.text(text + (35, 68, 101, 135, 168, 192)[k], "LINE %d" % k, 33)
    for k in range(5):
        b.text(text + 233 + 11 * k, "L%d" % k, 11)
        b.text(text + 288 + 11 * k, "R%d" % k, 11)
    b.text(text + 391, " H", 4)     # top label
    b.text(text + 403, " R", 4)     # right label
    b.text(text + 411, "MAGNETOM", 9)
    b.text(text + 420, "SP", 6)
    b.text(text + 426, "SIEMENS ERLANGEN", 25)
    return bytes(b.bytes)


# ---- Somatom Plus ------------------------------------------------------------------------------

def somatom_plus_header():
    b = Block(4096)
    b.text(516, "VA40", 4)
    b.real(624, 1.0)              # scale factor
    b.text(664, "SOMATOM PLUS", 12)
    b.text(852, "14-MAR-1995", 12)
    b.text(864, "10:20:30", 8)
    b.text(875, "01-JAN-1950", 11)
    b.text(886, "F", 1)
    b.i32(1072, 120)
    b.i32(1080, 250)
    b.real(1084, 1.5)
    b.i32(1088, 5)
    b.i32(1112, 128)
    b.i32(1132, 0x46C)            # the field whose label names its offset
    b.i32(1196, 200)
    b.i32(1284, 1)
    b.i32(1288, -1)               # feet first
    b.i32(1328, 500)              # image diameter
    b.real(1332, 2.0)             # zoom
    b.i32(1544, 100)              # table position
    b.i32(1560, 12)
    b.text(1564, "14-MAR-1995", 12)
    b.text(1576, "10:21:40.50", 12)
    b.text(1664, "  ROUTINE HEAD", 40)
    b.text(3072, "SOMATOM PLUS", 24)
    b.text(3102, "GENERAL HOSPITAL", 30)
    b.text(3168, "ROE^JANE", 24)
    b.text(3192, "P-77", 12)
    b.text(3265, "GT  -12", 12)
    b.text(3289, "CE   10", 12)
    b.text(3301, "  -20", 10)
    b.text(3325, "RIGHT", 10)
    b.text(3335, "ANTERIOR", 10)
    b.text(3345, "BRAIN", 10)
    return bytes(b.bytes)


# ---- NUMARIS 1 ---------------------------------------------------------------------------------

NUMARIS1_RECORD = 512
# Record numbers (byte offset / 512) of the sections and the pixels, by directory entry.
NUMARIS1_PARTS = {0: 1, 1: 2, 2: 5, 3: 8}


def numaris1_block():
    b = Block(4096, ">")
    b.i16(0, 4)           # nb_entry
    b.i16(2, 2)           # sz_entry (words)
    b.i16(4, NUMARIS1_RECORD)
    for entry, record in NUMARIS1_PARTS.items():
        b.i16(20 + 4 * entry, record)
        b.i16(20 + 4 * entry + 2, 0x11 * (entry + 1))
    info, meas, text = (NUMARIS1_PARTS[k] * NUMARIS1_RECORD for k in range(3))
    b.i16(info + 128, 1)
    b.i16(info + 130, 2)
    b.i16(info + 132, 24)         # screen lines
    b.i16(info + 134, 40)         # and columns
    b.i16(info + 138, 64)
    b.i16(info + 140, 64)
    b.i16(info + 152, 4095)       # bit depth: 12 bits
    b.i16(info + 162, 2000)
    b.i16(info + 166, 400)
    b.i16(info + 168, 200)
    b.i16(info + 182, 256)
    b.real(info + 200, 1.0)
    b.i16(info + 204, 3)          # minimum
    b.i16(info + 206, 4000)       # maximum
    b.i16(info + 208, 1000)       # mean
    b.i16(info + 386, 1)          # feet first
    b.i16(info + 388, 3)          # right lateral: left decubitus
    b.i16(meas + 0, 7)
    b.text(meas + 48, "se_2d_15b130", 60)
    b.text(meas + 108, "SIEMENS", 8)
    b.text(meas + 120, "NORMAL", 8)
    b.i32(meas + 128, 0x12345678)
    b.i16(meas + 138, 1)          # echoes per slice
    b.i16(meas + 140, 2)          # averages
    b.text(meas + 180, "  HEAD", 16)
    b.text(meas + 196, "HAMMING", 10)
    b.i16(meas + 222, 2)          # echo number
    b.i16(meas + 224, 5)          # slice
    b.i16(meas + 226, 10)
    b.i16(meas + 228, 3)          # axial
    b.real(meas + 440, 63.5e6)
    b.real(meas + 472, 1.5)       # minutes
    b.real(meas + 476, 0.5)       # TR
    b.real(meas + 480, 0.25)      # TI
    b.real(meas + 756, 1.5)
    b.real(meas + 772, 5.0)       # thickness
    b.real(meas + 776, 1.0)       # gap
    for k in range(7):
        b.real(meas + 780 + 4 * k, 15.0 * (k + 1))
    b.i16(meas + 944, 1)
    b.text(meas + 952, "1H", 8)
    b.real(meas + 1020, 12.75)    # table position
    screen = ["SIEMENS        UNIVERSITY CLINIC", "DOE^JOHN", "N1-0042            U",
              "14-MAR-1990", "10:20:30.50", "                                    R",
              "TR 500", "TE 30", "SNR 100%"]
    for line in range(24):
        b.text(text + 40 * line, screen[line] if line < len(screen) else "", 40)
    return bytes(b.bytes)


# ---- Vision and Somatom AR ---------------------------------------------------------------------

def vision_header(model, annotations, matrix=64):
    b = Block(6144, ">")
    for offset, values in ((0, (1996, 5, 20)), (12, (1996, 5, 20)), (24, (1996, 5, 21)),
                           (36, (9, 10, 11)), (52, (9, 12, 0)), (68, (9, 15, 30)),
                           (808, (1951, 4, 3))):
        for k, value in enumerate(values):
            b.i32(offset + 4 * k, value)
    b.text(96, "SIEMENS", 7)
    b.text(105, "CITY HOSPITAL", 25)
    b.text(186, "ANNO", 4)
    b.text(280, " " + model, 19)  # detection looks for SOMATOM AR from 280 to the first NUL
    b.text(768, "DOE^JANE", 25)
    b.text(795, "VIS-001", 12)
    b.text(851, "045", 3)
    b.text(854, "Y", 1)
    b.double(1544, 4.0)
    b.double(1560, 2500.0)        # TR
    b.double(1568, 90.0)          # TE
    b.double(1592, 63.6)
    b.text(1639, "MR123", 5)
    b.text(1767, "HEAD COIL", 16)
    b.text(1828, "1H", 4)
    b.double(2112, 90.0)
    b.double(2560, 1.5)
    b.i32(2864, 64)
    b.text(2944, "tse_tra", 65)
    b.text(3009, "wkc", 65)
    b.text(3074, "SIEMENS", 9)
    b.text(3083, "TSE", 8)
    for offset, value in ((3744, 250.0), (3752, 250.0), (3768, -10.5), (3776, 20.25),
                          (3784, 30.0), (3792, 0.0), (3800, 0.0), (3808, 1.0), (3832, 1.0),
                          (3840, 0.0), (3848, 0.0), (3856, 0.0), (3864, -1.0), (3872, 0.0),
                          (5000, 250.0 / matrix), (5008, 250.0 / matrix)):
        b.double(offset, value)
    for k, label in enumerate(("H", "R", "P", "F", "L", "A")):
        b.text(3880 + 4 * k, label, 3)
    b.text(3904, "t2_tse_tra", 32)
    b.text(5517, "F", 1)
    b.text(5546, "  12  ", 6)
    at = 5632
    for text in annotations:
        b.put(at, text.encode("latin-1") + b"\0")
        at += len(text) + 1
    b.text(5752, "2", 1)
    b.text(5814, "0  ", 3)
    b.text(5944, "3     ", 6)
    screen_text(b, model)
    return bytes(b.bytes)


# The text the scanner prints on its film, kept at fixed places of the header's last part
# with NULs between the fields: (offset, text). The places are those of the Vision header as
# published with the format (ITK's Siemens Vision reader names them alike); the values repeat
# the header's own (image 12 of study 3, 4 mm slices, born 3 April 1951).
SCREEN_TEXT = ((5504, "VIS-001"), (5518, "045"), (5521, "Y"), (5529, "HFS"), (5541, "IMAGE"),
               (5559, "20"), (5562, "MAY"), (5566, "1996"), (5571, "09"), (5574, "15"),
               (5577, "TA"), (5583, "03"), (5586, "20"), (5655, "CITY HOSPITAL"),
               (5682, "MR123"), (5695, "256"), (5700, "256"), (5718, "SCAN"), (5723, "  1"),
               (5726, "  1"), (5790, "SL"), (5794, "    4.0"), (5802, "SP"), (5806, "   30.0"),
               (5838, "FOV"), (5842, "250"), (5846, "250"), (5874, "TP"), (5878, "    0.0"),
               (5938, "STUDY"), (5943, " "),  # the study number " 3", right-aligned
               (5956, "03"), (5959, "APR"), (5963, "1951"), (5992, "STU"), (5996, "IMA"),
               (5999, " 3"), (6002, "12"), (6013, "   12"), (6058, "DOE^JANE"), (6085, "09"),
               (6088, "15"), (6091, "30"))
# An MR file's acquisition lines: phase direction, sequence, flip angle, TR and TE.
SCREEN_TEXT_MR = ((5698, "h"), (5706, "TSE"), (5714, " 90"), (5730, "TR"), (5734, " 2500.0"),
                  (5742, "TE"), (5746, " 90.0"))


def screen_text(b, model):
    fields = SCREEN_TEXT + (SCREEN_TEXT_MR if "VISION" in model else ()) + ((6031, model[:15]),)
    for offset, text in fields:
        b.put(offset, text.encode("latin-1"))


# ---- Somatom Plus 4 ----------------------------------------------------------------------------

def somatom_plus_4_header(matrix=64):
    b = Block(8192, ">")
    b.text(0, "SIEMENS DATA SET", 16)
    b.text(157, "GENERAL HOSPITAL  ", 18)
    b.text(238, "NONE", 4)
    b.text(292, "  HEAD ROUTINE ", 15)
    b.text(333, " SOMATOM PLUS 4", 15)
    b.text(426, "19970812", 8)
    b.text(434, "143015", 6)
    b.text(1024, "ROE^RICHARD", 11)
    b.text(1051, "P4-0001", 7)
    b.text(1280, "SPIRAL", 6)
    for offset, value in ((1800, 5.0), (1864, -12.0), (4112, 1.5), (4120, -2.5), (4128, 100.0),
                          (4136, 0.5), (4168, 1.0), (4184, 100.0), (4992, 300.0),
                          (5000, 300.0)):
        b.double(offset, value)
    b.i32(4100, 4)
    b.i32(4108, 17)
    b.i32(5340, matrix)
    b.i32(5344, matrix)
    for k, label in enumerate(("P", "R", "A", "L", "H", "F")):
        b.text(5152 + 4 * k, label, 4, b"\0")  # texts of this header end at their NUL
    b.text(5424, "SKULL", 5)
    return bytes(b.bytes)


# ---- DICOM files -------------------------------------------------------------------------------

# Each file: its block, the element that names the scanner, and its matrix.
DICOM = {
    "magnetom": ("numaris2.block", "(0008,1010) SH [MAGNETOM]\n", 64),
    "magnetom_short": ("numaris2_short.block", "(0008,1010) SH [MAGNETOM]\n", 64),
    "somatom_plus": ("somatom_plus.block", "(0008,1090) LO [SOMATOM PLUS]\n", 256),
    "somatom_hiq": ("somatom_plus.block", "(0008,1010) SH [SOMATOM HIQ]\n", 256),
    "somatom_short": ("somatom_plus_short.block", "(0008,1090) LO [SOMATOM PLUS]\n", 256),
}


def dicom_dump(name, block, identity, matrix):
    return ("# A Siemens file whose header block is in (7003,1010): " + block + "\n"
            "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.2]\n"
            "(0008,0018) UI [1.2.826.0.1.3680043.2.1143.61." + str(sorted(DICOM).index(name)) +
            "]\n"
            "(0008,0070) LO [SIEMENS]\n" + identity +
            "(0010,0020) LO [DICOM-ID]\n"
            # Detection looks at files of 1024 bytes and more: the short values need the room.
            "(0010,4000) LT [" + "Siemens header block fixture. " * 20 + "]\n"
            "(0028,0010) US " + str(matrix) + "\n"
            "(0028,0011) US " + str(matrix) + "\n"
            "(7003,0010) LO [SIEMENS MED]\n"
            "(7003,1010) OB =" + block + "\n")


def dcmdump_length(path):
    out = subprocess.run(["dcmdump", "+P", "7003,1010", path], check=True,
                         capture_output=True, text=True).stdout
    return int(out.split("#")[1].split(",")[0])


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    numaris = numaris2_block()
    plus = somatom_plus_header()
    write("numaris2_mr.ima", numaris + gradient(64, 64, 4096))
    write("somatom_plus.ima", plus + gradient(256, 256, 4096))
    write("numaris1_mr.ima", numaris1_block() + gradient(64, 64, 4096))
    write("vision_mr.ima", vision_header("MAGNETOM VISION", ["mA 150", "kV 130"]) +
          gradient(64, 64, 4096, ">"))
    write("somatom_ar.ima", vision_header("SOMATOM AR", ["mA 150", "kV 130", "GT -12"]) +
          gradient(64, 64, 4096, ">"))
    write("somatom_plus_4.ima", somatom_plus_4_header() + gradient(64, 64, 4096, ">"))
    seeds = {
        "seed_siemens_vision_mr.ima": vision_header("MAGNETOM VISION", ["mA 150"], 16),
        "seed_siemens_somatom_ar.ima": vision_header("SOMATOM AR", ["mA 150", "GT -12"], 16),
        "seed_siemens_somatom_plus_4.ima": somatom_plus_4_header(16),
    }
    for name, header in seeds.items():
        with open(os.path.join(SEEDS, name), "wb") as f:
            f.write(header + gradient(16, 16, 4096, ">"))
    blocks = {"numaris2.block": numaris, "numaris2_short.block": numaris[:100],
              "somatom_plus.block": plus, "somatom_plus_short.block": plus[:100]}
    for name, data in blocks.items():
        write(name, data)
    for name, (block, identity, matrix) in sorted(DICOM.items()):
        dump = os.path.join(OUT, name + ".dump")
        with open(dump, "w") as f:
            f.write(dicom_dump(name, block, identity, matrix))
        subprocess.run(["dump2dcm", "+te", name + ".dump", name + ".dcm"], check=True, cwd=OUT)
        length = dcmdump_length(os.path.join(OUT, name + ".dcm"))
        if length != len(blocks[block]):
            sys.exit("%s.dcm holds %d bytes of %s, not %d" % (name, length, block,
                                                              len(blocks[block])))


if __name__ == "__main__":
    main()
