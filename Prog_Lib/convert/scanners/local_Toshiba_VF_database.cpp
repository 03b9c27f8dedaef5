// The Flexart patient database beside a VF file: the entry its name keys gives the
// examination's patient and study texts.
#include "local_Toshiba_VF.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "conv_field_table.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_name_fct.h"
#include "conv_time_fct.h"
#include "utility_message.h"

namespace {

constexpr uint64_t Database_Start = 1536;
constexpr size_t Database_Record = 512;
constexpr size_t Item_Data_Room = 128;
constexpr uint16_t Item_Last = 0x17;
constexpr uint16_t Item_Code_Limit = 0x100;
const char Release_Marker[] = "RELEASE_NUM_REC1.00";

// One record of the database and the key the VF file's name gives.
struct Database_Read {
  HWND owner;
  Brin_Image* ima;
  Byte_Order_Mode mode;
  std::string key;            // the name from its fourth character on, '.' as '_'
  const unsigned char* rec;   // the record, len bytes
  size_t len;
  bool found;
  // The texts of codes 2 and 3 of the entry being read.
  std::string family, name;
};

// Where the entries of a record start; len when it holds none (a first record without the
// release marker).
size_t Entries_Start(const Database_Read& r, bool first)
{
  if (!first)
    return 0;
  const size_t marker = sizeof Release_Marker - 1;
  for (size_t at = 0; at + marker <= r.len; ++at)
    if (memcmp(r.rec + at, Release_Marker, marker) == 0)
      return std::min(at + marker + 1, r.len);
  return r.len;
}

// An entry name matches when it is the key's start and the key ends or goes on with '_' right
// after it: "1234" and "1234.101" match 1234_101, "12" does not.
bool Name_Matches(const std::string& name, const std::string& key)
{
  if (name.size() > key.size())
    return false;
  for (size_t k = 0; k < name.size(); ++k)
    if ((name[k] == '.' ? '_' : name[k]) != key[k])
      return false;
  return name.size() == key.size() || key[name.size()] == '_';
}

void Trace_Item(HWND owner, uint16_t code, const unsigned char* data, uint16_t size)
{
  char text[32 + 3 * Item_Data_Room];
  int at = snprintf(text, sizeof text, STYLE_BLUE "code:%02X, (size:%-2d) ", code, size);
  for (uint16_t k = 0; k < size; ++k)
    at += snprintf(text + at, sizeof text - static_cast<size_t>(at), " %02X", data[k]);
  Util_Message(owner, MSG_TRACE_1, "%s", text);
}

// The record being read and the bytes of the item being applied, for the items' setters.
Database_Read* Reading = nullptr;
const unsigned char* Item_Data = nullptr;
uint16_t Item_Size = 0;

int Set_Patient_ID(HWND owner, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  return Toshiba_VF_Set_Text_Once(owner, &ima->g3.patient_ID, value.text, row.var);
}

int Keep_Family(HWND, Brin_Image*, const Field_Row&, const Field_Value& value)
{
  Reading->family = value.text;
  return 1;
}

// The patient's name, from the family name an earlier item gave when there was one.
int Set_Patient_Name(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (ima->g3.patient_name.state != 0)
    return 1;
  Reading->name = value.text;
  if (!Reading->family.empty()) {
    Brin_Name_Set(&ima->g3.patient_name, Reading->family.c_str(), value.text, nullptr, nullptr,
                  nullptr);
    return 1;
  }
  return Make_Brin_Name_From_Str(&ima->g3.patient_name, value.text, 0);
}

int Set_Birth_Date(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (ima->g3.patient_birth_date.state == 0)
    Brin_Date_Set_From_Str(&ima->g3.patient_birth_date, value.text, "mm/dd/yyyy");
  return 1;
}

int Dump_Float(HWND owner, Brin_Image*, const Field_Row&, const Field_Value&)
{
  Util_Message(owner, Header_Dump_Level, "    05 ?:   %f",
               static_cast<double>(Util_Get_Float(Reading->mode, Item_Data)));
  return 1;
}

// After a family and a given name, the series description; else a name of its own.
int Set_Name_Or_Series(HWND owner, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (!Reading->family.empty() && !Reading->name.empty())
    return Toshiba_VF_Set_Text_Once(owner, &ima->g1.series_comment, value.text,
                                    "ima->g1.series_comment");
  Util_Message(owner, Header_Dump_Level, "    07 patient name:  %s", value.text);
  Brin_Name_Free(&ima->g3.patient_name);
  return Make_Brin_Name_From_Str(&ima->g3.patient_name, value.text, 0);
}

int Set_Exam_Date(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (ima->g1.study_date.state == 0)
    Brin_Date_Set_From_Str(&ima->g1.study_date, value.text, "mm/dd/yyyy");
  return 1;
}

int Set_Exam_Time(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (ima->g1.study_time.state == 0)
    Brin_Time_Set_From_Str(&ima->g1.study_time, value.text, "hh:mm:ss");
  return 1;
}

// Eight bytes are two numbers; any other size the comment.
int Set_Comment(HWND owner, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  const Byte_Order_Mode mode = Reading->mode;
  if (Item_Size == 8) {
    Util_Message(owner, Header_Dump_Level, "    12 ?:   %08X  %08X",
                 static_cast<uint32_t>(Util_Get_Long(mode, Item_Data)),
                 static_cast<uint32_t>(Util_Get_Long(mode, Item_Data + 4)));
    return 1;
  }
  Util_Message(owner, Header_Dump_Level, "    12 comment:     %s", value.text);
  return Toshiba_VF_Set_Text_Once(owner, &ima->g1.study_comment, value.text,
                                  "ima->g1.study_comment");
}

int Dump_Last(HWND owner, Brin_Image*, const Field_Row&, const Field_Value&)
{
  Util_Message(owner, Header_Dump_Level, "    17 ?:   %08X",
               static_cast<uint32_t>(Util_Get_Long(Reading->mode, Item_Data)));
  return 1;
}

// The items by code. A row with a label prints it and the item's text before its setter; the
// others print their own lines.
const Field_Row Database_Items[] = {
    FIELD_ID_SET(0x01, FIELD_TEXT, "    01 patient ID:    ", nullptr, Set_Patient_ID,
                 "ima->g3.patient_ID"),
    FIELD_ID_SET(0x02, FIELD_TEXT, "    02 ?:             ", nullptr, Keep_Family, nullptr),
    FIELD_ID_SET(0x03, FIELD_TEXT, "    03 patient name:  ", nullptr, Set_Patient_Name, nullptr),
    FIELD_ID_SET(0x04, FIELD_TEXT, "    04 patient birth: ", nullptr, Set_Birth_Date, nullptr),
    FIELD_ID_SET(0x05, FIELD_IEEE, nullptr, nullptr, Dump_Float, nullptr),
    FIELD_ID_SET(0x06, FIELD_TEXT, "    06 ?:             ", nullptr, nullptr, nullptr),
    FIELD_ID_SET(0x07, FIELD_TEXT, nullptr, nullptr, Set_Name_Or_Series, nullptr),
    FIELD_ID_SET(0x0C, FIELD_TEXT, "    0C Exam date:     ", nullptr, Set_Exam_Date, nullptr),
    FIELD_ID_SET(0x0D, FIELD_TEXT, "    0D Exam time:     ", nullptr, Set_Exam_Time, nullptr),
    FIELD_ID_SET(0x0E, FIELD_TEXT, "    0E ?:             ", nullptr, nullptr, nullptr),
    FIELD_ID_SET(0x0F, FIELD_TEXT, "    0F ?:             ", nullptr, nullptr, nullptr),
    FIELD_ID_SET(0x10, FIELD_TEXT, "    10 Exam date:     ", nullptr, nullptr, nullptr),
    FIELD_ID_SET(0x11, FIELD_TEXT, "    11 ?:   ", nullptr, nullptr, nullptr),
    FIELD_ID_SET(0x12, FIELD_TEXT, nullptr, nullptr, Set_Comment, nullptr),
    FIELD_ID_SET(Item_Last, FIELD_I32, nullptr, nullptr, Dump_Last, nullptr),
};

// Applies one item of the found entry; 0 after an allocation failure.
int Apply_Item(Database_Read& r, uint16_t code, const unsigned char* data, uint16_t size)
{
  const Field_Row* row = Field_Find_Id(Database_Items, code);
  if (row == nullptr)
    return 1;
  Field_Value value = {};
  value.text = reinterpret_cast<const char*>(data);  // NUL-ended in its room
  if (row->label != nullptr)
    Util_Message(r.owner, Header_Dump_Level, "%s%s", row->label, value.text);
  Reading = &r;
  Item_Data = data;
  Item_Size = size;
  return row->store == nullptr || row->store(r.owner, r.ima, *row, value);
}

// What the walk of a record's entries ends with.
enum Walk_End { WALK_NEXT_RECORD, WALK_FOUND, WALK_FAILED };

// Walks the items of the entry from *at; WALK_NEXT_RECORD with *at after its last item when the
// entry ended with code 0x17, else the record ends (an item passing it, too large or of a code
// outside the items).
Walk_End Walk_Items(Database_Read& r, size_t* at, bool* ended)
{
  *ended = false;
  size_t q = *at;
  for (;;) {
    if (q + 4 > r.len)
      return r.found ? WALK_FOUND : WALK_NEXT_RECORD;
    const uint16_t code = static_cast<uint16_t>(Util_Get_Short(r.mode, r.rec + q));
    const uint16_t size = static_cast<uint16_t>(Util_Get_Short(r.mode, r.rec + q + 2));
    // Nothing outside the record is read: an item whose data pass it ends the record.
    if (size >= Item_Data_Room || code > Item_Code_Limit || q + 4 + size > r.len)
      return r.found ? WALK_FOUND : WALK_NEXT_RECORD;
    unsigned char data[Item_Data_Room + 1] = {};
    memcpy(data, r.rec + q + 4, size);
    if (r.found) {
      Trace_Item(r.owner, code, data, size);
      if (!Apply_Item(r, code, data, size))
        return WALK_FAILED;
    }
    q += 4 + size;
    if (code == Item_Last) {
      *at = q;
      *ended = true;
      return r.found ? WALK_FOUND : WALK_NEXT_RECORD;
    }
  }
}

bool Is_Digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Reads the entries of one record, from start; WALK_NEXT_RECORD when the search goes on.
Walk_End Read_Entries(Database_Read& r, size_t start, uint64_t pos, uint32_t record_number)
{
  size_t at = start;
  while (at < r.len && Is_Digit(r.rec[at])) {
    // The name runs to the first byte below 0x20 or from 0x80, at most the whole record.
    size_t end = at;
    while (end < r.len && r.rec[end] >= 0x20 && r.rec[end] < 0x80) {
      if (!Is_Digit(r.rec[end]) && r.rec[end] != '.')
        return WALK_NEXT_RECORD;
      ++end;
    }
    const std::string name(reinterpret_cast<const char*>(r.rec + at), end - at);
    Util_Message(r.owner, MSG_TRACE_2, "pos:0x%06X, offset:0x%06X, size:%d, block: %s",
                 static_cast<uint32_t>(pos), static_cast<uint32_t>(record_number * 512 + at),
                 static_cast<int>(name.size()), name.c_str());
    if (Name_Matches(name, r.key)) {
      if (!Toshiba_VF_Set_Text_Once(r.owner, &r.ima->g1.study_ID, name.c_str(), "ima->g1.study_ID"))
        return WALK_FAILED;
      r.found = true;
      Util_Message(r.owner, MSG_TRACE_1, "Found: %s at pos [%08X]", r.key.c_str(),
                   static_cast<uint32_t>(pos));
    }
    r.family.clear();
    r.name.clear();
    at = end;
    bool ended = false;
    const Walk_End walked = Walk_Items(r, &at, &ended);
    if (walked != WALK_NEXT_RECORD || !ended)
      return walked;
    // Another entry follows when the next two bytes are digits.
    if (at + 2 > r.len || !Is_Digit(r.rec[at]) || !Is_Digit(r.rec[at + 1]))
      return WALK_NEXT_RECORD;
  }
  return r.found ? WALK_FOUND : WALK_NEXT_RECORD;
}

}  // namespace

int Toshiba_VF_Set_Text_Once(HWND owner, char** field, const char* text, const char* var)
{
  if (*field != nullptr && (*field)[0] != '\0')
    return 1;
  return Brin_Image_Set_Text(owner, field, text, var);
}

int Toshiba_VF_Read_db_A(HWND owner, Conv_Input* db, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_2, "In Toshiba_VF_Read_db_A()");
  const char* name = ima->name;
  if (name == nullptr || strlen(name) < 3 || name[1] != 'u' || name[2] != 'n')
    return 0;
  Database_Read r = {};
  r.owner = owner;
  r.ima = ima;
  r.mode = ima->g2.pix_swap;
  r.key = name + 3;
  std::replace(r.key.begin(), r.key.end(), '.', '_');
  if (!Conv_Input_Seek(owner, db, Database_Start))
    return 0;
  unsigned char record[Database_Record];
  for (uint32_t number = 2;; ++number) {
    const uint64_t pos = Conv_Input_Tell(db);
    if (pos + 10 >= db->size) {
      if (r.found)
        return 1;
      Util_Message(owner, Msg_Level_Warning,
                   "\t" MSG_WARNING_STYLED "We where unable to find \"%s\" in the database", name);
      return 0;
    }
    r.len = static_cast<size_t>(std::min<uint64_t>(Database_Record, db->size - pos));
    if (!Conv_Input_Read(owner, db, record, r.len))
      return 0;
    r.rec = record;
    const Walk_End end = Read_Entries(r, Entries_Start(r, number == 2), pos, number);
    if (end == WALK_FAILED)
      return 0;
    if (end == WALK_FOUND || r.found)
      return 1;
  }
}
