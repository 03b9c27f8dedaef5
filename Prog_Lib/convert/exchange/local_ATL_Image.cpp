// ATL files: the streams after the header found by their start markers and analysed in place.
#include "local_ATL_Image.h"

#include <cstdlib>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "local_JPEG.h"
#include "local_JPEG_Brin.h"
#include "utility_message.h"

namespace {

// The bytes after the header in a new block, their count in n; NULL after the reported failure.
// Fewer than the two bytes of a start marker are no stream.
unsigned char* Read_Streams(HWND owner, const Brin_Image* ima, size_t* n)
{
  Conv_Input in;
  if (!Conv_Input_Open_Record(owner, &in, ima, nullptr, Msg_Level_Error))
    return nullptr;
  unsigned char* block = nullptr;
  if (Conv_Input_Fits_Record(owner, &in)) {
    if (in.size < ATL_HEADER_SIZE + 2) {
      Util_Message(owner, Msg_Level_Error, MSG_ERROR_HEAD "invalid JPEG stream!");
    } else if (Conv_Input_Seek(owner, &in, ATL_HEADER_SIZE)) {
      *n = static_cast<size_t>(in.size - ATL_HEADER_SIZE);
      block = Conv_Input_Read_Buffer(owner, &in, *n, "ima_in");
    }
  }
  Conv_Input_Close(&in);
  return block;
}

// Describes the stream of length bytes at stream into ima, whose file_size becomes end; false
// after the message for a kind the pixel reader cannot decode.
bool Describe_Stream(HWND owner, Brin_Image* ima, const unsigned char* stream, size_t length, size_t end)
{
  ima->file_size = static_cast<uint32_t>(end);
  ima->g2.compression = JPEG_Analyse_Header(stream, length, ima);
  switch (ima->g2.compression) {
    case JPEG_KIND_LOSSLESS:
      ima->g2.pix_swap = 0;
      return true;
    case JPEG_KIND_DCT:
      ima->g2.pix_swap = ima->g2.pix_size > 8 ? 1 : 0;
      return true;
    default:
      Util_Message(owner, Msg_Level_Error, MSG_ERROR_HEAD "unrecognized JPEG image");
      return false;
  }
}

bool Is_Start(const unsigned char* block, size_t i)
{
  return block[i] == 0xFF && block[i + 1] == 0xD8;
}

// One record per stream of the block; the list may move as it grows. False after the message.
bool Read_Streams_Into(HWND owner, Brin_Image*** list, const unsigned char* block, size_t n)
{
  size_t start = 0;
  int current = 0;
  for (size_t i = 2; i + 1 < n; ++i) {
    if (!Is_Start(block, i))
      continue;
    if (!Describe_Stream(owner, (*list)[current], block + start, i - start, i + ATL_HEADER_SIZE))
      return false;
    if (Brin_Image_Header_Adjust_NbSlices(list, current + 2) != current + 2)
      return false;
    ++current;
    (*list)[current]->file_offset = static_cast<uint32_t>(i + ATL_HEADER_SIZE);
    start = i;
  }
  return Describe_Stream(owner, (*list)[current], block + start, n - start, n + ATL_HEADER_SIZE);
}

}  // namespace

Brin_Image** ATL_Image_Read_Header(HWND owner, Brin_Image** list)
{
  Util_Message(owner, MSG_TRACE_2, "in ATL_Image_Read_Header()");
  Brin_Image* ima = list[0];
  Field_One_Image(ima, 1, BRIN_MODALITY('U', 'S'));
  ima->g4.lossy_flag = 1;
  ima->g2.compression = 1;
  ima->file_offset = ATL_HEADER_SIZE;
  Util_Message(owner, Header_Dump_Level, STYLE_BLACK STYLE_EMPH_ON "------ ATL Image ------" STYLE_BLUE);
  size_t n = 0;
  unsigned char* block = Read_Streams(owner, ima, &n);
  bool read = false;
  if (block != nullptr && !Is_Start(block, 0))
    Util_Message(owner, Msg_Level_Error, MSG_ERROR_HEAD "invalid JPEG stream!");
  else if (block != nullptr)
    read = Read_Streams_Into(owner, &list, block, n);
  free(block);
  if (!read) {
    Brin_Image_Header_Free_List(owner, list);
    return nullptr;
  }
  return list;
}

void ATL_Image_Register(void)
{
  Brin_Format_Register_List_Header(FORMAT_ATL_I, ATL_Image_Read_Header);
  Brin_Format_Register_Image(FORMAT_ATL_I, JPEG_Read_Image);
}
