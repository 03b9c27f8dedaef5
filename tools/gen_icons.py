#!/usr/bin/python3
"""Draws the programs' icon set and writes it as IGB ".rgb" files into data/Icons/.

Each icon is 16 x 16 pixels. The file is a one-line text header ("x:16 y:16 type:rgba") ended
by a form feed, then the rows, top row first, of 4-byte elements in the order the icon reader
takes them: transparency (0 opaque, 255 invisible), blue, green, red.

Run from the repository: /usr/bin/python3 tools/gen_icons.py [output folder]
"""
import os
import sys

SIZE = 16

# A 3 x 5 pixel font for the labels of the file-kind icons.
GLYPHS = {
    "A": ["010", "101", "111", "101", "101"], "B": ["110", "101", "110", "101", "110"],
    "C": ["011", "100", "100", "100", "011"], "D": ["110", "101", "101", "101", "110"],
    "E": ["111", "100", "110", "100", "111"], "F": ["111", "100", "110", "100", "100"],
    "G": ["011", "100", "101", "101", "011"], "H": ["101", "101", "111", "101", "101"],
    "I": ["111", "010", "010", "010", "111"], "J": ["001", "001", "001", "101", "010"],
    "M": ["101", "111", "111", "101", "101"], "N": ["101", "111", "111", "111", "101"],
    "O": ["010", "101", "101", "101", "010"], "P": ["110", "101", "110", "100", "100"],
    "R": ["110", "101", "110", "101", "101"], "S": ["011", "100", "010", "001", "110"],
    "T": ["111", "010", "010", "010", "010"], "U": ["101", "101", "101", "101", "111"],
    "?": ["110", "001", "010", "000", "010"],
}

BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
GREY = (128, 128, 128)
LIGHT = (200, 200, 200)


class Icon:
    def __init__(self):
        # rows of [r, g, b, opacity], top row first; all transparent at start
        self.px = [[[0, 0, 0, 0] for _ in range(SIZE)] for _ in range(SIZE)]

    def dot(self, x, y, colour, opacity=255):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            self.px[y][x] = [colour[0], colour[1], colour[2], opacity]

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.dot(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour):
        for x in range(x0, x1 + 1):
            self.dot(x, y0, colour)
            self.dot(x, y1, colour)
        for y in range(y0, y1 + 1):
            self.dot(x0, y, colour)
            self.dot(x1, y, colour)

    def disc(self, cx, cy, r, colour):
        for y in range(SIZE):
            for x in range(SIZE):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.dot(x, y, colour)

    def ellipse(self, cx, cy, rx, ry, colour, fill=None):
        for y in range(SIZE):
            for x in range(SIZE):
                d = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
                if fill is not None and d <= 1.0:
                    self.dot(x, y, fill)
                if 0.6 <= d <= 1.25:
                    self.dot(x, y, colour)

    def line(self, x0, y0, x1, y1, colour):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            self.dot(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps), colour)

    def text(self, x, y, word, colour):
        for ch in word:
            for row, bits in enumerate(GLYPHS[ch]):
                for col, bit in enumerate(bits):
                    if bit == "1":
                        self.dot(x + col, y + row, colour)
            x += 4

    def igb(self):
        out = bytearray(b"x:%d y:%d type:rgba\x0c" % (SIZE, SIZE))
        for row in self.px:
            for r, g, b, a in row:
                out += bytes((255 - a, b, g, r))
        return bytes(out)


def page(label, band):
    """A sheet with a folded corner and a coloured band carrying the kind's letters."""
    icon = Icon()
    icon.rect(2, 0, 13, 15, WHITE)
    icon.frame(2, 0, 13, 15, GREY)
    for i in range(4):  # folded corner
        for j in range(4 - i):
            icon.dot(13 - j, i, (0, 0, 0), 0)
    icon.line(10, 0, 13, 3, GREY)
    icon.line(10, 0, 10, 3, GREY)
    icon.line(10, 3, 13, 3, GREY)
    icon.rect(2, 8, 13, 14, band)
    icon.frame(2, 0, 13, 15, GREY)
    width = 4 * len(label) - 1
    icon.text(2 + (12 - width + 1) // 2, 9, label, WHITE)
    return icon


def drive(kind):
    icon = Icon()
    if kind == "fixed":
        icon.rect(1, 6, 14, 11, LIGHT)
        icon.frame(1, 6, 14, 11, (64, 64, 64))
        icon.rect(3, 8, 9, 9, GREY)
        icon.dot(12, 9, (0, 200, 0))
    elif kind == "floppy":
        icon.rect(2, 1, 13, 14, (40, 40, 120))
        icon.rect(5, 1, 10, 5, LIGHT)
        icon.rect(8, 2, 9, 4, (40, 40, 120))
        icon.rect(4, 9, 11, 14, WHITE)
    elif kind == "cdrom":
        icon.disc(7.5, 7.5, 7, (190, 190, 210))
        icon.ellipse(7.5, 7.5, 7, 7, GREY)
        icon.disc(7.5, 7.5, 2, WHITE)
        icon.line(3, 5, 6, 3, WHITE)
    elif kind == "remote":
        icon.rect(1, 3, 14, 8, LIGHT)
        icon.frame(1, 3, 14, 8, (64, 64, 64))
        icon.dot(12, 6, (0, 200, 0))
        icon.line(7, 9, 7, 12, BLACK)
        icon.line(2, 13, 13, 13, BLACK)
    elif kind == "mycomputer":
        icon.rect(1, 1, 14, 10, (64, 64, 64))
        icon.rect(2, 2, 13, 9, (0, 128, 128))
        icon.rect(6, 11, 9, 12, GREY)
        icon.rect(3, 13, 12, 14, LIGHT)
        icon.frame(3, 13, 12, 14, GREY)
    return icon


def patient(colour, female):
    icon = Icon()
    icon.disc(7.5, 3, 2.6, (230, 190, 160))
    if female:
        for y in range(6, 15):
            half = 2 + (y - 6) // 2
            icon.rect(8 - half, y, 7 + half, y, colour)
    else:
        icon.rect(4, 6, 11, 10, colour)
        icon.rect(5, 11, 7, 15, colour)
        icon.rect(8, 11, 10, 15, colour)
    return icon


def slice_type(kind):
    icon = Icon()
    body = (230, 190, 160)
    plane = (220, 40, 40)
    if kind == "axial":
        icon.ellipse(7.5, 7.5, 6.5, 3.5, (120, 80, 60), body)
        icon.line(1, 7, 14, 7, plane)
        icon.line(1, 8, 14, 8, plane)
    elif kind == "sagittal":
        icon.ellipse(7.5, 7.5, 3.5, 6.5, (120, 80, 60), body)
        icon.line(7, 1, 7, 14, plane)
        icon.line(8, 1, 8, 14, plane)
    elif kind == "coronal":
        icon.ellipse(7.5, 7.5, 5.5, 6.5, (120, 80, 60), body)
        icon.frame(3, 3, 12, 12, plane)
    elif kind == "oblique":
        icon.ellipse(7.5, 7.5, 5.5, 6.5, (120, 80, 60), body)
        icon.line(1, 13, 14, 2, plane)
        icon.line(1, 12, 13, 2, plane)
    elif kind == "scout":
        icon.rect(1, 1, 14, 14, BLACK)
        icon.ellipse(7.5, 7.5, 4.5, 6.5, WHITE, LIGHT)
        for y in (4, 7, 10):
            icon.line(2, y, 13, y, (255, 220, 0))
    return icon


def date():
    icon = Icon()
    icon.rect(1, 2, 14, 14, WHITE)
    icon.frame(1, 2, 14, 14, GREY)
    icon.rect(1, 2, 14, 5, (200, 30, 30))
    icon.rect(4, 0, 4, 3, BLACK)
    icon.rect(11, 0, 11, 3, BLACK)
    for y in (8, 11):
        for x in (3, 6, 9, 12):
            icon.rect(x, y, x + 1, y + 1, GREY)
    return icon


def copy_badge(part):
    """A green tick for a wholly selected group, an amber bar for a partly selected one."""
    icon = Icon()
    icon.disc(7.5, 7.5, 7, (230, 170, 0) if part else (0, 170, 0))
    if part:
        icon.rect(3, 7, 12, 8, WHITE)
    else:
        for x, y in [(3, 8), (4, 9), (5, 10), (6, 11), (7, 10), (8, 9), (9, 8), (10, 7), (11, 6), (12, 5)]:
            icon.rect(x, y - 1, x, y, WHITE)
    return icon


FILE_KINDS = {
    "ct": ("CT", (0, 90, 200)), "mr": ("MR", (120, 0, 160)), "nm": ("NM", (0, 140, 70)),
    "pt": ("PT", (200, 80, 0)), "st": ("ST", (0, 130, 130)), "rg": ("RG", (90, 90, 90)),
    "ot": ("OT", (110, 110, 40)), "us": ("US", (160, 40, 90)), "deff": ("DF", (160, 40, 90)),
    "dsr": ("DSR", (160, 40, 90)), "tiff": ("TIF", (40, 100, 40)), "tga": ("TGA", (40, 100, 40)),
    "gif": ("GIF", (40, 100, 40)), "jpg": ("JPG", (40, 100, 40)), "bmp": ("BMP", (40, 100, 40)),
    "ph": ("PH", (40, 100, 40)), "scp": ("SCP", (180, 120, 0)), "other": ("?", (128, 128, 128)),
}


def icons():
    out = {}
    for key, (label, band) in FILE_KINDS.items():
        out["icon_file_%s.rgb" % key] = page(label, band)
    for kind in ("fixed", "floppy", "cdrom", "remote", "mycomputer"):
        out["icon_%s.rgb" % kind] = drive(kind)
    out["icon_patient_male.rgb"] = patient((40, 90, 200), False)
    out["icon_patient_female.rgb"] = patient((210, 60, 140), True)
    for kind in ("axial", "sagittal", "coronal", "oblique", "scout"):
        out["icon_type_%s.rgb" % kind] = slice_type(kind)
    out["icon_date.rgb"] = date()
    out["icon_copy_yes.rgb"] = copy_badge(False)
    out["icon_copy_part.rgb"] = copy_badge(True)
    return out


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "data", "Icons")
    os.makedirs(folder, exist_ok=True)
    for name, icon in sorted(icons().items()):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(icon.igb())
    print("%d icons written to %s" % (len(icons()), folder))


if __name__ == "__main__":
    main()
