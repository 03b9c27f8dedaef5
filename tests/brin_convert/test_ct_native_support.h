// The GE CT 9800 and Siemens Somatom DR fixtures of tools/make_ct_native_fixtures.py: each
// NAME.img with NAME.pixels, the x * y pixels (16-bit little endian) a reader must give.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format_get.h"
#include "conv_header_read.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace ct_native_test {

const Fixture_Folder Fixtures{"brin_convert/ct_native_fixtures/"};

inline std::vector<uint16_t> Fixture_Pixels(const std::string& name)
{
  const std::vector<unsigned char> bytes = Fixtures.Bytes(name + ".pixels");
  std::vector<uint16_t> pixels(bytes.size() / 2);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return pixels;
}

// The fixture found by detection as format, then read both ways with its pixels, its dump
// printed at trace level.
inline Reader_Outcome Read_Fixture(const std::string& name, uint16_t format)
{
  const std::vector<unsigned char> bytes = Fixtures.Bytes(name);
  EXPECT_EQ(Brin_Image_Format_Get(nullptr, static_cast<uint32_t>(bytes.size()), bytes.data()),
            format);
  TRACE_MODE = 1;
  Header_Dump_Level = MSG_TRACE;
  return Read_Both_Ways(bytes, 0, true);
}

// A header field case: a change to a copy of a fixture, what the record then holds, and a dump
// text the read prints (NULL: none checked).
struct Header_Case {
  const char* name;
  std::function<void(Byte_Builder&)> change;
  std::function<void(const Brin_Image*)> check;
  const char* dumped;
};

// Reads each case's copy of fixture (written in order) both ways as format, with the dump at
// trace level: each must be accepted without a message.
template <size_t N>
void Run_Header_Cases(const std::vector<unsigned char>& fixture, Byte_Order order,
                      uint16_t format, const Header_Case (&cases)[N])
{
  for (const Header_Case& c : cases) {
    SCOPED_TRACE(c.name);
    Byte_Builder b(order);
    b.bytes(0, fixture.data(), fixture.size());
    c.change(b);
    TRACE_MODE = 1;
    Header_Dump_Level = MSG_TRACE;
    Reader_Outcome read = Read_Both_Ways(b.vector(), format);
    ASSERT_TRUE(read.accepted);
    EXPECT_TRUE(read.messages.empty());
    c.check(read.first);
    if (c.dumped != nullptr) {
      EXPECT_TRUE(Captured_Holds(MSG_TRACE, c.dumped));
    }
  }
}

}  // namespace ct_native_test
