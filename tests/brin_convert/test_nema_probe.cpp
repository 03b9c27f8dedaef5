// The NEMA-family probe and the data-set search: preambles, the seven start offsets in the four
// byte orders, recognition codes and vendor variants, and inputs that must be refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_input.h"
#include "dicom_writer.h"
#include "local_NEMA_probe.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace {

// The warnings and errors said, in order.
std::vector<std::string> Reported()
{
  // The texts are copied into strings of their own, so a returned list stays usable after
  // Captured_Clear. Messages of other levels are dropped, so an empty result means no warning and
  // no error, not that nothing was captured.
  std::vector<std::string> texts;
  for (const Captured_Message& m : Captured_Messages())
    if (m.level == MSG_WARNING || m.level == MSG_ERROR)
      texts.push_back(m.text);
  return texts;
}

// GoogleTest builds a new fixture object for each test, so capture, warning level and temporary
// directory are set up afresh every time. The tests that check restoration compare against the
// level set here.
class NemaProbeTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    Capture_Start();
    Msg_Level_Warning = MSG_WARNING;  // as a program that shows the library's warnings
  }
  Temp_Dir dir_;
};

// The default for length lets the tables below give just group, element and value. A stated length
// goes to the writer beside the value, so a header can promise more bytes than follow it.
struct Element {
  uint16_t group;
  uint16_t element;
  std::string value;
  std::optional<uint32_t> length = {};  // stated length when it differs from the value's
};

bool Swaps_Words(Byte_Order order)
{
  return order == Word_Swapped || order == Word_Reversed;
}

// Implicit-VR elements from offset in the given order; texts stored as such an order's writer
// stores them (bytes swapped in pairs in the word-swapped orders).
Byte_Builder Data_Set(Byte_Order order, size_t offset, const std::vector<Element>& elements,
                      size_t size = 1400)
{
  // The offset goes to the writer, so the first element starts there and not at byte 0.
  Dicom_Writer w(Implicit_VR, order, offset);
  for (const Element& e : elements) {
    std::string value = e.value;
    // The swap applies to every value, binary ones included: "CT" is stored as "TC", and the bytes
    // 40 00 00 00 as 00 40 00 00. Writing the bound as i + 1 leaves the last byte of an odd value
    // in place and does nothing for an empty one.
    if (Swaps_Words(order))
      for (size_t i = 0; i + 1 < value.size(); i += 2)
        std::swap(value[i], value[i + 1]);
    w.element(e.group, e.element, "", value, e.length);
  }
  Byte_Builder b = w.builder();
  // The block is only ever grown. Resizing without the test would cut off elements whenever they
  // run past the requested size.
  if (b.size() < size)
    b.resize(size);
  return b;
}

// A data set of group 0008 with ten elements before the optional recognition code and
// manufacturer, then patient and pixel groups.
std::vector<Element> Identifying(const char* recognition = nullptr,
                                 const char* manufacturer = nullptr)
{
  // The explicit count of 4 keeps the zero bytes; built from the bare literal, the string would
  // end after its first byte.
  std::vector<Element> e = {
      {0x0008, 0x0000, std::string("\x40\0\0\0", 4)},
      {0x0008, 0x0005, "ISO_IR 100"},
      {0x0008, 0x0008, "ORIGINAL\\PRIMARY"},
  };
  // The optional elements go in at their sorted places, 0010 before 0016 here and 0070 between
  // 0060 and 0080 below, so element numbers keep ascending within the group. Each one present
  // shifts the later indexes by one.
  if (recognition != nullptr)
    e.push_back({0x0008, 0x0010, recognition});
  e.insert(e.end(), {
                        {0x0008, 0x0016, "1.2.3.4"},
                        {0x0008, 0x0018, "1.2.3.4.5.6"},
                        {0x0008, 0x0020, "20261215"},
                        {0x0008, 0x0030, "120000"},
                        {0x0008, 0x0060, "CT"},
                    });
  if (manufacturer != nullptr)
    e.push_back({0x0008, 0x0070, manufacturer});
  e.insert(e.end(), {
                        {0x0008, 0x0080, "HOSPITAL"},
                        {0x0008, 0x0090, "DOCTOR"},
                        {0x0008, 0x1030, "STUDY "},
                        {0x0010, 0x0010, "NAME^A"},
                        {0x0010, 0x0020, "ID01"},
                        {0x0028, 0x0010, std::string("\x40\0", 2)},
                        {0x7FE0, 0x0010, std::string(16, '\x7F')},
                    });
  return e;
}

// Runs the whole probe on a memory block. The result is the format number, with 0 for refused
// input.
uint16_t Probe(const Byte_Builder& b)
{
  Conv_Input in;
  Conv_Input_Open_Memory(&in, b.data(), static_cast<uint32_t>(b.size()), 0);
  return NEMA_Get_Format(nullptr, &in);
}

TEST_F(NemaProbeTest, SevenOffsetsInFourByteOrders)
{
  const size_t offsets[] = {0, 9, 24, 64, 256, 512, 1024};
  const Byte_Order orders[] = {Little_Endian, Big_Endian, Word_Swapped, Word_Reversed};
  for (size_t offset : offsets) {
    for (Byte_Order order : orders) {
      SCOPED_TRACE("offset " + std::to_string(offset) + ", order " + std::to_string(order));
      Byte_Builder b = Data_Set(order, offset, Identifying("ACR-NEMA 2.0"), 1400);
      NEMA_Source source;
      NEMA_Source_Open_Memory(&source, b.data(), static_cast<uint32_t>(b.size()), 0);
      // 99 is neither an offset nor a byte order used here, so an output the search left unwritten
      // cannot pass the checks below.
      uint32_t found = 99;
      uint8_t mode = 99;
      ASSERT_EQ(NEMA_Get_Offset(nullptr, &source, &found, &mode), 1);
      EXPECT_EQ(found, offset);
      EXPECT_EQ(mode, static_cast<uint8_t>(order));
      EXPECT_EQ(Probe(b), FORMAT_NEMA_2);  // the code is read as text in that order
    }
  }
}

// A null recognition or manufacturer leaves that element out of the data set altogether, which
// differs from an empty value.
struct Format_Case {
  const char* label;
  Byte_Order order;
  size_t offset;
  const char* recognition;
  const char* manufacturer;
  uint16_t format;
};

TEST_F(NemaProbeTest, RecognitionCodesAndVendorVariants)
{
  // The rows come in contrasts. A vendor name changes the result only beside a recognition code,
  // its letter case counts, and TOSHIBA_MEC needs both offset 64 and code 1.0. Trailing spaces
  // after the code do no harm.
  const Format_Case cases[] = {
      {"no recognition code", Little_Endian, 0, nullptr, nullptr, FORMAT_DICOM},
      {"ACR-NEMA 1.0", Little_Endian, 0, "ACR-NEMA 1.0", nullptr, FORMAT_NEMA_1},
      {"ACRNEMA 10", Big_Endian, 0, "ACRNEMA 10", nullptr, FORMAT_NEMA_1},
      {"ACR-NEMA 2.0, padded", Word_Swapped, 24, "ACR-NEMA 2.0  ", nullptr, FORMAT_NEMA_2},
      {"another code", Little_Endian, 0, "ACR-NEMA 3.0", nullptr, FORMAT_DICOM},
      {"SIEMENS on 1.0", Little_Endian, 0, "ACR-NEMA 1.0", "SIEMENS ", FORMAT_SPI},
      {"Philips on 2.0", Big_Endian, 0, "ACR-NEMA 2.0", "Philips Medical ", FORMAT_SPI},
      {"SIEMENS without a code", Little_Endian, 0, nullptr, "SIEMENS ", FORMAT_DICOM},
      {"PHILIPS in upper case", Little_Endian, 0, "ACR-NEMA 2.0", "PHILIPS ", FORMAT_NEMA_2},
      {"TOSHIBA_MEC at 64", Little_Endian, 64, "ACR-NEMA 1.0", "TOSHIBA_MEC ", 28},
      {"TOSHIBA_MEC at 0", Little_Endian, 0, "ACR-NEMA 1.0", "TOSHIBA_MEC ", FORMAT_NEMA_1},
      {"TOSHIBA_MEC at 64 on 2.0", Little_Endian, 64, "ACR-NEMA 2.0", "TOSHIBA_MEC ",
       FORMAT_NEMA_2},
  };
  for (const Format_Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Probe(Data_Set(c.order, c.offset, Identifying(c.recognition, c.manufacturer))),
              c.format);
  }
}

TEST_F(NemaProbeTest, PreambleAt128Or256)
{
  for (size_t at : {128, 256}) {
    Byte_Builder b;
    b.text(at, "DICM").resize(1024);
    EXPECT_EQ(Probe(b), FORMAT_DICOM_FILE) << at;
  }
  // The same four letters at 132 must not count, which shows that the mark is looked for at fixed
  // positions and not searched for.
  Byte_Builder elsewhere;
  elsewhere.text(132, "DICM").resize(1024);
  EXPECT_EQ(Probe(elsewhere), 0);
}

TEST_F(NemaProbeTest, IMFRStartsTheSearchAt1024)
{
  Byte_Builder b = Data_Set(Little_Endian, 1024, Identifying("ACR-NEMA 1.0"));
  // The decoy is a complete data set in its own right. Its 400 copied bytes cover 512 to 911, so
  // the real set at 1024 stays intact and the first four bytes alone decide which of the two is
  // found.
  Byte_Builder decoy = Data_Set(Little_Endian, 512, Identifying());
  b.bytes(512, decoy.data() + 512, 400);
  for (bool imfr : {false, true}) {
    SCOPED_TRACE(imfr ? "IMFR" : "no IMFR");
    b.text(0, imfr ? "IMFR" : "IMFX");
    NEMA_Source source;
    NEMA_Source_Open_Memory(&source, b.data(), static_cast<uint32_t>(b.size()), 0);
    uint32_t offset = 0;
    uint8_t mode = 9;
    ASSERT_EQ(NEMA_Get_Offset(nullptr, &source, &offset, &mode), 1);
    EXPECT_EQ(offset, imfr ? 1024u : 512u);
    EXPECT_EQ(mode, 0);
  }
}

// The first element decides the match: a length up to 127 is one, 128 or more is not.
TEST_F(NemaProbeTest, FirstElementLengthBound)
{
  for (uint32_t length : {127u, 128u}) {
    SCOPED_TRACE(length);
    std::vector<Element> e = {{0x0008, 0x0005, std::string(length, 'A')}};
    // Nine short elements, 0100 to 0108, bring group 0008 to ten, so the two runs differ only in
    // the first length. The cast is needed because the sum is an int, which braces refuse to
    // narrow.
    for (uint16_t i = 0; i < 9; ++i)
      e.push_back({0x0008, static_cast<uint16_t>(0x0100 + i), "XX"});
    e.push_back({0x0010, 0x0010, "NAME"});
    Byte_Builder b = Data_Set(Little_Endian, 0, e, 1100);
    NEMA_Source source;
    NEMA_Source_Open_Memory(&source, b.data(), static_cast<uint32_t>(b.size()), 0);
    uint32_t offset = 0;
    uint8_t mode = 0;
    EXPECT_EQ(NEMA_Get_Offset(nullptr, &source, &offset, &mode), length == 127u ? 1 : 0);
    EXPECT_EQ(Probe(b), length == 127u ? FORMAT_DICOM : 0);
  }
}

// Lengths read from the data are checked against what it holds before anything is read or
// allocated for them.
TEST_F(NemaProbeTest, LengthsBeyondTheDataAreRefused)
{
  struct Case {
    const char* label;
    uint16_t element;
    uint32_t length;
  } cases[] = {
      {"manufacturer of undefined length", 0x0070, 0xFFFFFFFFu},
      {"recognition code of undefined length", 0x0010, 0xFFFFFFFFu},
      {"manufacturer longer than the data", 0x0070, 0x00FFFFFEu},
      {"skipped value longer than the data", 0x1040, 0x7FFFFFFEu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Element> e = Identifying();
    // Index 11 is just past the last group 0008 element, 1030, and before group 0010. The value is
    // empty and only the header claims a length, such as 0x00FFFFFE, about 16 million bytes, in a
    // block of 1400. Without this element the same set is recognised as FORMAT_DICOM.
    e.insert(e.begin() + 11, Element{0x0008, c.element, "", c.length});
    EXPECT_EQ(Probe(Data_Set(Little_Endian, 0, e)), 0);
    EXPECT_EQ(Msg_Level_Warning, MSG_WARNING);
  }
}

TEST_F(NemaProbeTest, GroupsBeforeTheIdentifyingGroup)
{
  struct Case {
    uint32_t length;
    uint16_t format;
  } cases[] = {{510, FORMAT_DICOM}, {512, 0}};  // a long leading value ends the scan early
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::vector<Element> e = {{0x0004, 0x0010, "AB"}, {0x0004, 0x1000, std::string(c.length, 'v')}};
    for (const Element& identifying : Identifying())
      e.push_back(identifying);
    EXPECT_EQ(Probe(Data_Set(Little_Endian, 0, e, 2000)), c.format);
  }
  // Ten elements of group 0004 are followed directly by group 0010, so group 0008 never appears
  // and the result must be 0.
  std::vector<Element> no_identifying;
  for (uint16_t i = 0; i < 10; ++i)
    no_identifying.push_back({0x0004, static_cast<uint16_t>(0x0010 + i), "AB"});
  no_identifying.push_back({0x0010, 0x0010, "NAME"});
  EXPECT_EQ(Probe(Data_Set(Little_Endian, 0, no_identifying)), 0);
}

// The library's warnings stay silent while the probe reads (an odd length is one) and their
// level is back afterwards, whichever way the probe ends.
TEST_F(NemaProbeTest, WarningLevelIsRestoredOnEveryWayOut)
{
  std::vector<Element> odd = Identifying("ACR-NEMA 1.0");
  // Index 1 is element 0005, ahead of the place where the recognition code goes in. The new text
  // has nine characters, which makes the length odd.
  odd[1].value = "ISO_IR 10";
  std::vector<Element> undefined = Identifying();
  undefined.insert(undefined.begin() + 11, Element{0x0008, 0x0070, "", 0xFFFFFFFFu});
  Byte_Builder text;
  text.text(0, "This is a plain text file, nothing of the NEMA family.").resize(1100);
  struct Case {
    const char* label;
    Byte_Builder data;
    uint16_t format;
  } cases[] = {
      {"found, with an odd length", Data_Set(Little_Endian, 0, odd), FORMAT_NEMA_1},
      {"failed in the scan", Data_Set(Little_Endian, 0, undefined), 0},
      {"no data set found", text, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Without clearing, a message from an earlier case would be blamed on this one.
    Captured_Clear();
    EXPECT_EQ(Probe(c.data), c.format);
    EXPECT_EQ(Msg_Level_Warning, MSG_WARNING);
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(Reported().empty()) << Reported().front();
  }
}

TEST_F(NemaProbeTest, ShortInputsFailWithTheEndOfFileMessage)
{
  // At 100 bytes the block ends before position 128, where the probe first looks for a preamble.
  Byte_Builder b;
  b.text(0, "short").resize(100);
  EXPECT_EQ(Probe(b), 0);
  // This has to stop the test on failure, since back() on an empty list is undefined.
  ASSERT_FALSE(Reported().empty());
  EXPECT_NE(Reported().back().find("file: (from stream)"), std::string::npos);  // seek to 128

  std::string file = b.write_file(dir_.file("short.dcm"));
  Conv_Input in;
  ASSERT_EQ(Conv_Input_Open_File(nullptr, &in, file.c_str(), MSG_WARNING), 1);
  EXPECT_EQ(NEMA_Get_Format(nullptr, &in), 0);
  Conv_Input_Close(&in);
}

TEST_F(NemaProbeTest, FileInputIsReadThroughTheCallersDescriptor)
{
  // The data set starts at 256 in big-endian order, so the probe has to move about in the file and
  // decode it, not just read its beginning.
  std::string file =
      Data_Set(Big_Endian, 256, Identifying("ACR-NEMA 1.0", "SIEMENS")).write_file(dir_.file("a"));
  Conv_Input in;
  ASSERT_EQ(Conv_Input_Open_File(nullptr, &in, file.c_str(), MSG_WARNING), 1);
  EXPECT_EQ(NEMA_Get_Format(nullptr, &in), FORMAT_SPI);
  EXPECT_EQ(in.kind, INPUT_FILE);  // still open: the caller closes it
  Conv_Input_Close(&in);
}

}  // namespace
