// The image dispatcher, the per-format preparation and the generic read of plain pixels.
#include "conv_image_read.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_image_coherence.h"
#include "conv_image_postproc.h"
#include "conv_image_reformat.h"
#include "conv_input.h"
#include "utility_message.h"

int (*Image_PreProc_Hook)(HWND owner, Brin_Image* ima) = nullptr;

namespace {

uint8_t Palette_Index_Mode = 1;

bool Is_In(uint16_t format, std::initializer_list<uint16_t> list)
{
  for (uint16_t entry : list)
    if (entry == format)
      return true;
  return false;
}

uint8_t High_Nibble(const Brin_Image* ima)
{
  return static_cast<uint8_t>(ima->NEMA_transfert & 0xF0);
}

// "Format=" and, when the record has a name, "File=" detail lines.
void Format_Detail(HWND owner, const Brin_Image* ima)
{
  Util_Message(owner, Msg_Level_Error, IMAGE_DETAIL "Format=" STYLE_BLUE "%s",
               Brin_Image_Format_Name(ima->format));
  if (ima->name != nullptr)
    Util_Message(owner, Msg_Level_Error, IMAGE_DETAIL "File=" STYLE_BLUE "%s", ima->name);
}

// ---- preparation -----------------------------------------------------------------------------

int Refuse_Compressed(HWND owner, const Brin_Image* ima, const char* kind_name)
{
  Util_Message(owner, Msg_Level_Error,
               IMAGE_ERROR_INDENT "No compression supported for %s images!", kind_name);
  if (ima->name != nullptr)
    Util_Message(owner, Msg_Level_Error,
                 IMAGE_DETAIL "File:" STYLE_BLUE "%s" STYLE_BLACK " compression:" STYLE_BLUE "%d",
                 ima->name, static_cast<int8_t>(ima->g2.compression));
  return 0;
}

int Refuse_Without_Pixel_Data(HWND owner, const Brin_Image* ima)
{
  Util_Message(owner, Msg_Level_Error, IMAGE_ERROR_INDENT "No pixel data in this data set!");
  Format_Detail(owner, ima);
  return 0;
}

int Format_PreProc(HWND owner, Brin_Image* ima)
{
  if (!Brin_Image_Has_Pixel_Data(ima))
    return Refuse_Without_Pixel_Data(owner, ima);
  if (ima->g2.compression == 0)
    return 1;
  const Brin_Format_Entry* entry = Brin_Format_Get_Entry(ima->format);
  if (entry->pre_proc_policy == PREPROC_BY_READERS && entry->pre_proc != nullptr)
    return entry->pre_proc(owner, ima);
  if (entry->pre_proc_policy == PREPROC_PASS ||
      (entry->pre_proc_policy == PREPROC_BY_READERS && entry->image_reader != nullptr))
    return 1;
  if (entry->refused_name != nullptr)
    return Refuse_Compressed(owner, ima, entry->refused_name);
  Util_Message(owner, Msg_Level_Error,
               IMAGE_ERROR_INDENT "No compression supported for this image type!");
  Format_Detail(owner, ima);
  return 0;
}

void Exchange_Dimensions(Brin_Image* ima)
{
  uint16_t x = ima->x;
  ima->x = ima->y;
  ima->y = x;
}

// ---- dispatch ----------------------------------------------------------------------------------

int Unsupported_Type(HWND owner, const Brin_Image* ima)
{
  Util_Message(owner, Msg_Level_Error, IMAGE_ERROR_INDENT "Unsupported image type !");
  if (ima->format == FORMAT_NEMA_COMPRESSED)
    Util_Message(owner, Msg_Level_Error, "\t\t\xF1   Please contact Brindlecor for more help.");
  Format_Detail(owner, ima);
  return 0;
}

int Read_Compressed(HWND owner, Brin_Image* ima)
{
  uint16_t format = ima->format;
  if (format == FORMAT_NEMA_COMPRESSED)
    return Unsupported_Type(owner, ima);
  // JPEG-coded NEMA-family pixels are decoded by the JPEG file reader.
  if (Is_In(format, {FORMAT_NEMA_1, FORMAT_NEMA_2, FORMAT_DICOM, FORMAT_DICOM_FILE,
                     FORMAT_TOSHIBA_NEMA_NM}) &&
      (High_Nibble(ima) == 0x20 || High_Nibble(ima) == 0x60))
    format = FORMAT_JPEG;
  Brin_Image_Reader_Fct reader = Brin_Format_Get_Entry(format)->image_reader;
  if (reader == nullptr)
    return Unsupported_Type(owner, ima);
  return reader(owner, ima);
}

// The rotation of post-processing exchanged x and y of a record that was read before; its raw
// pixels are read again with the raw dimensions, and mirror, flip and rotation run again on them.
// True when the dimensions were exchanged back.
bool Restore_Raw_Dimensions(Brin_Image* ima)
{
  if (!(ima->flags & FLAG_ROTATE) || ima->nb_bytes_read == 0)
    return false;
  Exchange_Dimensions(ima);
  return true;
}

// The pipeline after a reader: each step's failure is traced under its own heading.
int Pixel_Pipeline(HWND owner, Brin_Image* ima)
{
  if (!Image_Image_Min_Max(owner, ima)) {
    Util_Message(owner, MSG_TRACE, IMAGE_ERROR_HEAD "in Image_Compute_Min_Max() !");
    return 0;
  }
  // A 16-bit range this wide is more likely swapped bytes than real data, unless the file
  // stated the sign and byte order of its samples.
  if ((ima->g2.pix_type & 0x4) && !(ima->flags & FLAG_SIGN_AND_ORDER_STATED) &&
      static_cast<int64_t>(ima->g2.pix_max) - ima->g2.pix_min > 60000)
    ima->flags &= ~static_cast<uint32_t>(FLAG_BYTE_ORDER_TRUSTED);
  if (!Image_Image_Coherence(owner, ima)) {
    Util_Message(owner, MSG_TRACE, IMAGE_ERROR_HEAD "in Image_Coherence() !");
    return 0;
  }
  if (!Image_Image_PostProc(owner, ima)) {
    Util_Message(owner, MSG_TRACE, IMAGE_ERROR_HEAD "in Image_Post_Proc() !");
    return 0;
  }
  return 1;
}

void Count_Bytes_Read(Brin_Image* ima)
{
  uint64_t bytes = Image_Size_Product(
      {static_cast<uint64_t>(ima->g2.pix_store / 8), ima->g2.pix_plane, ima->t, ima->z, ima->y, ima->x});
  // The count saturates rather than wrap to 0, which would mean "never read".
  uint64_t sum = bytes > UINT32_MAX ? UINT32_MAX : ima->nb_bytes_read + bytes;
  ima->nb_bytes_read = sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
}

// ---- generic read ------------------------------------------------------------------------------

// The pixels must lie inside what the input holds: offset and size are compared in 64 bits, so
// that an offset past the end cannot wrap into a pass. The message gives the bytes the input
// holds from the offset on (none from an offset past its end) against the bytes wanted.
bool Room_For(HWND owner, uint64_t available, uint64_t offset, uint64_t size)
{
  if (offset <= available && available - offset >= size)
    return true;
  const uint64_t held = offset <= available ? available - offset : 0;
  Util_Message(owner, Msg_Level_Error,
               IMAGE_ERROR_INDENT "End of File while reading: (" STYLE_BLUE "%d" STYLE_BLACK
                                  " /vs/ " STYLE_BLUE "%d" STYLE_BLACK ")",
               Image_Message_Int(static_cast<int64_t>(held)),
               Image_Message_Int(static_cast<int64_t>(size)));
  return false;
}

unsigned char* New_Buffer(HWND owner, uint64_t size)
{
  unsigned char* buffer = size <= SIZE_MAX ? static_cast<unsigned char*>(malloc(size)) : nullptr;
  if (buffer == nullptr)
    BRIN_MALLOC_ERROR(owner, "buffer", size, 1);
  return buffer;
}

bool Read_At(HWND owner, Conv_Input* in, uint64_t offset, unsigned char* target, uint64_t size)
{
  return Conv_Input_Seek(owner, in, offset) && Conv_Input_Read(owner, in, target, size);
}

// Reads the packed pixels into a new buffer of *size bytes: one block at file_offset, or one
// frame at each offset of ima_offset_vect.
unsigned char* Read_Pixel_Bytes(HWND owner, Brin_Image* ima, Conv_Input* in, uint64_t available,
                                size_t* size)
{
  unsigned planes = ima->g2.pix_plane > 2 ? ima->g2.pix_plane : 1;
  unsigned store = ima->g2.pix_store;
  int whole_bytes = store / 8;
  const char* from = ima->file_data != nullptr ? ima->file_data : in->name;
  uint64_t frames = static_cast<uint64_t>(ima->z) * ima->t;

  if (ima->ima_offset_vect == nullptr) {
    uint64_t total = Image_Packed_Bytes(Image_Sample_Count(ima), store);
    Util_Message(owner, MSG_TRACE, "--> reading %dx%dx%dx%d x %d bytes at offset %08X from %s",
                 ima->x, ima->y, ima->z, ima->t, whole_bytes, ima->file_offset, from);
    if (!Room_For(owner, available, ima->file_offset, total))
      return nullptr;
    unsigned char* buffer = New_Buffer(owner, total);
    if (buffer == nullptr)
      return nullptr;
    if (!Read_At(owner, in, ima->file_offset, buffer, total)) {
      free(buffer);
      return nullptr;
    }
    *size = total;
    return buffer;
  }

  if (ima->ima_offset_vect_len < frames) {
    Util_Message(owner, Msg_Level_Error,
                 IMAGE_ERROR_INDENT "Frame offsets missing: (" STYLE_BLUE "%u" STYLE_BLACK
                                    " /vs/ " STYLE_BLUE "%d" STYLE_BLACK ")",
                 ima->ima_offset_vect_len, Image_Message_Int(static_cast<int64_t>(frames)));
    return nullptr;
  }
  uint64_t frame_bytes = Image_Packed_Bytes(Image_Size_Product({ima->x, ima->y, planes}), store);
  for (uint64_t i = 0; i < frames; ++i)
    if (!Room_For(owner, available, ima->ima_offset_vect[i], frame_bytes))
      return nullptr;
  unsigned char* buffer = New_Buffer(owner, Image_Size_Product({frame_bytes, frames}));
  if (buffer == nullptr)
    return nullptr;
  for (uint64_t i = 0; i < frames; ++i) {
    Util_Message(owner, MSG_TRACE, "--> reading frame[%d] %dx%d x %d bytes at offset %08X from %s",
                 static_cast<int>(i), ima->x, ima->y, whole_bytes, ima->ima_offset_vect[i], from);
    if (!Read_At(owner, in, ima->ima_offset_vect[i], buffer + i * frame_bytes, frame_bytes)) {
      free(buffer);
      return nullptr;
    }
  }
  *size = frame_bytes * frames;
  return buffer;
}

}  // namespace

bool Brin_Image_Has_Pixel_Data(const Brin_Image* ima)
{
  // The NEMA readers mark pixel data they found in the compression code, or place it at an offset
  // past the header; offset 0 of a data set with neither is its first element, not its pixels.
  return !(Brin_Format_Is_NEMA_Family(ima->format) && ima->g2.compression == 0 &&
           ima->file_offset == 0 && ima->ima_offset_vect == nullptr);
}

void Image_Set_Palette_Index_Mode(uint8_t mode)
{
  Palette_Index_Mode = mode;
}

uint8_t Image_Palette_Index_Mode(void)
{
  return Palette_Index_Mode;
}

int Image_Image_PreProc(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_2, "in Image_Image_PreProc()");
  int result = Format_PreProc(owner, ima);
  if (result == 1 && Image_PreProc_Hook != nullptr)
    result = Image_PreProc_Hook(owner, ima);
  return result;
}

int Image_Read_Generic(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_2, "in Image_Read_Generic()");
  if (ima->g2.pix_store == 0) {
    Image_Unsupported_Store(owner, ima);
    return 0;
  }
  if (Image_Sample_Count(ima) == 0) {
    Util_Message(owner, Msg_Level_Error, IMAGE_ERROR_INDENT "Image without pixels!");
    return 0;
  }
  const char* data_file = ima->file_data != nullptr ? ima->file_data : ima->input;
  Conv_Input in;
  if (!Conv_Input_Open_Record(owner, &in, ima, data_file, MSG_WARNING))
    return 0;
  // The header's file size holds for the file it was read from; another data file is measured.
  uint64_t available = in.size;
  if (ima->input_type != INPUT_MEMORY && ima->input != nullptr && data_file != nullptr &&
      strcmp(ima->input, data_file) == 0)
    available = ima->file_size;

  size_t size = 0;
  unsigned char* buffer = Read_Pixel_Bytes(owner, ima, &in, available, &size);
  Conv_Input_Close(&in);
  if (buffer == nullptr)
    return 0;
  void* pixels = Image_Read_Process(owner, ima, buffer, &size);
  if (pixels == nullptr)
    return 0;
  Brin_Image_Set_Data(ima, pixels, size);
  return 1;
}

namespace {

int Read_And_Process(HWND owner, Brin_Image* ima)
{
  if (!Image_Image_PreProc(owner, ima))
    return 0;
  int result = ima->g2.compression == 0 ? Image_Read_Generic(owner, ima) : Read_Compressed(owner, ima);
  // A reader that reports success without pixels has failed all the same.
  if (result > 0 && (ima->data == nullptr || !Pixel_Pipeline(owner, ima)))
    result = 0;
  // What a failed read left behind is no image: kept, it would be shown as one by the next call,
  // which returns at once for a record with pixels.
  if (result <= 0)
    Brin_Image_Free_Data(owner, ima);
  return result;
}

}  // namespace

int Brin_Image_Get_Image(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_1, "in Brin_Image_Get_Image()");
  if (ima == nullptr)
    return 0;
  if (ima->data != nullptr)
    return 1;
  bool restored = Restore_Raw_Dimensions(ima);
  int result = Read_And_Process(owner, ima);
  if (result <= 0) {
    // No pixels were rotated: the record keeps the dimensions it showed before.
    if (restored && ima->data == nullptr)
      Exchange_Dimensions(ima);
    return result;
  }
  if (ima->checksum == 0)
    ima->checksum = Image_Image_Checksum(ima);
  Count_Bytes_Read(ima);
  return result;
}
