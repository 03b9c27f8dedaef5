// The tags of the TIFF header dump in the forms a private or unknown use of them takes in a
// file, as small grey images for the dump tests of the tag reader and of the reading road.
//
//   for (uint16_t tag : Dump_List_Tags)
//     for (const Foreign_Form& form : Foreign_Forms)
//       Foreign_Tag_File(tag, form).write_file(path);
#pragma once
#include <tiffio.h>

#include <cstdint>
#include <vector>

#include "tiff_builder.h"

// The tags of the dump list, and Artist, which decides whether Host Computer is shown.
inline const uint16_t Dump_List_Tags[] = {
    254, 255, 256, 257, 258, 259, 262, 263, 264, 265, 266, 269, 270, 271, 272, 273, 274, 277,
    278, 279, 280, 281, 282, 283, 284, 285, 286, 287, 288, 289, 290, 292, 293, 296, 297, 300,
    305, 306, 315, 316, 317, 318, 319, 321, 322, 323, 326, 327, 328, 330, 332, 333, 334, 336,
    337, 338, 339, 340, 341, 512, 513, 514, 515, 517, 518, 519, 520, 521, 529, 530, 531, 32997,
    33432};

// The library keeps a tag it does not know (or does not know with the file's compression) in
// the file's type with a count, and a known tag written in another type it converts or drops.
struct Foreign_Form {
  const char* name;
  uint16_t type;
  std::vector<uint32_t> values;  // RATIONAL: numerator and denominator pairs
  const char* text;              // ASCII: the text instead
};
inline const Foreign_Form Foreign_Forms[] = {
    {"SHORT 1", TIFF_SHORT, {7}, nullptr},          {"SHORT 3", TIFF_SHORT, {7, 8, 9}, nullptr},
    {"LONG 1", TIFF_LONG, {70000}, nullptr},        {"LONG 3", TIFF_LONG, {70000, 2, 3}, nullptr},
    {"RATIONAL 1", TIFF_RATIONAL, {5, 2}, nullptr}, {"RATIONAL 3", TIFF_RATIONAL, {5, 2, 1, 3, 7, 4}, nullptr},
    {"ASCII 1", TIFF_ASCII, {}, ""},                {"ASCII 6", TIFF_ASCII, {}, "a b c"},
};

// A 4 x 2 grey image with Artist, whose own entry of tag (if any) the form replaces, padded to
// the 1,024 bytes that detection wants.
inline Tiff_Builder Foreign_Tag_File(uint16_t tag, const Foreign_Form& form)
{
  Tiff_Builder t(Little_Endian);
  t.grey8(4, 2, 2, {0, 10, 20, 30, 40, 50, 60, 70}).text(315, "artist").remove(tag).pad_to(1024);
  if (form.text != nullptr)
    t.text(tag, form.text);
  else
    t.entry(tag, form.type, form.values);
  return t;
}
