#!/usr/bin/python3
"""The cross-check's own test: it must tell a reverted reader from a sound one.

    tools/peer_cross_check_test.py [--build DIR]

Runs tools/peer_cross_check.py on a few files with the peers the test command installs (medcon,
nibabel, pydicom; not ITK or VTK), once as the browser reads them and once with one field of
the browser's reading changed as a reverted reader would give it. Each field must "agree" with
every peer that compares it in the first run and "DIFFER" with each of them in the second; the
exit code is 1 otherwise.
"""
import argparse
import datetime
import os
import sys

sys.dont_write_bytecode = True  # no cache of the imported tools in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peer_cross_check as tool  # noqa: E402


def birth_read_unsigned(rec):
    """An ECAT birth date before 1970 with its seconds read as an unsigned word."""
    if "birth" not in rec:
        return
    year, month, day = (int(v) for v in rec["birth"].split("-"))
    seconds = (datetime.datetime(year, month, day) - datetime.datetime(1970, 1, 1)).total_seconds()
    born = datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=int(seconds) % 2 ** 32)
    rec["birth"] = tool.date_text(born.year, born.month, born.day)


def window_exchanged(rec):
    """The Genesis window width and level, each set from the other's word."""
    width, level = rec["window"].split()
    rec["window"] = "%s %s" % (level, width)


# (file of the report, field, the reverted reading, peers that must compare the field)
REVERTED = [
    ("ecat_fixtures/medcon_born_1960.v", "birth date", birth_read_unsigned, {"nibabel", "medcon"}),
    ("written/medcon/ecat7.v", "birth date", birth_read_unsigned, {"medcon"}),
    ("written/layout/" + tool.GENESIS_NAME, "window", window_exchanged, {"layout"}),
]


class Reverted(tool.Ours):
    """The browser's reading with its record changed by change, before any check reads it."""
    change = None

    def __init__(self, *args):
        super().__init__(*args)
        if self.rec is not None and Reverted.change is not None:
            Reverted.change(self.rec)


def run(build, reverted):
    """The reports of the files of REVERTED, each with its field reverted when asked."""
    names = [name for name, _, _, _ in REVERTED]
    changes = {name: change for name, _, change, _ in REVERTED}
    sound = tool.Ours
    tool.Ours = Reverted
    reports = {}
    try:
        for name, prepare in list(tool.fixture_cases(names)) + list(tool.written_cases(names)):
            Reverted.change = changes.get(name) if reverted else None
            reports[name] = tool.run_case(name, prepare, build)
    finally:
        tool.Ours = sound
    return reports


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(tool.ROOT, "build-asan"))
    args = parser.parse_args()
    tool.LEFT_OUT.update({"itk", "vtk"})
    failures = []
    for reverted, wanted in ((False, "agree"), (True, "DIFFER")):
        reports = run(args.build, reverted)
        for name, field, _, peers in REVERTED:
            report = reports.get(name)
            if report is None:
                failures.append("%s: not checked" % name)
                continue
            found = {peer: verdict for f, peer, verdict in report.verdicts if f == field}
            for peer in sorted(peers):
                verdict = found.get(peer, "no line")
                state = "ok  " if verdict == wanted else "FAIL"
                print("%s %-8s %-40s %-11s %-8s %s" % (state, "reverted" if reverted else "sound",
                                                      name, field, peer, verdict))
                if verdict != wanted:
                    failures.append("%s %s (%s): %s, not %s" % (name, field, peer, verdict,
                                                                wanted))
            if any(verdict != wanted for peer, verdict in found.items() if peer in peers):
                print("\n".join(report.lines))
    for peer, package in sorted(tool.MISSING.items()):
        failures.append("%s: not installed; apt-get install %s" % (peer, package))
    if failures:
        sys.exit("\n".join(["peer cross-check test failed:"] + failures))


if __name__ == "__main__":
    main()
