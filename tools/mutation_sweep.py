#!/usr/bin/env python3
"""Damaged copies of file sets read as Halcyra reads them, outside libFuzzer.

    tools/mutation_sweep.py [-j 2] [-t 10] [-n 24] [--batch 16] [--seed 1] [--out DIR]
                            [--tests FILTER [--per-shape 3]] [--each] [SET...]

Each SET is a folder whose files (sub-folders included) are read together, as the readers of
formats made of several files need them: for every member file the sweep writes copies of the
set with that member cut at some lengths, with a few of its bytes changed, with a number of
its text set to an extreme and, in a DICOM file, with the length or binary value of an element
changed, and reads each copy with build-asan/benchmarks/mutation_read (Halcyra's road with the
programs' settings: every file as the file model reads it, then the whole road of every folder,
each record's information lines, pixels and thumbnail) under the sanitizers, the time limit (-t seconds) and a 512 MB memory limit.
--batch copies are read in one run; a run that ends badly is read again copy by copy.
--each makes every file of a SET a set of its own (DICOM or TIFF folders). --tests FILTER runs
build-asan/tests/test_brin_convert with that gtest filter first, keeping the temporary folders
the tests wrote (BRIN_KEEP_TEMP), and sweeps a few distinct ones of each list of member names.
-n: changed-byte and number cases per member (cuts come on top). A finding (crash, hang, leak,
undefined behaviour, over-large allocation) keeps its case folder in DIR/findings/ (the set as
it was read, and log.txt); one line per distinct finding is printed, and the exit code is 1
when there was one.
"""
import argparse
import collections
import concurrent.futures
import hashlib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIMIT_MB = 512
# The largest single allocation a copy may make (a caller may lower it below LIMIT_MB).
ALLOCATION_MB = LIMIT_MB


def members(folder):
    found = []
    for base, _, names in os.walk(folder):
        for name in sorted(names):
            path = os.path.join(base, name)
            if os.path.isfile(path) and not os.path.islink(path):
                found.append(os.path.relpath(path, folder))
    return sorted(found)


def cut_lengths(size):
    """A few short cuts, eight spread over the file and one byte short of it."""
    lengths = {n for n in (0, 1, 4, 16, 64, 128, 256, 512, 1024) if n < size}
    lengths.update(size * k // 9 for k in range(1, 9))
    if size > 0:
        lengths.add(size - 1)
    return sorted(lengths)


EXTREMES = [b"\xff\xff\xff\xff", b"\xff\xff\xff\x7f", b"\x7f\xff\xff\xff", b"\x00\x00\x00\x80",
            b"\x80\x00\x00\x00", b"\x00\x00\x00\x00", b"\xff\xff", b"\x00\x00", b"\x7f\xff", b"\xff\x7f"]
NUMBERS = [b"0", b"-1", b"99999999", b"2147483647", b"-2147483648", b"65536", b"1e38"]


def changed(data, rng):
    """Some bytes changed: single bytes, or a 16- or 32-bit field set to an extreme; half the
    time in the first kilobyte, where headers live."""
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        span = len(data) if rng.random() < 0.5 else min(len(data), 1024)
        at = rng.randrange(span)
        if rng.random() < 0.5:
            data[at] = rng.choice([0, 0xFF, 0x7F, 0x80, rng.randrange(256), data[at] ^ 1 << rng.randrange(8)])
        else:
            value = rng.choice(EXTREMES)
            data[at:at + len(value)] = value[:len(data) - at]
    return bytes(data)


def renumbered(data, rng):
    """A number of the text (a key's value, a count, a size) set to an extreme; None when the
    file holds none."""
    numbers = [m.span() for m in re.finditer(rb"-?[0-9]+", data[:65536])]
    if not numbers:
        return None
    start, end = rng.choice(numbers)
    return data[:start] + rng.choice(NUMBERS) + data[end:]


# Value representations whose length takes four bytes behind two reserved ones (explicit VR).
LONG_VRS = {b"OB", b"OD", b"OF", b"OL", b"OV", b"OW", b"SQ", b"SV", b"UC", b"UN", b"UR", b"UT", b"UV"}
BINARY_VRS = {b"US": 2, b"SS": 2, b"UL": 4, b"SL": 4}


# One element of a data set: where it starts, its tag, its VR (None in implicit VR and for items
# and delimiters), where its length stands and how wide it is, where its value starts and its
# length.
Element = collections.namedtuple("Element", "start group element vr length_at width value_at length")


def dicom_elements(data, pos, explicit_body, big_body):
    """Every element of a data set from pos on, items and sequences entered, up to the pixel
    data; the meta group (group 2) is explicit little-endian whatever the body is."""
    while pos + 8 <= len(data):
        meta = int.from_bytes(data[pos:pos + 2], "little") == 2
        explicit = meta or explicit_body
        end = "big" if big_body and not meta else "little"
        group, element = int.from_bytes(data[pos:pos + 2], end), int.from_bytes(data[pos + 2:pos + 4], end)
        if group == 0xFFFE:  # an item or a delimiter: its content is walked as elements
            yield Element(pos, group, element, None, pos + 4, 4, pos + 8, int.from_bytes(data[pos + 4:pos + 8], end))
            pos += 8
            continue
        vr = data[pos + 4:pos + 6] if explicit else None
        if explicit and vr in LONG_VRS:
            at, width, header = pos + 8, 4, 12
        elif explicit:
            at, width, header = pos + 6, 2, 8
        else:
            at, width, header = pos + 4, 4, 8
        if at + width > len(data):
            break
        length = int.from_bytes(data[at:at + width], end)
        yield Element(pos, group, element, vr, at, width, pos + header, length)
        if (group, element) == (0x7FE0, 0x0010):
            break
        pos += header if vr == b"SQ" or length == 0xFFFFFFFF else header + length


def dicom_fields(data):
    """(offset, width) of the length of every element of a DICOM file's data set, items and
    sequences entered, and of every binary number (US, SS, UL, SL; in implicit VR any value of two
    or four bytes), up to the pixel data; none for other files and big-endian or deflated ones."""
    if data[128:132] != b"DICM":
        return []
    syntax = re.search(rb"1\.2\.840\.10008\.1\.2[0-9.]*", data[132:1024])
    implicit_body = syntax is not None and syntax.group().rstrip(b".") == b"1.2.840.10008.1.2"
    if syntax is not None and syntax.group().rstrip(b".") in (b"1.2.840.10008.1.2.2", b"1.2.840.10008.1.2.1.99"):
        return []
    fields = []
    for e in dicom_elements(data, 132, not implicit_body, False):
        fields.append((e.length_at, e.width))
        if e.group == 0xFFFE:
            continue
        value = BINARY_VRS.get(e.vr) if e.vr is not None else (e.length if e.length in (2, 4) else None)
        if value and e.length != 0xFFFFFFFF:
            fields += [(e.value_at + k, value) for k in range(0, min(e.length, 4 * value), value)]
    return [(at, width) for at, width in fields if at + width <= len(data)]


def field_changed(data, fields, rng):
    """A length or a binary number of a DICOM data set set to an extreme or moved a little."""
    data = bytearray(data)
    at, width = rng.choice(fields)
    old = int.from_bytes(data[at:at + width], "little")
    top = (1 << 8 * width) - 1
    value = rng.choice([0, 1, top, top >> 1, (top >> 1) + 1, old + 1, old - 1, old + 2, old * 2, old + 0x100])
    data[at:at + width] = (value & top).to_bytes(width, "little")
    return bytes(data)


def cases(folder, count, seed):
    """(member, what, bytes) of every damaged copy of the set: cuts, changed bytes, numbers of
    the text, and in DICOM files every third copy a changed length or binary number."""
    for member in members(folder):
        with open(os.path.join(folder, member), "rb") as f:
            data = f.read()
        rng = random.Random(f"{seed}:{member}:{hashlib.sha1(data).hexdigest()}")
        for n in cut_lengths(len(data)):
            yield member, f"cut {n}", data[:n]
        fields = dicom_fields(data)
        for k in range(count if data else 0):
            if fields and k % 3 == 1:
                yield member, f"field {k}", field_changed(data, fields, rng)
                continue
            damaged = renumbered(data, rng) if k % 3 == 2 else None
            what = "number" if damaged is not None else "bytes"
            yield member, f"{what} {k}", damaged if damaged is not None else changed(data, rng)


def environment(scratch):
    env = dict(os.environ, TZ="UTC", LC_ALL="C", BRINDLECOR_MESSAGEBOX="log",
               BRINDLECOR_SCRATCH=scratch)
    env["ASAN_OPTIONS"] = (f"detect_leaks=1:allocator_may_return_null=0:max_allocation_size_mb={ALLOCATION_MB}:"
                           f"hard_rss_limit_mb={LIMIT_MB}:malloc_fill_byte=165:handle_abort=1")
    env["LSAN_OPTIONS"] = f"suppressions={ROOT}/tests/lsan.supp:print_suppressions=0"
    env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"
    env.pop("BRIN_KEEP_TEMP", None)
    return env


def kind_of(status, log):
    if status is None:
        return "hang"
    if "LeakSanitizer" in log:
        return "leak"
    if re.search(r"allocation-size-too-big|exceeds maximum supported size|rss limit|out-of-memory", log):
        return "allocation"
    if "runtime error:" in log:
        return "undefined"
    if status != 0 or "AddressSanitizer" in log:
        return "crash"
    return None


def signature(kind, log):
    """The finding's kind and the first frames of the project's code in its report."""
    # A C++ frame names its function with its parameters, blanks included.
    frames = re.findall(r"#\d+ 0x[0-9a-f]+ in (.+?) (\S*(?:Prog_Lib|apps)/\S+)$", log, re.M)
    where = [f"{fn.split('(')[0]} {os.path.basename(place)}" for fn, place in frames[:3]]
    first = next((line for line in log.splitlines() if "ERROR:" in line or "runtime error" in line), "")
    first = re.sub(r"0x[0-9a-f]+|==\d+==|\d+ bytes", "", first).strip()
    return kind + " | " + (" < ".join(where) or first[:160])


def write_case(work, folder, member, data):
    """A copy of the set with the member damaged; the case folder and the reader's paths."""
    case = tempfile.mkdtemp(dir=work, prefix="case-")
    set_dir = os.path.join(case, "set")
    for m in members(folder):  # regular files only: tests plant links and pipes too
        os.makedirs(os.path.dirname(os.path.join(set_dir, m)), exist_ok=True)
        shutil.copyfile(os.path.join(folder, m), os.path.join(set_dir, m))
    with open(os.path.join(set_dir, member), "wb") as f:
        f.write(data)
    paths = [os.path.join(set_dir, m) for m in members(set_dir)]
    return case, paths + sorted({os.path.dirname(p) + "/" for p in paths})


def read(reader, paths, seconds, work):
    """How the reader ended on the paths: its status (None for the time limit) and its report."""
    with tempfile.TemporaryDirectory(dir=work, prefix="scratch-") as scratch:
        os.chmod(scratch, 0o700)
        for attempt in range(30):  # a rebuild may be writing the reader just then
            try:
                process = subprocess.Popen([reader] + paths, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                           env=environment(scratch), cwd=scratch, start_new_session=True)
                break
            except OSError:
                if attempt == 29:
                    raise
                time.sleep(2)
        try:
            _, err = process.communicate(timeout=seconds)
            status = process.returncode
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            _, err = process.communicate()
            status = None
    return status, err.decode("utf-8", "replace")


def run_batch(batch, work, reader, seconds):
    """Reads the cases of a batch in one run (a sanitizer's start costs more than most cases);
    a batch that ends badly is read again case by case. The findings as (kind, signature,
    case folder, what)."""
    written = [(write_case(work, folder, member, data), f"{folder} {member} {what}")
               for folder, member, what, data in batch]
    status, log = read(reader, [p for (_, paths), _ in written for p in paths], 2 * seconds, work)
    if kind_of(status, log) is None:
        for (case, _), _ in written:
            shutil.rmtree(case, ignore_errors=True)
        return []
    findings = []
    for (case, paths), what in written:
        status, log = read(reader, paths, seconds, work)
        kind = kind_of(status, log)
        if kind is None:
            shutil.rmtree(case, ignore_errors=True)
            continue
        with open(os.path.join(case, "log.txt"), "w") as f:
            f.write(f"{what}\nstatus {status}\n\n{log}")
        findings.append((kind, signature(kind, log), case, what))
    return findings


def test_sets(build, test_filter, out, per_shape):
    """Runs the conversion tests with that filter, keeping their folders; a few distinct sets of
    each list of member names."""
    kept = os.path.join(out, "test-sets")
    shutil.rmtree(kept, ignore_errors=True)
    os.makedirs(kept)
    env = dict(os.environ, TMPDIR=kept, BRIN_KEEP_TEMP="1", TZ="UTC", LC_ALL="C",
               BRINDLECOR_MESSAGEBOX="log", BRIN_SOURCE_DIR=ROOT,
               LSAN_OPTIONS="detect_leaks=0", ASAN_OPTIONS="detect_leaks=0")
    subprocess.run([os.path.join(build, "tests", "test_brin_convert"), f"--gtest_filter={test_filter}"],
                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return chosen_sets(kept, per_shape)


def chosen_sets(kept, per_shape):
    # Many tests build the same files: sets of the same member names are alike, so a few of
    # each (the largest, which hold the most) stand for them.
    shapes = {}
    for name in sorted(os.listdir(kept)):
        folder = os.path.join(kept, name)
        names = members(folder) if os.path.isdir(folder) else []
        if names:
            shapes.setdefault(tuple(names), []).append(folder)
    sets, seen = [], set()
    for folders in shapes.values():
        folders.sort(key=lambda f: -sum(os.path.getsize(os.path.join(f, m)) for m in members(f)))
        chosen = 0
        for folder in folders:
            digest = hashlib.sha1()
            for m in members(folder):
                with open(os.path.join(folder, m), "rb") as f:
                    digest.update(m.encode() + b"\0" + f.read())
            if chosen < per_shape and digest.digest() not in seen:
                seen.add(digest.digest())
                sets.append(folder)
                chosen += 1
    return sets


def single_sets(folder, out):
    """Every file of folder as a set of its own."""
    sets = []
    for k, member in enumerate(members(folder)):
        one = os.path.join(out, "single", f"{k:04d}")
        os.makedirs(one, exist_ok=True)
        shutil.copy(os.path.join(folder, member), os.path.join(one, os.path.basename(member)))
        sets.append(one)
    return sets


def collect(done, distinct):
    for future in done:
        for kind, sig, case, what in future.result():
            distinct.setdefault(sig, []).append((case, what))


def run_jobs(jobs, work, reader, seconds, workers, batch_size):
    """Reads the copies of jobs ((folder, member, what, data)...) in batches on workers threads, a
    few batches ahead of the workers, not every copy in memory at once: (copies read, {finding's
    signature: [(case folder, what)...]})."""
    runs, distinct = 0, {}
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        pending, batch = set(), []
        for job in jobs:
            batch.append(job)
            if len(batch) < batch_size:
                continue
            pending.add(pool.submit(run_batch, batch, work, reader, seconds))
            runs += len(batch)
            batch = []
            if len(pending) >= 2 * workers:
                done, pending = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
                collect(done, distinct)
        if batch:
            pending.add(pool.submit(run_batch, batch, work, reader, seconds))
            runs += len(batch)
        collect(concurrent.futures.wait(pending)[0], distinct)
    return runs, distinct


def sweep_arguments(description, name, jobs, seconds):
    """A parser with the sweeps' common options: -j workers, -t seconds a copy, --out (default
    build-asan/name) and --build."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("-j", type=int, default=jobs)
    parser.add_argument("-t", type=float, default=seconds)
    parser.add_argument("--out", default=os.path.join(ROOT, "build-asan", name))
    parser.add_argument("--build", default=os.path.join(ROOT, "build-asan"))
    return parser


def benchmark(build, name):
    """The path of one of the build's benchmark programs; exits when it was not built."""
    path = os.path.join(build, "benchmarks", name)
    if not os.access(path, os.X_OK):
        sys.exit(f"{path} is missing: build the sanitizer build with -DBRIN_BENCHMARKS=ON")
    return path


def report(head, distinct, out=None):
    """Prints the head lines and each distinct finding ({signature: [(case folder, what)...]}):
    its count, signature and first case; into out/summary.txt too when out is given."""
    lines = list(head)
    for sig, found in sorted(distinct.items()):
        lines.append(f"  {len(found):4d} x {sig}\n         {found[0][0]}: {found[0][1]}")
    if out is not None:
        with open(os.path.join(out, "summary.txt"), "w") as f:
            f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


def main():
    parser = sweep_arguments(__doc__.split("\n\n")[0], "mutation-sweep", 2, 10)
    parser.add_argument("-n", type=int, default=24)
    parser.add_argument("--seed", default="1")
    parser.add_argument("--batch", type=int, default=16)
    parser.add_argument("--tests")
    parser.add_argument("--per-shape", type=int, default=3)
    parser.add_argument("--each", action="store_true")
    parser.add_argument("sets", nargs="*")
    args = parser.parse_args()

    reader = benchmark(args.build, "mutation_read")
    os.makedirs(args.out, exist_ok=True)
    shutil.rmtree(os.path.join(args.out, "single"), ignore_errors=True)
    sets = test_sets(args.build, args.tests, args.out, args.per_shape) if args.tests else []
    for folder in args.sets:
        sets += single_sets(folder, args.out) if args.each else [os.path.abspath(folder)]
    work = os.path.join(args.out, "findings")
    os.makedirs(work, exist_ok=True)

    jobs = ((folder, member, what, data) for folder in sets for member, what, data in cases(folder, args.n, args.seed))
    runs, distinct = run_jobs(jobs, work, reader, args.t, args.j, args.batch)
    report([f"mutation sweep: {len(sets)} sets, {runs} runs, {len(distinct)} distinct findings in {work}"], distinct)
    return 1 if distinct else 0


if __name__ == "__main__":
    sys.exit(main())
