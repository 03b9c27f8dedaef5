// The read-position ring, the input cursor over files and memory blocks, and whole-file reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_header_copy.h"
#include "conv_input.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace {

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    Capture_Start();
  }
  Temp_Dir dir_;
};

TEST_F(InputTest, TheEleventhReaderTakesOverTheFirstSlot)
{
  uint32_t* slots[11];
  for (uint32_t i = 0; i < 11; ++i)
    slots[i] = Stream_Cursor_Take(100 + i);
  EXPECT_EQ(slots[10], slots[0]);
  EXPECT_EQ(*slots[0], 110u);  // reset to the new reader's start
  EXPECT_EQ(*slots[9], 109u);
  EXPECT_EQ(Stream_Cursor_Ring.next, 1u);
}

// The ring's slot only shows a block cursor's position: a reader that takes the slot over
// cannot move an open cursor to another place of its block.
TEST_F(InputTest, ABlockCursorKeepsItsPlaceWhenItsSlotIsTakenOver)
{
  static const unsigned char block[4] = {1, 2, 3, 4};
  Conv_Input first;
  Conv_Input_Open_Memory(&first, block, sizeof block, 0);
  unsigned char got[2] = {};
  ASSERT_EQ(Conv_Input_Read(nullptr, &first, got, 2), 1);
  Conv_Input others[10];
  for (Conv_Input& other : others)
    Conv_Input_Open_Memory(&other, block, sizeof block, 0);
  EXPECT_EQ(others[9].slot, first.slot);
  EXPECT_EQ(*first.slot, 0u);
  ASSERT_EQ(Conv_Input_Read(nullptr, &first, got, 2), 1);
  EXPECT_EQ(got[0], 3);
  EXPECT_EQ(got[1], 4);
  EXPECT_EQ(*first.slot, 4u);
}

TEST_F(InputTest, MemoryReadsAdvanceTheirSlotAndStopAtTheEnd)
{
  Byte_Builder b(Big_Endian);
  b.u16(0, 0x0102).u32(2, 0x03040506).u16(6, 0x0708, Little_Endian);
  Conv_Input in;
  ASSERT_EQ(Conv_Input_Open(nullptr, &in, static_cast<uint32_t>(b.size()), b.data(), 2), 1);
  uint16_t word = 0;
  uint32_t value = 0;
  ASSERT_EQ(Conv_Input_Read_U16(nullptr, &in, 1, &word), 1);
  EXPECT_EQ(word, 0x0102);
  ASSERT_EQ(Conv_Input_Read_U32(nullptr, &in, 1, &value), 1);
  EXPECT_EQ(value, 0x03040506u);
  EXPECT_EQ(*in.slot, 6u);
  EXPECT_EQ(Stream_Cursor_Ring.position[0], 6u);
  ASSERT_EQ(Conv_Input_Read_U16(nullptr, &in, 0, &word), 1);
  EXPECT_EQ(word, 0x0708);
  // Past the end: one message, then silence, and nothing is read.
  EXPECT_EQ(Conv_Input_Read_U32(nullptr, &in, 0, &value), 0);
  EXPECT_EQ(Conv_Input_Read_U32(nullptr, &in, 0, &value), 0);
  EXPECT_EQ(Captured_Messages().size(), 1u);
  EXPECT_TRUE(Captured_Holds("End of File while reading: (0 /vs/ 4) (from stream)"));
  EXPECT_EQ(Conv_Input_Seek(nullptr, &in, 9), 0);
  EXPECT_EQ(Conv_Input_Seek(nullptr, &in, 2), 1);
  EXPECT_EQ(Conv_Input_Remaining(&in), 6u);
  Conv_Input_Close(&in);
}

TEST_F(InputTest, FileReadsCheckTheSizeBeforeAllocatingOrReading)
{
  std::string name = dir_.write_file("a.bin", std::string("\x01\x02\x03\x04\x05", 5));
  Conv_Input in;
  ASSERT_EQ(Conv_Input_Open(nullptr, &in, 0, name.c_str(), 2), 1);
  EXPECT_EQ(in.size, 5u);
  ASSERT_EQ(Conv_Input_Skip(nullptr, &in, 1), 1);
  EXPECT_EQ(Conv_Input_Skip(nullptr, &in, -1), 1);  // an undefined length moves nothing
  unsigned char* buffer = Conv_Input_Read_Buffer(nullptr, &in, 3, "buf");
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(memcmp(buffer, "\x02\x03\x04", 4), 0);  // with its terminating NUL
  free(buffer);
  // A length from a hostile header: refused before any allocation.
  EXPECT_EQ(Conv_Input_Read_Buffer(nullptr, &in, SIZE_MAX - 1, "buf"), nullptr);
  EXPECT_TRUE(Captured_Holds("End of File while reading: (1 /vs/ 2147483647)"));
  EXPECT_EQ(Conv_Input_Tell(&in), 4u);
  Conv_Input_Close(&in);
  Conv_Input_Close(&in);
}

TEST_F(InputTest, OnlyRegularFilesOpen)
{
  std::string fifo = dir_.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string names[] = {dir_.file("missing"), dir_.path(), fifo};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Captured_Clear();
    Conv_Input in;
    EXPECT_EQ(Conv_Input_Open(nullptr, &in, 0, name.c_str(), 2), 0);
    EXPECT_TRUE(Captured_Holds("Unable to open file"));
    EXPECT_TRUE(Captured_Holds("file: (" + name + ")"));
  }
  Captured_Clear();
  Conv_Input in;
  EXPECT_EQ(Conv_Input_Open_File(nullptr, &in, dir_.file("missing").c_str(), 0), 0);
  EXPECT_TRUE(Captured_Messages().empty());
}

// A held file serves every cursor opened on its name from one descriptor, each cursor at its own
// place: the bytes are those a cursor of its own reads, across the part of the file kept from
// the first reads and beyond it, and a read past the end fails in the same words.
TEST_F(InputTest, CursorsOfAHeldFileReadWhatTheirOwnOpeningReads)
{
  std::string content(100000, '\0');
  for (size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<char>((i * 7919) >> 3);
  std::string name = dir_.write_file("held.bin", content);
  struct Span {
    uint64_t at;
    size_t n;
  };
  const Span spans[] = {{0, 80}, {0, 300}, {128, 16384}, {4000, 200}, {16000, 40000},
                        {60000, 20000}, {99990, 10}, {50, 1}};
  auto read_all = [&](bool held) {
    std::vector<std::string> got;
    if (held) {
      EXPECT_EQ(Conv_Input_Hold_File(name.c_str()), 1);
    }
    Conv_Input first, second;
    EXPECT_EQ(Conv_Input_Open_File(nullptr, &first, name.c_str(), 2), 1);
    EXPECT_EQ(Conv_Input_Open_File(nullptr, &second, name.c_str(), 2), 1);
    EXPECT_EQ(first.size, content.size());
    for (const Span& span : spans) {
      for (Conv_Input* in : {&first, &second}) {
        std::string bytes(span.n, '\0');
        EXPECT_EQ(Conv_Input_Seek(nullptr, in, span.at), 1);
        EXPECT_EQ(Conv_Input_Read(nullptr, in, &bytes[0], span.n), 1);
        got.push_back(bytes);
      }
    }
    unsigned char past[20];
    EXPECT_EQ(Conv_Input_Seek(nullptr, &first, 99990), 1);
    EXPECT_EQ(Conv_Input_Read(nullptr, &first, past, sizeof past), 0);
    Conv_Input_Close(&first);
    Conv_Input_Close(&second);
    Conv_Input_Release_File();
    return got;
  };
  std::vector<std::string> own = read_all(false);
  std::vector<Captured_Message> said = Captured_Messages();
  Captured_Clear();
  std::vector<std::string> held = read_all(true);
  ASSERT_EQ(held.size(), own.size());
  for (size_t i = 0; i < own.size(); ++i)
    EXPECT_TRUE(held[i] == own[i]) << i;
  EXPECT_EQ(content.compare(128, 16384, own[4]), 0);  // the third span, first cursor
  ASSERT_EQ(Captured_Messages().size(), said.size());
  for (size_t i = 0; i < said.size(); ++i)
    EXPECT_EQ(Captured_Messages()[i].text, said[i].text);
  EXPECT_TRUE(Captured_Holds("End of File while reading: (10 /vs/ 20)"));
}

// The file is opened once while it is held: a cursor still opens it by its name after the name
// is gone and its size is the held file's, another name is not the held file, and after the
// release the name opens (or fails) as it always does. A file that cannot be held is refused silently, and the cursors report it.
TEST_F(InputTest, AHeldFileIsOpenedOnce)
{
  std::string name = dir_.write_file("once.bin", std::string("\x0A\x0B\x0C", 3));
  std::string other = dir_.write_file("other.bin", std::string("\x01", 1));
  ASSERT_EQ(Conv_Input_Hold_File(name.c_str()), 1);
  ASSERT_EQ(unlink(name.c_str()), 0);
  Conv_Input in;
  ASSERT_EQ(Conv_Input_Open_File(nullptr, &in, name.c_str(), 2), 1);
  unsigned char bytes[3] = {};
  ASSERT_EQ(Conv_Input_Read(nullptr, &in, bytes, 3), 1);
  EXPECT_EQ(bytes[2], 0x0C);
  Conv_Input_Close(&in);
  uint64_t size = 0;
  EXPECT_EQ(Conv_Input_File_Size(name.c_str(), &size), 1);
  EXPECT_EQ(size, 3u);
  ASSERT_EQ(Conv_Input_Open_File(nullptr, &in, other.c_str(), 2), 1);
  EXPECT_EQ(in.size, 1u);
  Conv_Input_Close(&in);
  EXPECT_EQ(Conv_Input_File_Size(other.c_str(), &size), 1);
  EXPECT_EQ(size, 1u);
  Conv_Input_Release_File();
  EXPECT_TRUE(Captured_Messages().empty());
  EXPECT_EQ(Conv_Input_Open_File(nullptr, &in, name.c_str(), 2), 0);
  EXPECT_TRUE(Captured_Holds("Unable to open file"));
  EXPECT_EQ(Conv_Input_File_Size(name.c_str(), &size), 0);

  Captured_Clear();
  EXPECT_EQ(Conv_Input_Hold_File(name.c_str()), 0);
  EXPECT_TRUE(Captured_Messages().empty());
  EXPECT_EQ(Conv_Input_Open_File(nullptr, &in, name.c_str(), 2), 0);
  EXPECT_TRUE(Captured_Holds("file: (" + name + ")"));
  Conv_Input_Release_File();
}

TEST_F(InputTest, RecordInputOpensItsFileOrItsBlock)
{
  static const unsigned char block[3] = {9, 8, 7};
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  ima->input_type = INPUT_MEMORY;
  ima->input = reinterpret_cast<char*>(const_cast<unsigned char*>(block));
  ima->file_size = sizeof block;
  Conv_Input in;
  ASSERT_EQ(Conv_Input_Open_Record(nullptr, &in, ima, nullptr, 2), 1);
  unsigned char out[3];
  ASSERT_EQ(Conv_Input_Read(nullptr, &in, out, 3), 1);
  EXPECT_EQ(out[2], 7);
  EXPECT_EQ(Conv_Input_Read(nullptr, &in, out, 1), 0);
  ima->input = nullptr;
  Brin_Image_Free_Header(nullptr, ima);
}

TEST_F(InputTest, WholeFileReads)
{
  std::string empty = dir_.write_file("empty", "");
  size_t size = 99;
  char* buffer = Conv_Get_File(nullptr, empty.c_str(), &size);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(buffer[0], '\0');
  Conv_Free_File(buffer);

  std::string text = dir_.write_file("t.txt", "abc\r\n");
  buffer = Conv_Get_File(nullptr, text.c_str(), nullptr);
  ASSERT_NE(buffer, nullptr);
  EXPECT_STREQ(buffer, "abc\r\n");
  Conv_Free_File(buffer);
  Conv_Free_File(nullptr);

  EXPECT_EQ(Conv_Get_File(nullptr, dir_.file("missing").c_str(), &size), nullptr);
  EXPECT_TRUE(Captured_Messages().empty());
  // A folder exists but cannot be read as a file.
  EXPECT_EQ(Conv_Get_File(nullptr, dir_.path().c_str(), &size), nullptr);
  EXPECT_TRUE(Captured_Holds("WARNING:\x02 Unable to open file \x01" + dir_.path()));
}

}  // namespace
