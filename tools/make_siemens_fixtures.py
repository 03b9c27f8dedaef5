#!/usr/bin/python3
"""Writes the Siemens header-block fixtures of the conversion tests into
tests/brin_convert/siemens_fixtures/.

No tool writes these native files, so the script lays them out itself, little-endian with VAX F
reals:
  numaris2_mr.ima       a NUMARIS 2 file: the 5632-byte header block, then 64 x 64 pixels
  somatom_plus.ima      a Somatom Plus file: the 4096-byte header, then 256 x 256 pixels
  NAME.block            the header block alone, for the DICOM files
and dcmtk's dump2dcm writes the DICOM files that carry a block in (7003,1010) of the private
creator "SIEMENS MED" (the value given in dump2dcm's file form, "=NAME.block"):
  magnetom.dcm          station MAGNETOM, the NUMARIS 2 block
  magnetom_short.dcm    station MAGNETOM, the block's first 100 bytes
  somatom_plus.dcm      model SOMATOM PLUS, the Somatom Plus header
  somatom_hiq.dcm       station SOMATOM HIQ, the Somatom Plus header
  somatom_short.dcm     model SOMATOM PLUS, the header's first 100 bytes
dcmdump then checks that each file holds its block whole. A second run writes the same bytes.
"""
import os
import struct
import subprocess
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "brin_convert",
                   "siemens_fixtures")


def vax_f(value):
    """VAX F-floating bytes: the IEEE single's bits with the exponent raised by 2, stored as two
    little-endian 16-bit words, the word holding the sign and exponent first."""
    if value == 0:
        return b"\0\0\0\0"
    bits = struct.unpack("<I", struct.pack("<f", value))[0] + (2 << 23)
    return struct.pack("<HH", bits >> 16, bits & 0xFFFF)


class Block:
    def __init__(self, size):
        self.bytes = bytearray(size)

    def put(self, offset, data):
        self.bytes[offset:offset + len(data)] = data

    def i16(self, offset, value):
        self.put(offset, struct.pack("<h", value))

    def u16(self, offset, value):
        self.put(offset, struct.pack("<H", value))

    def i32(self, offset, value):
        self.put(offset, struct.pack("<i", value))

    def u32(self, offset, value):
        self.put(offset, struct.pack("<I", value))

    def real(self, offset, value):
        self.put(offset, vax_f(value))

    def text(self, offset, text, width):
        self.put(offset, text.encode("latin-1").ljust(width, b" ")[:width])


def gradient(width, height, top):
    return b"".join(struct.pack("<H", (x * 37 + y * 11) % top) for y in range(height)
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
