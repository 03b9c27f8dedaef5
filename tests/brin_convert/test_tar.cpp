// Tar archives: GNU tar's archives are recognised and yield no image, their checksum traced as
// tar stored it; a short archive is refused with the end-of-file text, naming the stream for a
// memory block.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "command_runner.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "local_TAR.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace {

using TarTest = ::testing::Test;

// The archives need GNU tar's own formats, so another tar does not count. A missing program and a
// different one both give empty output, and the tests then skip.
bool Tar_Present()
{
  return !Command_Output("tar --version 2>/dev/null | grep -i 'GNU tar'").empty();
}

// An archive of one small member, made by GNU tar in the given format.
std::vector<unsigned char> Make_Archive(const Temp_Dir& dir, const std::string& format)
{
  dir.write_file("member/image.raw", "magic:RAW_DATA x:4 y:4 pixel_size:8\n");
  const std::string archive = dir.file(format + ".tar");
  // With -C the member is stored as image.raw, without the temporary folder. The output of tar is
  // dropped, so a failure shows only in the size checks of the callers.
  Command_Output("tar --format=" + format + " -cf " + Shell_Quote(archive) + " -C " +
                 Shell_Quote(dir.file("member")) + " image.raw 2>&1");
  const std::string bytes = Read_Test_File(archive);
  return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// The stored field and the two sums of the trace "chksum = %8.8s /vs/ %06o, %06o".
struct Sum_Trace {
  std::string field;
  // Both stay 0 when no trace line was captured.
  unsigned first = 0, second = 0;
};

// Each matching line overwrites the one before, so after a read done both ways the last trace is
// returned.
Sum_Trace Traced_Sum()
{
  Sum_Trace sum;
  for (const Captured_Message& m : Captured_Messages()) {
    const size_t at = m.text.find("chksum = ");
    if (at == std::string::npos || m.level != MSG_TRACE)
      continue;
    sum.field = m.text.substr(at + 9, 8);
    // "chksum = " has 9 characters and %8.8s prints exactly 8, so the sums start 17 characters
    // after the match, in octal.
    sscanf(m.text.c_str() + at + 9 + 8, " /vs/ %o, %o", &sum.first, &sum.second);
  }
  return sum;
}

TEST_F(TarTest, GnuArchivesAreRecognisedAndYieldNoImage)
{
  if (!Tar_Present())
    GTEST_SKIP() << "GNU tar is not installed";
  Temp_Dir dir;
  for (const std::string format : {"gnu", "oldgnu"}) {
    SCOPED_TRACE(format);
    const std::vector<unsigned char> archive = Make_Archive(dir, format);
    ASSERT_GE(archive.size(), 512u);
    // A tar header is one block of 512 bytes, which is why the size is asserted before detection.
    EXPECT_EQ(Brin_Image_Format_Get(nullptr, static_cast<uint32_t>(archive.size()),
                                    archive.data()),
              FORMAT_TAR);
    TRACE_MODE = 1;
    Reader_Outcome read = Read_Both_Ways(archive, 0);
    EXPECT_FALSE(read.accepted);
    // The archive carries no image size, so x and y stay 0 and the resolution check refuses it.
    // The literals are split after \x01 and \x02 because a following digit would be taken into the
    // escape.
    EXPECT_EQ(read.messages,
              std::vector<std::string>{"2:" MSG_ERROR_HEAD "Invalid image resolution (x:\x01" "0"
                                       "\x02,y:\x01" "0\x02,z:\x01" "1\x02,t:\x01" "1\x02)"});
    // tar writes its sum as six octal digits, a NUL and a blank.
    const Sum_Trace sum = Traced_Sum();
    // The trace stops at the NUL and pads on the left to 8 characters; %o skips those blanks.
    unsigned stored = 0;
    ASSERT_EQ(sscanf(sum.field.c_str(), "%o", &stored), 1) << sum.field;
    EXPECT_EQ(sum.first, stored);
    EXPECT_EQ(sum.second, stored);
    // Tracing is switched off so that the sweep over the cuts does not trace each one.
    TRACE_MODE = 0;
    EXPECT_TRUE(Truncation_Sweep(archive, FORMAT_TAR).empty());
  }
}

// A POSIX header has "ustar", a NUL and "00" where the GNU formats write "ustar", two blanks and a
// NUL.
TEST_F(TarTest, APosixArchiveIsNoTarHeaderOfThisReader)
{
  if (!Tar_Present())
    GTEST_SKIP() << "GNU tar is not installed";
  Temp_Dir dir;
  const std::vector<unsigned char> archive = Make_Archive(dir, "posix");
  ASSERT_GE(archive.size(), 512u);
  EXPECT_NE(Brin_Image_Format_Get(nullptr, static_cast<uint32_t>(archive.size()), archive.data()),
            FORMAT_TAR);
}

TEST_F(TarTest, AWrongStoredSumIsAcceptedAsTraced)
{
  if (!Tar_Present())
    GTEST_SKIP() << "GNU tar is not installed";
  Temp_Dir dir;
  std::vector<unsigned char> archive = Make_Archive(dir, "gnu");
  ASSERT_GE(archive.size(), 512u);
  // Byte 148 is the first digit of the stored sum. Swapping between 1 and 2 always changes it and
  // keeps it a valid octal digit, so the field still parses.
  archive[148] = archive[148] == '1' ? '2' : '1';
  TRACE_MODE = 1;
  Reader_Outcome read = Read_Both_Ways(archive, FORMAT_TAR);
  EXPECT_FALSE(read.accepted);  // refused for its size, as a correct one
  ASSERT_EQ(read.messages.size(), 1u);
  EXPECT_NE(read.messages[0].find("Invalid image resolution"), std::string::npos);
  const Sum_Trace sum = Traced_Sum();
  unsigned stored = 0;
  ASSERT_EQ(sscanf(sum.field.c_str(), "%o", &stored), 1);
  // The sum is computed with the field taken as blanks, so the changed digit alters only the
  // stored value.
  EXPECT_NE(sum.first, stored);
}

TEST_F(TarTest, ABlockOfZerosTracesTheBlankFieldsSumTwice)
{
  TRACE_MODE = 1;
  Capture_Start();
  const std::vector<unsigned char> zeros(512, 0);
  // With all other bytes zero, only the checksum field counts, taken as 8 blanks: 8 * 32 = 256,
  // which is 400 in octal.
  EXPECT_EQ(TAR_Check_Sum(nullptr, zeros.data()), 1);
  ASSERT_EQ(Captured_Messages().size(), 1u);
  EXPECT_EQ(Captured_Messages()[0].text, "chksum = " + std::string(8, ' ') + " /vs/ 000400, 000400");
}

TEST_F(TarTest, AShortArchiveIsRefusedWithTheEndOfFileText)
{
  Temp_Dir dir;
  std::vector<unsigned char> bytes(300, 0);
  // Written under the same name that Read_As_File is given below, so that the full path in the
  // captured text is known here.
  const std::string path = dir.write_file("short.tar", bytes.data(), bytes.size());
  Reader_Outcome file = Read_As_File(dir, bytes, FORMAT_TAR, "short.tar");
  EXPECT_FALSE(file.accepted);
  EXPECT_EQ(file.messages,
            std::vector<std::string>{"2:End of File while reading: (300 /vs/ 512) (<input>)"});
  // The outcome's messages show <input> in place of the stream's name, which lets both ways be
  // compared as equal; the real name is found only in the captured texts.
  EXPECT_TRUE(Captured_Holds("(300 /vs/ 512) (" + path + ")"));
  Reader_Outcome memory = Read_As_Memory(bytes, FORMAT_TAR);
  EXPECT_FALSE(memory.accepted);
  EXPECT_EQ(memory.messages, file.messages);
  EXPECT_TRUE(Captured_Holds("(300 /vs/ 512) (from stream)"));
}

}  // namespace
