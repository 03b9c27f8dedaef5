// The NEMA header driver as the header dispatcher calls it, for the tests that read through it
// without the dispatcher: a list of one new record for an input, and the driver's read of it.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "conv_header_copy.h"
#include "conv_image.h"
#include "conv_input.h"
#include "local_NEMA.h"

namespace nema_driver_test {

// A list of one record of format for input: a file path (kind INPUT_FILE) or a memory block of
// size bytes that the record then points at.
inline Brin_Image** New_List(uint16_t format, uint8_t kind, const void* input, uint32_t size)
{
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  ima->format = format;
  ima->input_type = kind;
  ima->input = kind == INPUT_FILE ? strdup(static_cast<const char*>(input))
                                  : static_cast<char*>(const_cast<void*>(input));
  ima->file_size = size;
  Brin_Image** list = static_cast<Brin_Image**>(calloc(2, sizeof(Brin_Image*)));
  list[0] = ima;
  return list;
}

// Reads as the header dispatcher does: the list the driver returns, or the given one freed.
inline Brin_Image** Read_List(Brin_Image** list)
{
  Brin_Image** result = NEMA_Read_Header(nullptr, list);
  if (result == nullptr)
    Brin_Image_Header_Free_List(nullptr, list);
  return result;
}

inline Brin_Image** Read_Header(uint16_t format, uint8_t kind, const void* input, uint32_t size)
{
  return Read_List(New_List(format, kind, input, size));
}

}  // namespace nema_driver_test
