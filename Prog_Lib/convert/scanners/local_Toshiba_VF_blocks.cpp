// Toshiba Flexart VF files: the block scan over the whole file, and the list of its blocks.
#include "local_Toshiba_VF.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    if (Toshiba_VF_U32(mode, pos + 16 + 4 * k) != 0)
      return false;
  return Toshiba_VF_U16(mode, pos + 14) != 0;
}

// The embedded switch from the parameter records of the first header block.
void Read_Embedded_Switch(Byte_Order_Mode mode, uint64_t pos)
{
  const uint64_t from = pos + Toshiba_VF_U16(mode, pos + 8);
  const uint64_t to = pos + Toshiba_VF_U16(mode, pos + 10);
  for (uint64_t p = from; p + Record_Bytes <= to && Toshiba_VF_Fits(p, Record_Bytes); p += Record_Bytes) {
    const uint32_t marker = Toshiba_VF_U32(mode, p + 4);
    if (marker != Parameter_Marker && marker != Parameter_Marker_Swapped)
      continue;
    if ((Toshiba_VF_U32(mode, p) & 0xFF) == Parameter_Embedded)
      Toshiba_VF.embedded = Toshiba_VF_U32(mode, p + 12) == 0;
  }
}

// Sorts the blocks by offset, those of one offset kept in the order found.
void Sort_Blocks(void)
{
  std::stable_sort(Toshiba_VF.blocks, Toshiba_VF.blocks + Toshiba_VF.count,
                   [](const VF_Block& a, const VF_Block& b) { return a.offset < b.offset; });
}

}  // namespace

void Toshiba_VF_Trace_Title(HWND owner, const char* title)
{
  const char* rule = "==================================================";
  Util_Message(owner, MSG_TRACE_1, "%s", "");
  Util_Message(owner, MSG_TRACE_1, "%s", rule);
  Util_Message(owner, MSG_TRACE_1, "%s", title);
  Util_Message(owner, MSG_TRACE_1, "%s", rule);
  Util_Message(owner, MSG_TRACE_1, "%s", "");
}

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
  if (!Toshiba_VF_Fits(pos, 16))
    return Toshiba_VF.size;
  if (Toshiba_VF.count == 0)
    Read_Embedded_Switch(mode, pos);
  uint64_t p = pos + Toshiba_VF_U16(mode, pos + 14);
  // A chain head or record that would pass the buffer ends the block at the buffer's end, so
  // a chain that never ends stops there too.
  if (!Toshiba_VF_Fits(p, 4)) {
    p = Toshiba_VF.size;
  } else if (Toshiba_VF_U32(mode, p) == Chain_Marker) {
    for (;;) {
      if (!Toshiba_VF_Fits(p, Record_Bytes)) {
        p = Toshiba_VF.size;
        break;
      }
      const uint32_t next = Toshiba_VF_U32(mode, p + 12);
      p += Record_Bytes;
      if (next == 0)
        break;
      if (pos + next != p)
        Util_Message(owner, Msg_Level_Error, "mismatch at offset:0x%08X", static_cast<uint32_t>(p - 16));
    }
  }
  Insert_Block(owner, VF_KIND_VF, pos, p - pos);
  return p;
}

int64_t Toshiba_VF_Add_AA_Block(HWND owner, Byte_Order_Mode mode, uint64_t pos)
{
  const uint64_t records = pos + AA_Head_Bytes;
  if (!Toshiba_VF_Fits(pos, AA_Head_Bytes + 3 * Record_Bytes))
    return -1;
  const uint32_t covered = Toshiba_VF_U32(mode, pos + 12);
  const uint64_t n = Toshiba_VF_U32(mode, records + 12);
  const uint64_t used = Toshiba_VF_U32(mode, records + Record_Bytes + 12);
  const uint64_t free_count = Toshiba_VF_U32(mode, records + 2 * Record_Bytes + 12);
  uint32_t index = Toshiba_VF_U16(mode, records + Record_Bytes + 2);
  // Sums and sizes in 64 bits: a count near 2^32 must not wrap into a table that fits.
  if (free_count + used + 3 != n || !Toshiba_VF_Fits(records, Record_Bytes * n))
    return -1;
  Insert_Block(owner, VF_KIND_AA, pos, (n + 2) * Record_Bytes);
  Util_Message(owner, MSG_TRACE_1, "AA   [%08X] (%d used, for %d bytes)",
               static_cast<uint32_t>(pos), static_cast<int>(used), static_cast<int>(covered));
  // The used chain comes back to record 1; a chain that loops or leaves the table ends after
  // n steps or at the first index outside it.
  for (uint64_t step = 0; index != 1 && index < n && step < n; ++step) {
    const uint64_t record = records + Record_Bytes * index;
    Insert_Block(owner, VF_KIND_BB, Toshiba_VF_U32(mode, record + 4), Toshiba_VF_U32(mode, record + 12));
    index = Toshiba_VF_U16(mode, record + 2);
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
    if (head_fits && Toshiba_VF_U32(mode, pos + 4) == AA_Marker) {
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

  Toshiba_VF_Trace_Title(owner, "======  Step 1: Tag images =======================");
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
