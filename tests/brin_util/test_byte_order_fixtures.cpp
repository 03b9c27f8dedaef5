/*
 * Checks a byte-buffer builder by comparing the whole buffer after each chain of writes, and a
 * temporary folder by reading back what was put in it and finding it gone once its scope ends.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <vector>

#include "byte_builder.h"
#include "temp_dir.h"

namespace {

using Bytes = std::vector<unsigned char>;

TEST(ByteBuilder, TextsPadGrowAndAppend)
{
  Byte_Builder b;
  // Offset 2 leaves bytes 0 and 1 zero; "CT" is padded with blanks to 4 bytes, "ABCDEF" is cut to
  // 3, and END puts the 7 at offset 12.
  b.text(2, "CT", 4, Pad_Blank).text(6, "ABCDEF", 3).text(9, "x", 3, Pad_Nul).u8(Byte_Builder::END, 7);
  EXPECT_EQ(Bytes({0, 0, 'C', 'T', ' ', ' ', 'A', 'B', 'C', 'x', 0, 0, 7}), b.vector());
  b.fill(1, 2, 0xAA).bytes(Byte_Builder::END, {1, 2}).resize(16);
  EXPECT_EQ(Bytes({0, 0xAA, 0xAA, 'T', ' ', ' ', 'A', 'B', 'C', 'x', 0, 0, 7, 1, 2, 0}), b.vector());
}

TEST(ByteBuilder, WritesIntoATemporaryFolderThatGoesAway)
{
  std::string folder;
  {
    Temp_Dir dir;
    folder = dir.path();
    std::string path = Byte_Builder(Big_Endian).u32(0, 0xCAFEF00D).write_file(dir.file("a.bin"));
    EXPECT_EQ(Bytes({0xCA, 0xFE, 0xF0, 0x0D}), Read_Test_Bytes(path));
    std::string nested = dir.write_file("sub/b.txt", "hello");
    struct stat info {};
    ASSERT_EQ(0, stat(nested.c_str(), &info));
    EXPECT_EQ(5, info.st_size);
  }
  struct stat info {};
  EXPECT_NE(0, stat(folder.c_str(), &info));
}

}  // namespace
