#!/usr/bin/python3
"""Makes the standing table of frame layouts: multi-frame DICOM records whose Basic Offset Table,
Extended Offset Table, fragments and Number of Frames agree or disagree in every way the table's
rows name, for JPEG, lossless JPEG, JPEG 2000 and RLE frames, each checked with the peers.

    tools/make_layout_fixtures.py [folder]   (default: tests/brin_convert/layout_fixtures/)

Each frame holds a picture of its own (a ramp across, a ramp down, squares, rings), coded alone by
a peer (cjpeg, dcmcjpeg +e1, gdcmconv --j2k, dcmcrle), so that a frame shown in another
frame's slot is seen. A row lays the frames' streams out as its columns say and writes NAME.dcm;
dcmdjpeg (or dcmdrle) and gdcmconv --raw then decode it, and each slot of their decode is matched
with the pictures. Where a peer shows every frame in its own slot (black where the file holds no
data for it), the row must want that reading; a row may want a refusal, or frames in their slots,
only where no peer reads the file so. The folder gets NAME.dcm for every row, pictures_KIND.raw
(the four pictures of a kind, a record's frame each) and layouts.txt, one line a row: its name,
codec, kind, pictures and wanted outcome, then the peers' readings after '#'.

A row is one line of ROWS, its columns between '|':
  name       the fixture's name after its codec's
  codec      jpeg (baseline), lossless (SV1), j2k (lossless JPEG 2000), rle, or several of them
             (ALL: the four), the line making a row of each, named codec_name
  kind       g8 (8-bit grey) or rgb (8-bit RGB), 32 x 32
  frames     the Number of Frames the record states
  pictures   the picture of each frame, a letter a frame (a to d; more frames than letters repeat
             them), coded at another size where WxH follows it (b64x64: picture b at 64 x 64 in
             the record of 32 x 32)
  fragments  the items after the offset table: k is frame k's stream, ka kb ... its parts (as many
             as letters name, cut on even bytes), k0 an empty fragment of frame k
  bot        the Basic Offset Table: none (empty), auto (each frame's first fragment) or offsets
             joined by commas, each fK (frame K's auto offset), end (past the last fragment) or a
             number, with +N or -N
  eot        the Extended Offset Table with its lengths: none, auto, or offsets as for bot
  edit       changes to a frame's stream: K:zeroed (every byte 0 after its first 8, which begin
             a code stream or an RLE header: a damaged disk),
             K:segments=N (the RLE header's count), K:offsets=WHAT
             (equal, swap, overlap: the second segment starts inside the first, past: the last
             starts past the fragment, header: the first inside the header, unused: offsets
             after the count set), or -
  want       the slots: the frame each shows (- black), or refused and the frame the refusal
             names (none for a single frame)
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np
import pydicom
from pydicom.encaps import generate_pixel_data_frame

from make_peer_fixtures import dataset, save, uid

SIDE = 32
SYNTAX = {"jpeg": "1.2.840.10008.1.2.4.50", "lossless": "1.2.840.10008.1.2.4.70",
          "j2k": "1.2.840.10008.1.2.4.90", "rle": "1.2.840.10008.1.2.5"}
ENCODER = {"lossless": ["dcmcjpeg", "+e1"],
           "j2k": ["gdcmconv", "--j2k"], "rle": ["dcmcrle"]}
DECODERS = {"jpeg": ["dcmdjpeg", "gdcmconv"], "lossless": ["dcmdjpeg", "gdcmconv"],
            "j2k": ["gdcmconv"], "rle": ["dcmdrle", "gdcmconv"]}
# The largest mean difference of a lossy frame from its picture; another picture is far beyond.
TOLERANCE = {"jpeg": 3.0, "lossless": 0.0, "j2k": 0.0, "rle": 0.0}

ALL = "jpeg lossless j2k rle"
ROWS = """
sound_table            | ALL  | g8  | 4 | abcd | 1 2 3 4                | auto                      | none        | -  | 1 2 3 4
empty_table            | ALL  | g8  | 4 | abcd | 1 2 3 4                | none                      | none        | -  | 1 2 3 4
many_fragments_table   | ALL  | g8  | 4 | abcd | 1a 1b 2a 2b 2c 3 4a 4b | auto                      | none        | -  | 1 2 3 4
many_fragments         | ALL  | g8  | 4 | abcd | 1a 1b 2a 2b 2c 3 4a 4b | none                      | none        | -  | 1 2 3 4
empty_second           | ALL  | g8  | 4 | abcd | 1 20 3 4               | none                      | none        | -  | refused 2
empty_second_table     | ALL  | g8  | 4 | abcd | 1 20 3 4               | auto                      | none        | -  | refused 2
empty_first            | ALL  | g8  | 4 | abcd | 10 2 3 4               | none                      | none        | -  | refused 1
empty_last             | ALL  | g8  | 4 | abcd | 1 2 3 40               | none                      | none        | -  | refused 4
two_empty              | ALL  | g8  | 4 | abcd | 1 20 30 4              | none                      | none        | -  | refused 2
empty_in_many          | ALL  | g8  | 4 | abcd | 1a 1b 20 3 4           | none                      | none        | -  | refused 2
empty_in_many_table    | ALL  | g8  | 4 | abcd | 1a 1b 20 3 4           | auto                      | none        | -  | refused 2
empty_part_table       | ALL  | g8  | 4 | abcd | 1 2a 20 2b 3 4         | auto                      | none        | -  | 1 2 3 4
empty_part             | ALL  | g8  | 4 | abcd | 1 2a 20 2b 3 4         | none                      | none        | -  | 1 2 3 4
single_empty_first     | ALL  | g8  | 1 | abcd | 10 1                   | none                      | none        | -  | 1
single_empty_last      | ALL  | g8  | 1 | abcd | 1 10                   | none                      | none        | -  | 1
empty_after_last       | ALL  | g8  | 4 | abcd | 1 2 3 4 40             | none                      | none        | -  | 1 2 3 4
table_descending       | ALL  | g8  | 4 | abcd | 1 2 3 4                | f1,f3,f2,f4               | none        | -  | 1 2 3 4
table_duplicated       | ALL  | g8  | 4 | abcd | 1 2 3 4                | f1,f2,f2,f4               | none        | -  | 1 2 3 4
table_zero             | ALL  | g8  | 4 | abcd | 1 2 3 4                | 0,0,0,0                   | none        | -  | 1 2 3 4
table_into_fragment    | ALL  | g8  | 4 | abcd | 1 2 3 4                | f1,f2+4,f3,f4             | none        | -  | 1 2 3 4
table_past_data        | ALL  | g8  | 4 | abcd | 1 2 3 4                | 0,1000000,2000000,3000000 | none        | -  | 1 2 3 4
table_last_past_data   | ALL  | g8  | 4 | abcd | 1 2 3 4                | f1,f2,f3,end+1000         | none        | -  | 1 2 3 4
table_past_many        | ALL  | g8  | 4 | abcd | 1a 1b 2 3a 3b 4        | f1,f2,f3,end+1000         | none        | -  | 1 2 3 4
table_into_many        | ALL  | g8  | 4 | abcd | 1a 1b 2 3a 3b 4        | f1,f2,f3+4,f4             | none        | -  | 1 2 3 4
table_more_entries     | ALL  | g8  | 4 | abcd | 1 2 3 4                | f1,f2,f3,f4,end           | none        | -  | 1 2 3 4
table_fewer_entries    | ALL  | g8  | 4 | abcd | 1 2 3 4                | f1,f2,f3                  | none        | -  | 1 2 3 4
table_first_not_zero   | ALL  | g8  | 4 | abcd | 1 2 3 4                | f1+8,f2,f3,f4             | none        | -  | 1 2 3 4
frames_above_fragments | ALL  | g8  | 5 | abcd | 1 2 3 4                | none                      | none        | -  | 1 2 3 4 -
frames_above_table     | ALL  | g8  | 5 | abcd | 1 2 3 4                | f1,f2,f3,f4,end           | none        | -  | 1 2 3 4 -
frames_below_fragments | ALL  | g8  | 3 | abcd | 1 2 3 4                | none                      | none        | -  | 1 2 3
frames_below_table     | ALL  | g8  | 3 | abcd | 1 2 3 4                | auto                      | none        | -  | 1 2 3 4
frames_below_damaged   | ALL  | g8  | 3 | abcd | 1 2 3 4                | none                      | none        | 4:zeroed | 1 2 3
sound_extended         | ALL  | g8  | 4 | abcd | 1 2 3 4                | none                      | auto        | -  | 1 2 3 4
extended_many          | ALL  | g8  | 4 | abcd | 1a 1b 2 3 4a 4b        | none                      | auto        | -  | 1 2 3 4
extended_descending    | ALL  | g8  | 4 | abcd | 1 2 3 4                | none                      | f1,f3,f2,f4 | -  | 1 2 3 4
extended_past_data     | ALL  | g8  | 4 | abcd | 1 2 3 4                | none                      | 0,1000000,2000000,3000000 | - | 1 2 3 4
extended_wrong_many    | ALL  | g8  | 4 | abcd | 1a 1b 2 3 4            | none                      | f1,f3,f2,f4 | -  | 1 2 3 4
extended_and_table     | ALL  | g8  | 4 | abcd | 1 2 3 4                | auto                      | f1,f3,f2,f4 | -  | 1 2 3 4
sound                  | rle  | rgb | 4 | abcd | 1 2 3 4                | auto                      | none        | -                  | 1 2 3 4
segments_0             | rle  | rgb | 4 | abcd | 1 2 3 4                | auto                      | none        | 2:segments=0       | refused 2
segments_15            | rle  | rgb | 4 | abcd | 1 2 3 4                | auto                      | none        | 2:segments=15      | refused 2
segments_16            | rle  | rgb | 4 | abcd | 1 2 3 4                | auto                      | none        | 2:segments=16      | refused 2
offsets_equal          | rle  | rgb | 4 | abcd | 1 2 3 4                | auto                      | none        | 2:offsets=equal    | refused 2
offsets_swapped        | rle  | rgb | 4 | abcd | 1 2 3 4                | auto                      | none        | 2:offsets=swap     | refused 2
offsets_overlapping    | rle  | rgb | 4 | abcd | 1 2 3 4                | auto                      | none        | 2:offsets=overlap  | refused 2
offsets_past_fragment  | rle  | rgb | 4 | abcd | 1 2 3 4                | auto                      | none        | 2:offsets=past     | refused 2
offsets_in_header      | rle  | rgb | 4 | abcd | 1 2 3 4                | auto                      | none        | 2:offsets=header   | refused 2
offsets_unused_set     | rle  | rgb | 4 | abcd | 1 2 3 4                | auto                      | none        | 2:offsets=unused   | 1 2 3 4
"""


# ---- pictures ----------------------------------------------------------------------------------

def pictures(kind, width=SIDE, height=SIDE):
    """The four pictures of a kind, height x width (x 3): a ramp across, a ramp down, squares and
    rings, far apart sample by sample; colour takes three of them a picture, in turn."""
    y, x = np.mgrid[0:height, 0:width]
    grey = [30 + 6 * x * SIDE // width, 30 + 6 * y * SIDE // height,
            np.where((x * SIDE // width // 8 + y * SIDE // height // 8) % 2 == 0, 40, 215),
            128 + 90 * np.cos(np.hypot(x - width / 2, y - height / 2) * SIDE / width / 2.5)]
    grey = [np.clip(np.round(p), 0, 255).astype(np.uint8) for p in grey]
    if kind == "g8":
        return grey
    return [np.stack([grey[k], grey[(k + 1) % 4], grey[(k + 2) % 4]], axis=-1) for k in range(4)]


def picture_tokens(row):
    """The row's pictures: (letter, width, height) a frame."""
    return [(letter, int(w or SIDE), int(h or SIDE))
            for letter, w, h in re.findall(r"([a-d])(?:(\d+)x(\d+))?", row["pictures"])]


def stream(work, codec, kind, picture_token):
    """A picture coded alone by the codec's peer: its one fragment's bytes. Baseline JPEG is
    cjpeg's (dcmcjpeg's lossy coding shifts grey samples down to 0)."""
    letter, width, height = picture_token
    name = "layout_%s_%s_%s%dx%d" % (codec, kind, letter, width, height)
    picture = pictures(kind, width, height)["abcd".index(letter)]
    if codec == "jpeg":
        pnm = os.path.join(work, name + ".pnm")
        with open(pnm, "wb") as f:
            f.write(b"%s\n%d %d\n255\n" % (b"P6" if kind == "rgb" else b"P5", width, height) +
                    picture.tobytes())
        jpg = os.path.join(work, name + ".jpg")
        run("cjpeg", "-quality", "95", "-sample", "1x1", "-outfile", jpg, pnm)
        with open(jpg, "rb") as f:
            data = f.read()
        return data + b"\0" * (len(data) % 2)
    src = save(dataset(name, picture, 8), os.path.join(work, name + ".src.dcm"))
    dst = os.path.join(work, name + ".dcm")
    run(*ENCODER[codec], src, dst)
    return next(generate_pixel_data_frame(pydicom.dcmread(dst).PixelData, 1))


def run(*args):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# ---- a row's layout ----------------------------------------------------------------------------

def parts(data, n):
    """data cut into n parts of even lengths (the last takes the rest)."""
    step = max(2, len(data) // n // 2 * 2)
    cuts = [min(len(data), step * i) for i in range(n)] + [len(data)]
    return [data[cuts[i]:cuts[i + 1]] for i in range(n)]


def fragments_of(tokens, streams):
    """The row's fragments as (frame, bytes), frames counted from 1."""
    counts = {}
    for t in tokens:
        if len(t) > 1 and t[1:] != "0":
            counts[t[0]] = counts.get(t[0], 0) + 1
    out, taken = [], {}
    for t in tokens:
        frame = int(t[0])
        if t[1:] == "0":
            out.append((frame, b""))
        elif len(t) == 1:
            out.append((frame, streams[frame - 1]))
        else:
            i = taken.get(t[0], 0)
            taken[t[0]] = i + 1
            out.append((frame, parts(streams[frame - 1], counts[t[0]])[i]))
    return out


def offsets_of(spec, frags):
    """The offsets a table column names, counted from the first fragment's item header."""
    starts, at, first = {}, 0, {}
    for frame, data in frags:
        first.setdefault(frame, at)
        at += 8 + len(data)
    if spec == "auto":
        return [first[k] for k in sorted(first)]
    values = []
    for term in spec.split(","):
        sign = 1
        base, _, shift = term.replace("-", "+-").partition("+")
        if shift.startswith("-"):
            shift, sign = shift[1:], -1
        value = first[int(base[1:])] if base.startswith("f") else at if base == "end" else int(base)
        values.append(value + sign * (int(shift) if shift else 0))
    return values


def item(value):
    return struct.pack("<HHI", 0xFFFE, 0xE000, len(value)) + value


def rle_edited(data, what):
    """An RLE frame whose header says otherwise, as a row's edit names."""
    header = list(struct.unpack("<16I", data[:64]))
    count = header[0]
    if what.startswith("segments="):
        header[0] = int(what.split("=")[1])
    elif what == "offsets=equal":
        header[2] = header[1]
    elif what == "offsets=swap":
        header[1], header[2] = header[2], header[1]
    elif what == "offsets=overlap":
        header[2] = header[1] + (header[2] - header[1]) // 2
    elif what == "offsets=past":
        header[count] = len(data) + 64
    elif what == "offsets=header":
        header[1] = 32
    elif what == "offsets=unused":
        for s in range(count + 1, 16):
            header[s] = len(data)
    else:
        sys.exit("unknown edit %s" % what)
    return struct.pack("<16I", *header) + data[64:]


def build(row, streams, work):
    """The row's data set: the source's elements, the row's Number of Frames and its items."""
    frags = fragments_of(row["fragments"].split(), streams)
    ds = dataset(row["name"], pictures(row["kind"])[0], 8)
    ds.file_meta.TransferSyntaxUID = SYNTAX[row["codec"]]
    if row["codec"] == "jpeg" and row["kind"] == "rgb":
        ds.PhotometricInterpretation = "YBR_FULL"
    ds.NumberOfFrames = int(row["frames"])
    table = b"" if row["bot"] == "none" else struct.pack(
        "<%dI" % len(offsets_of(row["bot"], frags)), *offsets_of(row["bot"], frags))
    if row["eot"] != "none":
        offsets = offsets_of(row["eot"], frags)
        lengths = [len(b"".join(d for f, d in frags if f == k)) for k in range(1, len(offsets) + 1)]
        ds.ExtendedOffsetTable = struct.pack("<%dQ" % len(offsets), *offsets)
        ds.ExtendedOffsetTableLengths = struct.pack("<%dQ" % len(lengths), *lengths)
    ds.PixelData = item(table) + b"".join(item(d) for f, d in frags)
    ds["PixelData"].VR = "OB"
    ds["PixelData"].is_undefined_length = True
    ds.is_little_endian, ds.is_implicit_VR = True, False
    path = save(ds, os.path.join(work, row["name"] + ".dcm"))
    # A comment brings a small file to the browser's detection floor.
    if os.path.getsize(path) < 1024:
        ds.ImageComments = "x" * (1024 - os.path.getsize(path))
        save(ds, path)
    return path


def frame_streams(row, work, cache):
    streams = []
    tokens = picture_tokens(row)
    # A row may hold fragments of more frames than it states.
    count = max([int(row["frames"])] + [int(t[0]) for t in row["fragments"].split()])
    for k in range(count):
        key = (row["codec"], row["kind"], tokens[k % len(tokens)])
        if key not in cache:
            cache[key] = stream(work, *key)
        streams.append(cache[key])
    for edit in row["edit"].split():
        if edit == "-":
            continue
        frame, what = edit.split(":")
        k = int(frame) - 1
        if what == "zeroed":
            streams[k] = streams[k][:8] + bytes(len(streams[k]) - 8)
        else:
            streams[k] = rle_edited(streams[k], what)
    return streams


# ---- the peers' readings -----------------------------------------------------------------------

def peer_reading(peer, path, row, work):
    """The slots of a peer's decode: the frame whose picture each shows ('-' black, '?' none of
    them), or 'refused'."""
    native = os.path.join(work, "%s.%s.dcm" % (row["name"], peer))
    args = [peer, "--raw", path, native] if peer == "gdcmconv" else [peer, path, native]
    done = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if done.returncode != 0 or not os.path.exists(native):
        return "refused"
    try:
        ds = pydicom.dcmread(native)
        frames = int(getattr(ds, "NumberOfFrames", 1) or 1)
        shape = (frames, SIDE, SIDE) + ((3,) if row["kind"] == "rgb" else ())
        got = np.frombuffer(ds.PixelData, dtype=np.uint8)[:int(np.prod(shape))].reshape(shape)
    except (ValueError, AttributeError, pydicom.errors.InvalidDicomError):
        return "refused"
    # Frames the decode lacks are black: the peer found no data for them.
    slots = [slot_of(f, row) for f in got] + ["-"] * (int(row["frames"]) - len(got))
    return " ".join(slots)


def slot_of(frame, row):
    if not frame.any():
        return "-"
    letters = letters_of(row)
    pics = pictures(row["kind"])
    best = None
    for k in range(len(letters)):
        diff = np.abs(frame.astype(int) - pics["abcd".index(letters[k])].astype(int)).mean()
        if diff <= TOLERANCE[row["codec"]] and (best is None or diff < best[0]):
            best = (diff, k + 1)
    return str(best[1]) if best else "?"


def letters_of(row):
    """The picture of each frame as the test matches it: a letter a frame."""
    return "".join(letter for letter, _, _ in picture_tokens(row))


def in_place(reading):
    """Whether a reading shows each frame in its own slot, black where there is none."""
    slots = reading.split()
    return slots[0] != "refused" and all(s in ("-", str(i + 1)) for i, s in enumerate(slots))


def agrees(want, peer):
    """Whether a wanted reading is the peer's, or shows beside the peer's frames more that the
    file holds, each in its slot (an offset table of more frames than the record states raises
    the record's frames)."""
    return want == peer or (in_place(want) and want.startswith(peer + " "))


# ---- the table ---------------------------------------------------------------------------------

COLUMNS = ["name", "codec", "kind", "frames", "pictures", "fragments", "bot", "eot", "edit", "want"]


def rows():
    """The rows, one a codec of each line: named codec_name."""
    for line in ROWS.strip().splitlines():
        values = [v.strip() for v in line.split("|")]
        if len(values) != len(COLUMNS):
            sys.exit("a row of %d columns: %s" % (len(values), line))
        row = dict(zip(COLUMNS, values))
        for codec in row["codec"].replace("ALL", ALL).split():
            yield dict(row, codec=codec, name=codec + "_" + row["name"])


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "tests", "brin_convert",
                                                             "layout_fixtures")
    if os.path.isdir(out):
        shutil.rmtree(out)
    os.makedirs(out)
    for kind in ("g8", "rgb"):
        with open(os.path.join(out, "pictures_%s.raw" % kind), "wb") as f:
            f.write(b"".join(p.tobytes() for p in pictures(kind)))
    lines, cache, failed = [], {}, False
    with tempfile.TemporaryDirectory() as work:
        for row in rows():
            path = build(row, frame_streams(row, work, cache), work)
            readings = {peer: peer_reading(peer, path, row, work) for peer in DECODERS[row["codec"]]}
            read = [r for r in readings.values() if in_place(r)]
            if read and not any(agrees(row["want"], r) for r in read):
                print("%s: the peers read %s, the row wants %s" % (row["name"], readings, row["want"]))
                failed = True
            if not row["want"].startswith("refused") and not in_place(row["want"]):
                sys.exit("%s: a wanted reading shows a frame out of its slot" % row["name"])
            shutil.copy(path, os.path.join(out, row["name"] + ".dcm"))
            lines.append("%s %s %s %s %s  # %s" % (
                row["name"], row["codec"], row["kind"], letters_of(row), row["want"],
                ", ".join("%s: %s" % p for p in readings.items())))
    with open(os.path.join(out, "layouts.txt"), "w") as f:
        f.write("# name codec kind pictures want  # the peers' readings (made by "
                "tools/make_layout_fixtures.py)\n")
        f.write("\n".join(lines) + "\n")
    if failed:
        sys.exit("rows disagree with the peers")


if __name__ == "__main__":
    main()
