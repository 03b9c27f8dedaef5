#!/usr/bin/env python3
"""One field of one fixture at a time, read as Halcyra reads it.

    tools/field_sweep.py [-j 3] [-t 10] [--allocation-mb 512] [--batch 16] [--out DIR] [--build DIR]
                         [--short] [--tests FILTER] [--only-tests] [--formats REGEX]
                         [--per-format N] [--max-fields N] [--word-span 512] [SET...]

Each seed is a set of files read together (a file alone, or a header with its companions). For
every member of a seed the sweep writes copies of the set in which one field holds an extreme
value, and reads each copy as tools/mutation_sweep.py does (build-asan/benchmarks/mutation_read:
Halcyra's road with the programs' settings, the header dump on, every kept record shown with its
thumbnail) under the sanitizers, 10 s (-t) and 512 MB a copy (a lower --allocation-mb for one
allocation finds the small files that allocate far more than they hold), --batch copies a run.
The fields:
  - every row of the readers' field tables: benchmarks/field_rows reads each seed with a watcher
    of the reader kit and prints where each row stands in which file, its type and byte order;
  - every entry of a TIFF file's directories (the main chain and the directories its entries
    point at, the private ones of DEFF, DSR and Siemens files): its value and its count, and a
    SHORT of one value also as a LONG;
  - the Image Pixel attributes of a DICOM or ACR-NEMA data set (Rows, Columns, Bits Allocated,
    Bits Stored, High Bit, Samples per Pixel, Planar Configuration, Pixel Representation,
    Number of Frames; an absent one is added);
  - the numbers of a text header (a text file, or the text that starts a file up to its first
    NUL): the first four numbers of each line;
  - for a file of a known format with none or few of these, every aligned 2- and 4-byte word of
    its first 512 bytes (--word-span), in either byte order.
The values: 0, 1, the type's maximum, maximum - 1, the sign bit alone and -1; texts also take
2147483648, 4294967296 and 1e30.
The seeds: every file of samples/ and of the tests' fixture folders (which the tools/make_*.py
scripts write) by itself, the groups of those folders that are read together
(tools/make_road_sets.py's sets), the fuzz inputs of several files unpacked, SET folders given,
and the folders the conversion tests write (--tests FILTER, default all; BRIN_KEEP_TEMP; only
those with --only-tests); at most --per-format seeds of each format (default 3; a DICOM file's
format counts by its transfer syntax), only those of the formats --formats matches, and the seeds
where a sweep has found a fault (FOUND_FIELDS). --short takes one seed per format, a sample of
--max-fields fields of each seed (default 2) beside every field of FOUND_FIELDS, and the tests of
the formats without fixtures: the test command runs it so. A finding keeps its case folder in
DIR/findings/ (the set and log.txt); the figures and one line per distinct finding are printed
(and written to DIR/summary.txt), and the exit code is 1 when there was one.
"""
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_road_sets  # noqa: E402
import mutation_sweep  # noqa: E402

ROOT = mutation_sweep.ROOT
FIXTURES = os.path.join(ROOT, "tests", "brin_convert")
# The tests that build the sets of the formats that have no fixture of their own (Optimed runs
# with their archive, Siemens ultrasound TIFF files with their side files): the short mode's
# seeds of those formats.
SHORT_TESTS = "FormatGetTest.*"
# The fields where a sweep has found a fault, with the seed it found it in: (the seed's file, a
# pattern of the field's name and offset, "what @offset"). The short mode sweeps each of them in
# that seed beside its sample of fields, so that undoing the mend of any of them fails it.
FOUND_FIELDS = [
    # ImageWidth as a LONG of 0xFFFFFFFF or 0xFFFFFFFE, in DEFF also a SHORT of 65535: the record
    # clamped it, libtiff decoded gigabytes for a few pixels.
    ("seed_tiff_lzw_predictor.tif", r"^tiff tag 256 as LONG "),
    ("seed_tiff_rgba_deflate.tif", r"^tiff tag 256 as LONG "),
    ("seed_tiff_planar_rgb.tif", r"^tiff tag 256 as LONG "),
    ("seed_deff_interlaced.tif", r"^tiff tag 256 (as LONG|value) "),
    ("us_dsr_colour.tif", r"^tiff tag 256 as LONG "),
    # Number of Frames and Bits Allocated 65535 of a JPEG-2000 data set: frames padded without
    # end, half a gigabyte for one frame.
    ("j2k_u10_dicom.dcm", r"^dicom \(0028,0008\)"),
    ("seed_real_pydicom_SC_rgb_gdcm_KY.dcm", r"^dicom \(0028,0100\)"),
    # The reconstruction matrix of 32767: 2 GiB filled from 3 KB.
    ("seed_shimadzu_sct_ct.img", r"^row \S+ @342$"),
]

# ---- values ------------------------------------------------------------------------------------

# Field_Type of the reader kit (Prog_Lib/convert/core/conv_field_table.h).
KIT_TYPES = {1: ("u", 1), 2: ("i", 1), 3: ("u", 2), 4: ("i", 2), 5: ("u", 4), 6: ("i", 4), 7: ("f", 4),
             8: ("f", 8), 9: ("raw", 4), 10: ("raw", 4), 11: ("text", 0)}
TEXT_VALUES = ["0", "1", "-1", "32767", "32768", "65535", "2147483646", "2147483647", "-2147483648",
               "2147483648", "4294967295", "4294967296", "1e30"]


def integer_values(signed, width):
    """0, 1, the type's maximum, maximum - 1, the sign bit alone and -1, as unsigned patterns."""
    top = (1 << 8 * width) - 1
    sign = 1 << (8 * width - 1)
    highest = sign - 1 if signed else top
    return sorted({0, 1, highest, highest - 1, sign, top})


def float_values(width):
    fmt = "<f" if width == 4 else "<d"
    most = 3.4028234663852886e38 if width == 4 else sys.float_info.max
    below = struct.unpack(fmt, (int.from_bytes(struct.pack(fmt, most), "little") - 1).to_bytes(width, "little"))[0]
    return [struct.pack(fmt, v) for v in (0.0, 1.0, most, below, -0.0, -1.0)]


def ordered(little, order):
    """Little-endian bytes in a stored byte order (Byte_Order_Mode: bit 1 swaps the bytes of each
    16-bit word, bit 0 reverses the value)."""
    data = bytearray(little)
    if order & 2 and len(data) >= 2:
        for k in range(0, len(data) - 1, 2):
            data[k], data[k + 1] = data[k + 1], data[k]
    if order & 1:
        data.reverse()
    return bytes(data)


def number_patterns(kind, width, order):
    """The stored bytes of every value of a number field."""
    if kind == "f":
        return [ordered(v, order) for v in float_values(width)]
    signed = kind == "i"
    return [ordered(v.to_bytes(width, "little"), order) for v in integer_values(signed, width)]


def text_patterns(width):
    """The text values that fit a text field of width bytes, padded with blanks."""
    return [v.encode().ljust(width) for v in TEXT_VALUES if len(v) <= width]


# ---- fields: each (member, offset, old length, what, [new bytes...]) ------------------------------

def row_fields(rows, data):
    """The rows benchmarks/field_rows found in a member."""
    fields = []
    for offset, kind_code, width, order, source in rows:
        kind, size = KIT_TYPES.get(kind_code, (None, 0))
        if kind is None:
            continue
        if kind == "text":
            text = data[offset:offset + width].split(b"\0")[0].strip()
            if not re.fullmatch(rb"[-+]?[0-9]+(\.[0-9]*)?([eE][-+]?[0-9]+)?", text):
                continue
            fields.append((offset, width, f"row {source} text", text_patterns(width)))
        elif kind == "raw":
            fields.append((offset, size, f"row {source}", number_patterns("u", 4, order)))
        else:
            fields.append((offset, size, f"row {source}", number_patterns(kind, size, order)))
    return fields


TIFF_SIZES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8, 13: 4}
TIFF_SIGNED = {6, 8, 9}


def tiff_fields(data):
    """The value and count of every entry of every directory of a classic TIFF file: the chain
    from the header and each directory an entry points at."""
    if data[:4] not in (b"II*\0", b"MM\0*"):
        return []
    big = data[:2] == b"MM"
    end = ">" if big else "<"
    order = 1 if big else 0

    def u(fmt, at):
        return struct.unpack_from(end + fmt, data, at)[0]

    def plausible(at):
        if at < 8 or at + 2 > len(data):
            return False
        n = u("H", at)
        if n == 0 or n > 512 or at + 2 + 12 * n > len(data):
            return False
        return all(1 <= u("H", at + 2 + 12 * k + 2) <= 13 for k in range(n))

    fields, queue, seen = [], [u("I", 4)], set()
    while queue and len(seen) < 16:
        ifd = queue.pop(0)
        if ifd in seen or not plausible(ifd):
            continue
        seen.add(ifd)
        n = u("H", ifd)
        for k in range(n):
            entry = ifd + 2 + 12 * k
            tag, kind, count = u("H", entry), u("H", entry + 2), u("I", entry + 4)
            size = TIFF_SIZES.get(kind, 1)
            fields.append((entry + 4, 4, f"tiff tag {tag} count", number_patterns("u", 4, order)))
            if kind == 3 and count == 1:
                # A SHORT that a writer could as well have stored as a LONG, of any value.
                long_entry = ordered((4).to_bytes(2, "little"), order) + ordered((1).to_bytes(4, "little"), order)
                fields.append((entry + 2, 10, f"tiff tag {tag} as LONG",
                               [long_entry + v for v in number_patterns("u", 4, order)]))
            inline = count * size <= 4
            at = entry + 8 if inline else u("I", entry + 8)
            if kind in (3, 4, 8, 9, 13, 1, 6) and at + size <= len(data):
                fields.append((at, size, f"tiff tag {tag} value", number_patterns("i" if kind in TIFF_SIGNED else "u", size, order)))
            if not inline:
                fields.append((entry + 8, 4, f"tiff tag {tag} offset", number_patterns("u", 4, order)))
            if kind in (4, 13) and count == 1 and tag not in (273, 279, 324, 325):
                queue.append(u("I", entry + 8))
        if ifd + 2 + 12 * n + 4 <= len(data):
            queue.append(u("I", ifd + 2 + 12 * n))
    return fields


# (element, VR) of the Image Pixel attributes in group 0028.
PIXEL_ATTRIBUTES = {0x0002: "US", 0x0006: "US", 0x0008: "IS", 0x0010: "US", 0x0011: "US", 0x0100: "US",
                    0x0101: "US", 0x0102: "US", 0x0103: "US"}
LONG_VRS = mutation_sweep.LONG_VRS


def dicom_walk(data):
    """The data set's encoding (explicit, big-endian), the first element of each Image Pixel
    attribute met before the pixel data, as {element: (start, value start, value length)}, and
    the (tag, start) of every element of the data set in order. None for what is not a data set
    read here."""
    if data[128:132] == b"DICM":
        pos = 132
    elif len(data) > 8 and int.from_bytes(data[0:2], "little") in (0x0008, 0x0000) and data[4:6] not in LONG_VRS:
        pos = 0  # ACR-NEMA: implicit little-endian from the start
    else:
        return None
    syntax = re.search(rb"1\.2\.840\.10008\.1\.2[0-9.]*", data[pos:pos + 1024]) if pos else None
    uid = syntax.group().rstrip(b".\0 ") if syntax else b"1.2.840.10008.1.2"
    if uid == b"1.2.840.10008.1.2.1.99":
        return None
    body_explicit, body_big = uid != b"1.2.840.10008.1.2", uid == b"1.2.840.10008.1.2.2"
    found, order = {}, []
    for e in mutation_sweep.dicom_elements(data, pos, body_explicit, body_big):
        if e.group == 0xFFFE:
            continue
        if e.group == 0x0028 and e.element in PIXEL_ATTRIBUTES and e.element not in found:
            found[e.element] = (e.start, e.value_at, e.length)
        if e.group != 2:
            order.append(((e.group, e.element), e.start))
    return {"explicit": body_explicit, "big": body_big, "found": found, "order": order}


def dicom_element(walk, element, vr, value):
    end = "big" if walk["big"] else "little"
    head = (0x0028).to_bytes(2, end) + element.to_bytes(2, end)
    if walk["explicit"]:
        return head + vr.encode() + len(value).to_bytes(2, end) + value
    return head + len(value).to_bytes(4, end) + value


def dicom_fields(data):
    """Each Image Pixel attribute set to each value: (start, old length, what, [new bytes...]),
    the old length 0 for an attribute the data set lacks (the element is put in its place)."""
    walk = dicom_walk(data)
    if walk is None:
        return []
    fields = []
    for element, vr in sorted(PIXEL_ATTRIBUTES.items()):
        if vr == "US":
            values = [v.to_bytes(2, "big" if walk["big"] else "little") for v in integer_values(False, 2)]
        else:
            values = [(v if len(v) % 2 == 0 else v + " ").encode() for v in TEXT_VALUES if len(v) <= 12]
        what = f"dicom (0028,{element:04X})"
        if element in walk["found"]:
            start, value_at, length = walk["found"][element]
            fields.append((start, value_at + length - start, what, [dicom_element(walk, element, vr, v) for v in values]))
        else:
            place = next((pos for tag, pos in walk["order"] if tag > (0x0028, element)), None)
            if place is not None:
                fields.append((place, 0, what + " added", [dicom_element(walk, element, vr, v) for v in values]))
    return fields


def text_header(data):
    """The length of the text a file starts with: the whole of a text file, or the text before
    its first NUL; 0 when it does not start with 64 bytes of text."""
    head = data[:65536]
    cut = head.find(b"\0")
    text = head if cut < 0 else head[:cut]
    if len(text) < 64:
        return 0
    printable = sum(1 for b in text[:4096] if 32 <= b < 127 or b in (9, 10, 13))
    return len(text) if printable >= 0.97 * min(len(text), 4096) else 0


NUMBER = re.compile(rb"(?<![A-Za-z0-9_.])[-+]?[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?(?![A-Za-z0-9_])")


def text_fields(data):
    """The first four numbers of each line of the file's text header, each set to each text value
    (the line's length changes with it)."""
    length = text_header(data)
    fields = []
    at = 0
    for line in data[:length].split(b"\n"):
        for match in list(NUMBER.finditer(line))[:4]:
            fields.append((at + match.start(), match.end() - match.start(), f"text {line[:40].decode('latin-1').strip()!r}",
                           [v.encode() for v in TEXT_VALUES]))
        at += len(line) + 1
    return fields


WORD_SPAN = 512
# A file of a known format with fewer fields than this (a reader whose rows read from blocks it
# decodes or assembles first, a text header of a few numbers) gets its words swept too.
FEW_FIELDS = 16


def word_fields(data, span=WORD_SPAN):
    """Every aligned 2- and 4-byte word of the first span bytes, in either byte order."""
    fields = []
    for width in (2, 4):
        values = sorted(set(number_patterns("i", width, 0) + number_patterns("i", width, 1)))
        for at in range(0, min(len(data), span) - width + 1, width):
            fields.append((at, width, f"word {width} at {at}", values))
    return fields


# ---- seeds -------------------------------------------------------------------------------------

ANSWERS = make_road_sets.ANSWERS


def copy_set(out, name, paths):
    folder = os.path.join(out, "seeds", name)
    os.makedirs(folder, exist_ok=True)
    for path in paths:
        shutil.copyfile(path, os.path.join(folder, os.path.basename(path)))
    return folder


def unpack(out, name, data):
    """A fuzz input of several named files (fuzz/read_road.h) as a folder."""
    mark = b"BRIN-FILES\n"
    folder = os.path.join(out, "seeds", name)
    os.makedirs(folder, exist_ok=True)
    at = len(mark)
    while at < len(data):
        nl = data.find(b"\n", at)
        if nl < 0 or nl - at > 64 or nl + 5 > len(data):
            break
        member = data[at:nl].decode("latin-1")
        if not re.fullmatch(r"[A-Za-z0-9_-][A-Za-z0-9._-]*", member):
            break
        length = int.from_bytes(data[nl + 1:nl + 5], "little")
        with open(os.path.join(folder, member), "wb") as f:
            f.write(data[nl + 5:nl + 5 + length])
        at = nl + 5 + length
    return folder


def fixture_sets(out):
    """samples/ and the fixture folders, each file a set, the groups read together a set too; the
    fuzz inputs of several files unpacked."""
    shutil.rmtree(os.path.join(out, "seeds"), ignore_errors=True)
    folders = [os.path.join(ROOT, "samples")] + sorted(
        os.path.join(FIXTURES, d) for d in os.listdir(FIXTURES) if d.endswith("_fixtures"))
    folders.append(os.path.join(FIXTURES, "fuzz_read_regressions"))
    sets, k = [], 0
    for folder in folders:
        grouped = set()
        for name, paths in make_road_sets.sets_of(folder):
            sets.append(copy_set(out, f"{k:05d}_{name}", paths))
            grouped.update(paths)
            k += 1
        for base, dirs, names in os.walk(folder):
            dirs.sort()
            for name in sorted(names):
                path = os.path.join(base, name)
                if path in grouped or name.endswith(ANSWERS) or os.path.islink(path) or not os.path.isfile(path):
                    continue
                with open(path, "rb") as f:
                    head = f.read(11)
                if head == b"BRIN-FILES\n":
                    with open(path, "rb") as f:
                        sets.append(unpack(out, f"{k:05d}_{name}", f.read()))
                else:
                    sets.append(copy_set(out, f"{k:05d}_{name}", [path]))
                k += 1
    return sets


def field_rows(build, sets, work, seconds):
    """benchmarks/field_rows over the sets: {set: (formats, {member: [row...]})}, sets whose
    reading ended badly left out (the sweep reads them anyway, as every variant of theirs)."""
    tool = os.path.join(build, "benchmarks", "field_rows")
    result = {}
    for start in range(0, len(sets), 64):
        chunk = sets[start:start + 64]
        with tempfile.TemporaryDirectory(dir=work, prefix="scratch-") as scratch:
            os.chmod(scratch, 0o700)
            env = mutation_sweep.environment(scratch)
            env["ASAN_OPTIONS"] += ":detect_leaks=0"
            try:
                done = subprocess.run([tool] + [s + "/" for s in chunk], stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, env=env, cwd=scratch,
                                      timeout=seconds * len(chunk) + 60)
                text = done.stdout.decode("utf-8", "replace")
            except subprocess.TimeoutExpired as e:
                text = (e.stdout or b"").decode("utf-8", "replace")
        current = None
        for line in text.splitlines():
            parts = line.split(" ")
            if parts[0] == "set":
                current = parts[1].rstrip("/")
                result[current] = ({}, {}, {})
            elif current is None:
                continue
            elif parts[0] in ("format", "detected") and len(parts) >= 3:
                (result[current][0] if parts[0] == "format" else result[current][2])[parts[1]] = " ".join(parts[2:])
            elif parts[0] == "row" and len(parts) == 7:
                result[current][1].setdefault(parts[1], []).append(
                    (int(parts[2]), int(parts[3]), int(parts[4]), int(parts[5]), parts[6]))
    return result


SYNTAX = re.compile(rb"1\.2\.840\.10008\.1\.2[0-9.]*")


def seed_formats(folder, info):
    """The formats a seed stands for: those of its kept records (else those detected), a DICOM
    file's by its transfer syntax too, so that every syntax gets seeds of its own."""
    formats, _, detected = info
    kept = formats or detected
    names = set()
    for member, name in kept.items():
        with open(os.path.join(folder, member), "rb") as f:
            head = f.read(1024)
        syntax = SYNTAX.search(head[128:]) if head[128:132] == b"DICM" else None
        names.add(f"{name} {syntax.group().rstrip(b'.').decode()}" if syntax else name)
    return sorted(names)


def choose_seeds(sets, info, per_format):
    """At most per_format seeds of each format, the smallest first (each different in its
    members' names or size): {folder: [format...]}."""
    by_format = {}
    for folder in sets:
        if folder not in info:
            continue
        for name in seed_formats(folder, info[folder]):
            by_format.setdefault(name, []).append(folder)
    chosen = {}
    for name, folders in sorted(by_format.items()):
        def size(f):
            return sum(os.path.getsize(os.path.join(f, m)) for m in mutation_sweep.members(f))
        kept, shapes = [], set()
        for folder in sorted(folders, key=lambda f: (size(f), f)):
            shape = (tuple(mutation_sweep.members(folder)), size(folder))
            if shape in shapes or size(folder) > 8 << 20:
                continue
            shapes.add(shape)
            kept.append(folder)
            if len(kept) >= per_format:
                break
        for folder in kept:
            chosen.setdefault(folder, []).append(name)
    return chosen


def seed_file(folder):
    """The file a seed of the fixtures was copied from (fixture_sets names its folder so)."""
    return os.path.basename(folder).split("_", 1)[-1]


def with_found_seeds(chosen, sets, info):
    """The chosen seeds and those of FOUND_FIELDS."""
    named = {name for name, _ in FOUND_FIELDS}
    chosen = dict(chosen)
    for folder in sets:
        if folder in info and seed_file(folder) in named:
            chosen.setdefault(folder, seed_formats(folder, info[folder]))
    return chosen


def found_field(folder, what):
    """Whether a field of a seed ("what @offset") is one where a sweep has found a fault."""
    return any(seed_file(folder) == name and re.search(pattern, what) for name, pattern in FOUND_FIELDS)


def member_fields(folder, member, info, word_span=WORD_SPAN):
    """Every field of one member of a seed, by the first kind that applies."""
    with open(os.path.join(folder, member), "rb") as f:
        data = f.read()
    formats, rows, detected = info
    fields = row_fields(rows.get(member, []), data)
    fields += tiff_fields(data)
    fields += dicom_fields(data)
    fields += text_fields(data)
    if len(fields) < FEW_FIELDS and (member in formats or member in detected):
        fields += word_fields(data, word_span)
    return data, fields


def variants(chosen, info, max_fields, rng_seed, word_span=WORD_SPAN):
    """(folder, member, what, bytes) of every variant of the chosen seeds: the fields of the
    tables, tags, attributes and texts first, the words of the other headers after them."""
    yield from seed_variants(chosen, info, max_fields, rng_seed, word_span, False)
    yield from seed_variants(chosen, info, max_fields, rng_seed, word_span, True)


def seed_variants(chosen, info, max_fields, rng_seed, word_span, words):
    for folder in sorted(chosen):
        contents, fields = {}, []
        for member in mutation_sweep.members(folder):
            contents[member], found = member_fields(folder, member, info[folder], word_span)
            fields += [(member, field) for field in found if field[2].startswith("word ") == words]
        if max_fields and len(fields) > max_fields:
            found = [f for f in fields if found_field(folder, f"{f[1][2]} @{f[1][0]}")]
            sample = random.Random(f"{rng_seed}:{os.path.basename(folder)}").sample(fields, max_fields)
            fields = found + [f for f in sample if f not in found]
        for member, (at, length, what, values) in fields:
            data = contents[member]
            for value in values:
                if data[at:at + length] != value:
                    yield folder, member, f"{what} @{at} = {value[:16].hex()}", data[:at] + value + data[at + length:]


def regrouped(distinct):
    """A finding whose report names no frame of the project (a hang, a signal, an allocation
    inside a library) is told apart by the seed and the field it came from, without the value."""
    out = {}
    for sig, found in distinct.items():
        if ".cpp:" in sig:
            out.setdefault(sig, []).extend(found)
            continue
        for case, what in found:
            seed, member, field = what.split(" ", 2)
            key = f"{sig.rstrip(' |')} | {os.path.basename(seed)} {member} {field.split(' @')[0]}"
            out.setdefault(key, []).append((case, what))
    return out


def main():
    parser = mutation_sweep.sweep_arguments(__doc__.split("\n\n")[0], "field-sweep", 3, 10)
    parser.add_argument("--batch", type=int, default=16)
    parser.add_argument("--short", action="store_true")
    parser.add_argument("--tests")
    parser.add_argument("--only-tests", action="store_true")
    parser.add_argument("--formats")
    parser.add_argument("--per-format", type=int)
    parser.add_argument("--max-fields", type=int)
    parser.add_argument("--seed", default="1")
    parser.add_argument("sets", nargs="*")
    parser.add_argument("--allocation-mb", type=int, default=mutation_sweep.LIMIT_MB)
    parser.add_argument("--word-span", type=int, default=WORD_SPAN)
    args = parser.parse_args()
    mutation_sweep.ALLOCATION_MB = args.allocation_mb
    tests = args.tests if args.tests is not None else (SHORT_TESTS if args.short else "*")
    per_format = args.per_format or (1 if args.short else 3)
    max_fields = args.max_fields if args.max_fields is not None else (2 if args.short else 0)

    reader = mutation_sweep.benchmark(args.build, "mutation_read")
    mutation_sweep.benchmark(args.build, "field_rows")
    out = os.path.abspath(args.out)
    shutil.rmtree(os.path.join(out, "findings"), ignore_errors=True)
    work = os.path.join(out, "findings")
    os.makedirs(work)

    sets = [] if args.only_tests else fixture_sets(out)
    if tests:
        sets += mutation_sweep.test_sets(args.build, tests, out, 3)
    sets += [os.path.abspath(s) for s in args.sets]
    info = field_rows(args.build, sets, work, args.t)
    chosen = with_found_seeds(choose_seeds(sets, info, per_format), sets, info)
    if args.formats:
        chosen = {f: names for f, names in chosen.items() if any(re.search(args.formats, n) for n in names)}

    jobs = variants(chosen, info, max_fields, args.seed, args.word_span)
    runs, distinct = mutation_sweep.run_jobs(jobs, work, reader, args.t, args.j, args.batch)

    distinct = regrouped(distinct)
    keys = {key for names in chosen.values() for key in names}
    formats = sorted({key.split(" 1.2.840.")[0] for key in keys})
    syntaxes = sorted({"1.2.840." + key.split(" 1.2.840.")[1] for key in keys if " 1.2.840." in key})
    mutation_sweep.report([f"field sweep: {len(formats)} formats ({len(syntaxes)} DICOM transfer syntaxes), "
                           f"{len(chosen)} seeds, {runs} variants, {len(distinct)} distinct findings in {work}",
                           "formats: " + ", ".join(formats), "transfer syntaxes: " + ", ".join(syntaxes)],
                          distinct, out)
    return 1 if distinct else 0


if __name__ == "__main__":
    sys.exit(main())
