// Toshiba Flexart VF files: the block scan over the whole file and the patient database.
#include "local_Toshiba_VF.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_name_fct.h"
#include "conv_time_fct.h"
#include "utility_message.h"

Toshiba_VF_Family Toshiba_VF;

namespace {

// ---- the block list ------------------------------------------------------------------------

constexpr uint32_t AA_Marker = 0x01000719;
constexpr uint32_t Chain_Marker = 0xFFFFF002;
constexpr uint32_t Parameter_Marker = 0x00FF0024;
constexpr uint32_t Parameter_Marker_Swapped = 0xFF002400;
constexpr uint32_t Parameter_Embedded = 5;
constexpr uint64_t Record_Bytes = 16;   // parameter, entry, link-chain and AA records
constexpr uint64_t AA_Head_Bytes = 32;

// Whether n bytes from at lie inside the buffer.
bool Fits(uint64_t at, uint64_t n)
{
  return at <= Toshiba_VF.size && n <= Toshiba_VF.size - at;
}

// Values at a position the caller has checked with Fits.
uint32_t U32_At(Byte_Order_Mode mode, uint64_t at)
{
  return static_cast<uint32_t>(Util_Get_Long(mode, Toshiba_VF.buffer + at));
}

uint16_t U16_At(Byte_Order_Mode mode, uint64_t at)
{
  return static_cast<uint16_t>(Util_Get_Short(mode, Toshiba_VF.buffer + at));
}

// Appends a block; the list is sorted once the scan ends. 0 after the allocation pair, which
// ends the scan with the blocks found so far.
int Insert_Block(HWND owner, uint32_t kind, uint64_t offset, uint64_t size)
{
  if (Toshiba_VF.full)
    return 0;
  if (Toshiba_VF.count == Toshiba_VF.room) {
    const uint32_t room = Toshiba_VF.room == 0 ? 64 : Toshiba_VF.room * 2;
    void* grown = realloc(Toshiba_VF.blocks, static_cast<size_t>(room) * sizeof(VF_Block));
    if (grown == nullptr) {
      BRIN_CALLOC_ERROR(owner, "block", 1, 36);
      Toshiba_VF.full = 1;
      return 0;
    }
    Toshiba_VF.blocks = static_cast<VF_Block*>(grown);
    Toshiba_VF.room = room;
  }
  VF_Block& block = Toshiba_VF.blocks[Toshiba_VF.count++];
  block = VF_Block{};
  block.kind = kind;
  block.offset = static_cast<uint32_t>(offset);
  block.size = static_cast<uint32_t>(size);
  return 1;
}

// Whether pos starts a header block: the marker, four zero words at 16 and a link-chain start.
bool Is_VF_Head(Byte_Order_Mode mode, uint64_t pos)
{
  const char* marker = mode == 1 ? "VF" : "FV";
  if (memcmp(Toshiba_VF.buffer + pos, marker, 2) != 0)
    return false;
  for (uint64_t k = 0; k < 4; ++k)
    if (U32_At(mode, pos + 16 + 4 * k) != 0)
      return false;
  return U16_At(mode, pos + 14) != 0;
}

// The embedded switch from the parameter records of the first header block.
void Read_Embedded_Switch(Byte_Order_Mode mode, uint64_t pos)
{
  const uint64_t from = pos + U16_At(mode, pos + 8);
  const uint64_t to = pos + U16_At(mode, pos + 10);
  for (uint64_t p = from; p + Record_Bytes <= to && Fits(p, Record_Bytes); p += Record_Bytes) {
    const uint32_t marker = U32_At(mode, p + 4);
    if (marker != Parameter_Marker && marker != Parameter_Marker_Swapped)
      continue;
    if ((U32_At(mode, p) & 0xFF) == Parameter_Embedded)
      Toshiba_VF.embedded = U32_At(mode, p + 12) == 0;
  }
}

void Trace_Title(HWND owner, const char* title)
{
  const char* rule = "==================================================";
  Util_Message(owner, MSG_TRACE_1, "%s", "");
  Util_Message(owner, MSG_TRACE_1, "%s", rule);
  Util_Message(owner, MSG_TRACE_1, "%s", title);
  Util_Message(owner, MSG_TRACE_1, "%s", rule);
  Util_Message(owner, MSG_TRACE_1, "%s", "");
}

// Sorts the blocks by offset, those of one offset kept in the order found.
void Sort_Blocks(void)
{
  std::stable_sort(Toshiba_VF.blocks, Toshiba_VF.blocks + Toshiba_VF.count,
                   [](const VF_Block& a, const VF_Block& b) { return a.offset < b.offset; });
}

}  // namespace

void Toshiba_VF_Family_Reset(void)
{
  free(Toshiba_VF.blocks);
  Toshiba_VF = Toshiba_VF_Family{};
  Toshiba_VF.embedded = 1;
}

uint64_t Toshiba_VF_Add_Gap_Block(HWND owner, uint64_t start, uint64_t end)
{
  Insert_Block(owner, VF_KIND_GAP, start, end - start);
  return end;
}

uint64_t Toshiba_VF_Add_VF_Block(HWND owner, Byte_Order_Mode mode, uint64_t pos)
{
  if (!Fits(pos, 16))
    return Toshiba_VF.size;
  if (Toshiba_VF.count == 0)
    Read_Embedded_Switch(mode, pos);
  uint64_t p = pos + U16_At(mode, pos + 14);
  // A chain head or record that would pass the buffer ends the block at the buffer's end, so
  // a chain that never ends stops there too.
  if (!Fits(p, 4)) {
    p = Toshiba_VF.size;
  } else if (U32_At(mode, p) == Chain_Marker) {
    for (;;) {
      if (!Fits(p, Record_Bytes)) {
        p = Toshiba_VF.size;
        break;
      }
      const uint32_t next = U32_At(mode, p + 12);
      p += Record_Bytes;
      if (next == 0)
        break;
      if (pos + next != p)
        Util_Message(owner, 2, "mismatch at offset:0x%08X", static_cast<uint32_t>(p - 16));
    }
  }
  Insert_Block(owner, VF_KIND_VF, pos, p - pos);
  return p;
}

int64_t Toshiba_VF_Add_AA_Block(HWND owner, Byte_Order_Mode mode, uint64_t pos)
{
  const uint64_t records = pos + AA_Head_Bytes;
  if (!Fits(pos, AA_Head_Bytes + 3 * Record_Bytes))
    return -1;
  const uint32_t covered = U32_At(mode, pos + 12);
  const uint64_t n = U32_At(mode, records + 12);
  const uint64_t used = U32_At(mode, records + Record_Bytes + 12);
  const uint64_t free_count = U32_At(mode, records + 2 * Record_Bytes + 12);
  uint32_t index = U16_At(mode, records + Record_Bytes + 2);
  // Sums and sizes in 64 bits: a count near 2^32 must not wrap into a table that fits.
  if (free_count + used + 3 != n || !Fits(records, Record_Bytes * n))
    return -1;
  Insert_Block(owner, VF_KIND_AA, pos, (n + 2) * Record_Bytes);
  Util_Message(owner, MSG_TRACE_1, "AA   [%08X] (%d used, for %d bytes)",
               static_cast<uint32_t>(pos), static_cast<int>(used), static_cast<int>(covered));
  // The used chain comes back to record 1; a chain that loops or leaves the table ends after
  // n steps or at the first index outside it.
  for (uint64_t step = 0; index != 1 && index < n && step < n; ++step) {
    const uint64_t record = records + Record_Bytes * index;
    Insert_Block(owner, VF_KIND_BB, U32_At(mode, record + 4), U32_At(mode, record + 12));
    index = U16_At(mode, record + 2);
  }
  return static_cast<int64_t>(records + Record_Bytes * n);
}

uint32_t Step_1_Analyse_VF(HWND owner, Byte_Order_Mode mode, uint32_t file_size)
{
  const uint64_t size = std::min(file_size, Toshiba_VF.size);
  uint64_t pos = 0;
  uint64_t gap = 0;  // start of the pending gap; 0: none
  auto close_gap = [&]() {
    if (gap == 0)
      return;
    Util_Message(owner, MSG_TRACE_1, "--   [%08X]", static_cast<uint32_t>(gap));
    Toshiba_VF_Add_Gap_Block(owner, gap, pos);
    gap = 0;
  };
  while (pos < size && !Toshiba_VF.full) {
    const bool head_fits = pos + 32 < size;
    if (head_fits && Is_VF_Head(mode, pos)) {
      close_gap();
      const uint8_t type = Toshiba_VF.buffer[pos + 2];
      Util_Message(owner, MSG_TRACE_1, "VF%02X [%08X]", type, static_cast<uint32_t>(pos));
      Toshiba_VF.type_count[type]++;
      pos = Toshiba_VF_Add_VF_Block(owner, mode, pos);
      continue;
    }
    if (head_fits && U32_At(mode, pos + 4) == AA_Marker) {
      const int64_t end = Toshiba_VF_Add_AA_Block(owner, mode, pos);
      if (end >= 0) {
        close_gap();
        pos = static_cast<uint64_t>(end);
        continue;
      }
    }
    if (gap == 0)
      gap = pos;
    pos += 4;
  }
  pos = std::min(pos, size);  // the last step may pass an end that is no multiple of 4
  close_gap();
  Sort_Blocks();

  Trace_Title(owner, "======  Step 1: Tag images =======================");
  for (uint32_t k = 0; k < Toshiba_VF.count; ++k) {
    VF_Block& block = Toshiba_VF.blocks[k];
    if (block.kind == VF_KIND_GAP && block.size > VF_Raw_Gap_Bytes)
      block.kind = VF_KIND_II;
  }
  for (int type = 0; type < 256; ++type)
    if (Toshiba_VF.type_count[type] != 0)
      Util_Message(owner, MSG_TRACE_1, "%3d VF%02X", static_cast<int>(Toshiba_VF.type_count[type]),
                   type);
  return Toshiba_VF.count;
}

VF_Block* Toshiba_VF_Find_Block(HWND owner, uint32_t offset, Brin_Image** list)
{
  if (offset == 0)
    return nullptr;
  if (offset > list[0]->file_size) {
    Util_Message(owner, MSG_TRACE_1, MSG_WARNING_STYLED "next > file_size [%08X]", offset);
    return nullptr;
  }
  VF_Block* end = Toshiba_VF.blocks + Toshiba_VF.count;
  VF_Block* found = std::lower_bound(
      Toshiba_VF.blocks, end, offset,
      [](const VF_Block& block, uint32_t at) { return block.offset < at; });
  if (found != end && found->offset == offset)
    return found;
  Util_Message(owner, MSG_TRACE_1, MSG_WARNING_STYLED "Unable to locate block [%08X]", offset);
  return nullptr;
}

const char* Toshiba_VF_Kind_Name(uint32_t kind)
{
  static const char* const Names[] = {"--", "VF", "AA", "II", "BB"};
  const uint32_t index = kind >> 16;
  return index < sizeof Names / sizeof Names[0] ? Names[index] : "??";
}

void Toshiba_VF_Print_Blocks(HWND owner, const char* prefix, int level)
{
  for (uint32_t k = 0; k < Toshiba_VF.count; ++k) {
    const VF_Block& block = Toshiba_VF.blocks[k];
    Util_Message(owner, level, "%s[%04d] %s [%08X] size:%08X", prefix, static_cast<int>(k),
                 Toshiba_VF_Kind_Name(block.kind), block.offset, block.size);
  }
}

// ---- the patient database --------------------------------------------------------------------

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

// A text of the record set only while it is still empty: 1, or 0 after the strdup pair.
int Set_Text_Once(HWND owner, char** field, const char* text, const char* var)
{
  if (*field != nullptr && (*field)[0] != '\0')
    return 1;
  return Brin_Image_Set_Text(owner, field, text, var);
}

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

// Applies one item of the found entry; 0 after an allocation failure.
int Apply_Item(Database_Read& r, uint16_t code, const unsigned char* data, uint16_t size)
{
  HWND owner = r.owner;
  Brin_Image* ima = r.ima;
  const char* text = reinterpret_cast<const char*>(data);  // NUL-ended in its room
  const int dump = Header_Dump_Level;
  switch (code) {
    case 0x01:
      Util_Message(owner, dump, "    01 patient ID:    %s", text);
      return Set_Text_Once(owner, &ima->g3.patient_ID, text, "ima->g3.patient_ID");
    case 0x02:
      Util_Message(owner, dump, "    02 ?:             %s", text);
      r.family = text;
      return 1;
    case 0x03:
      Util_Message(owner, dump, "    03 patient name:  %s", text);
      if (ima->g3.patient_name.state != 0)
        return 1;
      r.name = text;
      if (!r.family.empty()) {
        Brin_Name_Set(&ima->g3.patient_name, r.family.c_str(), text, nullptr, nullptr, nullptr);
        return 1;
      }
      return Make_Brin_Name_From_Str(&ima->g3.patient_name, text, 0);
    case 0x04:
      Util_Message(owner, dump, "    04 patient birth: %s", text);
      if (ima->g3.patient_birth_date.state == 0)
        Brin_Date_Set_From_Str(&ima->g3.patient_birth_date, text, "mm/dd/yyyy");
      return 1;
    case 0x05:
      Util_Message(owner, dump, "    05 ?:   %f", static_cast<double>(Util_Get_Float(r.mode, data)));
      return 1;
    case 0x07:
      if (!r.family.empty() && !r.name.empty())
        return Set_Text_Once(owner, &ima->g1.series_comment, text, "ima->g1.series_comment");
      Util_Message(owner, dump, "    07 patient name:  %s", text);
      Brin_Name_Free(&ima->g3.patient_name);
      return Make_Brin_Name_From_Str(&ima->g3.patient_name, text, 0);
    case 0x0C:
      Util_Message(owner, dump, "    0C Exam date:     %s", text);
      if (ima->g1.study_date.state == 0)
        Brin_Date_Set_From_Str(&ima->g1.study_date, text, "mm/dd/yyyy");
      return 1;
    case 0x0D:
      Util_Message(owner, dump, "    0D Exam time:     %s", text);
      if (ima->g1.study_time.state == 0)
        Brin_Time_Set_From_Str(&ima->g1.study_time, text, "hh:mm:ss");
      return 1;
    case 0x06:
    case 0x0E:
    case 0x0F:
      Util_Message(owner, dump, "    %02X ?:             %s", code, text);
      return 1;
    case 0x10:
      Util_Message(owner, dump, "    10 Exam date:     %s", text);
      return 1;
    case 0x11:
      Util_Message(owner, dump, "    11 ?:   %s", text);
      return 1;
    case 0x12:
      if (size == 8) {
        Util_Message(owner, dump, "    12 ?:   %08X  %08X",
                     static_cast<uint32_t>(Util_Get_Long(r.mode, data)),
                     static_cast<uint32_t>(Util_Get_Long(r.mode, data + 4)));
        return 1;
      }
      Util_Message(owner, dump, "    12 comment:     %s", text);
      return Set_Text_Once(owner, &ima->g1.study_comment, text, "ima->g1.study_comment");
    case Item_Last:
      Util_Message(owner, dump, "    17 ?:   %08X", static_cast<uint32_t>(Util_Get_Long(r.mode, data)));
      return 1;
    default:
      return 1;
  }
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
      if (!Set_Text_Once(r.owner, &r.ima->g1.study_ID, name.c_str(), "ima->g1.study_ID"))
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
