#!/usr/bin/python3
"""Adds the TIFF family's images to the sample folder samples/:

    tiff_gradient.tif   ImageMagick's grey gradient, 64 x 48, brighter to the right
    us_dsr_colour.tif   a DSR ultrasound file laid out here: two frames of two interlaced fields,
                        each field strip a grey plane (a gradient, brighter to the right) and a
                        colour plane whose value 1 marks a square drawn in colour map 0's
                        light cyan

    tools/make_tiff_samples.py [folder]      (default: samples/ of the source tree)
    tools/make_tiff_samples.py --seeds FOLDER

--seeds writes the read road's fuzz seeds of the family instead: small plain TIFF files of
ImageMagick and tiffcp (LZW with a predictor, 16-bit tiles, a palette, separate planes, and the
other variants the peer comparison reads: 12-bit tiles and strips, white-is-zero, 16-bit colour,
alpha, two pages, one bit, floating-point samples), a DEFF file of two interlaced frames and a
DSR file of two frames of one field each.

The DSR file keeps its directory at the start, so that the detection (which walks the first
2,560 bytes) finds its private tags; a second run writes the same bytes.
"""
import os
import shutil
import struct
import subprocess
import sys

WIDTH, FIELD_ROWS = 64, 24
SHORT, LONG, BYTE = 3, 4, 1


def grey(column):
    return column * 180 // (WIDTH - 1)


def field_strip(frame, field):
    """Grey rows, then colour rows, of one field of a frame (field 0: the even rows)."""
    grey_plane, colour_plane = bytearray(), bytearray()
    left = 30 + 8 * frame
    for j in range(FIELD_ROWS):
        row = 2 * j + field
        for c in range(WIDTH):
            grey_plane.append(grey(c))
            colour_plane.append(1 if left <= c < left + 16 and 12 <= row < 36 else 0)
    return bytes(grey_plane + colour_plane)


def dsr_file():
    strips = [field_strip(f, i) for f in range(2) for i in range(2)]
    table = []
    for f in range(2):
        table += [40, 40 * f, ("low", 2 * f), ("high", 2 * f), ("low", 2 * f + 1), ("high", 2 * f + 1)]
    return ifd_file("<", [
        (256, SHORT, [WIDTH]), (257, SHORT, [FIELD_ROWS]), (258, SHORT, [8, 8]), (259, SHORT, [1]),
        (262, SHORT, [1]), (273, LONG, [("at", 0)]), (277, SHORT, [2]), (278, SHORT, [FIELD_ROWS]),
        (279, LONG, [sum(len(s) for s in strips)]), (33781, SHORT, [1]), (33782, SHORT, [2]),
        (33783, SHORT, table), (33786, SHORT, [5]),
        (33789, BYTE, [0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0]), (33790, SHORT, [16]),
        (33799, LONG, ("dir", []))], strips)


def ifd_file(order, entries, blocks, least=1100):
    """A TIFF file in byte order order ("<" or ">") whose directory follows the header, with its
    long values and private directories after it, then the data blocks. entries: (tag, type,
    values); a value may be ("at", i), ("low", i) or ("high", i): the offset of data block i or
    its low or high 16 bits; values ("dir", entries) make a private directory (a LONG of its
    offset). The file is padded with zeros to least bytes: the detection looks at no file
    smaller than 1,024."""
    size = {SHORT: 2, LONG: 4, BYTE: 1}
    pack = {SHORT: "H", LONG: "I", BYTE: "B"}

    def length(entries):
        n = 2 + 12 * len(entries) + 4
        for tag, kind, values in entries:
            if isinstance(values, tuple):
                n += length(values[1])
            elif size[kind] * len(values) > 4:
                n += (size[kind] * len(values) + 1) & ~1
        return n

    block_at = []
    end = 8 + length(entries)
    for block in blocks:
        block_at.append(end)
        end += (len(block) + 1) & ~1

    def number(v):
        if not isinstance(v, tuple):
            return v
        at = block_at[v[1]]
        return {"at": at, "low": at & 0xFFFF, "high": at >> 16}[v[0]]

    def write(entries, at):
        out = struct.pack(order + "H", len(entries))
        tail_at = at + 2 + 12 * len(entries) + 4
        tail = b""
        for tag, kind, values in entries:
            if isinstance(values, tuple):
                out += struct.pack(order + "HHII", tag, LONG, 1, tail_at + len(tail))
                tail += write(values[1], tail_at + len(tail))
                continue
            data = b"".join(struct.pack(order + pack[kind], number(v)) for v in values)
            if len(data) > 4:
                field = struct.pack(order + "I", tail_at + len(tail))
                tail += data + b"\0" * (len(data) % 2)
            else:
                field = data + b"\0" * (4 - len(data))
            out += struct.pack(order + "HHI", tag, kind, len(values)) + field
        return out + struct.pack(order + "I", 0) + tail

    magic = b"II*\0" if order == "<" else b"MM\0*"
    body = magic + struct.pack(order + "I", 8) + write(entries, 8)
    assert not blocks or len(body) == block_at[0]
    for block in blocks:
        body += block + b"\0" * (len(block) % 2)
    return body + b"\0" * max(0, least - len(body))


def deff_seed():
    """Two interlaced frames of 6 x 4 pixels per field, big-endian."""
    x, rows = 6, 4
    strips = [bytes((f * 37 + i * 101 + j * 3 + c) & 0xFF for j in range(rows) for c in range(x))
              for f in range(2) for i in range(2)]
    table = []
    for n, strip in enumerate(strips):
        table += [("at", n), len(strip)]
    return ifd_file(">", [
        (256, SHORT, [x]), (257, SHORT, [rows]), (258, SHORT, [8]), (259, SHORT, [1]),
        (262, SHORT, [1]), (273, LONG, [("at", 0)]), (277, SHORT, [1]), (278, SHORT, [rows]),
        (279, LONG, [len(strips[0])]),
        (33858, LONG, ("dir", [(0x9000, LONG, table), (0x9101, SHORT, [1])]))], strips)


def dsr_seed():
    """Two frames of 4 x 3 pixels: the first holds only its even field, the second only its odd
    one."""
    x, rows = 4, 3
    strips = [bytes(f * 50 + j * 4 + c for j in range(rows) for c in range(x)) for f in range(2)]
    none = [0xFFFF, 0xFFFF]
    table = ([40, 0, ("low", 0), ("high", 0)] + none + [40, 40] + none + [("low", 1), ("high", 1)])
    return ifd_file("<", [
        (256, SHORT, [x]), (257, SHORT, [rows]), (258, SHORT, [8]), (259, SHORT, [1]),
        (262, SHORT, [1]), (273, LONG, [("at", 0)]), (277, SHORT, [1]), (278, SHORT, [rows]),
        (279, LONG, [sum(len(s) for s in strips)]), (33781, SHORT, [1]), (33782, SHORT, [2]),
        (33783, SHORT, table), (33786, SHORT, [3]), (33799, LONG, ("dir", []))], strips)


def source_of(source):
    """ImageMagick's arguments for the 47 x 31 images the seeds start from."""
    size = ["-size", "47x31"]
    if source.startswith("grey"):
        depth = source[4:] or "8"
        return size + ["gradient:black-white", "-colorspace", "Gray", "-depth", depth]
    return size + ["gradient:orange-navy", "-type", "TrueColor", "-depth", source[6:] or "8"]


def seeds(folder):
    scratch = os.path.join(folder, "seed_tiff_source.tif")
    run = lambda *command: subprocess.run(list(command), check=True)
    noise = ["-seed", "5", "-attenuate", "0.3", "+noise", "Uniform"]
    run("convert", "-size", "47x31", "gradient:black-white", *noise, "-colorspace", "Gray", "-depth", "8", "-compress", "none", scratch)
    run("tiffcp", "-c", "lzw:2", scratch, os.path.join(folder, "seed_tiff_lzw_predictor.tif"))
    run("convert", "-size", "47x31", "gradient:orange-navy", *noise, "-type", "TrueColor", "-depth", "8",
        "-compress", "none", scratch)
    run("tiffcp", "-p", "separate", "-c", "packbits", scratch, os.path.join(folder, "seed_tiff_planar_rgb.tif"))
    run("convert", scratch, "-colors", "6", "-type", "Palette", os.path.join(folder, "seed_tiff_palette.tif"))
    run("convert", "-size", "47x31", "gradient:black-white", *noise, "-colorspace", "Gray", "-depth", "16", "-compress", "none", scratch)
    run("tiffcp", "-B", "-t", "-w", "16", "-l", "16", "-c", "zip", scratch,
        os.path.join(folder, "seed_tiff_tiled16_big_endian.tif"))
    # The variants of the peer comparison that the seeds above lack: 12-bit grey in LZW tiles and
    # in big-endian strips of five rows, grey stored white-is-zero (tiffset marks ImageMagick's
    # negated image so), 16-bit colour, colour with alpha in Deflate, two pages, one bit a
    # sample, floating-point samples of 16, 32 and 64 bits (ImageMagick writes them with the
    # floating-point predictor), and grey with alpha.
    im = shutil.which("convert-im6.q16") or "magick"
    magick = lambda source, *options: run(im, *source_of(source), *noise, *options)
    target = lambda name: os.path.join(folder, "seed_tiff_" + name + ".tif")
    magick("grey12", "-compress", "none", scratch)
    run("tiffcp", "-c", "lzw", "-t", "-w", "16", "-l", "16", scratch, target("grey12_lzw_tiled"))
    run("tiffcp", "-B", "-r", "5", scratch, target("grey12_big_endian_strips"))
    magick("colour16", target("rgb16"))
    magick("colour", "-alpha", "set", "-channel", "A", "-evaluate", "set", "60%", "+channel",
           "-type", "TrueColorAlpha", "-compress", "zip", target("rgba_deflate"))
    magick("grey", "-compress", "none", scratch)
    run(im, scratch, "-negate", scratch, target("two_pages"))
    run(im, scratch, "-scale", "400%", "-threshold", "50%", "-depth", "1", target("bilevel"))
    run(im, scratch, "-negate", target("min_is_white"))
    run("tiffset", "-s", "262", "0", target("min_is_white"))
    for bits in ("16", "32", "64"):
        magick("grey16", "-define", "quantum:format=floating-point", "-depth", bits, "-compress", "zip",
               target("float" + bits + "_predictor"))
    # Grey with an alpha sample, which is read as its grey alone: 8 bits in separate tiled planes,
    # 16 bits in tiles.
    for depth, options, name in (("8", ["-p", "separate"], "grey_alpha_separate_tiled"),
                                 ("16", [], "grey16_alpha_tiled")):
        magick("grey" + depth, "-alpha", "set", "-channel", "A", "-evaluate", "set", "60%", "+channel",
               "-compress", "none", scratch)
        run("tiffcp", *options, "-t", "-w", "16", "-l", "16", scratch, target(name))
    os.remove(scratch)
    for name, body in (("seed_deff_interlaced.tif", deff_seed()), ("seed_dsr_fields.tif", dsr_seed())):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(body)


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--seeds":
        seeds(sys.argv[2])
        return
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "samples")
    subprocess.run(["convert", "-size", "48x64", "gradient:white-black", "-rotate", "90", "-depth", "8",
                    "-compress", "none", "-define", "tiff:exif-properties=false", "+set", "date:create",
                    "+set", "date:modify", os.path.join(folder, "tiff_gradient.tif")], check=True)
    with open(os.path.join(folder, "us_dsr_colour.tif"), "wb") as out:
        out.write(dsr_file())


if __name__ == "__main__":
    main()
