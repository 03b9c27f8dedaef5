// Shared by the pixel pipeline's tests: records built from a pixel description and bytes, and a
// fixture that captures the messages.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_header_copy.h"
#include "conv_image.h"
#include "conv_input.h"
#include "reader_checks.h"
#include "utility_message.h"

namespace pixel_test {

struct Layout {
  uint8_t pix_type;
  uint16_t store, size;
  uint8_t high_bit;
  uint16_t x, y, z = 1, t = 1;
  uint8_t plane = 1;
};

// A record of that layout, with no pixels.
inline Brin_Image* New_Record(const Layout& layout)
{
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  ima->x = layout.x;
  ima->y = layout.y;
  ima->z = layout.z;
  ima->t = layout.t;
  ima->g2.pix_type = layout.pix_type;
  ima->g2.pix_store = layout.store;
  ima->g2.pix_size = layout.size;
  ima->g2.pix_high_bit = layout.high_bit;
  ima->g2.pix_plane = layout.plane;
  ima->g2.pix_sign = layout.pix_type & 1;
  return ima;
}

inline void Give_Pixels(Brin_Image* ima, const void* bytes, size_t size)
{
  void* buffer = malloc(size > 0 ? size : 1);
  memcpy(buffer, bytes, size);
  Brin_Image_Set_Data(ima, buffer, size);
}

template <typename T>
void Give_Pixels(Brin_Image* ima, const std::vector<T>& values)
{
  Give_Pixels(ima, values.data(), values.size() * sizeof(T));
}

// Messages go to a list the test can search; traces are on so that trace lines are seen too.
class Pipeline_Test : public ::testing::Test {
 protected:
  void SetUp() override
  {
    Capture_Start();
    TRACE_MODE = 3;
  }

  static bool Said(const std::string& text) { return Captured_Holds(text); }
};

}  // namespace pixel_test
