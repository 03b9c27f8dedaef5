// Toshiba nuclear-medicine containers: the units are split into ACR-NEMA header files, which the
// NEMA header reader reads one by one into one list.
#include "local_Toshiba_NM.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "NEMA_Transfer_Syntax.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "local_NEMA.h"
#include "utility_byte_order.h"
#include "utility_input.h"
#include "utility_message.h"
#include "win_private_file.h"

namespace {

constexpr uint32_t Block_Size = 64;
constexpr uint32_t Unit_Bytes = 1024;
constexpr Byte_Order_Mode Big_Endian_Mode = 1;
constexpr uint8_t Transfer_Big_Endian = NEMA_TRANSFERT_IMPLICIT_LE | NEMA_TRANSFERT_BIG_ENDIAN;

const char* const Asterisks =
    "*********************************************************************";

// The block's fields this reader uses, in bytes.
struct Unit_Block {
  uint32_t header_count;
  uint32_t length;  // the block and its data set
  uint32_t offset;  // the unit's pixels, from the start of the file
  uint32_t used;    // units of the container (the first block's alone counts)
};

uint32_t Field_At(const unsigned char* block, size_t at)
{
  return static_cast<uint16_t>(Util_Get_Short(Big_Endian_Mode, block + at));
}

Unit_Block Decode_Block(const unsigned char* block)
{
  return {Field_At(block, 2), Field_At(block, 4) * Unit_Bytes, Field_At(block, 6) * Unit_Bytes,
          Field_At(block, 26)};
}

// What the split leaves for the header reads: the units kept and their pixel offsets.
struct Split {
  int kept = 0;
  uint32_t offsets[TOSHIBA_NM_MAX_UNITS] = {};
};

void Refuse(HWND ctx, const char* why, int value, const char* name)
{
  Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "Toshiba NM container %s:" STYLE_BLUE " %d",
               why, value);
  Util_Message(ctx, Msg_Level_Error, "    file: (%s)", name);
}

// Header file k holds the unit's block and then its data set, so that the data set starts at
// byte 64. A file of the name that stands there (or a link planted under it) is replaced, never
// written through. The file is made through the scratch folder's descriptor, or not at all; its
// name, which the NEMA header reader opens, is a name in the folder held after its check.
bool Write_Header_File(HWND ctx, int k, const unsigned char* block, const unsigned char* data,
                       size_t size)
{
  char name[MAX_PATH];
  bool ok = Toshiba_NM_Header_Name(name, sizeof name, k);
  int error = ENAMETOOLONG;
  const char* refused = nullptr;
  if (ok && !Private_Folder_Hold(Scratch_Dir, &refused)) {
    ok = false;
    error = errno;
  } else if (ok) {
    File_Unlink_Private(name);
    int fd = File_Create_Private(name);
    FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (file == nullptr && fd >= 0)
      close(fd);
    ok = file != nullptr && fwrite(block, 1, Block_Size, file) == Block_Size &&
         fwrite(data, 1, size, file) == size;
    error = errno;
    if (file != nullptr && fclose(file) != 0 && ok) {
      ok = false;
      error = errno;
    }
  }
  if (!ok) {
    Util_Message(ctx, Msg_Level_Warning,
                 "    " MSG_ERROR_STYLED "Unable to crete temporary file:" STYLE_BLUE " %s", name);
    Util_Message(ctx, Msg_Level_Warning, STYLE_BLACK "    %s",
                 refused != nullptr ? refused : strerror(error));
  }
  return ok;
}

// Reads the data set that follows the block just read and writes header file k.
bool Copy_Unit(HWND ctx, Conv_Input* in, const unsigned char* block, uint32_t length, int k)
{
  size_t size = length - Block_Size;
  unsigned char* data = Conv_Input_Read_Buffer(ctx, in, size, "NEMA_header");
  if (data == nullptr)
    return false;
  bool ok = Write_Header_File(ctx, k, block, data, size);
  free(data);
  return ok;
}

// Walks the chain of units: every unit with a data set becomes header file k, k counted over
// the units kept.
bool Split_Container(HWND ctx, Conv_Input* in, Split* split)
{
  unsigned char block[Block_Size];
  if (!Conv_Input_Read(ctx, in, block, sizeof block))
    return false;
  Unit_Block first = Decode_Block(block);
  Util_Message(ctx, MSG_TRACE, "nb_head = %d", static_cast<int>(first.header_count));
  Util_Message(ctx, MSG_TRACE, "nb_used = %d", static_cast<int>(first.used));
  Util_Message(ctx, MSG_TRACE, "head_lengt = %d", static_cast<int>(first.length));
  Util_Message(ctx, MSG_TRACE, "offset[0]  = %d", static_cast<int>(first.offset));
  // A first unit shorter than its own block has no data set, and no unit to copy others from.
  if (first.length < Block_Size) {
    Refuse(ctx, "has no first header", static_cast<int>(first.length), in->name);
    return false;
  }
  if (first.used > TOSHIBA_NM_MAX_UNITS) {
    Refuse(ctx, "uses more units than it can hold", static_cast<int>(first.used), in->name);
    return false;
  }
  split->offsets[0] = first.offset;
  if (!Copy_Unit(ctx, in, block, first.length, 0))
    return false;
  int used = static_cast<int>(first.used);
  int k = 1;
  for (; k < used; ++k) {
    memset(block, 0, sizeof block);
    if (!Conv_Input_Read(ctx, in, block, sizeof block))
      return false;
    Unit_Block unit = Decode_Block(block);
    split->offsets[k] = unit.offset;
    Util_Message(ctx, MSG_TRACE, "Read: **********offset[%d]=%d, lenght=%d", k,
                 static_cast<int>(unit.offset), static_cast<int>(unit.length));
    if (unit.length == 0) {  // a block alone: the units after it take its index
      --k;
      --used;
      continue;
    }
    if (!Copy_Unit(ctx, in, block, unit.length, k))
      return false;
  }
  split->kept = k;
  return true;
}

// Points the record at header file k for the NEMA header reader.
bool Aim_At_Header_File(HWND ctx, Brin_Image* ima, int k)
{
  char name[MAX_PATH];
  if (!Toshiba_NM_Header_Name(name, sizeof name, k))
    return false;
  char* copy = strdup(name);
  if (copy == nullptr) {
    BRIN_STRDUP_ERROR(ctx, "ima->input");
    return false;
  }
  free(ima->input);
  ima->input = copy;
  ima->input_type = INPUT_FILE;
  ima->file_size = 0;  // the header file's own size bounds its read
  ima->header_offset = Block_Size;
  ima->NEMA_transfert = Transfer_Big_Endian;
  return true;
}

size_t Count(Brin_Image** list)
{
  size_t n = 0;
  while (list[n] != nullptr)
    ++n;
  return n;
}

// A data set that holds its own pixels would have them read from its header file, which the
// next container read replaces: the unit is left out.
bool Holds_Pixel_Data(Brin_Image** list)
{
  for (Brin_Image** entry = list; *entry != nullptr; ++entry)
    if (((*entry)->g2.compression & NEMA_COMPRESSION_PIXEL_DATA) != 0)
      return true;
  return false;
}

// The container's part of every record of unit k: its pixels in the container, at the unit's
// offset. The container's name and size are the caller's.
void Point_At_Container(Brin_Image** list, uint32_t offset, uint32_t container_size)
{
  for (Brin_Image** entry = list; *entry != nullptr; ++entry) {
    (*entry)->file_offset = offset;
    (*entry)->file_size = container_size;
  }
}

// Reads header file k into the records of a copy of base, appended to *main_list (which may be
// NULL yet). false after the reported failure; a unit left out is no failure.
bool Read_Unit(HWND ctx, const Brin_Image* base, int k, const Split& split,
               uint32_t container_size, Brin_Image*** main_list, size_t* so_far)
{
  Brin_Image** unit = static_cast<Brin_Image**>(calloc(2, sizeof(Brin_Image*)));
  if (unit == nullptr) {
    BRIN_CALLOC_ERROR(ctx, "head_list", 2, sizeof(Brin_Image*));
    return false;
  }
  unit[0] = Brin_Image_New(ctx, "head_list[0]");
  if (unit[0] == nullptr ||
      !Brin_Image_Copy_Header(ctx, unit[0], const_cast<Brin_Image*>(base)) ||
      !Aim_At_Header_File(ctx, unit[0], k)) {
    Brin_Image_Header_Free_List(ctx, unit);
    return false;
  }
  Brin_Image** read = NEMA_Read_Header(ctx, unit);
  if (read == nullptr) {
    Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "Problem reading Hitachi NM header");
    Brin_Image_Header_Free_List(ctx, unit);
    return false;
  }
  if (Holds_Pixel_Data(read)) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "Toshiba NM header %d holds its own pixel data: left out", k);
    Brin_Image_Header_Free_List(ctx, read);
    return true;
  }
  Point_At_Container(read, split.offsets[k], container_size);
  size_t added = Count(read);
  Util_Message(ctx, MSG_TRACE, "**********offset[%d] = %d", k,
               static_cast<int>(split.offsets[k]));
  Util_Message(ctx, MSG_TRACE, "list: was %d add %d", static_cast<int>(*so_far),
               static_cast<int>(added));
  Brin_Image** grown = static_cast<Brin_Image**>(
      realloc(*main_list, (*so_far + added + 1) * sizeof(Brin_Image*)));
  if (grown == nullptr) {
    BRIN_REALLOC_ERROR(ctx, "ima_list", *so_far + added + 1, sizeof(Brin_Image*));
    Brin_Image_Header_Free_List(ctx, read);
    return false;
  }
  memcpy(grown + *so_far, read, added * sizeof(Brin_Image*));
  *so_far += added;
  grown[*so_far] = nullptr;
  *main_list = grown;
  free(read);
  return true;
}

void Header_Title(HWND ctx, int k)
{
  Util_Message(ctx, Header_Dump_Level, "%s", Asterisks);
  Util_Message(ctx, Header_Dump_Level,
               "************** header: %d ********************************************", k);
  Util_Message(ctx, Header_Dump_Level, "%s", Asterisks);
}

// Every record names the container for its pixels.
bool Name_Container(HWND ctx, Brin_Image** list, const char* container)
{
  for (Brin_Image** entry = list; *entry != nullptr; ++entry) {
    free((*entry)->file_data);
    (*entry)->file_data = nullptr;
    if (container[0] == '\0')
      continue;
    (*entry)->file_data = strdup(container);
    if ((*entry)->file_data == nullptr) {
      BRIN_STRDUP_ERROR(ctx, "ima_list[i]->file_data");
      return false;
    }
  }
  return true;
}

// The records of every kept unit; unit k > 0 starts as a copy of the first record read, so
// that fields its data set does not carry keep the first unit's values.
Brin_Image** Read_Units(HWND ctx, const Brin_Image* head, const Split& split,
                        uint32_t container_size)
{
  Brin_Image** list = nullptr;
  size_t so_far = 0;
  for (int k = 0; k < split.kept; ++k) {
    if (k > 0)
      Header_Title(ctx, k);
    const Brin_Image* base = so_far > 0 ? list[0] : head;
    if (!Read_Unit(ctx, base, k, split, container_size, &list, &so_far)) {
      if (list != nullptr)
        Brin_Image_Header_Free_List(ctx, list);
      return nullptr;
    }
  }
  if (list == nullptr)
    Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "Toshiba NM container: no header left");
  return list;
}

}  // namespace

bool Toshiba_NM_Header_Name(char* name, size_t size, int k)
{
  int n = snprintf(name, size, "%sHitachi_%d_%02d.head", Scratch_Dir, static_cast<int>(getpid()),
                   k);
  return n >= 0 && static_cast<size_t>(n) < size;
}

Brin_Image** Toshiba_NM_Read_Header(HWND ctx, Brin_Image** head_list)
{
  Util_Message(ctx, MSG_TRACE_2, "in Toshiba_NM_Read_Header()");
  Brin_Image* head = head_list[0];
  if (head->input_type != INPUT_FILE) {
    Util_Message(ctx, Msg_Level_Error,
                 MSG_ERROR_HEAD "A Toshiba NM container is read from a file only");
    Brin_Image_Header_Free_List(ctx, head_list);
    return nullptr;
  }
  Conv_Input in;
  Split split;
  bool ok = Conv_Input_Open_File(ctx, &in, head->input, Msg_Level_Error) != 0;
  uint64_t size = ok ? in.size : 0;
  ok = ok && Split_Container(ctx, &in, &split);
  Conv_Input_Close(&in);
  Brin_Image** list = nullptr;
  if (ok) {
    uint32_t container_size = static_cast<uint32_t>(size < UINT32_MAX ? size : UINT32_MAX);
    list = Read_Units(ctx, head, split, container_size);
  }
  if (list != nullptr && !Name_Container(ctx, list, head->input)) {
    Brin_Image_Header_Free_List(ctx, list);
    list = nullptr;
  }
  Brin_Image_Header_Free_List(ctx, head_list);
  return list;
}

void Toshiba_NM_Register(void)
{
  Brin_Format_Register_List_Header(FORMAT_TOSHIBA_NEMA_NM, Toshiba_NM_Read_Header);
}
