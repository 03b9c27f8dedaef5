// The IGB header syntax, IGB pixels and the 24-bit TGA reader of the toolkit's file utility.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_hook.h"
#include "temp_dir.h"
#include "utility_IGB.h"

namespace {

// Feeds small handwritten files to the IGB and TGA readers and checks the sizes, the data offset,
// the pixel bytes or the message of a refusal. Header tests stop at Utility_IGB_Read_Header, which
// returns where the data start, or 0 when it refuses. Image tests go on to the pixels, which the
// reader allocates and the test gives back with IGB_Free_Image. Refusals must leave the data
// pointer null, so there is nothing to free after them.
struct Header_Case {
  const char* what;
  std::string header;  // the whole header as written
  int x, y, bytes;     // expected, when valid
  bool valid;
};

// Pads the line with spaces to the given length, not counting the newline; the form feed stands on
// a line of its own. The fixed text has 17 characters, so Line_Of(79) adds 62 spaces, and a length
// below 17 would wrap around.
std::string Line_Of(size_t length)
{
  std::string line = "x:2 y:2 type:byte";
  return line + std::string(length - line.size(), ' ') + "\n\f";
}

std::vector<Header_Case> Header_Cases()
{
  // The limit is 79 characters in a line, and carriage returns do not count towards it: 79 plus
  // three of them still passes. A width of 40000 would be 40000 - 65536 = -25536 in 16 bits. A
  // height of 20000 still fits in 16 bits, so only the bound can refuse it.
  return {
      {"one line ended by a form feed", "x:16, y:16; type:rgba\f", 16, 16, 4, true},
      {"carriage returns skipped", "x:3\r\ny:5\r\ntype:short\r\n\f", 3, 5, 2, true},
      {"capitals fold", "X:4 Y:4 TYPE:RGBA\f", 4, 4, 4, true},
      {"rgb stands for rgba", "x:4 y:4 type:rgb\f", 4, 4, 4, true},
      {"d_complex", "x:4 y:4 type:d_complex\f", 4, 4, 16, true},
      {"double", "x:1 y:1 type:double\f", 1, 1, 8, true},
      {"unknown keys are skipped", "x:4 y:4 type:float org_x:1.5 zero:3\f", 4, 4, 4, true},
      {"comments end the useful text", "# x:9\nx:2 y:2 * y:7\ntype:char # type:short\f", 2, 2, 1, true},
      {"a key given twice keeps its last value", "x:2 y:2 x:6 type:byte\f", 6, 2, 1, true},
      {"form feed inside a line ends it", "x:2 y:2 type:byte\fnot:read", 2, 2, 1, true},
      {"79 characters", Line_Of(79), 2, 2, 1, true},
      {"79 characters and carriage returns", Line_Of(79).insert(10, "\r\r\r"), 2, 2, 1, true},
      {"80 characters", Line_Of(80), 0, 0, 0, false},
      {"a token without a colon", "x:4 y:4 type: rgba\f", 0, 0, 0, false},
      {"a type word that matches none", "x:4 y:4 type:pixel\f", 0, 0, 0, false},
      {"no type", "x:4 y:4\f", 0, 0, 0, false},
      {"end of file inside the header", "x:4 y:4 type:byte\n", 0, 0, 0, false},
      // Sizes reach an allocation: only positive ones within the bound are taken.
      {"negative width", "x:-4 y:4 type:byte\f", 0, 0, 0, false},
      {"width wrapping to negative in 16 bits", "x:40000 y:4 type:byte\f", 0, 0, 0, false},
      {"height above the bound", "x:4 y:20000 type:byte\f", 0, 0, 0, false},
      {"zero height", "x:4 y:0 type:byte\f", 0, 0, 0, false},
  };
}

TEST(IGB_Header, LinesTokensTypesAndSizes)
{
  Temp_Dir dir;
  for (const Header_Case& c : Header_Cases()) {
    // The 64 bytes after the header are fewer than some cases announce, such as 16 x 16 x 4 =
    // 1024. Reading the header alone does not check the pixel data.
    const std::string file = dir.write_file("h.igb", c.header + std::string(64, '\0'));
    IGB_Image image{};
    const uint32_t offset = Utility_IGB_Read_Header(file.c_str(), &image);
    if (!c.valid) {
      // No valid header is empty, so 0 cannot be mistaken for an offset.
      EXPECT_EQ(offset, 0u) << c.what;
      continue;
    }
    // The data start right after the byte that ended the header.
    const size_t end = c.header.find('\f');
    // The first form feed counts, even inside a line: in "x:2 y:2 type:byte" followed by one, it
    // stands at 17 and the data start at 18, whatever text comes after.
    EXPECT_EQ(offset, end + 1) << c.what;
    EXPECT_EQ(image.x, c.x) << c.what;
    EXPECT_EQ(image.y, c.y) << c.what;
    EXPECT_EQ(image.bytes, c.bytes) << c.what;
  }
}

TEST(IGB_Header, SupplementaryLinesEndTheHeaderWithoutAFormFeed)
{
  Temp_Dir dir;
  // sup:2 on the first line: the header is the first 10 lines; sup values add up.
  struct Case {
    std::string first;
    // The header is 8 lines plus the sum of the sup values: sup:2 gives 10, and sup:1 with sup:3
    // gives 12. This differs from other keys, where the last value wins.
    int lines;
  } cases[] = {{"x:2 y:1 type:byte sup:2", 10}, {"x:2 y:1 type:byte sup:1 sup:3", 12}};
  for (const Case& c : cases) {
    std::string header = c.first + "\n";
    // Starts at 1 because the line with the keys is the first of the header. The filler lines are
    // comments, so they add nothing but their number.
    for (int i = 1; i < c.lines; i++)
      header += "# filler\n";
    const std::string file = dir.write_file("s.igb", header + "AB");
    IGB_Image image{};
    // No form feed is written, so the data begin right after the newline of the last header line.
    EXPECT_EQ(Utility_IGB_Read_Header(file.c_str(), &image), header.size()) << c.first;
    ASSERT_EQ(Utility_IGB_Read_Image(file.c_str(), &image), 1) << c.first;
    // 2 x 1 elements of one byte: the two letters are the whole image.
    EXPECT_EQ(std::string((char*)image.data, 2), "AB");
    IGB_Free_Image(&image);
  }
}

TEST(IGB_Image_Read, ElementsOfFourBytesRotateAndOthersStayAsStored)
{
  Temp_Dir dir;
  const std::string rgba = dir.write_file("a.igb", std::string("x:2 y:1 type:rgba\f") + "\x01\x02\x03\x04\x05\x06\x07\x08");
  IGB_Image image{};
  ASSERT_EQ(Utility_IGB_Read_Image(rgba.c_str(), &image), 1);
  // The first byte of each element moves to the end, 1 2 3 4 to 2 3 4 1, and its value is kept.
  // Turning transparency into opacity is not done at this level.
  EXPECT_EQ(std::vector<uint8_t>(image.data, image.data + 8), (std::vector<uint8_t>{2, 3, 4, 1, 6, 7, 8, 5}));
  IGB_Free_Image(&image);

  const std::string shorts = dir.write_file("s.igb", std::string("x:2 y:1 type:short\f") + "\x01\x02\x03\x04");
  ASSERT_EQ(Utility_IGB_Read_Image(shorts.c_str(), &image), 1);
  // Elements of two bytes are neither rotated nor swapped.
  EXPECT_EQ(std::vector<uint8_t>(image.data, image.data + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  IGB_Free_Image(&image);
}

TEST(IGB_Image_Read, RefusalsSayWhy)
{
  Temp_Dir dir;
  struct Case {
    const char* name;
    std::string bytes;  // empty: no file
    // The short file needs 4 x 4 x 4 = 64 bytes and holds 63, so one missing byte is enough for a
    // refusal. The second has a type key without a value and fails in its header.
    const char* message;
  } cases[] = {
      {"short.igb", std::string("x:4 y:4 type:rgba\f") + std::string(63, 'p'), "while reading ("},
      {"bad.igb", "x:4 y:4 type:\f", "IGB_Read_Image("},
      {"missing.igb", "", "Unable to open ("},
  };
  for (const Case& c : cases) {
    // For the missing file only the path is made, and nothing is written there.
    const std::string file = c.bytes.empty() ? dir.file(c.name) : dir.write_file(c.name, c.bytes);
    Capture_Start();
    TRACE_MODE = 5;
    IGB_Image image{};
    EXPECT_EQ(Utility_IGB_Read_Image(file.c_str(), &image), 0) << c.name;
    EXPECT_EQ(image.data, nullptr) << c.name;
    EXPECT_TRUE(Captured_Holds(c.message)) << c.name;
  }
}

// An 18-byte TGA header and pixels in file order (bottom row first).
std::string Tga(int width, int height, int bits, const std::vector<uint8_t>& pixels)
{
  std::string t(18, '\0');
  t[2] = 2;
  // Sizes are stored low byte first: 20000 is 0x4E20, so byte 12 gets 0x20 and byte 13 gets 0x4E.
  // The test of the size bound needs both bytes.
  t[12] = (char)(width & 0xFF);
  t[13] = (char)(width >> 8);
  t[14] = (char)(height & 0xFF);
  t[15] = (char)(height >> 8);
  t[16] = (char)bits;
  return t + std::string(pixels.begin(), pixels.end());
}

TEST(TGA_Read, PixelsComeTopRowFirstWithPureBlackTransparent)
{
  Temp_Dir dir;
  // Bottom row: pure blue, black; top row: (100, 0, 0), (10, 20, 30).
  const std::string file = dir.write_file("t.tga", Tga(2, 2, 24, {255, 0, 0, 0, 0, 0, 100, 0, 0, 10, 20, 30}));
  IGB_Image image{};
  // The general reader is called with a TGA file here, so this also covers the way from it to the
  // TGA reader.
  ASSERT_EQ(Utility_IGB_Read_Image(file.c_str(), &image), 1);
  EXPECT_EQ(image.x, 2);
  EXPECT_EQ(image.y, 2);
  EXPECT_EQ(image.bytes, 4);
  // The bottom row of the file ends up last. Transparency is keyed on black here: (0, 0, 0) gets
  // opacity 0 and pure blue stays opaque, the reverse of what the icon cache expects from its own
  // TGA reader.
  EXPECT_EQ(std::vector<uint8_t>(image.data, image.data + 16),
            (std::vector<uint8_t>{100, 0, 0, 255, 10, 20, 30, 255, 255, 0, 0, 255, 0, 0, 0, 0}));
  IGB_Free_Image(&image);
}

TEST(TGA_Read, RefusesOtherDepthsShortFilesAndEmptySizes)
{
  Temp_Dir dir;
  struct Case {
    const char* what;
    // Each case breaks one thing. 4 x 4 x 3 needs 48 bytes and gets 47; the cut header has 17 of
    // its 18 bytes; the width of 20000 comes with all its 60000 bytes, so only the bound can
    // refuse it.
    std::string bytes;
    const char* message;
  } cases[] = {
      {"32 bits per pixel", Tga(1, 1, 32, {1, 2, 3, 4}), "should be RGB"},
      // The pixel bytes are checked against the file before anything is allocated.
      {"fewer pixels than announced", Tga(4, 4, 24, std::vector<uint8_t>(47, 9)), "while reading ("},
      {"header cut short", Tga(1, 1, 24, {}).substr(0, 17), "while reading ("},
      {"no width", Tga(0, 4, 24, {}), "while reading ("},
      {"width above the bound", Tga(20000, 1, 24, std::vector<uint8_t>(60000, 1)), "while reading ("},
  };
  for (const Case& c : cases) {
    const std::string file = dir.write_file("r.tga", c.bytes);
    Capture_Start();
    TRACE_MODE = 5;
    IGB_Image image{};
    // Calls the TGA reader directly, so each refusal and its message come from there and not from
    // the choice of a reader.
    EXPECT_EQ(TGA_Read_Image(file.c_str(), &image), 0) << c.what;
    EXPECT_EQ(image.data, nullptr) << c.what;
    EXPECT_TRUE(Captured_Holds(c.message)) << c.what;
  }
}

}  // namespace
