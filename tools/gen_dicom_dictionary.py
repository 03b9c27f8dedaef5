#!/usr/bin/python3
"""Writes Prog_Lib/dicom/NEMA_Dictionary_Rows.inc, the compiled-in rows of the data dictionary.

The rows come from the standard's data dictionary as the distribution's python3-pydicom carries
it (pydicom/_dicom_dict.py: DicomDictionary and RepeatersDictionary). Only the groups the
library knows are kept; the output is sorted, so running the script again gives the same file.

    /usr/bin/python3 tools/gen_dicom_dictionary.py [output]
"""
import os
import sys

from pydicom import __version__ as pydicom_version
from pydicom._dicom_dict import DicomDictionary, RepeatersDictionary

# The groups of the dictionary, in ascending order; "50xx" and "60xx" are the repeating groups.
GROUPS = [
    "0002", "0004", "0008", "0010", "0012", "0018", "0020", "0022", "0028", "0032", "0038",
    "003A", "0040", "0042", "0044", "0050", "0054", "0060", "0062", "0064", "0070", "0072",
    "0074", "0088", "0100", "0400", "2000", "2010", "2020", "2030", "2040", "2050", "2100",
    "2110", "2120", "2130", "2200", "3002", "3004", "3006", "3008", "300A", "300C", "300E",
    "4000", "4008", "50xx", "5200", "5400", "5600", "60xx", "FFFC", "FFFE",
]

# Rows whose form the library and its callers rely on, taken over the source's:
# (VR-VM alternatives or None for a row without VR, name or None for the source's, retired).
OVERRIDES = {
    "0002,0000": ([("UL", "1")], "Group Length", False),
    "0018,1240": (None, "Upper/Lower Pixel Values", True),
    "0028,1200": ([("US", "1-n"), ("SS", "1-n"), ("OW", "1")], None, True),
    # The item tags carry the library's own pseudo-VRs.
    "FFFE,E000": ([("I-", "1")], None, False),
    "FFFE,E00D": ([("Ia", "1")], None, False),
    "FFFE,E0DD": ([("Ia", "1")], None, False),
}

NAME_MAX = 80
ROW_MAX = 159
NAME_COLUMN = 72  # names are padded to this width so that the VRs line up
MAX_ALTERNATIVES = 3


def alternatives(vr_text, vm):
    """The row's VR and VM pairs; the OB and OW alternatives of a multi-VR row hold one value."""
    vrs = [v.strip() for v in vr_text.split(" or ")]
    if len(vrs) == 1:
        return [(vrs[0], vm)]
    return [(vr, "1" if vr in ("OB", "OW") else vm) for vr in vrs]


def vr_vm_text(pairs):
    if pairs is None:
        return ""
    if len(pairs) == 1:
        return "%s %s" % pairs[0]
    return " or ".join("(%s %s)" % pair for pair in pairs)


def kept_group(group_text):
    return group_text.upper().replace("X", "x") in GROUPS


def collect():
    """Maps "gggg,eeee" (wildcards as x) to (pairs, name, retired)."""
    rows = {}
    real_tags = set()
    for tag, (vr, vm, name, retired, _keyword) in DicomDictionary.items():
        group, element = tag >> 16, tag & 0xFFFF
        key = "%04X,%04X" % (group, element)
        if not kept_group("%04X" % group):
            continue
        if element == 0 and group != 0x0002:  # group lengths are not kept, but the meta one
            continue
        real_tags.add(key)
        rows[key] = (alternatives(vr, vm), name, retired == "Retired")
    for mask, (vr, vm, name, retired, _keyword) in RepeatersDictionary.items():
        group_text, element_text = mask[:4].upper(), mask[4:].upper()
        group_text, element_text = group_text.replace("X", "x"), element_text.replace("X", "x")
        if not kept_group(group_text):
            continue
        zero_tag = "%s,%s" % (group_text.replace("x", "0"), element_text.replace("x", "0"))
        if zero_tag in real_tags:  # a lookup could never tell the two apart
            continue
        if element_text.replace("x", "0") == "0000" and group_text != "0002":
            continue
        rows["%s,%s" % (group_text, element_text)] = (alternatives(vr, vm), name,
                                                        retired == "Retired")
    for key, (pairs, name, retired) in OVERRIDES.items():
        source = rows.get(key)
        rows[key] = (pairs, name if name is not None else source[1], retired)
    return rows


def sort_key(key):
    group, element = key.split(",")
    return (GROUPS.index(group), element.replace("x", "0"), element)


def c_string(text):
    out = []
    for ch in text:
        if ch in '"\\':
            out.append("\\" + ch)
        elif " " <= ch <= "~":
            out.append(ch)
        else:
            raise SystemExit("non-ASCII character in %r" % text)
    return '"%s"' % "".join(out)


def row_text(key, pairs, name, retired):
    if len(name) > NAME_MAX:
        raise SystemExit("name of %s longer than %d characters" % (key, NAME_MAX))
    if pairs is not None and len(pairs) > MAX_ALTERNATIVES:
        raise SystemExit("%s has more than %d VRs" % (key, MAX_ALTERNATIVES))
    vr_vm = vr_vm_text(pairs)
    text = "(%s) %s" % (key, name)
    if vr_vm:
        text = "%-*s %s" % (12 + NAME_COLUMN, text, vr_vm)
    if retired:
        text += " RET"
    if len(text) > ROW_MAX:
        raise SystemExit("row of %s longer than %d characters" % (key, ROW_MAX))
    return text


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "..", "Prog_Lib", "dicom", "NEMA_Dictionary_Rows.inc")
    output = sys.argv[1] if len(sys.argv) > 1 else default
    rows = collect()
    by_group = {group: [] for group in GROUPS}
    for key in sorted(rows, key=sort_key):
        by_group[key.split(",")[0]].append(row_text(key, *rows[key]))
    lines = [
        "// Generated by tools/gen_dicom_dictionary.py from the data dictionary of pydicom %s."
        % pydicom_version,
        "// Do not edit: run the generator again. One array per group, in ascending group order.",
        "",
    ]
    for group in GROUPS:
        lines.append("static const char* const DICOM_Dictionary_Rows_%s[] = {" % group)
        lines.extend("    %s," % c_string(text) for text in by_group[group])
        lines.append("};")
        lines.append("")
    lines.append("static const DICOM_Dictionary_Table DICOM_Dictionary_Tables[] = {")
    lines.extend("    {DICOM_Dictionary_Rows_%s, std::size(DICOM_Dictionary_Rows_%s)}," % (g, g)
                 for g in GROUPS)
    lines.append("};")
    with open(output, "w", encoding="ascii", newline="\n") as out:
        out.write("\n".join(lines) + "\n")
    total = sum(len(v) for v in by_group.values())
    print("%s: %d rows in %d groups" % (output, total, len(GROUPS)))


if __name__ == "__main__":
    main()
