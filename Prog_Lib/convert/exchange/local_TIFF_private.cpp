// The TIFF private-tag layer: the tag extender that silences the library about the private
// tags, and the parser of the DEFF and DSR private data over the file's bytes.
#include "local_TIFF_private.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "conv_image_bounds.h"
#include "local_TIFF_format.h"
#include "utility_byte_order.h"
#include "utility_input.h"
#include "utility_message.h"

uint8_t DSR_Dir_Flags = 0;

namespace {

// ---- private tags -------------------------------------------------------------------------

constexpr uint16_t TAG_SAMPLES_PER_PIXEL = 277;
constexpr uint16_t TAG_DSR_FIRST = 33781;
constexpr uint16_t TAG_DSR_LAST = 33799;
constexpr uint16_t TAG_DEFF_UNUSED_1 = 33856;
constexpr uint16_t TAG_DEFF_UNUSED_2 = 33857;

// Tag extender: every private tag is declared with field bit 0, which the library skips
// without a message and without keeping a value.
TIFFExtendProc Parent_Extender = nullptr;

void Private_Tags_Extender(TIFF* tif)
{
  static TIFFFieldInfo fields[(TAG_DSR_LAST - TAG_DSR_FIRST + 1) + 3];
  static std::vector<std::string> names;
  if (names.empty()) {
    size_t n = 0;
    for (uint32_t tag = TAG_DSR_FIRST; tag <= TAG_DSR_LAST; ++tag)
      names.push_back("DSR private " + std::to_string(tag));
    for (uint32_t tag = TAG_DEFF_UNUSED_1; tag <= TIFF_TAG_DEFF; ++tag)
      names.push_back("DEFF private " + std::to_string(tag));
    for (uint32_t tag = TAG_DSR_FIRST; tag <= TIFF_TAG_DEFF; ++tag) {
      if (tag > TAG_DSR_LAST && tag < TAG_DEFF_UNUSED_1)
        continue;
      fields[n] = TIFFFieldInfo{tag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_NOTYPE,
                                0 /* ignored */, 1, 1, const_cast<char*>(names[n].c_str())};
      ++n;
    }
  }
  TIFFMergeFieldInfo(tif, fields, sizeof fields / sizeof fields[0]);
  if (Parent_Extender != nullptr)
    Parent_Extender(tif);
}

// ---- reading the file's bytes ---------------------------------------------------------------

// The parser's state over one file: the cursor, the byte order, the name for messages.
struct Private_Reader {
  Conv_Input in;
  uint8_t mode;
  const char* name;
};

uint64_t Type_Size(uint16_t type)
{
  switch (type) {
    case TIFF_BYTE: case TIFF_ASCII: case TIFF_SBYTE: case TIFF_UNDEFINED:
      return 1;
    case TIFF_SHORT: case TIFF_SSHORT:
      return 2;
    case TIFF_LONG: case TIFF_SLONG: case TIFF_FLOAT: case TIFF_IFD:
      return 4;
    case TIFF_RATIONAL: case TIFF_SRATIONAL: case TIFF_DOUBLE:
    case TIFF_LONG8: case TIFF_SLONG8: case TIFF_IFD8:
      return 8;
    default:
      return 0;  // a type the standard does not know holds nothing
  }
}

bool Read_At(Private_Reader& r, uint64_t offset, void* destination, uint64_t n)
{
  return offset <= r.in.size && n <= r.in.size - offset &&
         Conv_Input_Seek(Main_Hwnd, &r.in, offset) &&
         Conv_Input_Read(Main_Hwnd, &r.in, destination, n);
}

// The n bytes at offset into *bytes, which is sized only once the file is known to hold them all.
bool Read_Held(Private_Reader& r, uint64_t offset, uint64_t n, std::vector<unsigned char>* bytes)
{
  if (offset > r.in.size || n > r.in.size - offset)
    return false;
  bytes->resize(n);
  return n == 0 || Read_At(r, offset, bytes->data(), n);
}

// The bytes of an entry's data, as stored: from the value field up to 4 bytes, else from the
// file at the entry's offset. Data beyond the end of the file are not read: "Can not read
// TIFF directory" and false.
bool Entry_Bytes(Private_Reader& r, const TIFF_Entry& e, std::vector<unsigned char>* bytes)
{
  uint64_t n = Type_Size(e.type) * e.count;
  if (n <= 4) {
    bytes->assign(e.value, e.value + n);
    return true;
  }
  uint32_t offset = static_cast<uint32_t>(Util_Get_Long(r.mode, e.value));
  if (!Read_Held(r, offset, n, bytes)) {
    TIFFError(r.name, "Can not read TIFF directory");
    return false;
  }
  return true;
}

// Value i of data of the given type as a 32-bit integer: signed types keep their sign,
// rationals are divided (0 for a zero denominator), floats cut to an integer in range.
uint32_t Value_At(const unsigned char* p, uint16_t type, uint8_t mode)
{
  auto real = [](double v) -> uint32_t {
    if (!(v > -2147483648.0 && v < 4294967296.0))
      return 0;
    return v < 0 ? static_cast<uint32_t>(static_cast<int32_t>(v)) : static_cast<uint32_t>(v);
  };
  switch (type) {
    case TIFF_SBYTE:
      return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(p[0])));
    case TIFF_SHORT:
      return static_cast<uint16_t>(Util_Get_Short(mode, p));
    case TIFF_SSHORT:
      return static_cast<uint32_t>(static_cast<int32_t>(Util_Get_Short(mode, p)));
    case TIFF_LONG: case TIFF_SLONG: case TIFF_IFD:
      return static_cast<uint32_t>(Util_Get_Long(mode, p));
    case TIFF_RATIONAL: {
      uint32_t den = static_cast<uint32_t>(Util_Get_Long(mode, p + 4));
      return den == 0 ? 0 : static_cast<uint32_t>(Util_Get_Long(mode, p)) / den;
    }
    case TIFF_SRATIONAL: {
      int32_t den = Util_Get_Long(mode, p + 4);
      int32_t num = Util_Get_Long(mode, p);
      return den == 0 ? 0 : real(static_cast<double>(num) / den);
    }
    case TIFF_FLOAT:
      return real(Util_Get_Float(mode, p));
    case TIFF_DOUBLE:
      return real(Util_Get_Double(mode, p));
    case TIFF_LONG8: case TIFF_SLONG8: case TIFF_IFD8:  // the low half
      return static_cast<uint32_t>(Util_Get_Long(mode, (mode & 1) ? p + 4 : p));
    default:  // BYTE, ASCII, UNDEFINED
      return p[0];
  }
}

// All values of an entry as 32-bit integers; false when its data cannot be read.
bool Entry_Values(Private_Reader& r, const TIFF_Entry& e, std::vector<uint32_t>* values)
{
  std::vector<unsigned char> bytes;
  if (!Entry_Bytes(r, e, &bytes))
    return false;
  uint64_t size = Type_Size(e.type);
  values->clear();
  for (uint64_t at = 0; size != 0 && at + size <= bytes.size(); at += size)
    values->push_back(Value_At(bytes.data() + at, e.type, r.mode));
  return true;
}

// The entry's single value (its first; 0 when it has none or cannot be read).
uint32_t Entry_Value(Private_Reader& r, const TIFF_Entry& e)
{
  std::vector<uint32_t> values;
  if (!Entry_Values(r, e, &values) || values.empty())
    return 0;
  return values[0];
}

// The entry's data as text, up to its first zero byte.
bool Entry_Text(Private_Reader& r, const TIFF_Entry& e, std::string* text)
{
  std::vector<unsigned char> bytes;
  if (!Entry_Bytes(r, e, &bytes))
    return false;
  size_t n = 0;
  while (n < bytes.size() && bytes[n] != 0)
    ++n;
  text->assign(reinterpret_cast<const char*>(bytes.data()), n);
  return true;
}

// Copies size bytes of text slots out of data: each slot keeps at most size - 1 characters,
// ends at its first zero byte, and is always terminated. Bytes data does not hold stay 0.
void Copy_Slots(char* slots, size_t count, size_t size, const std::vector<unsigned char>& data)
{
  memset(slots, 0, count * size);
  for (size_t i = 0; i < count; ++i)
    for (size_t k = 0; k + 1 < size && i * size + k < data.size(); ++k) {
      unsigned char c = data[i * size + k];
      if (c == 0)
        break;
      slots[i * size + k] = static_cast<char>(c);
    }
}

// The entries of the directory at offset, with the layer's messages; false when none can be
// read.
bool Read_Directory(Private_Reader& r, uint32_t offset, std::vector<TIFF_Entry>* entries)
{
  if (offset > r.in.size || !Conv_Input_Seek(Main_Hwnd, &r.in, offset)) {
    TIFFError(r.name, "Seek error accessing TIFF directory");
    return false;
  }
  unsigned char two[2];
  if (!Read_At(r, offset, two, 2)) {
    TIFFError(r.name, "Can not read TIFF directory count");
    return false;
  }
  uint16_t count = static_cast<uint16_t>(Util_Get_Short(r.mode, two));
  uint64_t size = static_cast<uint64_t>(count) * TIFF_ENTRY_SIZE;
  std::vector<unsigned char> raw;
  if (!Read_Held(r, static_cast<uint64_t>(offset) + 2, size, &raw)) {
    TIFFError(r.name, "Can not read TIFF directory");
    return false;
  }
  entries->clear();
  for (uint16_t i = 0; i < count; ++i)
    entries->push_back(TIFF_Entry_Decode(raw.data() + i * TIFF_ENTRY_SIZE, r.mode));
  return true;
}

// A zero-filled owned array of n elements (at least one, so that a made array is never NULL);
// NULL after "No space %s" "for strip array".
template <typename T>
T* New_Array(Private_Reader& r, uint64_t n)
{
  T* array = static_cast<T*>(calloc(n > 0 ? n : 1, sizeof(T)));
  if (array == nullptr)
    TIFFError(r.name, "No space %s", "for strip array");
  return array;
}

// An owned copy of text, replacing (and freeing) *slot; false when it cannot be made.
bool Replace_Text(Private_Reader& r, char** slot, const std::string& text)
{
  char* copy = strdup(text.c_str());
  if (copy == nullptr) {
    TIFFError(r.name, "No space %s", "for strip array");
    return false;
  }
  free(*slot);
  *slot = copy;
  return true;
}

// ---- DEFF -----------------------------------------------------------------------------------

constexpr uint16_t DEFF_EXAM_INFORMATION = 0x400A;
constexpr uint16_t DEFF_NB_REGIONS = 0x400C;
constexpr uint16_t DEFF_ORIGINAL_MACHINE = 0x400E;
constexpr uint16_t DEFF_VERSION = 0x401C;
constexpr uint16_t DEFF_IMAGE_SUBCLASS = 0x401D;
constexpr uint16_t DEFF_SUBCLASS = 0x401E;
constexpr uint16_t DEFF_PATIENT_STATS = 0x401F;
constexpr uint16_t DEFF_SOURCE_MACHINE = 0x6002;
constexpr uint16_t DEFF_FIELD_TABLE = 0x9000;
constexpr uint16_t DEFF_CALIBRATION = 0x9002;
constexpr uint16_t DEFF_INTERLACED = 0x9101;

constexpr int DEFF_REGION_VALUES = 31;

// A text block of a required count (0x400A, 0x400E, 0x6002): false after the count message.
bool DEFF_Text_Block(Private_Reader& r, const TIFF_Entry& e, const char* label, uint32_t required,
                     char* slots, size_t count, size_t size)
{
  if (e.count != required) {
    TIFFError(r.name, "%s (Tag:0x%04X) should has %d bytes, should be %d", label, e.tag,
              static_cast<int>(e.count), static_cast<int>(required));
    return false;
  }
  std::vector<unsigned char> bytes;
  if (!Entry_Bytes(r, e, &bytes))
    return false;
  bytes.resize(required);  // a wider type never gives more than the slots hold
  Copy_Slots(slots, count, size, bytes);
  return true;
}

float Rational(uint32_t numerator, uint32_t denominator)
{
  return denominator == 0 ? 0.0f
                          : static_cast<float>(static_cast<double>(numerator) / denominator);
}

// One region from 31 values.
void DEFF_Fill_Region(DEFF_Region* g, const uint32_t* v)
{
  g->spatial_format = v[0];
  g->data_type = v[1];
  g->flags = v[2];
  int32_t* location[] = {&g->min_x0, &g->min_y0, &g->min_z0, &g->max_x1, &g->max_y1,
                         &g->max_z1, &g->ref_pixel_x0, &g->ref_pixel_y0, &g->ref_pixel_z0};
  for (size_t i = 0; i < 9; ++i)
    *location[i] = static_cast<int32_t>(v[3 + i]);
  g->units_x = v[12];
  g->units_y = v[13];
  g->units_z = v[14];
  float* physical[] = {&g->ref_value_x, &g->ref_value_y, &g->ref_value_z,
                       &g->delta_x, &g->delta_y, &g->delta_z};
  for (size_t i = 0; i < 6; ++i)
    *physical[i] = Rational(v[15 + 2 * i], v[16 + 2 * i]);
  g->transducer_frequency = v[27] / 1000;
  g->pulse_repetition_frequency = v[28];
  g->region_data = Rational(v[29], v[30]);
}

// Tag 0x9002. Each region takes 31 consecutive values, so no value beyond those present is
// read.
bool DEFF_Calibration(Private_Reader& r, DEFF_Record* deff, const TIFF_Entry& e)
{
  uint16_t n = static_cast<uint16_t>(e.count / DEFF_REGION_VALUES);
  if (deff->nb_region != 0 && deff->nb_region != static_cast<int16_t>(n)) {
    TIFFError(r.name, "Spatial calibration (Tag:0x9002) bad number of regions");
    return false;
  }
  if (deff->nb_region == 0)
    deff->nb_region = static_cast<int16_t>(n);
  std::vector<uint32_t> values;
  if (!Entry_Values(r, e, &values))
    return false;
  uint16_t regions = deff->nb_region > 0 ? static_cast<uint16_t>(deff->nb_region) : 0;
  if (regions > values.size() / DEFF_REGION_VALUES)  // a type that holds fewer values
    regions = static_cast<uint16_t>(values.size() / DEFF_REGION_VALUES);
  DEFF_Region* array = New_Array<DEFF_Region>(r, regions);
  if (array == nullptr)
    return false;
  for (uint16_t i = 0; i < regions; ++i)
    DEFF_Fill_Region(&array[i], &values[static_cast<size_t>(i) * DEFF_REGION_VALUES]);
  free(deff->regions);
  deff->regions = array;
  deff->regions_length = regions;
  return true;
}

bool DEFF_Field_Table(Private_Reader& r, DEFF_Record* deff, const TIFF_Entry& e)
{
  std::vector<uint32_t> values;
  if (!Entry_Values(r, e, &values))
    return false;
  uint32_t* table = New_Array<uint32_t>(r, values.size());
  if (table == nullptr)
    return false;
  if (!values.empty())
    memcpy(table, values.data(), values.size() * sizeof(uint32_t));
  free(deff->field_table);
  deff->field_table = table;
  deff->field_table_length = static_cast<uint32_t>(values.size());
  deff->nb_field_values = static_cast<uint16_t>(e.count);
  return true;
}

bool DEFF_Entry(Private_Reader& r, DEFF_Record* deff, const TIFF_Entry& e)
{
  switch (e.tag) {
    case DEFF_EXAM_INFORMATION:
      return DEFF_Text_Block(r, e, "Exam Information", DEFF_EXAM_TEXTS * DEFF_EXAM_TEXT_SIZE,
                             &deff->exam_information[0][0], DEFF_EXAM_TEXTS,
                             DEFF_EXAM_TEXT_SIZE);
    case DEFF_ORIGINAL_MACHINE:
      return DEFF_Text_Block(r, e, "Original Machine",
                             DEFF_MACHINE_TEXTS * DEFF_MACHINE_TEXT_SIZE,
                             &deff->original_machine[0][0], DEFF_MACHINE_TEXTS,
                             DEFF_MACHINE_TEXT_SIZE);
    case DEFF_SOURCE_MACHINE:
      return DEFF_Text_Block(r, e, "Source Machine", DEFF_MACHINE_TEXTS * DEFF_MACHINE_TEXT_SIZE,
                             &deff->source_machine[0][0], DEFF_MACHINE_TEXTS,
                             DEFF_MACHINE_TEXT_SIZE);
    case DEFF_NB_REGIONS:
      deff->nb_region = static_cast<int16_t>(Entry_Value(r, e));
      return true;
    case DEFF_VERSION:
      deff->deff_version = Entry_Value(r, e);
      return true;
    case DEFF_IMAGE_SUBCLASS:
      deff->image_subclass = static_cast<uint16_t>(Entry_Value(r, e));
      return true;
    case DEFF_SUBCLASS:
      deff->deff_subclass = Entry_Value(r, e);
      return true;
    case DEFF_PATIENT_STATS: {
      std::vector<uint32_t> values;
      if (!Entry_Values(r, e, &values))
        return false;
      values.resize(3, 0);
      deff->patient_age = values[0];
      deff->patient_weight = values[1];
      deff->patient_height = values[2];
      return true;
    }
    case DEFF_FIELD_TABLE:
      return DEFF_Field_Table(r, deff, e);
    case DEFF_CALIBRATION:
      return DEFF_Calibration(r, deff, e);
    case DEFF_INTERLACED:
      deff->interlaced = static_cast<uint16_t>(Entry_Value(r, e));
      return true;
    default:
      return true;
  }
}

// The DEFF private directory at offset: 1 read to the end, 0 failed (the record, when made,
// stays as filled).
int TIFF_Fetch_DEFF_Directory(Private_Reader& r, Brin_TIFF* handle, uint32_t offset)
{
  std::vector<TIFF_Entry> entries;
  if (!Read_Directory(r, offset, &entries))
    return 0;
  if (handle->tif_deff == nullptr) {
    handle->tif_deff = static_cast<DEFF_Record*>(calloc(1, sizeof(DEFF_Record)));
    if (handle->tif_deff == nullptr) {
      TIFFError(r.name, "No space %s", "for DEFF record");
      return 0;
    }
    handle->tif_deff->deff_subclass = 1;
  }
  for (const TIFF_Entry& e : entries)
    if (!DEFF_Entry(r, handle->tif_deff, e))
      return 0;
  return 1;
}

// ---- DSR ------------------------------------------------------------------------------------

constexpr uint16_t DSR_APPLICATION_ID = 33781;
constexpr uint16_t DSR_NB_FRAMES = 33782;
constexpr uint16_t DSR_FRAME_TABLE = 33783;
constexpr uint16_t DSR_SCREEN_FORMAT = 33784;
constexpr uint16_t DSR_IMAGE_MAP_TYPE = 33786;
constexpr uint16_t DSR_APPLICATION_DESCRIPTION = 33787;
constexpr uint16_t DSR_VALUE_33788 = 33788;
constexpr uint16_t DSR_COLOR_MAP = 33789;
constexpr uint16_t DSR_COLOR_BASELINE = 33790;
constexpr uint16_t DSR_DATA_TYPE = 33791;
constexpr uint16_t DSR_DIRECTORY = 33799;

constexpr int DSR_LINE_MAX = 1023;  // longest patient line kept

uint16_t Frames_Of(const DSR_Record* dsr)
{
  return dsr->nb_frames > 0 ? static_cast<uint16_t>(dsr->nb_frames) : 0;
}

// Tag 33783: six SHORT values per frame; frames without their six values have no fields.
bool DSR_Frame_Table(Private_Reader& r, DSR_Record* dsr, const TIFF_Entry& e)
{
  std::vector<uint32_t> v;
  if (!Entry_Values(r, e, &v))
    return false;
  uint16_t frames = Frames_Of(dsr);
  DSR_Frame_Entry* table = New_Array<DSR_Frame_Entry>(r, frames);
  if (table == nullptr)
    return false;
  for (uint16_t f = 0; f < frames; ++f) {
    size_t at = static_cast<size_t>(f) * 6;
    if (at + 6 > v.size()) {
      table[f].even_offset = DSR_NO_FIELD;
      table[f].odd_offset = DSR_NO_FIELD;
      continue;
    }
    table[f].duration = static_cast<int16_t>(v[at]);
    table[f].start = static_cast<int16_t>(v[at + 1]);
    table[f].even_offset = (v[at + 2] & 0xFFFF) | (v[at + 3] << 16);
    table[f].odd_offset = (v[at + 4] & 0xFFFF) | (v[at + 5] << 16);
  }
  free(dsr->frame_table);
  dsr->frame_table = table;
  dsr->frame_table_length = frames;
  return true;
}

// Copies the entry's bytes over the first bytes of the colour map, at most its 11.
bool DSR_Color_Map(Private_Reader& r, DSR_Record* dsr, const TIFF_Entry& e)
{
  std::vector<unsigned char> bytes;
  if (!Entry_Bytes(r, e, &bytes))
    return false;
  if (!bytes.empty())  // an entry of no value has no bytes to copy
    memcpy(dsr->color_map, bytes.data(),
           bytes.size() < DSR_COLOR_MAP_SIZE ? bytes.size() : DSR_COLOR_MAP_SIZE);
  return true;
}

// Up to n SHORT values into a 16-bit array.
bool DSR_Shorts(Private_Reader& r, const TIFF_Entry& e, int16_t* array, size_t n)
{
  std::vector<uint32_t> v;
  if (!Entry_Values(r, e, &v))
    return false;
  for (size_t i = 0; i < n && i < v.size(); ++i)
    array[i] = static_cast<int16_t>(v[i]);
  return true;
}

bool DSR_Block(Private_Reader& r, const TIFF_Entry& e, uint8_t** block, uint32_t* length)
{
  std::vector<unsigned char> bytes;
  if (!Entry_Bytes(r, e, &bytes))
    return false;
  if (bytes.size() > e.count)
    bytes.resize(e.count);  // the count bytes, whatever the type
  uint8_t* copy = New_Array<uint8_t>(r, bytes.size());
  if (copy == nullptr)
    return false;
  if (!bytes.empty())
    memcpy(copy, bytes.data(), bytes.size());
  free(*block);
  *block = copy;
  *length = static_cast<uint32_t>(bytes.size());
  return true;
}

// Nested tag 256: lines between line feeds, the first fifteen kept.
bool DSR_Patient_Info(Private_Reader& r, DSR_Record* dsr, const TIFF_Entry& e)
{
  std::string text;
  if (!Entry_Text(r, e, &text))
    return false;
  size_t start = 0;
  for (int line = 0; line < DSR_PATIENT_LINES && start <= text.size(); ++line) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    size_t length = end - start < DSR_LINE_MAX ? end - start : DSR_LINE_MAX;
    if (!Replace_Text(r, &dsr->patient_info[line], text.substr(start, length)))
      return false;
    start = end + 1;
  }
  return true;
}

void Free_Timers(DSR_Record* dsr)
{
  for (uint32_t i = 0; i < dsr->timers_length; ++i)
    free(dsr->timers[i]);
  free(dsr->timers);
  dsr->timers = nullptr;
  dsr->timers_length = 0;
}

// Nested tag 259: one timer per non-empty line, at most nb_timers; more lines than timers end
// the nested directory (false) with the timers stored.
bool DSR_Timers(Private_Reader& r, DSR_Record* dsr, const TIFF_Entry& e)
{
  std::string text;
  if (!Entry_Text(r, e, &text))
    return false;
  std::vector<std::string> pieces = TIFF_Pieces(text, '\n');
  uint32_t limit = dsr->nb_timers > 0 ? static_cast<uint32_t>(dsr->nb_timers) : 0;
  uint32_t n = pieces.size() < limit ? static_cast<uint32_t>(pieces.size()) : limit;
  Free_Timers(dsr);
  dsr->timers = New_Array<char*>(r, n);
  if (dsr->timers == nullptr)
    return false;
  for (uint32_t i = 0; i < n; ++i) {
    if (!Replace_Text(r, &dsr->timers[i], pieces[i]))
      return false;
    dsr->timers_length = i + 1;
  }
  return pieces.size() <= limit;
}

bool DSR_Protocol_Names(Private_Reader& r, DSR_Record* dsr, const TIFF_Entry& e)
{
  std::string text;
  if (!Entry_Text(r, e, &text))
    return false;
  std::vector<std::string> pieces = TIFF_Pieces(text, '\n');
  for (size_t i = 0; i < DSR_PROTOCOL_NAMES && i < pieces.size(); ++i)
    if (!Replace_Text(r, &dsr->protocol_names[i], pieces[i]))
      return false;
  return true;
}

// Nested tag 265: one angle per frame; a single value gives every frame that value.
bool DSR_Frame_Angles(Private_Reader& r, DSR_Record* dsr, const TIFF_Entry& e)
{
  uint16_t frames = Frames_Of(dsr);
  if (dsr->nb_frames == 0)
    return true;
  std::vector<uint32_t> v;
  if (!Entry_Values(r, e, &v))
    return false;
  int16_t* angles = New_Array<int16_t>(r, frames);
  if (angles == nullptr)
    return false;
  for (uint16_t f = 0; f < frames; ++f) {
    if (v.size() == 1)
      angles[f] = static_cast<int16_t>(v[0]);
    else if (f < v.size())
      angles[f] = static_cast<int16_t>(v[f]);
  }
  free(dsr->frame_angles);
  dsr->frame_angles = angles;
  dsr->frame_angles_length = frames;
  return true;
}

bool DSR_Nested_Entry(Private_Reader& r, DSR_Record* dsr, const TIFF_Entry& e)
{
  std::string text;
  switch (e.tag) {
    case 256:
      return DSR_Patient_Info(r, dsr, e);
    case 257:
      return DSR_Shorts(r, e, dsr->patient_stats, DSR_PATIENT_STATS);
    case 258:
      dsr->nb_timers = static_cast<int32_t>(Entry_Value(r, e));
      return true;
    case 259:
      return DSR_Timers(r, dsr, e);
    case 260:
      return DSR_Protocol_Names(r, dsr, e);
    case 261:
      return DSR_Shorts(r, e, dsr->protocol_numbers, DSR_PROTOCOL_NUMBERS);
    case 262:
      return DSR_Color_Map(r, dsr, e);
    case 263:
      return Entry_Text(r, e, &text) && Replace_Text(r, &dsr->study_id, text);
    case 264:
      return DSR_Block(r, e, &dsr->measurement_block, &dsr->measurement_length);
    case 265:
      return DSR_Frame_Angles(r, dsr, e);
    case 266:
      return DSR_Block(r, e, &dsr->calibration_block, &dsr->calibration_length);
    default:
      return true;
  }
}

// The nested DSR directory at offset: 1 read to the end, 0 failed.
int TIFF_Fetch_DSR_Directory(Private_Reader& r, DSR_Record* dsr, uint32_t offset)
{
  std::vector<TIFF_Entry> entries;
  if (!Read_Directory(r, offset, &entries))
    return 0;
  for (const TIFF_Entry& e : entries)
    if (!DSR_Nested_Entry(r, dsr, e))
      return 0;
  return 1;
}

// One of the tags 33781 to 33799, the record made on first use: 1, or 0 when its data cannot
// be read or stored.
int TIFF_Fetch_DSR_Tag(Private_Reader& r, Brin_TIFF* handle, const TIFF_Entry& e)
{
  if (handle->tif_dsr == nullptr) {
    handle->tif_dsr = static_cast<DSR_Record*>(calloc(1, sizeof(DSR_Record)));
    if (handle->tif_dsr == nullptr) {
      TIFFError(r.name, "No space %s", "for DSR record");
      return 0;
    }
    handle->tif_dsr->flags = DSR_Dir_Flags;
  }
  DSR_Record* dsr = handle->tif_dsr;
  std::vector<unsigned char> bytes;
  switch (e.tag) {
    case DSR_APPLICATION_ID:
      dsr->application_id = static_cast<uint16_t>(Entry_Value(r, e));
      return 1;
    case DSR_NB_FRAMES:
      dsr->nb_frames = static_cast<int16_t>(Entry_Value(r, e));
      return 1;
    case DSR_FRAME_TABLE:
      return DSR_Frame_Table(r, dsr, e);
    case DSR_SCREEN_FORMAT:
      dsr->screen_format = static_cast<uint16_t>(Entry_Value(r, e));
      return 1;
    case DSR_IMAGE_MAP_TYPE:
      dsr->image_map_type = static_cast<uint16_t>(Entry_Value(r, e));
      return 1;
    case DSR_APPLICATION_DESCRIPTION:
      if (e.count <= 1)
        return 1;
      if (!Entry_Bytes(r, e, &bytes))
        return 0;
      bytes.resize(e.count);
      bytes.back() = 0;
      return Replace_Text(r, &dsr->application_description,
                          reinterpret_cast<const char*>(bytes.data()));
    case DSR_VALUE_33788:
      dsr->value_33788 = static_cast<uint16_t>(Entry_Value(r, e));
      return 1;
    case DSR_COLOR_MAP:
      memset(dsr->color_map, 0xFF, sizeof dsr->color_map);
      return DSR_Color_Map(r, dsr, e);
    case DSR_COLOR_BASELINE:
      dsr->color_baseline = Entry_Value(r, e);
      return 1;
    case DSR_DATA_TYPE:
      dsr->data_type = static_cast<uint16_t>(Entry_Value(r, e));
      return 1;
    case DSR_DIRECTORY:
      TIFF_Fetch_DSR_Directory(r, dsr, Entry_Value(r, e));
      return 1;
    default:  // 33785, 33792 to 33798: the record only
      return 1;
  }
}

// ---- the first directory --------------------------------------------------------------------

// The first directory's private entries into the handle's records; the fetches' results leave
// the records as filled and the reading goes on.
void Read_Private_Data(Brin_TIFF* handle, const char* name)
{
  Private_Reader r;
  r.name = name;
  if (!Conv_Input_Open_File(Main_Hwnd, &r.in, name, 0))
    return;
  handle->file_size = r.in.size;
  unsigned char header[8];
  std::vector<TIFF_Entry> entries;
  int mode = Read_At(r, 0, header, sizeof header) ? TIFF_Byte_Order(header) : -1;
  if (mode >= 0) {  // a BigTIFF file holds no private data of these variants
    r.mode = static_cast<uint8_t>(mode);
    if (!Read_Directory(r, static_cast<uint32_t>(Util_Get_Long(r.mode, header + 4)), &entries))
      entries.clear();
  }
  for (const TIFF_Entry& e : entries) {
    if (e.tag == DSR_APPLICATION_ID)
      DSR_Dir_Flags |= DSR_FLAG_APPLICATION_ID;
    if (e.tag == TAG_SAMPLES_PER_PIXEL && Entry_Value(r, e) == 2)
      DSR_Dir_Flags |= DSR_FLAG_TWO_SAMPLES;
  }
  for (const TIFF_Entry& e : entries) {
    if (e.tag == TIFF_TAG_DEFF)
      TIFF_Fetch_DEFF_Directory(r, handle, Entry_Value(r, e));
    else if (e.tag >= TAG_DSR_FIRST && e.tag <= TAG_DSR_LAST)
      TIFF_Fetch_DSR_Tag(r, handle, e);
  }
  Conv_Input_Close(&r.in);
}

// A DSR directory of two samples per pixel is read as one sample: the declared extra sample
// goes too, else the library would see no colour channel. The library may have declared one
// itself (a file without ExtraSamples), so the defaulted value decides.
void Correct_Samples_Per_Pixel(TIFF* tif)
{
  uint16_t extra = 0;
  uint16_t* kinds = nullptr;
  if (TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &kinds) && extra > 0) {
    uint16_t none = 0;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 0, &none);
  }
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
}

}  // namespace

void TIFF_Private_Tags_Install(void)
{
  static bool installed = false;
  if (installed)
    return;
  installed = true;
  Parent_Extender = TIFFSetTagExtender(Private_Tags_Extender);
}

namespace {

// open(options) with the guard's options, the tag extender installed; NULL after the message
// when the options cannot be had.
template <typename Open>
TIFF* Open_With_Guard(const char* name, Open open)
{
  TIFF_Private_Tags_Install();
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) {
    TIFFError(name, "No space %s", "for TIFF open options");
    return nullptr;
  }
  const uint64_t limit = Image_Max_Bytes();
  TIFFOpenOptionsSetMaxSingleMemAlloc(
      options, static_cast<tmsize_t>(limit < INT64_MAX ? limit : INT64_MAX));
  TIFF* tif = open(options);
  TIFFOpenOptionsFree(options);
  return tif;
}

}  // namespace

TIFF* TIFF_Open_Guarded(const char* name, const char* mode)
{
  // Opened by the readers' own open, so that the temporary copy of a memory block is read back
  // from the scratch folder it was written to, however that folder is named by now.
  uint64_t size = 0;
  const int fd = Util_Open_Regular(name, &size);
  if (fd < 0) {
    TIFFError("TIFFOpen", "%s: %s", name, strerror(errno));
    return nullptr;
  }
  TIFF* tif = Open_With_Guard(name, [&](TIFFOpenOptions* options) {
    return TIFFFdOpenExt(fd, name, mode, options);
  });
  // The handle owns the descriptor once it is open; a failed open leaves it to the caller.
  if (tif == nullptr)
    close(fd);
  return tif;
}

TIFF* TIFF_Client_Open_Guarded(const char* name, const char* mode, thandle_t client,
                               TIFFReadWriteProc read, TIFFReadWriteProc write, TIFFSeekProc seek,
                               TIFFCloseProc close, TIFFSizeProc size, TIFFMapFileProc map,
                               TIFFUnmapFileProc unmap)
{
  return Open_With_Guard(name, [&](TIFFOpenOptions* options) {
    return TIFFClientOpenExt(name, mode, client, read, write, seek, close, size, map, unmap,
                             options);
  });
}

Brin_TIFF* Brin_TIFF_Open(const char* name)
{
  if (strlen(name) > BRIN_TIFF_PATH_MAX) {
    TIFFError("TIFFOpen", "%s: Path to long (max=128)", name);
    return nullptr;
  }
  DSR_Dir_Flags = 0;
  TIFF* tif = TIFF_Open_Guarded(name, "rc");
  if (tif == nullptr)
    return nullptr;
  Brin_TIFF* handle = static_cast<Brin_TIFF*>(calloc(1, sizeof(Brin_TIFF)));
  if (handle == nullptr) {
    TIFFError(name, "No space %s", "for TIFF handle");
    TIFFClose(tif);
    return nullptr;
  }
  handle->tif = tif;
  Read_Private_Data(handle, name);
  if ((DSR_Dir_Flags & (DSR_FLAG_APPLICATION_ID | DSR_FLAG_TWO_SAMPLES)) ==
      (DSR_FLAG_APPLICATION_ID | DSR_FLAG_TWO_SAMPLES))
    Correct_Samples_Per_Pixel(tif);
  return handle;
}

void Brin_TIFF_Close(Brin_TIFF* handle)
{
  if (handle == nullptr)
    return;
  if (handle->tif != nullptr)
    TIFFClose(handle->tif);
  TIFF_Free_DEFF(handle->tif_deff);
  TIFF_Free_DSR(handle->tif_dsr);
  free(handle);
}

namespace {

void Free_Strip_Tables(uint32_t** counts, uint32_t** offsets, uint16_t frames)
{
  for (uint16_t f = 0; f < frames; ++f) {
    if (counts != nullptr)
      free(counts[f]);
    if (offsets != nullptr)
      free(offsets[f]);
  }
  free(counts);
  free(offsets);
}

}  // namespace

void TIFF_Free_DEFF(DEFF_Record* deff)
{
  if (deff == nullptr)
    return;
  free(deff->regions);
  free(deff->field_table);
  Free_Strip_Tables(deff->counts, deff->offsets, deff->nb_strip_frames);
  free(deff);
}

void TIFF_Free_DSR(DSR_Record* dsr)
{
  if (dsr == nullptr)
    return;
  free(dsr->frame_table);
  free(dsr->measurement_block);
  free(dsr->calibration_block);
  free(dsr->frame_angles);
  free(dsr->study_id);
  free(dsr->application_description);
  for (char* name : dsr->protocol_names)
    free(name);
  for (char* line : dsr->patient_info)
    free(line);
  Free_Timers(dsr);
  free(dsr->nb_field);
  Free_Strip_Tables(dsr->counts, dsr->offsets, dsr->nb_strip_frames);
  free(dsr);
}

std::vector<std::string> TIFF_Pieces(const std::string& text, char separator)
{
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos)
      end = text.size();
    if (end > start)
      pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}
