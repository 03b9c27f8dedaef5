// JPEG and JPEG-2000 files: header and pixel readers, JPEG-2000 decode, codec callbacks.
#include "local_JPEG.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_image_bounds.h"
#include "conv_image_coherence.h"
#include "conv_image_reformat.h"
#include "conv_input.h"
#include "conv_register.h"
#include "jpeg.h"
#include "local_JPEG_Brin.h"
#include "local_JPEG_work.h"
#include "local_JPG2K_OpenJPEG.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

void Error(HWND owner, const char* text)
{
  Util_Message(owner, Msg_Level_Error, JPEG_ERROR_HEAD "%s", text);
}

// Image and series numbers from the last two runs of digits of the file's base name.
void Numbers_From_Name(Brin_Image* ima)
{
  char name[UTIL_PATH_SIZE];
  Util_Split_Path(ima->input, nullptr, name, nullptr);
  Brin_Numbers_From_Name(name, &ima->g1.series_num, &ima->g1.image_num);
}

// The n bytes of the record's input from offset on, in a new block; NULL after the message.
unsigned char* Read_Block(HWND owner, Brin_Image* ima, const char* file_name, uint32_t offset, uint32_t n)
{
  Conv_Input in;
  if (!Conv_Input_Open_Record(owner, &in, ima, file_name, Msg_Level_Error))
    return nullptr;
  unsigned char* block = nullptr;
  if (Conv_Input_Seek(owner, &in, offset))
    block = Conv_Input_Read_Buffer(owner, &in, n, "ima_in");
  Conv_Input_Close(&in);
  return block;
}

// Offset of the code stream inside a JP2 file, 0 for a bare stream.
size_t Stream_Start(const unsigned char* block, size_t size, Brin_Image* ima)
{
  return JP2_Has_Signature(block, size) ? JPG2K_Box(block, size, ima) : 0;
}

bool Is_NEMA_Record(const Brin_Image* ima)
{
  uint8_t high = ima->NEMA_transfert & 0xF0;
  return high == 0x20 || high == 0x60;
}

// What every valid stream of the record's kind spends on the record's frame of `frame` bytes,
// as its decoder counts it: 1 bit a lossless sample, 2 bits a DCT block (the codec's lossless
// frames of more components spend more). A JPEG-2000 stream has no least input for its samples:
// the decode of its `decoded` bytes was granted already, and what the record's frame has beyond
// them is padding, which the padding allowance of the input holds.
uint64_t Record_Least_Input(const Brin_Image* ima, uint64_t decoded, uint64_t frame, size_t input)
{
  const uint64_t pixels = static_cast<uint64_t>(ima->x) * ima->y;
  switch (ima->g2.compression) {
    case JPEG_KIND_LOSSLESS:
      return Image_Least_Bytes(pixels, 1);
    case JPEG_KIND_DCT:
      return Image_Least_Bytes(static_cast<uint64_t>((ima->x + 7) / 8) * ((ima->y + 7) / 8), 2);
    default:
      return Image_Output_Fits(frame > decoded ? frame - decoded : 0, UINT64_MAX, input)
                 ? 0
                 : UINT64_MAX;
  }
}

}  // namespace

unsigned char* Fit_To_Record(HWND owner, Brin_Image* ima, unsigned char* buffer, int width, int height,
                             size_t bpp, size_t input)
{
  if (width == ima->x && height == ima->y)
    return buffer;
  if (!Is_NEMA_Record(ima)) {
    Util_Message(owner, Msg_Level_Error,
                 JPEG_ERROR_HEAD "JPEG image has a different resolution (\x01%dx%d\x02) than its header "
                                 "(\x01%dx%d\x02)",
                 width, height, ima->x, ima->y);
    free(buffer);
    return nullptr;
  }
  Util_Message(owner, Msg_Level_Warning,
               JPEG_WARNING_HEAD "JPEG image has a different resolution (%dx%d) than the DICOM header (%dx%d) !",
               width, height, ima->x, ima->y);
  // The record's frame is a buffer of the stream's decode: the stream must be able to fill it.
  size_t count = static_cast<size_t>(ima->x) * ima->y;
  const uint64_t decoded =
      Image_Size_Product({static_cast<uint64_t>(width), static_cast<uint64_t>(height), bpp});
  const uint64_t least = Record_Least_Input(ima, decoded, Image_Size_Product({count, bpp}), input);
  unsigned char* frame =
      static_cast<unsigned char*>(Image_Output_Buffer(owner, count, bpp, least, input, "ima_out"));
  if (frame == nullptr) {
    free(buffer);
    return nullptr;
  }
  size_t rows = static_cast<size_t>(height < ima->y ? height : ima->y);
  size_t row_bytes = static_cast<size_t>(width < ima->x ? width : ima->x) * bpp;
  for (size_t r = 0; r < rows; ++r)
    memcpy(frame + r * ima->x * bpp, buffer + r * static_cast<size_t>(width) * bpp, row_bytes);
  free(buffer);
  return frame;
}

unsigned char* Decode_Stream(HWND owner, Brin_Image* ima, const unsigned char* stream, size_t size,
                             size_t* bytes)
{
  int width = 0, height = 0, components = 0, per_sample = 0;
  unsigned char* buffer = nullptr;
  switch (ima->g2.compression) {
    case JPEG_KIND_LOSSLESS: {
      buffer = JPEG_Lossless_Image(stream, size);
      int bits = 0;
      JPEG_Lossless_Frame(&width, &height, &components, &bits);
      per_sample = (bits + 7) / 8;
      if (components > 2)
        per_sample = 1;
      else
        components = 1;
      break;
    }
    case JPEG_KIND_DCT:
      jpeg_set_warning_fct(JPEG_Warning_Handler);
      jpeg_set_error_fct(JPEG_Error_Handler);
      jpeg_set_trace_fct(nullptr);
      buffer = jpeg_decode(stream, size, &width, &height, &components, &per_sample, TRACE_MODE);
      break;
    case JPEG_KIND_2000:
      buffer = JPEG_JasPer_Decode(owner, stream, size, &width, &height, &components, &per_sample);
      break;
    default:
      break;
  }
  if (buffer == nullptr)
    return nullptr;
  size_t bpp = static_cast<size_t>(components) * static_cast<size_t>(per_sample);
  // The pipeline reads the buffer as the record describes it: a different pixel size would be
  // read across pixels.
  size_t record_bpp = static_cast<size_t>(ima->g2.pix_store / 8) * (ima->g2.pix_plane > 2 ? ima->g2.pix_plane : 1);
  if (bpp != record_bpp) {
    Util_Message(owner, Msg_Level_Error,
                 JPEG_ERROR_HEAD "JPEG image has \x01%d\x02 bytes per pixel, its header \x01%d\x02",
                 static_cast<int>(bpp), static_cast<int>(record_bpp));
    free(buffer);
    return nullptr;
  }
  buffer = Fit_To_Record(owner, ima, buffer, width, height, bpp, size);
  *bytes = static_cast<size_t>(ima->x) * ima->y * bpp;
  return buffer;
}

namespace {

// One-plane images whose values span more than 10000 are tried as signed; the narrower reading
// stays, and on equal spans (a full-range image) the unsigned one. A JPEG-2000 stream states
// the sign of its components, which the header took, and a DICOM data set its pixel
// representation: those are not tried. The reading tried from is the header's (the record
// starts each read from it): from a signed one a span above 10000 would turn unsigned.
void Sign_Test(HWND owner, Brin_Image* ima)
{
  if (ima->g2.pix_plane != 1 || ima->g2.compression == JPEG_KIND_2000 ||
      (ima->flags & FLAG_SIGN_AND_ORDER_STATED))
    return;
  Image_Image_Min_Max(owner, ima);
  int64_t d1 = static_cast<int64_t>(ima->g2.pix_max) - ima->g2.pix_min;
  Util_Message(owner, MSG_TRACE_2, "JPEG_Read_Image: delta_1 = %d", static_cast<int>(d1));
  if (d1 <= 10000)
    return;
  ima->g2.pix_type |= 1;
  ima->g2.pix_sign = 1;
  ima->g2.pix_min = ima->g2.pix_max = 0;
  Image_Image_Min_Max(owner, ima);
  int64_t d2 = static_cast<int64_t>(ima->g2.pix_max) - ima->g2.pix_min;
  Util_Message(owner, MSG_TRACE_2, "JPEG_Read_Image: delta_2 = %d", static_cast<int>(d2));
  if (d1 <= d2) {
    ima->g2.pix_type &= static_cast<uint8_t>(~1u);
    ima->g2.pix_sign = 0;
    ima->g2.pix_min = ima->g2.pix_max = 0;
  }
}

void Library_Failure(HWND owner, JPG2K_Stage stage)
{
  const char* detail = stage == JPG2K_FAILED_FORMAT   ? "    \xF1\t\t\x02 Unknown image format"
                       : stage == JPG2K_FAILED_DECODE ? "    \xF1\t\t\x02 Cannot load image"
                                                      : "";
  Util_Message(owner, Msg_Level_Error, JPEG_ERROR_HEAD "OpenJPEG Library: failed in \"\x01%s\x02\"%s",
               JPG2K_Stage_Call(stage), detail);
}

void Handler_Text(int level, const char* head, const char* format, va_list args)
{
  char text[512];
  vsnprintf(text, sizeof text, format, args);
  Util_Message(Main_Hwnd, level, "%s%s", head, text);
}

}  // namespace

void JPEG_Warning_Handler(const char* format, va_list args)
{
  Handler_Text(Msg_Level_Warning, JPEG_WARNING_HEAD, format, args);
}

void JPEG_Error_Handler(const char* format, va_list args)
{
  Handler_Text(Msg_Level_Error, JPEG_ERROR_HEAD, format, args);
}

int JPEG_Read_Header(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_2, "in JPEG_Read_Header()");
  ima->t = 1;
  ima->z = 1;
  ima->g2.pix_sign = 0;
  ima->flags = FLAG_BYTE_ORDER_TRUSTED;
  if (ima->g1.image_num == 0 && ima->input_type == INPUT_FILE && ima->input != nullptr)
    Numbers_From_Name(ima);
  if (ima->g2.compression == 0) {
    ima->g2.compression = 1;
    ima->modality = BRIN_MODALITY('S', 'C');
  }
  unsigned char* block = Read_Block(owner, ima, nullptr, 0, ima->file_size);
  if (block == nullptr)
    return 0;
  size_t size = ima->file_size;
  size_t offset = Stream_Start(block, size, ima);
  if (offset + 2 > size || block[offset] != 0xFF || (block[offset + 1] != 0xD8 && block[offset + 1] != 0x4F)) {
    Error(owner, "invalid JPEG stream!");
    free(block);
    return 0;
  }
  ima->g2.compression = JPEG_Analyse_Header(block + offset, size - offset, ima);
  free(block);
  switch (ima->g2.compression) {
    case JPEG_KIND_2000:
      JPEG_JasPer_Colour_Layout(ima);
      // The code stream states the sign of its components; the decode gives host words.
      ima->g2.pix_swap = 0;
      ima->flags |= FLAG_SIGN_AND_ORDER_STATED;
      return 1;
    case JPEG_KIND_LOSSLESS:
      ima->g2.pix_swap = 0;
      return 1;
    case JPEG_KIND_DCT:
      ima->g2.pix_swap = ima->g2.pix_size > 8 ? 1 : 0;
      return 1;
    case JPEG_KIND_LS:
      Error(owner, "JPEG LS compression is not supported!");
      return 0;
    case JPEG_KIND_ARITHMETIC:
      Error(owner, "JPEG Arithmetic compression is not supported!");
      return 0;
    default:
      Error(owner, "unrecognized JPEG image");
      return 0;
  }
}

int JPEG_Read_Image(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_2, "in JPEG_Read_Image()");
  // An offset past the end leaves no stream to read.
  if (ima->file_offset > ima->file_size) {
    BRIN_FILE_ERROR(owner, Msg_Level_Error, "while seeking pos %ld", static_cast<long>(ima->file_offset));
    return 0;
  }
  // The sign test and the pipeline leave the record with the sign, byte order and range they
  // found: each read tests the samples from the header's reading again.
  if (!Brin_Image_Start_From_Stated(owner, ima))
    return 0;
  // The header came from the stream itself: an image the programs cannot address is refused
  // before any decoder allocates for it.
  if (!Image_Size_Allowed(owner, Image_Size_Product({Image_Sample_Count(ima), ima->g2.pix_store}) / 8))
    return 0;
  uint32_t n = ima->file_size - ima->file_offset;
  unsigned char* block = Read_Block(owner, ima, ima->file_data, ima->file_offset, n);
  if (block == nullptr)
    return 0;
  size_t offset = Stream_Start(block, n, ima);
  size_t bytes = 0;
  unsigned char* buffer = Decode_Stream(owner, ima, block + offset, n - offset, &bytes);
  free(block);
  if (!JPEG_Take_Pixels(owner, ima, buffer, bytes, "Unable to read JPEG image"))
    return 0;
  Sign_Test(owner, ima);
  return 1;
}

int JPEG_Take_Pixels(HWND owner, Brin_Image* ima, unsigned char* pixels, size_t bytes, const char* failure)
{
  if (pixels == nullptr) {
    Error(owner, failure);
    return 0;
  }
  void* data = Image_Read_Process(owner, ima, pixels, &bytes);
  if (data == nullptr)
    return 0;
  Brin_Image_Set_Data(ima, data, bytes);
  return 1;
}

int JPEG_Take_Stream(HWND owner, Brin_Image* ima, unsigned char* buffer, size_t offset, size_t size,
                     bool decodable, const char* failure)
{
  size_t bytes = 0;
  unsigned char* pixels = nullptr;
  if (decodable)
    pixels = Decode_Stream(owner, ima, buffer + offset, size, &bytes);
  free(buffer);
  return JPEG_Take_Pixels(owner, ima, pixels, bytes, failure);
}

unsigned char* JPEG_JasPer_Decode(HWND owner, const unsigned char* data, size_t size, int* width,
                                  int* height, int* components, int* bytes_per_sample,
                                  int stored_bits)
{
  Util_Message(owner, Msg_Level_Warning, "Using OpenJPEG JPEG-2000 Decoder");
  JPG2K_Stage stage;
  uint64_t working = 0;
  JPG2K_Image* image = JPG2K_Decode(data, size, &stage, &working);
  if (image == nullptr) {
    if (stage == JPG2K_TOO_LARGE && working == UINT64_MAX)
      Error(owner, "JPEG-2000 header names more tiles and packets than its data can hold");
    else if (stage == JPG2K_RESTATED_CODING)
      Error(owner, "JPEG-2000 tile-part header states a coding after its tile's first tile-part");
    else if (stage == JPG2K_TOO_MANY_COMPONENTS)
      Error(owner, "unsupported number of components in JPEG-2000 header (more than 3)");
    else if (stage == JPG2K_TOO_LARGE)
      Image_Too_Large(owner, working);
    else
      Library_Failure(owner, stage);
    return nullptr;
  }
  const int w = JPG2K_Width(image), h = JPG2K_Height(image), nc = JPG2K_Components(image);
  const int precision = JPG2K_Precision(image);
  Util_Message(owner, MSG_TRACE, "OpenJPEG: %s cmpts:%d x:%d y:%d bitd:%d image_size:%ld color_space:%04x\n",
               JPG2K_Format_Name(image), nc, w, h, precision, static_cast<long>(JPG2K_Raw_Size(image)),
               JPG2K_Colour_Family(image));
  // One byte per sample up to 8 bits, as the record's pixel store says; colour samples of more
  // bits keep their 8 most significant ones, one byte per component (their low bits alone
  // would be noise).
  const size_t per_sample = nc == 1 && precision > 8 ? 2 : 1;
  const size_t count = static_cast<size_t>(w) * h;
  // The decode was granted with this copy of its samples (JPG2K_Decode).
  unsigned char* out = static_cast<unsigned char*>(
      Image_Output_Buffer(owner, count * static_cast<size_t>(nc), per_sample,
                          JPG2K_Least_Input(image), size, "data"));
  if (out == nullptr) {
    JPG2K_Free(image);
    return nullptr;
  }
  // A signed component is sign-extended from its precision; an unsigned one is its value, whose
  // top bit is a magnitude like the others.
  const int shift = JPG2K_Signed(image) && precision < 32 ? 32 - precision : 0;
  // Colour keeps the top 8 of the bits its samples use: fewer than the precision where a data set
  // stores fewer (gdcmconv codes 12 bits stored at a precision of 16); bits above them are no part
  // of the value, as a data set's bits above its high bit.
  const int used = stored_bits > 0 && stored_bits < precision ? stored_bits : precision;
  const int drop = used > 8 ? used - 8 : 0;
  for (int r = 0; r < h; ++r) {
    // The rows of components sampled like component 0 are read straight; the others per sample.
    const int32_t* rows[4] = {};
    for (int k = 0; k < nc && k < 4; ++k)
      rows[k] = JPG2K_Row(image, k, r);
    auto sample = [&](int k, int c) {
      return k < 4 && rows[k] != nullptr ? rows[k][c] : JPG2K_Sample(image, k, c, r);
    };
    for (int c = 0; c < w; ++c) {
      size_t i = static_cast<size_t>(r) * w + c;
      if (nc == 1) {
        uint32_t v = static_cast<uint32_t>(sample(0, c));
        int32_t extended = static_cast<int32_t>(v << shift) >> shift;
        uint16_t s = static_cast<uint16_t>(extended);
        if (per_sample == 1)
          out[i] = static_cast<unsigned char>(s);
        else
          memcpy(out + 2 * i, &s, 2);
      } else {
        for (int k = 0; k < nc; ++k)
          out[i * static_cast<size_t>(nc) + static_cast<size_t>(k)] =
              static_cast<unsigned char>(sample(k, c) >> drop);
      }
    }
  }
  *width = w;
  *height = h;
  *components = nc;
  *bytes_per_sample = static_cast<int>(per_sample);
  JPG2K_Free(image);
  return out;
}

void JPEG_JasPer_Colour_Layout(Brin_Image* ima)
{
  if (ima->g2.pix_plane > 1 && ima->g2.pix_store > 8) {
    ima->g2.pix_size = 8;
    ima->g2.pix_store = 8;
    ima->g2.pix_high_bit = 7;
  }
}

unsigned char* JPEG_JasPer_Image(HWND owner, Brin_Image*, const unsigned char* data, size_t size)
{
  int width, height, components, bytes;
  return JPEG_JasPer_Decode(owner, data, size, &width, &height, &components, &bytes);
}

void JPEG_Register_Formats(void)
{
  for (uint16_t format : {FORMAT_JPEG, FORMAT_JPEG_2000_FILE, FORMAT_JPEG_2000}) {
    Brin_Format_Register_Header(format, JPEG_Read_Header);
    Brin_Format_Register_Image(format, JPEG_Read_Image);
  }
  Brin_Convert_Register_Reset(JPEG_Lossless_Reset);
  Brin_Convert_Register_Reset(jpeg_reset);
}
