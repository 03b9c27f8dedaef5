// The tree printer and the UID names. Every text is built in a buffer of the call and bounded by
// that buffer: a value with long items (a double of 1e300 prints 300 digits) is cut, never
// written past the end.
#include "NEMA_Tag_Print.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "NEMA_Dictionary.h"
#include "utility_byte_order.h"
#include "utility_message.h"

namespace {

// ---- the UID names ----------------------------------------------------------------------------

const DICOM_UID_Row UID_Rows[] = {
    {"1.2.999.0.1.7719204.5.418", "UID Brindlecor"},
    {"1.2.840.10008.1.1", "Verification SOP Class"},
    // transfer syntaxes
    {"1.2.840.10008.1.2", "UID Implicit VR, Little Endian"},
    {"1.2.840.10008.1.2.1", "UID Exlicit VR, Little Endian"},
    {"1.2.840.10008.1.2.2", "UID Exlicit VR, Big Endian"},
    {"1.2.840.113619.5.2", "UID Implicit VR, Little Endian (GE Private with size Bug)"},
    {"1.2.840.10008.1.2.4.50", "UID Exlicit VR, Little Endian, Compression: JPEG baseline"},
    {"1.2.840.10008.1.2.4.51", "UID Exlicit VR, Little Endian, Compression: JPEG extended"},
    {"1.2.840.10008.1.2.4.52", "UID Exlicit VR, Little Endian, Compression: JPEG extended"},
    {"1.2.840.10008.1.2.4.53", "UID Exlicit VR, Little Endian, Compression: JPEG spect. select. NH"},
    {"1.2.840.10008.1.2.4.54", "UID Exlicit VR, Little Endian, Compression: JPEG spect. select. NH"},
    {"1.2.840.10008.1.2.4.55",
     "UID Exlicit VR, Little Endian, Compression: JPEG full progression NH"},
    {"1.2.840.10008.1.2.4.56",
     "UID Exlicit VR, Little Endian, Compression: JPEG full progression NH"},
    {"1.2.840.10008.1.2.4.57", "UID Exlicit VR, Little Endian, Compression: JPEG lossless NH"},
    {"1.2.840.10008.1.2.4.58", "UID Exlicit VR, Little Endian, Compression: JPEG lossless NH"},
    {"1.2.840.10008.1.2.4.59", "UID Exlicit VR, Little Endian, Compression: JPEG extended NH"},
    {"1.2.840.10008.1.2.4.60", "UID Exlicit VR, Little Endian, Compression: JPEG extended NH"},
    {"1.2.840.10008.1.2.4.61", "UID Exlicit VR, Little Endian, Compression: JPEG spect. select. H"},
    {"1.2.840.10008.1.2.4.62", "UID Exlicit VR, Little Endian, Compression: JPEG spect. select. H"},
    {"1.2.840.10008.1.2.4.63",
     "UID Exlicit VR, Little Endian, Compression: JPEG full progression H"},
    {"1.2.840.10008.1.2.4.64",
     "UID Exlicit VR, Little Endian, Compression: JPEG full progression H"},
    {"1.2.840.10008.1.2.4.65", "UID Exlicit VR, Little Endian, Compression: JPEG lossless H"},
    {"1.2.840.10008.1.2.4.66", "UID Exlicit VR, Little Endian, Compression: JPEG lossless H"},
    {"1.2.840.10008.1.2.4.70",
     "UID Exlicit VR, Little Endian, Compression: JPEG lossless NH, first order prediction"},
    {"1.2.840.10008.1.2.4.80", "UID Exlicit VR, Little Endian, Compression: JPEG-LS Lossless"},
    {"1.2.840.10008.1.2.4.81",
     "UID Exlicit VR, Little Endian, Compression: JPEG-LS Lossy (Near Lossless)"},
    {"1.2.840.10008.1.2.4.90", "UID Exlicit VR, Little Endian, Compression: JPEG-2000 (reversible)"},
    {"1.2.840.10008.1.2.4.91",
     "UID Exlicit VR, Little Endian, Compression: JPEG-2000 (irreversible)"},
    {"1.2.840.10008.1.2.4.92",
     "UID Exlicit VR, Little Endian, Compression: JPEG-2000 (Multi-component lossless)"},
    {"1.2.840.10008.1.2.4.93",
     "UID Exlicit VR, Little Endian, Compression: JPEG-2000 (Multi-component)"},
    {"1.2.840.10008.1.2.4.94", "UID Exlicit VR, Little Endian, Compression: JPIP Referenced"},
    {"1.2.840.10008.1.2.4.95",
     "UID Exlicit VR, Little Endian, Compression: JPIP Referenced Deflate"},
    {"1.2.840.10008.1.2.5", "UID Exlicit VR, Little Endian, Compression: RLE"},
    {"1.2.840.10008.1.2.6.1", "UID Exlicit VR, Little Endian, MIME encapsulation"},
    // print management
    {"1.2.840.10008.5.1.1.1", "SOP BASIC_FILM_SESSION"},
    {"1.2.840.10008.5.1.1.2", "SOP BASIC_FILM_BOX"},
    {"1.2.840.10008.5.1.1.4", "SOP BASIC_GRAYSCALE_IMAGE_BOX"},
    {"1.2.840.10008.5.1.1.4.1", "SOP BASIC_COLOR_IMAGE_BOX"},
    {"1.2.840.10008.5.1.1.15", "SOP BASIC_ANNOTATION_BOX"},
    {"1.2.840.10008.5.1.1.22", "SOP VOI_LUT_BOX"},
    {"1.2.840.10008.5.1.1.23", "SOP PRESENTATION_LUT"},
    // storage
    {"1.2.840.10008.5.1.4.1.1.1", "SOP CR_IMAGE"},
    {"1.2.840.10008.5.1.4.1.1.1.1", "SOP XRAY_IMAGE_PRES"},
    {"1.2.840.10008.5.1.4.1.1.1.1.1", "SOP XRAY_IMAGE_PROC"},
    {"1.2.840.10008.5.1.4.1.1.1.2", "SOP MAMMOGRAPHY_XRAY_IMAGE_PRES"},
    {"1.2.840.10008.5.1.4.1.1.1.2.1", "SOP MAMMOGRAPHY_XRAY_IMAGE_PROC"},
    {"1.2.840.10008.5.1.4.1.1.1.3", "SOP INTRA_ORAL_XRAY_IMAGE_PRES"},
    {"1.2.840.10008.5.1.4.1.1.1.3.1", "SOP INTRA_ORAL_XRAY_IMAGE_PROC"},
    {"1.2.840.10008.5.1.4.1.1.2", "SOP CT_IMAGE"},
    {"1.2.840.10008.5.1.4.1.1.3.1", "SOP US_MULTIFRAME_IMAGE"},
    {"1.2.840.10008.5.1.4.1.1.4", "SOP MR_IMAGE"},
    {"1.2.840.10008.5.1.4.1.1.6.1", "SOP US_IMAGE"},
    {"1.2.840.10008.5.1.4.1.1.6.2", "SOP ENHANCED US VOLUME"},
    {"1.2.840.10008.5.1.4.1.1.7", "SOP SECONDARY_CAPTURE_IMAGE"},
    {"1.2.840.10008.5.1.4.1.1.8", "SOP STANDALONE_OVERLAY"},
    {"1.2.840.10008.5.1.4.1.1.9", "SOP STANDALONE_CURVE"},
    {"1.2.840.10008.5.1.4.1.1.10", "SOP STANDALONE_MODALITY"},
    {"1.2.840.10008.5.1.4.1.1.11", "SOP STANDALONE_VOI_LUT"},
    {"1.2.840.10008.5.1.4.1.1.11.1", "SOP GRAYSCALE_SOFTCOPY"},
    {"1.2.840.10008.5.1.4.1.1.12.1", "SOP XRAY_ANGIOGRAPHIC_IMAGE"},
    {"1.2.840.10008.5.1.4.1.1.12.2", "SOP XRAY_RADIOFLUROSCOPIC_IMAGE"},
    {"1.2.840.10008.5.1.4.1.1.20", "SOP NM_IMAGE"},
    {"1.2.840.10008.5.1.4.1.1.77.1.1", "SOP VL_ENDOSCOPIC_IMAGE"},
    {"1.2.840.10008.5.1.4.1.1.77.1.2", "SOP VL_MICROSCOPIC_IMAGE"},
    {"1.2.840.10008.5.1.4.1.1.77.1.3", "SOP VL_SLIDECOORD_MICRO_IMAGE"},
    {"1.2.840.10008.5.1.4.1.1.77.1.4", "SOP VL_PHOTOGRAPHIC_IMAGE"},
    {"1.2.840.10008.5.1.4.1.1.128", "SOP PET_IMAGE"},
    {"1.2.840.10008.5.1.4.1.1.129", "SOP STANDALONE_PET_CURVE"},
    {"1.2.840.10008.5.1.4.1.1.481.1", "SOP RT_IMAGE"},
    {"1.2.840.10008.5.1.4.1.1.481.2", "SOP RT_DOSE"},
    {"1.2.840.10008.5.1.4.1.1.481.3", "SOP RT_STRUCTURE_SET"},
    // named as the registry names them
#include "NEMA_Tag_Print_UID.inc"
};

// ---- a bounded text ---------------------------------------------------------------------------

// Appends to a caller's buffer and cuts whatever would not fit; the text stays NUL-terminated.
class Text_Out {
 public:
  // The buffer stays the caller's and must hold at least one byte, because the terminator is
  // written at once. size counts that terminator: a buffer of 10 takes 9 characters.
  Text_Out(char* buffer, size_t size) : buffer_(buffer), size_(size) { buffer_[0] = '\0'; }

  // Formats straight into the free tail of the buffer. The attribute lets the compiler check the
  // arguments; it counts from 2 because the hidden this is argument 1.
  void Add(const char* format, ...) __attribute__((format(printf, 2, 3)))
  {
    // With used_ at size_ - 1 only the terminator still fits, so later calls change nothing and a
    // full text stays as it is.
    if (used_ + 1 >= size_)
      return;
    va_list args;
    va_start(args, format);
    int written = vsnprintf(buffer_ + used_, size_ - used_, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, not what it stored. With size_
    // 10, used_ 7 and a text of 5 characters, two are stored and 5 is returned; the minimum sets
    // used_ to 9 instead of 12, so the next call still computes its room correctly.
    if (written > 0)
      used_ = std::min(used_ + static_cast<size_t>(written), size_ - 1);
  }
  // n bytes as text; a NUL among them ends the text where C would.
  void Add_Bytes(const unsigned char* bytes, size_t n)
  {
    // This cannot wrap below zero, since used_ never passes size_ - 1. The source needs no
    // terminator: the copy goes by count and the NUL is added after it.
    size_t room = size_ - 1 - used_;
    size_t take = std::min(n, room);
    memcpy(buffer_ + used_, bytes, take);
    // Bytes behind an embedded NUL count as used too, so whatever is added afterwards lands behind
    // that NUL and does not show when the buffer is read as a C string.
    used_ += take;
    buffer_[used_] = '\0';
  }

 private:
  char* buffer_;
  size_t size_;
  // Characters in the buffer without the terminator. Between calls it is at most size_ - 1 and
  // buffer_[used_] is the NUL, which is where the next addition starts.
  size_t used_ = 0;
};

// ---- value texts ------------------------------------------------------------------------------

constexpr int32_t Value_Shown_Max = 250;

// The VR read from the stream goes before the one from the dictionary; the result is 0 when the
// node has neither, which the callers show as "--" and format through the last row of
// Binary_Shows.
uint16_t VR_In_Force(const DICOM_Attribute* node)
{
  return node->VR_read != 0 ? node->VR_read : node->VR_dict;
}

// A code packs two characters, the first in the high byte: 0x5553 gives 'U' for which 0 and 'S'
// for which 1. VR codes and attribute types are both printed through this, and a code of 0 gives
// '-' in both places.
char Code_Letter(uint16_t code, int which)
{
  char letter = static_cast<char>(which == 0 ? code >> 8 : code & 0xFF);
  return code == 0 ? '-' : letter;
}

// Shows one item. bytes must point at as many readable bytes as the size in the formatter's
// Binary_Show row; the formatters do not check a length themselves.
typedef void (*Item_Format)(Text_Out& out, Byte_Order_Mode mode, const unsigned char* bytes);

// An item is a tag: two 16-bit numbers, group first, each in the byte order of the node. The casts
// keep a number above 0x7FFF at four digits, so 0xFFFE prints as fffe.
void Format_AT(Text_Out& out, Byte_Order_Mode mode, const unsigned char* bytes)
{
  out.Add("(%04x,%04x)", static_cast<uint16_t>(Util_Get_Short(mode, bytes)),
          static_cast<uint16_t>(Util_Get_Short(mode, bytes + 2)));
}
// Three decimals are kept, so 0.0004 shows as 0.000. The integer part has no limit of its own;
// Text_Out cuts a number that is too long.
void Format_FD(Text_Out& out, Byte_Order_Mode mode, const unsigned char* bytes)
{
  out.Add("%.3lf", Util_Get_Double(mode, bytes));
}
void Format_FL(Text_Out& out, Byte_Order_Mode mode, const unsigned char* bytes)
{
  out.Add("%.3f", static_cast<double>(Util_Get_Float(mode, bytes)));
}
void Format_Byte(Text_Out& out, Byte_Order_Mode, const unsigned char* bytes)
{
  out.Add("%02x", bytes[0]);
}
void Format_Word(Text_Out& out, Byte_Order_Mode mode, const unsigned char* bytes)
{
  out.Add("%04x", static_cast<uint16_t>(Util_Get_Short(mode, bytes)));
}
void Format_Long(Text_Out& out, Byte_Order_Mode mode, const unsigned char* bytes)
{
  out.Add("%d", Util_Get_Long(mode, bytes));
}
void Format_Short(Text_Out& out, Byte_Order_Mode mode, const unsigned char* bytes)
{
  out.Add("%d", Util_Get_Short(mode, bytes));
}
// Differs from Format_Short only in the cast: the bits 0xFFFF show as 65535 here and as -1 there.
void Format_UShort(Text_Out& out, Byte_Order_Mode mode, const unsigned char* bytes)
{
  out.Add("%d", static_cast<uint16_t>(Util_Get_Short(mode, bytes)));
}

// How a binary VR is shown: at most `shown` bytes, items of `size` bytes.
struct Binary_Show {
  uint16_t VR;  // 0 ends the table: the row for every other VR
  // Counted in bytes, not in items: 32 with a size of 2 shows up to 16 numbers. Keep it below
  // Value_Shown_Max, because Binary_Text sees a length already cut to that limit and would
  // otherwise miss that a longer value was shortened.
  int32_t shown;
  // Must equal the number of bytes that format reads, and must not be 0, as Binary_Text divides by
  // it.
  int32_t size;
  Item_Format format;
  const char* separator;
};

// The row with VR 0 has to stay last: the search has no other end, and a row placed behind it
// would never be found.
const Binary_Show Binary_Shows[] = {
    {VR_AT, 64, 4, Format_AT, " / "},     {VR_FD, 128, 8, Format_FD, " / "},
    {VR_FL, 64, 4, Format_FL, " / "},     {VR_OB, 32, 1, Format_Byte, " "},
    {VR_OW, 64, 2, Format_Word, " "},     {VR_SL, 64, 4, Format_Long, " / "},
    {VR_UL, 64, 4, Format_Long, " / "},   {VR_SS, 32, 2, Format_Short, " / "},
    {VR_US, 32, 2, Format_UShort, " / "}, {0, 16, 1, Format_Byte, " "},
};

// Always finds a row. A vr of 0 or one without a row of its own stops at the last row and is shown
// as up to 16 hex bytes.
const Binary_Show& Binary_Show_Of(uint16_t vr)
{
  const Binary_Show* row = Binary_Shows;
  while (row->VR != 0 && row->VR != vr)
    ++row;
  return *row;
}

// Only whole items are read: a length that is no multiple of the item size (a damaged file)
// leaves its last bytes unshown, and the " ..." says so.
void Binary_Text(Text_Out& out, const DICOM_Attribute* node, uint16_t vr, int32_t n)
{
  const Binary_Show& show = Binary_Show_Of(vr);
  // The division drops a partial item. 40 bytes of US give min(40, 32) / 2 = 16 items, and since
  // 32 < 40 the " ..." follows. 12 bytes of FD give one item, and 8 < 12 marks the 4 bytes left
  // over.
  int32_t items = std::min(n, show.shown) / show.size;
  for (int32_t i = 0; i < items; ++i) {
    if (i > 0)
      out.Add("%s", show.separator);
    show.format(out, node->mode, node->data + static_cast<size_t>(i) * show.size);
  }
  if (items * show.size < n)
    out.Add(" ...");
}

// buffer must be the very buffer that out writes to: the UID is first put there as text, then
// looked up, and a known one is replaced by its name.
void UI_Text(Text_Out& out, char* buffer, const DICOM_Attribute* node, int32_t n)
{
  out.Add_Bytes(node->data, static_cast<size_t>(n));
  if (node->length >= Value_Shown_Max) {
    out.Add("...");
    return;
  }
  // The value carries no terminator of its own, so the lookup reads the terminated copy. A NUL
  // that pads the value to an even length ends the text early and does not disturb the comparison.
  const char* name = DICOM_UID_Name(buffer);
  if (name != nullptr) {
    // A second writer on the same buffer starts again at its beginning and wipes the UID, so
    // 1.2.840.10008.1.2 becomes "= UID Implicit VR, Little Endian". This is possible because name
    // points into the table, not into buffer. out no longer knows the true length after this and
    // must not be used again.
    Text_Out named(buffer, DICOM_VALUE_TEXT_SIZE);
    named.Add("= %s", name);
  }
}

// Shows a value of unknown type as text when every one of the n bytes is a letter or digit, as hex
// when it is not and has at most 4 bytes, and otherwise only as the leading note. The bytes 01 00
// give "(VR=UN Unknown) 01 00"; a blank is enough to rule out text.
void UN_Text(Text_Out& out, const DICOM_Attribute* node, int32_t n)
{
  constexpr int32_t letters_shown = 32;
  out.Add("(VR=%c%c Unknown) ", 'U', 'N');
  // An empty value keeps this true, so it takes the text branch and adds nothing to the note.
  bool alphanumeric = true;
  for (int32_t i = 0; i < n && alphanumeric; ++i)
    alphanumeric = isalnum(node->data[i]) != 0;
  if (alphanumeric) {
    out.Add_Bytes(node->data, static_cast<size_t>(std::min(n, letters_shown)));
    if (n > letters_shown)
      out.Add(" ...");
  } else if (n <= 4) {
    for (int32_t i = 0; i < n; ++i)
      out.Add(i > 0 ? " %02x" : "%02x", node->data[i]);
  }
}

// ---- the printed line -----------------------------------------------------------------------

struct Origin_Label {
  uint16_t flag;
  // One style byte and nine visible characters, which exactly fill the %-10.10s of the printed
  // line; a longer label would be cut there.
  const char* label;
};

// In the order they are tried: a later match replaces an earlier one.
const Origin_Label Flag_Labels[] = {
    {DICOM_FLAG_RETIRED, "\x05(Retired)"}, {DICOM_FLAG_PRIVATE, "\x05(Private)"},
    {DICOM_FLAG_DELETED, "\x04(Deleted)"}, {DICOM_FLAG_INVALID, "\x04(Invalid)"},
    {DICOM_FLAG_DEFAULT, "\x05(Default)"}, {DICOM_FLAG_FORCED, "\x05(Forced) "},
    {DICOM_FLAG_APPEND, "\x05(Append) "},
};

// The origin bits are compared as one field, since they hold a single value, while the flags in
// Flag_Labels are tested one by one and override it. A node with both PRIVATE and DELETED set
// shows "(Deleted)".
const char* Origin_Of(uint16_t flags)
{
  const char* label = "         ";
  switch (flags & DICOM_FLAG_ORIGIN) {
  case DICOM_FLAG_DICOM: label = "\x01(DICOM)  "; break;
  case DICOM_FLAG_BRIN: label = "\x01(Brin)   "; break;
  case DICOM_FLAG_MODULE: label = "\x01(Module) "; break;
  default: break;
  }
  for (const Origin_Label& row : Flag_Labels)
    if ((flags & row.flag) != 0)
      label = row.label;
  return label;
}

// The last match wins here as well, but the order differs from Flag_Labels: a node with APPEND and
// DEFAULT set gets the prefix '=' next to the label "(Append)".
char Prefix_Of(uint16_t flags)
{
  static const struct {
    uint16_t flag;
    char prefix;
  } prefixes[] = {{DICOM_FLAG_APPEND, '+'},
                  {DICOM_FLAG_USED, 'o'},
                  {DICOM_FLAG_FORCED, '!'},
                  {DICOM_FLAG_DEFAULT, '='}};
  char prefix = ' ';
  for (const auto& row : prefixes)
    if ((flags & row.flag) != 0)
      prefix = row.prefix;
  return prefix;
}

// The style byte set before the description. The meaning of each colour is spelled out for the
// reader in the legend of DICOM_Attribute_Plumet, so the two must change together.
char Type_Colour(uint16_t type)
{
  if (type == TYPE_1 || type == TYPE_1C)
    return '\x04';
  if (type == TYPE_2 || type == TYPE_2C)
    return '\x05';
  if (type == TYPE_3)
    return '\x06';
  return '\x02';
}

// A string rather than a character because some colours take two bytes. The UN flag is tested
// first and so hides whether the VR was explicit. The printed line sends \xf0 after the VR in
// every case, whether \xF1 was sent or not.
const char* VR_Colour(const DICOM_Attribute* node)
{
  if ((node->flags & DICOM_FLAG_UN_VR) != 0)
    return "\xF1\x04";
  return node->VR_read != 0 ? "\x01" : "\xF1\x06";
}

// The format in Description_Field repeats this number as a literal, and the field buffer of
// DICOM_Attribute_Print is sized from it; all three belong together.
constexpr size_t Description_Width = 40;

// The description padded to 40 visible characters: style bytes take no room on screen, so each
// one among the first 40 is paid back with a blank.
void Description_Field(const DICOM_Attribute* node, char* field, size_t size)
{
  // The node's own description goes before the dictionary name.
  const char* text = node->description;
  if (text == nullptr) {
    const DICOM_Dictionary_Entry* entry = DICOM_Attribute_Entry(node);
    text = entry != nullptr ? entry->name : "Unknown tag";
  }
  Text_Out out(field, size);
  out.Add("%-40.40s", text);
  // Only the bytes the precision let through are counted. A style byte and 4 letters are padded
  // with 35 blanks to 40 bytes; one more blank brings the visible width back to 40.
  for (size_t i = 0; i < Description_Width && text[i] != '\0'; ++i) {
    // Plain char may be signed, and a byte such as 0xF1 would then be negative and pass for a
    // value of 9 or below only by accident of the test; the cast makes both ranges mean what they
    // say.
    unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte <= 9 || byte >= 0xF0)
      out.Add(" ");
  }
}

}  // namespace

// ---- entry points -----------------------------------------------------------------------------

const DICOM_UID_Row* DICOM_UID_Table(size_t* count)
{
  *count = sizeof(UID_Rows) / sizeof(UID_Rows[0]);
  return UID_Rows;
}

// Compares whole strings in table order, so a UID with a trailing blank is not found, and the rows
// written out above win over an included row with the same UID. The text returned is static and
// must not be freed.
const char* DICOM_UID_Name(const char* uid)
{
  if (uid == nullptr)
    return nullptr;
  for (const DICOM_UID_Row& row : UID_Rows)
    if (strcmp(row.uid, uid) == 0)
      return row.name;
  return nullptr;
}

// The result may be buffer, a constant text or NULL (nothing to show), so callers must use the
// returned pointer and not read buffer instead. buffer must hold DICOM_VALUE_TEXT_SIZE bytes.
const char* DICOM_Attribute_Value_To_Str(HWND, const DICOM_Attribute* node, char* buffer)
{
  if (node == nullptr)
    return nullptr;
  uint16_t vr = VR_In_Force(node);
  Text_Out out(buffer, DICOM_VALUE_TEXT_SIZE);
  // A length without data means the value was not loaded, so its position in the file is shown.
  // With a length of 0 or below only a sequence still gets a text.
  if (node->data == nullptr) {
    if (node->length >= 1) {
      out.Add("(data from file at offset=%d)", node->value_pos);
      return buffer;
    }
    return vr == VR_SQ ? "(sequence)" : nullptr;
  }
  // Keeps n within 0 to 250. A negative length must not get past this point: cast to size_t it
  // would become a huge byte count.
  int32_t n = std::max(0, std::min(node->length, Value_Shown_Max));
  if (DICOM_VR_Is_Text(vr)) {
    out.Add_Bytes(node->data, static_cast<size_t>(n));
    if (node->length > Value_Shown_Max)
      out.Add("...");
  } else if (vr == VR_UI) {
    UI_Text(out, buffer, node, n);
  } else if (vr == VR_UN) {
    UN_Text(out, node, n);
  } else if (vr == VR_SQ) {
    out.Add("---- Sequence in ----------------");
  } else {
    Binary_Text(out, node, vr, n);
  }
  return buffer;
}

void DICOM_Attribute_Print(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node, int level)
{
  // The line is only formatted when its level lets it out: the readers dump every tree at a
  // trace level that is off in use.
  if (!Util_Message_Wanted(level))
    return;
  char indent[4 * DICOM_MAX_DEPTH + 1];
  // The limit keeps the memset and the terminator inside indent; deeper levels would simply stop
  // moving to the right.
  int depth = std::min(DICOM_Attribute_Sequence_Depth(ctx, root), DICOM_MAX_DEPTH);
  memset(indent, ' ', static_cast<size_t>(4 * depth));
  indent[4 * depth] = '\0';

  // Room for the worst case: 40 style bytes, the 40 blanks that pay them back, and the terminator.
  char description[2 * Description_Width + 1];
  Description_Field(node, description, sizeof(description));

  uint16_t vr = VR_In_Force(node);
  char value_buffer[DICOM_VALUE_TEXT_SIZE];
  const char* value = "---- Sequence in ---------------";
  if (vr != VR_SQ) {
    value = DICOM_Attribute_Value_To_Str(ctx, node, value_buffer);
    if (value == nullptr)
      value = "(no data)";
  }
  char number_colour = (node->flags & DICOM_FLAG_SYNTAX_ERROR) != 0 ? '\x04' : '\x01';
  // Description and value come from the file and go in as arguments, never as part of the format,
  // so a percent sign in them prints as it is. The \x02 and \xf0 between the fields set the style
  // again, so that the colour of one field does not run into the next.
  Util_Message(ctx, level,
               "%s(%c%04x\x02,%c%04x\x02) \xf1%-10.10s\xf0 %c%c %s\x02\xf0 (%s%c%c\x02,\xf0\x01%c%c"
               "\x02,\x01%-4d\x02) %s",
               indent, number_colour, node->group, number_colour, node->element,
               Origin_Of(node->flags), Type_Colour(node->type), Prefix_Of(node->flags),
               description, VR_Colour(node), Code_Letter(vr, 0), Code_Letter(vr, 1),
               Code_Letter(node->type, 0), Code_Letter(node->type, 1), node->length, value);
}

// Prints the list depth first and calls itself for each item that holds something. root is the
// cursor that carries the depth, and with it the indent, so every start call below needs its stop
// call before the walk goes on.
void DICOM_Attribute_Plumet(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* list, int level)
{
  // Some literals are split after the style byte because a hex escape takes in every hex digit
  // that follows: "\x01" directly followed by the D of DICOM would be read as one longer number.
  // Names starting with M, P or R need no split.
  static const char* const legend[] = {
      "Plumet syntax: group & element color:\xF1\x04 red\xF0\x02 =syntax error,\xF1\x01 "
      "blue\xF0\x02 =normal",
      "Plumet syntax: possible origin: \x01" "DICOM, \x01" "Brin, \x01Module, \x05Private, "
      "\x05Retired, \x04" "Deleted, \x05" "Default, \x05" "Forced",
      "Plumet syntax: description prefix:\xF1\x01 !\xF0\x02 forced, \xF1\x01=\xF0\x02 default, "
      "\xF1\x01+\xF0\x02 append, \xF1\x01o\xF0\x02 used by converter",
      "Plumet syntax: description color:\xF1\x04 red\xF0\x02 type=1,1C,\xF1\x05 yellow\xF0\x02 "
      "type=2,2C,\xF1\x06 green\xF0\x02 type=3,\xF1\x02 black\xF0\x02 type unknown",
      "Plumet syntax: VR color:\xF1\x04 red\xF0\x02 VR=UN,\x01 blue\xF0\x02 Explicit VR,\x06 "
      "green\xF0\x02 Implicit VR",
      "\xF1(grp, elem) Origin            description                        (VR,Tp,size) data",
  };
  // The recursive calls arrive with root inside a sequence, so the legend is printed once, ahead
  // of the outermost list.
  if (DICOM_Attribute_Sequence_Depth(ctx, root) == 0)
    for (const char* line : legend)
      Util_Message(ctx, level, "%s", line);

  for (DICOM_Attribute* node = list; node != nullptr; node = node->next) {
    DICOM_Attribute_Print(ctx, root, node, level);
    if (DICOM_Attribute_Items(node) == nullptr)
      continue;
    Util_Message(ctx, MSG_TRACE, "-> Item for tag(%04x,%04x)", node->group, node->element);
    // Entered only after the node's own line is out, so that the sequence itself is printed at the
    // depth of its neighbours and its items below it.
    DICOM_Attribute_Sequence_Start(ctx, root, node->group, node->element, node->flags, level);
    for (int32_t i = 0; i < DICOM_Attribute_Item_Count(node); ++i) {
      if (DICOM_Attribute_Items(node)[i] == nullptr) {
        // The cursor is told of the empty slot as well, though nothing is printed for it and no
        // item is started or stopped.
        DICOM_Attribute_Item_Pass(ctx, root);  // an item that holds nothing
        continue;
      }
      Util_Message(ctx, MSG_TRACE, "-> DICOM_Attribute_Plumet Item[%d]", i);
      DICOM_Attribute_Item_Start(ctx, root, level);
      DICOM_Attribute_Plumet(ctx, root, DICOM_Attribute_Items(node)[i], level);
      DICOM_Attribute_Item_Stop(ctx, root, level);
    }
    DICOM_Attribute_Sequence_Stop(ctx, root, level);
  }
}
