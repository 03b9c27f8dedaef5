// What the tests of the scanners' native readers share: lookups in the captured header dump, the
// 16-bit gradient (7 x + 3 y) that their laid-out files carry as pixels, and the one check of a
// file that the detection finds, against a row of the record it must give.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "reader_runner.h"
#include "utility_message.h"

namespace native_test {

// Whether the header dump (captured at the trace level) holds line, or a line holding part.
inline bool Dumped(const std::string& line)
{
  const std::vector<std::string> texts = Captured_Texts(MSG_TRACE);
  return std::find(texts.begin(), texts.end(), line) != texts.end();
}

inline bool Dumped_Holding(const std::string& part)
{
  for (const std::string& text : Captured_Texts(MSG_TRACE))
    if (text.find(part) != std::string::npos)
      return true;
  return false;
}

// Writes width x height samples (7 x + 3 y) of 16 bits from offset on, in the builder's order.
inline void Put_Gradient(Byte_Builder& b, size_t offset, int width, int height)
{
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      b.u16(offset + 2 * static_cast<size_t>(width * y + x), static_cast<uint16_t>(7 * x + 3 * y));
}

// The samples of decoded pixels that differ from that gradient.
inline int Gradient_Mismatches(const void* data, int width, int height)
{
  const uint16_t* pixels = static_cast<const uint16_t*>(data);
  int wrong = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      wrong += pixels[width * y + x] != 7 * x + 3 * y;
  return wrong;
}

// What a native reader's file gives when the detection finds it and it is read both ways: the
// fields that the tests of every such reader compare first, and lines its header dump holds.
struct Expected_Read {
  uint16_t format;
  uint16_t modality;
  uint16_t x, y;
  uint32_t file_offset;
  const char* manufacturer;  // NULL: none
  const char* model;         // NULL: none
  std::vector<std::string> dumped;
};

// The samples of decoded pixels that differ from those the file was written with.
using Mismatch_Fct = int (*)(const void* pixels, int width, int height);

// The detection finds want.format in bytes, the read both ways says nothing and its first record
// holds want's fields; fields checks the test's further fields of that record before its pixels
// are read (with no mismatch) and the dump lines are looked for.
inline void Expect_Found_And_Read(const std::vector<unsigned char>& bytes,
                                  const Expected_Read& want, Mismatch_Fct mismatches,
                                  const std::function<void(const Brin_Image*)>& fields)
{
  ASSERT_EQ(Detected_Format(bytes), want.format);
  Reader_Outcome read = Read_Dumped_Both_Ways(bytes);
  ASSERT_TRUE(read.accepted);
  EXPECT_TRUE(read.messages.empty());
  const Brin_Image* ima = read.first;
  EXPECT_EQ(ima->format, want.format);
  EXPECT_EQ(ima->modality, want.modality);
  EXPECT_EQ(ima->x, want.x);
  EXPECT_EQ(ima->y, want.y);
  EXPECT_EQ(ima->file_offset, want.file_offset);
  EXPECT_STREQ(ima->g4.manufacturer, want.manufacturer);
  EXPECT_STREQ(ima->g4.model, want.model);
  fields(ima);
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, const_cast<Brin_Image*>(ima)), 1);
  EXPECT_EQ(mismatches(ima->data, want.x, want.y), 0);
  for (const std::string& line : want.dumped)
    EXPECT_TRUE(Dumped(line)) << line;
}

}  // namespace native_test
