// The limits every pixel reader checks a header's sizes against before it allocates.
#include "conv_image_bounds.h"

#include <cstdlib>

#include "conv_image_reformat.h"
#include "utility_memory.h"
#include "utility_message.h"

namespace {

// The one piece of state the checks here share. Image_Set_Max_Bytes alone writes it and keeps it
// between 1 and IMAGE_MAX_BYTES.
uint64_t Max_Bytes = IMAGE_MAX_BYTES;

// Sixteen times the file leaves room for every compression the padding stands in for.
uint64_t Padding_Limit(uint64_t file_size)
{
  // The comparison keeps the sum and the product from wrapping; a file size too big for them gives
  // no limit. An empty file still gets 16 * 65536 = 1,048,576 bytes.
  return file_size > UINT64_MAX / 16 - 65536 ? UINT64_MAX : 16 * (file_size + 65536);
}

}  // namespace

void Image_Too_Large(HWND ctx, uint64_t bytes)
{
  Util_Message(ctx, Msg_Level_Error,
               IMAGE_ERROR_INDENT "Image too large to be read: (" STYLE_BLUE "%llu" STYLE_BLACK
                                  " bytes)",
               static_cast<unsigned long long>(bytes));
}

uint64_t Image_Max_Bytes(void)
{
  return Max_Bytes;
}

void Image_Set_Max_Bytes(uint64_t bytes)
{
  // The limit can be lowered but not raised above the constant.
  Max_Bytes = bytes == 0 || bytes > IMAGE_MAX_BYTES ? IMAGE_MAX_BYTES : bytes;
}

int Image_Size_Allowed(HWND ctx, uint64_t bytes)
{
  if (bytes <= Max_Bytes)
    return 1;
  Image_Too_Large(ctx, bytes);
  return 0;
}

int Image_Padding_Allowed(HWND ctx, uint64_t file_size, uint64_t read, uint64_t wanted)
{
  // Testing read >= wanted first keeps the unsigned subtraction from wrapping.
  if (read >= wanted || wanted - read <= Padding_Limit(file_size))
    return 1;
  Util_Message(ctx, Msg_Level_Error,
               IMAGE_ERROR_INDENT "End of File while reading: (" STYLE_BLUE "%d" STYLE_BLACK
                                  " /vs/ " STYLE_BLUE "%d" STYLE_BLACK ")",
               Image_Message_Int(read), Image_Message_Int(wanted));
  return 0;
}

bool Image_Output_Fits(uint64_t output, uint64_t least_input, uint64_t input)
{
  // A long enough input does not lift the size limit. With 10 input bytes where 500 are needed, up
  // to 16 * (10 + 65536) = 1,048,736 output bytes still pass.
  return output <= Max_Bytes && (least_input <= input || output <= Padding_Limit(input));
}

int Image_Output_Allowed(HWND ctx, uint64_t output, uint64_t least_input, uint64_t input)
{
  if (Image_Output_Fits(output, least_input, input))
    return 1;
  Image_Too_Large(ctx, output);
  return 0;
}

void* Image_Output_Buffer(HWND ctx, uint64_t count, uint64_t size, uint64_t least_input,
                          uint64_t input, const char* var, Image_Buffer_Kind kind)
{
  const uint64_t bytes = Image_Size_Product({count, size});
  // Must precede the cast to size_t: a total that passes is at most 2^31, so narrowing cannot cut
  // it.
  if (!Image_Output_Allowed(ctx, bytes, least_input, input))
    return nullptr;
  // An empty buffer is still one the caller may write its nothing into and free.
  const size_t n = bytes > 0 ? static_cast<size_t>(bytes) : 1;
  void* buffer = kind == IMAGE_BUFFER_LARGE ? Util_Calloc_Large(n, 1) : calloc(n, 1);
  if (buffer == nullptr)
    BRIN_CALLOC_ERROR(ctx, var, static_cast<size_t>(count), static_cast<size_t>(size));
  return buffer;
}

uint64_t Image_Least_Bytes(uint64_t count, uint64_t bits)
{
  // Guards the division against zero bits and leaves room for the 7 added below.
  if (bits != 0 && count > (UINT64_MAX - 7) / bits)
    return UINT64_MAX;
  // Three units of 3 bits give (9 + 7) / 8 = 2 bytes.
  return (count * bits + 7) / 8;
}
