// Group 0028 (image pixel description): dimensions, samples, bits and sign, spacing, rescale,
// window, palettes, lossy compression, the photometric interpretation and the ACR-NEMA
// compression words.
#include <cstdlib>
#include <initializer_list>
#include "NEMA_Parse_Groups.h"
#include "NEMA_Read_Data.h"
#include "conv_format.h"
#include "utility_message.h"

namespace {

// Fills the pixel description of a Brin_Image from the attributes of group 0028. Simple values are
// copied through Rows, while Parse_Other handles those that need a choice, a check or memory of
// their own. The parsers depend on each other through the record: palette descriptors give the
// entry counts by which palette data is checked and allocated, the red descriptor is the reference
// for the other two, and pixel spacing and aspect ratio share g1.inc. Ascending tag order
// satisfies these dependencies. The three palette colours share one set of functions, selected by
// a colour index from 0 to 2.
const char Source_Name[] = "NEMA_Parse_Group_0028";

// Rows (0x0010) go to y and columns (0x0011) to x. The elements with NEMA_VR_PIXEL_SIGN have no
// fixed type: NEMA_Parse_VR resolves that value against the record, as Parse_Palette_Descriptor
// does explicitly.
constexpr NEMA_Parse_Row Rows[] = {
    NEMA_ROW(0x0002, PARSE_INT8, g2.pix_plane),
    NEMA_ROW(0x0006, PARSE_INT8, g2.pix_config),
    NEMA_ROW(0x0010, PARSE_INT16, y),
    NEMA_ROW(0x0011, PARSE_INT16, x),
    NEMA_ROW(0x0100, PARSE_INT16, g2.pix_store),
    NEMA_ROW(0x0101, PARSE_INT16, g2.pix_size),
    NEMA_ROW(0x0102, PARSE_INT8, g2.pix_high_bit),
    NEMA_ROW(0x0103, PARSE_INT8, g2.pix_sign),
    NEMA_ROW_VR(0x0106, PARSE_INT32, NEMA_VR_PIXEL_SIGN, DICOM_FLAG_USED, g2.pix_min_image),
    NEMA_ROW_VR(0x0107, PARSE_INT32, NEMA_VR_PIXEL_SIGN, DICOM_FLAG_USED, g2.pix_max_image),
    NEMA_ROW_VR(0x0108, PARSE_INT32, NEMA_VR_PIXEL_SIGN, DICOM_FLAG_USED, g2.pix_min_series),
    NEMA_ROW_VR(0x0109, PARSE_INT32, NEMA_VR_PIXEL_SIGN, DICOM_FLAG_USED, g2.pix_max_series),
    NEMA_ROW_VR(0x0120, PARSE_INT32, NEMA_VR_PIXEL_SIGN, DICOM_FLAG_USED, g2.pix_fill),
    NEMA_ROW(0x1050, PARSE_FLOAT_CUT, g2.window_center),
    NEMA_ROW(0x1051, PARSE_FLOAT_CUT, g2.window_width),
    NEMA_ROW(0x1052, PARSE_FLOAT, g2.pix_offset),
    NEMA_ROW(0x2112, PARSE_FLOAT, g4.lossy_ratio),
};
static_assert(NEMA_Parse_Rows_Sorted(Rows), "the rows are searched by element");

// The ACR-NEMA compression words, by prefix in this order; format and compression 0 keep the
// record's own. The warning names the kind of compression, with its own lead before the word.
struct Compression_Word {
  // Compared over its own length only, so "DEFINED" matches "DEF".
  const char* prefix;
  uint16_t format;
  uint8_t compression;
  const char* lead;
  const char* kind;  // NULL: no warning
};

const Compression_Word Compression_Words[] = {
    {"NONE", 0, 0, "", nullptr},
    {"DEF", FORMAT_NEMA_COMPRESSED, 1, "\t ", "Defined"},
    {"CONT", FORMAT_NEMA_COMPRESSED, 0, "\t ", "Contained"},
    {"IMP", FORMAT_NEMA_COMPRESSED, 0, "", "Implied"},
    {"PROP", FORMAT_NEMA_COMPRESSED, 0, "", "Propriatery"},
    {"10", 0, 27, "", nullptr},
};

// The palette tables of one colour, with their names in allocation reports.
struct Palette_Colour {
  // Pointers to members let one function fill the red, green or blue fields. Each table and its
  // count must be changed together.
  uint16_t* Brin_Image_G2::*table;
  uint32_t Brin_Image_G2::*length;
  uint16_t* Brin_Image_G2::*segments;
  uint16_t Brin_Image_G2::*segment_count;
  const char* table_var;
  const char* segment_var;
};

// The index is the element number less that of red, so the order has to stay red, green, blue:
// 0x1102, 0x1202 and 0x1222 all lead to entry 1.
const Palette_Colour Palette_Colours[3] = {
    {&Brin_Image_G2::palette_red, &Brin_Image_G2::palette_red_len,
     &Brin_Image_G2::palette_seg_red, &Brin_Image_G2::nb_palette_seg_red,
     "ima->g2.palette_red", "ima->g2.palette_seg_red"},
    {&Brin_Image_G2::palette_grn, &Brin_Image_G2::palette_grn_len,
     &Brin_Image_G2::palette_seg_grn, &Brin_Image_G2::nb_palette_seg_grn,
     "ima->g2.palette_grn", "ima->g2.palette_seg_grn"},
    {&Brin_Image_G2::palette_blu, &Brin_Image_G2::palette_blu_len,
     &Brin_Image_G2::palette_seg_blu, &Brin_Image_G2::nb_palette_seg_blu,
     "ima->g2.palette_blu", "ima->g2.palette_seg_blu"},
};

int Parse_Photometric(HWND ctx, DICOM_Attribute* node, Brin_Image* ima)
{
  int stored = NEMA_Parse_Text(ctx, node, 0, &ima->g2.pix_photometric,
                               "ima->g2.pix_photometric", Source_Name, __LINE__);
  // A negative result is returned as 0, a failure; a result of 0 is returned as 1, since nothing
  // was stored and parsing can go on.
  if (stored <= 0)
    return stored == 0;
  // The stored text can be NULL, and neither the term check nor the %s of the warning should
  // receive that.
  const char* value = ima->g2.pix_photometric != nullptr ? ima->g2.pix_photometric : "";
  // An unrecognized term is still kept in the record; it only causes the warning.
  if (Brin_Photometric_Term_Starts(value))
    return 1;
  Util_Message(ctx, Msg_Level_Warning,
               "\xF1\x05WARNING:\x02 Unrecognized Photometric Interpretation (0028,0004): \x01%s",
               value);
  return 1;
}

// Frames are time points once a frame time or temporal resolution is known, else slices.
void Parse_Number_Of_Frames(HWND ctx, DICOM_Attribute* node, Brin_Image* ima)
{
  const int32_t* values = DICOM_Attribute_Value_Int(ctx, node, 0);
  if (values == nullptr || node->vm == 0)
    return;
  uint16_t n = static_cast<uint16_t>(values[0]);
  // inc.w can come from (0020,0110), which precedes this element in tag order. With 20 frames, t
  // becomes 20 if inc.w was set by then, and otherwise z becomes 20. The other dimension is left
  // alone.
  if (ima->g1.inc.w != Not_Set_Value)
    ima->t = n;
  else
    ima->z = n;
  NEMA_Parse_Mark(node, DICOM_FLAG_USED);
}

void Parse_Pixel_Spacing(HWND ctx, DICOM_Attribute* node, Brin_Image* ima)
{
  const float* values = DICOM_Attribute_Value_Float(ctx, node, 0);
  if (values == nullptr || node->vm == 0)
    return;
  // DICOM gives the distance between rows first, which is the vertical step y, and the distance
  // between columns second. "0.5\0.25" sets y to 0.5 and x to 0.25.
  ima->g1.inc.y = values[0];
  // With the second value missing or 0, the pixels are taken as square: "0.5" sets both steps to
  // 0.5. The different mark records that the value was incomplete.
  if (node->vm > 1 && values[1] != 0.0f) {
    ima->g1.inc.x = values[1];
    NEMA_Parse_Mark(node, DICOM_FLAG_USED);
  } else {
    ima->g1.inc.x = values[0];
    NEMA_Parse_Mark(node, DICOM_FLAG_DELETED);
  }
}

void Parse_Aspect_Ratio(HWND ctx, DICOM_Attribute* node, Brin_Image* ima)
{
  const int32_t* values = DICOM_Attribute_Value_Int(ctx, node, 0);
  if (values == nullptr || node->vm == 0)
    return;
  Vect4& inc = ima->g1.inc;
  // A single value sets both steps whatever they held. A pair is used only while a step is still
  // unset, so that a real pixel spacing is not replaced by a mere ratio.
  if (node->vm == 1) {
    inc.x = static_cast<float>(values[0]);
    inc.y = 1.0f;
  } else if ((inc.x == Not_Set_Value || inc.y == Not_Set_Value) && values[1] != 0) {
    // A zero denominator gives no ratio rather than an infinite spacing.
    inc.x = 1.0f;
    // The ratio is vertical to horizontal, so with x fixed at 1 the pair "4\3" gives y = 1.333.
    inc.y = static_cast<float>(values[0]) / static_cast<float>(values[1]);
  }
  NEMA_Parse_Mark(node, DICOM_FLAG_USED);
}

void Parse_Compression_Code(HWND ctx, DICOM_Attribute* node, Brin_Image* ima)
{
  const char* value = NEMA_Parse_First_Str(ctx, node, 0);
  if (value == nullptr)
    return;
  // The first matching prefix wins and ends the search. A word that matches none leaves format and
  // compression unchanged, yet the attribute is marked all the same.
  for (const Compression_Word& word : Compression_Words) {
    if (strncmp(value, word.prefix, strlen(word.prefix)) != 0)
      continue;
    if (word.format != 0)
      ima->format = word.format;
    if (word.compression != 0)
      ima->g2.compression = word.compression;
    if (word.kind != nullptr)
      Util_Message(ctx, Msg_Level_Warning,
                   "\t\xF1\x05%sWARNING:\x02 (%04X,%04X) -> \"%s\" NEMA compression", word.lead,
                   node->group, node->element, word.kind);
    break;
  }
  NEMA_Parse_Mark(node, DICOM_FLAG_USED | DICOM_FLAG_RETIRED);
}

// The descriptor count of a colour: 0 stands for 65,536 entries.
uint32_t Palette_Count(const Brin_Image* ima, int colour)
{
  // palette_desc holds three words per colour, the entry count first: red starts at 0, green at 3
  // and blue at 6. The count is a 16-bit word, which cannot hold 65,536 itself.
  uint16_t count = ima->g2.palette_desc[3 * colour];
  return count == 0 ? 65536u : count;
}

void Parse_Palette_Descriptor(HWND ctx, DICOM_Attribute* node, Brin_Image* ima, int colour)
{
  // The type is resolved at run time from the record, because the descriptor words may be signed
  // or unsigned. The cast below keeps their low 16 bits either way.
  const int32_t* values =
      DICOM_Attribute_Value_Int(ctx, node, NEMA_Parse_VR(ima, NEMA_VR_PIXEL_SIGN));
  if (values == nullptr || node->vm == 0)
    return;
  uint16_t* desc = &ima->g2.palette_desc[3 * colour];
  for (uint32_t i = 0; i < node->vm && i < 3; ++i)
    desc[i] = static_cast<uint16_t>(values[i]);
  if (colour == 0) {
    // Red alone decides the type. A count of 256 gives PIX_HISTO_8, while 257 gives PIX_HISTO_16,
    // and so does 0, which stands for 65,536.
    ima->g2.pix_type = desc[0] >= 1 && desc[0] <= 256 ? PIX_HISTO_8 : PIX_HISTO_16;
  } else {
    // Red occupies the first three words. The comparison covers the first and third words and
    // leaves out the middle one; a difference is reported, but the values stay as read.
    const uint16_t* red = ima->g2.palette_desc;
    // Only the words this colour gave are compared: a short descriptor says nothing of the rest.
    for (uint32_t word : {0u, 2u})
      if (word < node->vm && desc[word] != red[word])
        Util_Message(ctx, Msg_Level_Warning,
                     "\xF1\x05WARNING:\x02 (%04X,%04X) Palette Table Descriptor, element should "
                     "be equal in all 3 colors \x01%d\x02 /vs/ \x01%d",
                     node->group, node->element, desc[word], red[word]);
  }
  NEMA_Parse_Mark(node, DICOM_FLAG_USED);
}

int Parse_Palette_Data(HWND ctx, DICOM_Attribute* node, Brin_Image* ima, int colour)
{
  const int32_t* values = DICOM_Attribute_Value_Int(ctx, node, 0);
  if (values == nullptr || node->vm == 0)
    return 1;
  // Needs the descriptor of this colour to have been parsed: a count word still at 0 would make
  // this 65,536.
  uint32_t n = Palette_Count(ima, colour);
  uint32_t count = node->vm;
  // n values mean one entry per word, and n / 2 values mean two entries packed in each. Any other
  // count is refused before the old table is freed, so that table survives and the attribute stays
  // unmarked.
  if (count != n && count != n / 2) {
    Util_Message(ctx, Msg_Level_Warning,
                 "\xF1\x05WARNING:\x02 (%04X,%04X) Palette Table Data, expecting \x01%d\x02 "
                 "element but got \x01%d",
                 node->group, node->element, static_cast<int>(n), static_cast<int>(count));
    return 1;
  }
  const Palette_Colour& c = Palette_Colours[colour];
  // A reference to the pointer in the record, so that the calloc below updates the record
  // directly.
  uint16_t*& table = ima->g2.*c.table;
  free(table);
  // Reset before allocating, so that a failure leaves a NULL table with length 0 and not a stale
  // length.
  ima->g2.*c.length = 0;
  table = static_cast<uint16_t*>(calloc(n, sizeof(uint16_t)));
  if (table == nullptr) {
    Util_Alloc_Error(ctx, __LINE__, Source_Name, "calloc", c.table_var, n, sizeof(uint16_t));
    return 0;
  }
  ima->g2.*c.length = n;
  // A value length of n bytes means 8-bit entries packed two to a word, low byte first.
  bool packed = static_cast<uint32_t>(node->length) == n;
  // The bounds tests inside keep each write below n, the size allocated.
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t word = static_cast<uint16_t>(values[i]);
    if (!packed) {
      if (i < n)
        table[i] = word;
    } else if (2 * i + 1 < n) {
      // With 256 entries in 128 words the value length is 256 bytes, so the data is packed: word
      // 0x2010 at i = 0 gives entry 0 the value 0x10 and entry 1 the value 0x20.
      table[2 * i] = word & 0xFF;
      table[2 * i + 1] = static_cast<uint16_t>(word >> 8);
    }
  }
  NEMA_Parse_Mark(node, DICOM_FLAG_USED);
  return 1;
}

int Parse_Palette_Segments(HWND ctx, DICOM_Attribute* node, Brin_Image* ima, int colour)
{
  // Segments are kept as raw words. They are neither expanded into a table nor checked against the
  // descriptor, so they do not depend on it.
  const int32_t* values = DICOM_Attribute_Value_Int(ctx, node, 0);
  if (values == nullptr || node->vm == 0)
    return 1;
  const Palette_Colour& c = Palette_Colours[colour];
  // The count field is 16 bits: no more entries are kept than it can name.
  uint32_t count = node->vm < 0xFFFF ? node->vm : 0xFFFF;
  uint16_t*& segments = ima->g2.*c.segments;
  free(segments);
  // The count is 0 while the array is being replaced and is set again once the copy is complete.
  ima->g2.*c.segment_count = 0;
  segments = static_cast<uint16_t*>(calloc(count, sizeof(uint16_t)));
  if (segments == nullptr) {
    Util_Alloc_Error(ctx, __LINE__, Source_Name, "calloc", c.segment_var, count,
                     sizeof(uint16_t));
    return 0;
  }
  for (uint32_t i = 0; i < count; ++i)
    segments[i] = static_cast<uint16_t>(values[i]);
  ima->g2.*c.segment_count = static_cast<uint16_t>(count);
  NEMA_Parse_Mark(node, DICOM_FLAG_USED);
  return 1;
}

// Sequences this parser walks itself.
const uint16_t Walked_Sequences[] = {0x9110, 0x9132, 0x9145};

// The elements with a rule of their own; 0 after an allocation failure.
int Parse_Other(HWND ctx, DICOM_Sequence_Root* /*root*/, DICOM_Attribute* node, Brin_Image* ima)
{
  // Only the photometric, palette data and palette segment parsers can turn this into 0.
  int done = 1;
  switch (node->element) {
    case 0x0004:
      done = Parse_Photometric(ctx, node, ima);
      break;
    case 0x0008:
      Parse_Number_Of_Frames(ctx, node, ima);
      break;
    case 0x0030:
      Parse_Pixel_Spacing(ctx, node, ima);
      break;
    case 0x0034:
      Parse_Aspect_Ratio(ctx, node, ima);
      break;
    case 0x0060:
      Parse_Compression_Code(ctx, node, ima);
      break;
    case 0x0800: {
      const char* label = NEMA_Parse_First_Str(ctx, node, 0);
      if (label == nullptr)
        break;
      // The whole text has to match here, unlike the prefixes of the compression code. Other
      // labels change nothing but are still marked.
      if (strcmp(label, "LEMPEL_ZIV") == 0)
        ima->format = FORMAT_SPI_LEMPEL_ZIV;
      NEMA_Parse_Mark(node, DICOM_FLAG_USED);
      break;
    }
    case 0x1053: {
      const float* values = DICOM_Attribute_Value_Float(ctx, node, 0);
      if (values == nullptr || node->vm == 0)
        break;
      // A slope of 0 would map every stored value to the same result, so it is replaced by 1,
      // which leaves the values unscaled.
      ima->g2.pix_scale = values[0] == 0.0f ? 1.0f : values[0];
      NEMA_Parse_Mark(node, DICOM_FLAG_USED);
      break;
    }
    case 0x1101:
    case 0x1102:
    case 0x1103:
      Parse_Palette_Descriptor(ctx, node, ima, node->element - 0x1101);
      break;
    case 0x1201:
    case 0x1202:
    case 0x1203:
      done = Parse_Palette_Data(ctx, node, ima, node->element - 0x1201);
      break;
    case 0x1221:
    case 0x1222:
    case 0x1223:
      done = Parse_Palette_Segments(ctx, node, ima, node->element - 0x1221);
      break;
    case 0x2110: {
      const char* value = NEMA_Parse_First_Str(ctx, node, 0);
      if (value == nullptr)
        break;
      // Comparing the number accepts "1" as well as "01". A zero does not clear a flag that was
      // set before.
      if (strtol(value, nullptr, 10) != 0)
        ima->g4.lossy_flag = 1;
      NEMA_Parse_Mark(node, DICOM_FLAG_USED);
      break;
    }
    default:
      break;
  }
  return done;
}

}  // namespace

const NEMA_Group_Rules NEMA_Group_0028 =
    NEMA_Group(Rows, Walked_Sequences, Parse_Other, Source_Name, "NEMA_Parse_0028");
