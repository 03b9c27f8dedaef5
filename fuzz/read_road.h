// The image browser's reading road over one memory block, as the fuzz target and its
// regression test run it: format detection, the header list, the pixels of the first records,
// and the free of everything. Messages are silenced as for the decoder targets, so that a run
// measures the readers, not the printing.
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_image_read.h"
#include "decoder_harness.h"

namespace read_road {

// Pixels are read for this many records of a list at most.
constexpr int Max_Pixel_Records = 4;

inline void Run_Block(const uint8_t* data, size_t size)
{
  // The input convention reads length 0 as a file name: an empty block has nothing to read.
  if (size == 0 || size > UINT32_MAX)
    return;
  fuzz_decoders::Silence();
  uint32_t length = static_cast<uint32_t>(size);
  uint16_t format = Brin_Image_Format_Get(nullptr, length, data);
  if (format > 2) {
    Brin_Image** list = Brin_Image_Header_Read(nullptr, length, data, format);
    if (list != nullptr) {
      for (int i = 0; i < Max_Pixel_Records && list[i] != nullptr; ++i)
        Brin_Image_Get_Image(nullptr, list[i]);
      Brin_Image_Header_Free_List(nullptr, list);
    }
  }
  Brin_Image_Header_Read_Reset();
}

}  // namespace read_road
