// Pegasus code streams: the DICOM companion's header, the stream's own description, its pixels.
#include "local_Pegasus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "local_JPEG.h"
#include "local_JPEG_Brin.h"
#include "local_NEMA.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

// Marks a record read from a Pegasus stream; nothing else in the library reads it.
constexpr uint32_t FLAG_PEGASUS_STREAM = 0x10000;

// The whole stream named by file_data (or the memory block) in a new buffer, its size in size;
// NULL after the reported failure.
unsigned char* Read_Stream(HWND owner, const Brin_Image* ima, size_t* size)
{
  Conv_Input in;
  if (!Conv_Input_Open_Record(owner, &in, ima, ima->file_data, Msg_Level_Error))
    return nullptr;
  unsigned char* block = nullptr;
  if (Conv_Input_Fits_Record(owner, &in)) {
    *size = static_cast<size_t>(in.size);
    block = Conv_Input_Read_Buffer(owner, &in, *size, "ima_in");
  }
  Conv_Input_Close(&in);
  return block;
}

// The companion of a file input: "<path><name>.dcm" in any letter case, a regular file, with its
// size. A memory block has no name to look one up by.
bool Find_Companion(const Brin_Image* ima, char* found, size_t size, uint64_t* companion_size)
{
  if (ima->input_type != INPUT_FILE || ima->name == nullptr)
    return false;
  char file_name[UTIL_PATH_SIZE];
  int n = snprintf(file_name, sizeof file_name, "%s.dcm", ima->name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof file_name ||
      !Brin_Find_Companion(ima->path != nullptr ? ima->path : "", file_name, found, size))
    return false;
  Conv_Input in;
  if (!Conv_Input_Open_File(nullptr, &in, found, 0))
    return false;
  *companion_size = in.size;
  Conv_Input_Close(&in);
  return true;
}

bool Replace_Text(HWND owner, char** field, const char* text, const char* var)
{
  char* copy = strdup(text);
  if (copy == nullptr) {
    BRIN_STRDUP_ERROR(owner, var);
    return false;
  }
  free(*field);
  *field = copy;
  return true;
}

// Reads the companion's DICOM header into the list's first record. The list the NEMA reader
// gives back, or NULL with the caller's list left to the caller.
Brin_Image** Read_Companion(HWND owner, Brin_Image** list, const char* companion, uint64_t size)
{
  Brin_Image* ima = list[0];
  ima->file_size = static_cast<uint32_t>(size > UINT32_MAX ? UINT32_MAX : size);
  Util_Message(owner, Header_Dump_Level, STYLE_BLACK STYLE_EMPH_ON "----- ----- Pegasus Header ----- -----");
  if (!Replace_Text(owner, &ima->input, companion, "ima->input") ||
      !Replace_Text(owner, &ima->ext, "dcm", "ima->ext"))
    return nullptr;
  ima->header_offset = 0;
  ima->format = FORMAT_DICOM_FILE;
  Util_Message(owner, MSG_TRACE, "Pegasus: Reading NEMA header");
  Brin_Image** result = NEMA_Read_Header(owner, list);
  Util_Message(owner, MSG_TRACE, "Pegasus: Nema Header done");
  return result;
}

}  // namespace

Brin_Image** Pegasus_Read_Header(HWND owner, Brin_Image** list)
{
  Util_Message(owner, MSG_TRACE_2, "in Pegasus_Read_Header()");
  Brin_Image* ima = list[0];
  Field_One_Image(ima, 0);
  char companion[UTIL_PATH_SIZE];
  uint64_t companion_size = 0;
  if (Find_Companion(ima, companion, sizeof companion, &companion_size)) {
    Brin_Image** read = Read_Companion(owner, list, companion, companion_size);
    if (read == nullptr)
      return Field_Refuse_List(owner, list);
    list = read;
    ima = list[0];
  }
  ima->format = FORMAT_PEGASUS;
  size_t size = 0;
  unsigned char* block = Read_Stream(owner, ima, &size);
  if (block == nullptr)
    return Field_Refuse_List(owner, list);
  ima->file_size = static_cast<uint32_t>(size);
  Util_Message(owner, MSG_TRACE, "Pegasus: Reading JPEG header");
  ima->g2.compression = JPEG_Analyse_Header(block, size, ima);
  free(block);
  Util_Message(owner, MSG_TRACE, "Pegasus: JPEG header done");
  ima->flags |= FLAG_FLIP | FLAG_PEGASUS_STREAM;
  return list;
}

int Pegasus_Read_Image(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_2, "in Pegasus_Read_Image()");
  size_t size = 0;
  unsigned char* block = Read_Stream(owner, ima, &size);
  if (block == nullptr)
    return 0;
  return JPEG_Take_Stream(owner, ima, block, 0, size, ima->g2.compression == JPEG_KIND_2000,
                          "Unable to read JPEG-2000 image");
}

void Pegasus_Register(void)
{
  Brin_Format_Register_List_Header(FORMAT_PEGASUS, Pegasus_Read_Header);
  Brin_Format_Register_Image(FORMAT_PEGASUS, Pegasus_Read_Image);
}
