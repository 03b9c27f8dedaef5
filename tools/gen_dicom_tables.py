#!/usr/bin/python3
"""Writes the DICOM table files of the installation folder ("data/DICOM Tables/").

Two sources of facts from the distribution:
  - the IOD, module and macro tables that libgdcm3.0 installs as Part3.xml;
  - dcmtk's private.dic for the private dictionaries.

    tools/gen_dicom_tables.py [--part3 PATH] [--private PATH] [--out FOLDER]

Running it again gives the same files. Every file is plain ASCII, holds no ';' inside a text
(it would start a comment) and ends with a line feed (a last line without one is not read).
"""
import argparse
import os
import re
import sys
import xml.etree.ElementTree as ET

PART3 = "/usr/share/gdcm-3.0/XML/Part3.xml"
PRIVATE = "/usr/share/libdcmtk17/private.dic"
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "DICOM Tables")

# Module-list names and the IODs whose modules they list. Several IODs give the union of their
# modules, in the order first met. OT_Image, the fallback of every modality, holds the modules
# that every single-frame image IOD below shares.
MODULE_LISTS = [
    ("CT_Image", ["CT Image IOD Modules"]),
    ("Enhanced_CT_Image", ["Enhanced CT Image IOD Modules"]),
    ("MR_Image", ["MR Image IOD Modules"]),
    ("Enhanced_MR_Image", ["Enhanced MR Image IOD Modules"]),
    ("CR_Image", ["CR Image IOD Modules"]),
    ("NM_Image", ["NM Image IOD Modules"]),
    ("PET_Image", ["PET Image IOD Modules"]),
    ("SC_Image", ["SC Image IOD Modules"]),
    ("SC_Multi-Frame_Image", ["Multi Frame Single Bit SC Image IOD Modules",
                              "Multi Frame Grayscale Byte SC Image IOD Modules",
                              "Multi Frame Grayscale Word SC Image IOD Modules",
                              "Multi Frame True Color SC Image IOD Modules"]),
    ("US_Image", ["US Image IOD Modules"]),
    ("US_Multi-Frame_Image", ["US Multi Frame Image IOD Modules"]),
    # Modalities without a name of their own are looked up by their two letters.
    ("XA", ["X Ray Angiographic Image IOD Modules"]),
    ("RF", ["XRF Image IOD Modules"]),
    ("DX", ["Digital X Ray Image IOD Modules"]),
    ("MG", ["Digital Mammography X Ray Image IOD Modules"]),
    ("IO", ["Digital Intra Oral X Ray Image IOD Modules"]),
    ("ES", ["VL Endoscopic Image IOD Modules"]),
    ("GM", ["VL Microscopic Image IOD Modules"]),
    ("XC", ["VL Photographic Image IOD Modules"]),
    ("R1", ["RT Image IOD Modules"]),
    ("R2", ["RT Dose IOD Modules"]),
]
OT_SOURCES = ["CR Image IOD Modules", "CT Image IOD Modules", "MR Image IOD Modules",
              "NM Image IOD Modules", "US Image IOD Modules", "SC Image IOD Modules"]

# Creators whose private elements the readers parse; each private.dic creator that equals one
# of them or begins with one (case aside) gets a dictionary.
CREATORS = ["AMICAS0", "ELSCINT1", "Fischer Imaging", "GEMS_Ultrasound", "ISI", "PAPYRUS 3.0",
            "PHILIPS MR", "TOSHIBA_MEC_CT_1.0", "TOSHIBA_MEC_1.0", "SIEMENS MED",
            "SIEMENS CM VA0", "SIENET", "Philips US Imaging DD 017",
            "Philips US Imaging DD 033", "Philips US Imaging DD 036"]

# VRs the library knows; dcmtk's own codes map onto them, any other is left to the dictionary.
KNOWN_VR = set("AE AS AT CS DA DS DT FD FL IS LO LT OB OF OW PN SH SL SQ SS ST TM UI UL UN US UT"
               .split())
DCMTK_VR = {"xs": "US", "ox": "OB", "px": "OB", "lt": "OW", "up": "UL"}

ASCII = {"\u2018": "'", "\u2019": "'", "\u201c": "'", "\u201d": "'", '"': "'",
         "\u2013": "-", "\u2014": "-", "\u00b5": "u", "\u00b0": "deg", "\u00d7": "x",
         "\u00a0": " ", ";": ",", "\t": " ", "\r": " ", "\n": " "}


def ascii_text(text):
    """Printable ASCII without ';' or '"', blanks collapsed."""
    out = "".join(ASCII.get(c, c) for c in text)
    out = "".join(c for c in out if " " <= c <= "~")
    return re.sub(r" +", " ", out).strip()


def file_word(text):
    """A name that can stand inside a file name: '/' and other separators become '-'."""
    text = ascii_text(text)
    text = re.sub(r"[^A-Za-z0-9 _.()-]", "-", text)
    return re.sub(r" +", " ", text).strip(" -")


def strip_suffix(name, suffixes):
    for suffix in suffixes:
        if name.lower().endswith(suffix.lower()):
            return name[: -len(suffix)].rstrip()
    return name


def module_name(module):
    return file_word(strip_suffix(ascii_text(module.get("name")),
                                  [" Module Attributes", " Module"]))


def tag_text(group, element):
    # Repeating groups (60xx) are written with their first group.
    return "(%s,%s)" % (group.upper().replace("XX", "00"), element.upper())


INCLUDE = re.compile(r"^\s*(>*)\s*Include\s+(.*?)\s+Table\s+(\S+?)\.?\s*$")


class Tables:
    def __init__(self, root):
        self.modules = {m.get("ref"): m for m in root.iter("module")}
        self.by_table = {}
        for node in list(root.iter("macro")) + list(root.iter("module")):
            self.by_table.setdefault(node.get("table"), node)
        self.iods = {i.get("name"): i for i in root.iter("iod")}
        self.macro_names = {}
        self.used_macros = []
        self.root = root
        # A macro is named after the first include that calls it by a quoted name, else after
        # its own title; the same table always gets the same name.
        for include in root.iter("include"):
            found = INCLUDE.match(include.get("ref") or "")
            if found and found.group(3) in self.by_table:
                name = found.group(2).strip().strip("'\"\u2018\u2019\u201c\u201d")
                self.macro_names.setdefault(found.group(3), file_word(name))
        for table, node in self.by_table.items():
            if table not in self.macro_names:
                self.macro_names[table] = file_word(
                    strip_suffix(ascii_text(node.get("name")), [" Attributes Description",
                                                                " Attributes"]))

    def iod_modules(self, iod_names):
        refs = []
        for name in iod_names:
            for entry in self.iods[name]:
                if entry.get("ref") in self.modules and entry.get("ref") not in refs:
                    refs.append(entry.get("ref"))
        return refs

    def lines(self, node):
        """The attribute-table lines of a module or macro."""
        out = []
        for child in node:
            if child.tag == "entry":
                name = ascii_text(child.get("name") or "")
                depth = len(name) - len(name.lstrip(">"))
                name = name.lstrip("> ")
                line = ">" * depth + tag_text(child.get("group"), child.get("element"))
                if child.get("type") in ("1", "1C", "2", "2C", "3"):
                    line += " type=" + child.get("type")
                if name:
                    line += ' desc="%s"' % name
                out.append(line)
            elif child.tag == "include":
                ref = ascii_text(child.get("ref") or "")
                found = INCLUDE.match(child.get("ref") or "")
                if found and found.group(3) in self.by_table:
                    table = found.group(3)
                    if table not in self.used_macros:
                        self.used_macros.append(table)
                    out.append('%sInclude "%s"' % (found.group(1), self.macro_names[table]))
                else:
                    out.append("; not in the source tables: " + ref)
        return out


def write(folder, name, header, lines):
    with open(os.path.join(folder, name), "w", encoding="ascii", newline="\n") as out:
        for line in header + lines:
            out.write(line + "\n")


def gen_modules(tables, folder):
    lists = list(MODULE_LISTS)
    shared = None
    for iod in OT_SOURCES:
        refs = tables.iod_modules([iod])
        shared = refs if shared is None else [r for r in shared if r in refs]
    written = set()
    for list_name, iods in [("OT_Image", None)] + lists:
        refs = shared if iods is None else tables.iod_modules(iods)
        if iods is None:
            header = "; Modules that every single-frame image IOD shares"
        else:
            header = "; " + ", ".join(iods)
        names = [module_name(tables.modules[r]) for r in refs]
        write(folder, "DICOM_Module_%s.txt" % list_name, [header], names)
        for ref, name in zip(refs, names):
            if name in written:
                continue
            written.add(name)
            module = tables.modules[ref]
            write(folder, "DICOM_Attributes_%s.txt" % name,
                  ["; " + ascii_text(module.get("name")) + ", table " + module.get("table")],
                  tables.lines(module))
    # Macros may include further macros: write until no new one turns up.
    done = 0
    while done < len(tables.used_macros):
        table = tables.used_macros[done]
        done += 1
        node = tables.by_table[table]
        write(folder, "DICOM_Include_%s.txt" % tables.macro_names[table].replace(" ", "_"),
              ["; " + ascii_text(node.get("name")) + ", table " + table], tables.lines(node))


PRIVATE_ROW = re.compile(r'^\(([0-9A-Fa-f]{4}),"([^"]*)",([0-9A-Fa-f]{2,4})\)\t(\S+)\t(\S+)')


def creator_file_name(creator):
    """The creator as the reader cleans it: trimmed, separators '_', upper case."""
    text = creator.strip()
    for c in '/\\:*?<>|"':
        text = text.replace(c, "_")
    return text.upper()


def gen_private(path, folder):
    wanted = [c.upper() for c in CREATORS]
    dictionaries = {}
    with open(path, encoding="latin-1") as source:
        for row in source:
            found = PRIVATE_ROW.match(row)
            if not found:
                continue
            group, creator, element, vr, name = found.groups()
            if not any(creator.upper().startswith(w) for w in wanted):
                continue
            entries = dictionaries.setdefault(creator_file_name(creator), {})
            key = (int(group, 16), int(element, 16) & 0xFF)
            if key in entries:
                continue  # the first definition stays
            vr = DCMTK_VR.get(vr, vr)
            line = "(%04X,%04X)" % key
            if vr in KNOWN_VR:
                line += " VR=" + vr
            name = ascii_text(name)
            if name and name != "Unknown":
                line += ' desc="%s"' % name
            entries[key] = line
    for file_name, entries in sorted(dictionaries.items()):
        write(folder, "DICOM_Private_%s.txt" % file_name,
              ["; Private elements of the creator " + ascii_text(file_name)],
              [entries[k] for k in sorted(entries)])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--part3", default=PART3)
    parser.add_argument("--private", default=PRIVATE)
    parser.add_argument("--out", default=OUT)
    args = parser.parse_args()
    folder = os.path.normpath(args.out)
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        if old.startswith("DICOM_") and old.endswith(".txt"):
            os.remove(os.path.join(folder, old))
    tables = Tables(ET.parse(args.part3).getroot())
    gen_modules(tables, folder)
    gen_private(args.private, folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
