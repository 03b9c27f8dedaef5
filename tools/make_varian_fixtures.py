#!/usr/bin/python3
"""Writes the Varian fixtures of the conversion tests into tests/brin_convert/varian_fixtures/.

No tool of the distribution writes Varian files, so the script lays them out itself, as a
Varian study folder holds them:
  study/studypar                    the study's parameter file
  study/sems.img/procpar            the series' parameter file
  study/sems.img/slice001.fdf       a two-dimensional FDF file: 32 x 16 big-endian IEEE floats
  study/sems.img/volume.fdf         a rank-3 FDF file: matrix {4, 3, 2} of big-endian shorts
  study/sems.img/NAME.expect.raw    the samples of the record's pixels in its row order, little-
                                    endian, computed here from the layout: a rank-3 slice stores
                                    the record's vertical axis fastest with both axes reversed
An FDF file is a text header of C-style declarations, a form feed, a line feed and a NUL, then
the pixels; detection wants "*storage" in the first 300 bytes and at least 1,024 bytes in all.
A second run writes the same bytes.
"""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "brin_convert",
                   "varian_fixtures")

STUDYPAR = """\
name 2 2 0 0 0 0 1 0 1 64
1 "Doe^Jane"
0
ident 2 2 0 0 0 0 1 0 1 64
1 "S-0001"
0
studyid_ 2 2 0 0 0 0 1 0 1 64
1 "s_20110304_01"
0
gender 2 2 0 0 0 0 1 0 1 64
1 "female"
0
birthday 2 2 0 0 0 0 1 0 1 64
1 "19700215"
0
"""

PROCPAR = """\
ident 2 2 0 0 0 0 1 0 1 64
1 "P-0002"
0
console 2 2 0 0 0 0 1 0 1 64
1 "inova"
0
orient 2 2 0 0 0 0 1 0 1 64
1 "trans"
0
time_run 2 2 0 0 0 0 1 0 1 64
1 "20110304T102030"
0
scantime 2 2 0 0 0 0 1 0 1 64
1 "1h:2m:3s"
0
weight 1 1 0 0 0 0 1 0 1 64
1 75000
0
height 1 1 0 0 0 0 1 0 1 64
1 180
0
nt 7 1 1e+09 1 1 3 1 1 1 64
1 16
0
te 7 1 10 0 0 3 1 1 1 64
2 0.01 0.02
0
rfcoil 2 2 0 0 0 0 1 0 1 64
1 "4nuc"
0
"""


def fdf(declarations, pixel_bytes):
    """An FDF file: the declarations, comments padding the header so that the file reaches
    1,024 bytes, the form feed, a line feed, the NUL and the pixels."""
    header = "#!/usr/local/fdf/startup\n" + declarations
    missing = 1024 - (len(header) + 3 + len(pixel_bytes))
    while missing > 0:
        line = "# " + "." * min(max(missing - 3, 0), 60) + "\n"
        header += line
        missing -= len(line)
    return header.encode("ascii") + b"\f\n\0" + pixel_bytes


def slice_2d():
    x, y = 32, 16
    values = [float(r * x + c) / 4.0 - 8.0 for r in range(y) for c in range(x)]
    declarations = (
        "float  rank = 2;\n"
        "char  *spatial_rank = \"2dfov\";\n"
        "char  *storage = \"float\";\n"
        "float  bits = 32;\n"
        "char  *type = \"absval\";\n"
        "float  matrix[] = {32, 16};\n"
        "char  *abscissa[] = {\"cm\", \"cm\"};\n"
        "float  span[] = {25.6, 12.8};\n"
        "float  origin[] = {-12.8, -6.4};\n"
        "float  roi[] = {25.6, 12.8, 0.2};\n"
        "float  orientation[] = {1.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,1.0};\n"
        "float  location[] = {0.0, 0.0, 0.5};\n"
        "char  *nucleus[] = {\"H1\",\"H1\"};\n"
        "float  TE = 10.0;\n"
        "float  TR = 500.0;\n"
        "int    slice_no = 1;\n"
        "int    slices = 1;\n"
        "int    bigendian = 1;\n"
    )
    pixels = b"".join(struct.pack(">f", v) for v in values)
    expect = b"".join(struct.pack("<f", v) for v in values)
    return fdf(declarations, pixels), expect


def volume():
    # matrix {4, 3, 2} of a rank-3 file: y 4 rows, x 3 columns, z 2 slices.
    y, x, z = 4, 3, 2
    stored = [[k * 100 + i for i in range(x * y)] for k in range(z)]
    declarations = (
        "float  rank = 3;\n"
        "char  *storage = \"short\";\n"
        "float  bits = 16;\n"
        "float  matrix[] = {4, 3, 2};\n"
        "char  *abscissa[] = {\"cm\", \"cm\", \"cm\"};\n"
        "float  span[] = {4.0, 3.0, 2.0};\n"
    )
    pixels = b"".join(struct.pack(">h", v) for s in stored for v in s)
    expect = b""
    for k in range(z):
        for r in range(y):
            for c in range(x):
                expect += struct.pack("<h", stored[k][(x - 1 - c) * y + (y - 1 - r)])
    return fdf(declarations, pixels), expect


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("ascii"))


def main():
    series = os.path.join(OUT, "study", "sems.img")
    write(os.path.join(OUT, "study", "studypar"), STUDYPAR)
    write(os.path.join(series, "procpar"), PROCPAR)
    for name, (image, expect) in (("slice001", slice_2d()), ("volume", volume())):
        assert len(image) >= 1024 and b"*storage" in image[:300], name
        write(os.path.join(series, name + ".fdf"), image)
        write(os.path.join(series, name + ".expect.raw"), expect)


if __name__ == "__main__":
    main()
