// Transfer Syntax UIDs: what each known UID sets in the two bytes and the pixel swap flag, the
// reports that go with it, and UIDs that must match nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "NEMA_Transfer_Syntax.h"
#include "capture_hook.h"
#include "conv_header_copy.h"
#include "conv_image.h"
#include "reader_checks.h"
#include "utility_message.h"

namespace {


class TransferSyntaxTest : public Record_Test {
 protected:
  void SetUp() override
  {
    Record_Test::SetUp();
    Msg_Level_Error = MSG_WARNING;
    Msg_Level_Warning = MSG_WARNING;
    ima_->NEMA_transfert = 0x38;  // a variant set before, and explicit VR from the probe
    ima_->g2.compression = 0x80;
  }
};

struct Case {
  const char* uid;
  int result;
  uint8_t transfert;
  uint8_t compression;
  uint8_t pix_swap;
};

TEST_F(TransferSyntaxTest, KnownUidsSetBothBytes)
{
  const Case cases[] = {
      {"1.2.840.10008.1.2", 1, 0x00, 0x80, 0},
      {"1.2.840.10008.1.2.1", 1, 0x08, 0x80, 0},
      {"1.2.840.10008.1.2.2", 1, 0x09, 0x80, 1},
      {"1.2.840.10008.1.2.4.50", 1, 0x08, 2, 0},
      {"1.2.840.10008.1.2.4.57", 1, 0x08, 9, 0},
      {"1.2.840.10008.1.2.4.64", 1, 0x08, 16, 0},
      {"1.2.840.10008.1.2.4.70", 1, 0x08, 19, 0},
      {"1.2.840.10008.1.2.4.80", 0, 0x08, 24, 0},  // stored, but not decoded
      {"1.2.840.10008.1.2.4.81", 0, 0x08, 25, 0},
      {"1.2.840.10008.1.2.4.90", 1, 0x08, 26, 0},
      {"1.2.840.10008.1.2.4.91", 1, 0x08, 26, 0},
      {"1.2.840.10008.1.2.5", 1, 0x08, 1, 0},
      // Vendor schemes keep the pixel-data bit: their pixels are read as plain data.
      {"1.2.528.1.1001.4.4.1", 0, 0x08, 0x80, 0},
      {"1.2.840.113845.1.2.1", 0, 0x08, 0x80, 0},
      // GE's syntax replaces the whole byte, the explicit bit and the earlier variant with it.
      {"1.2.840.113619.5.2", 1, 0x40, 0x80, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(NEMA_Transfer_Syntax(nullptr, ima_, c.uid), c.result) << c.uid;
    EXPECT_EQ(ima_->NEMA_transfert, c.transfert) << c.uid;
    EXPECT_EQ(ima_->g2.compression, c.compression) << c.uid;
    EXPECT_EQ(ima_->g2.pix_swap, c.pix_swap) << c.uid;
  }
}

TEST_F(TransferSyntaxTest, LittleEndianSyntaxesLeaveThePixelSwapAsItWas)
{
  for (const char* uid : {"1.2.840.10008.1.2", "1.2.840.10008.1.2.1"}) {
    SetUp();
    ima_->g2.pix_swap = 1;
    NEMA_Transfer_Syntax(nullptr, ima_, uid);
    EXPECT_EQ(ima_->g2.pix_swap, 1) << uid;
  }
}

TEST_F(TransferSyntaxTest, EveryRowOfTheTableIsReachable)
{
  // A row shadowed by an earlier identical UID would never be used.
  int count = 0;
  const NEMA_Transfer_Syntax_Row* rows = NEMA_Transfer_Syntax_Table(&count);
  ASSERT_EQ(count, 32);
  for (int i = 0; i < count; ++i)
    for (int j = i + 1; j < count; ++j)
      EXPECT_STRNE(rows[i].uid, rows[j].uid);
}

TEST_F(TransferSyntaxTest, EachCompressionCodeHasTheDecoderOfItsRows)
{
  // Every code a UID sets, the codes between them, and ACR-NEMA's lossless word "10" (27),
  // which no UID names.
  const struct {
    uint8_t code;
    NEMA_Decoder decoder;
  } codes[] = {
      {0, NEMA_DECODER_NONE},       {1, NEMA_DECODER_RLE},        {2, NEMA_DECODER_JPEG},
      {8, NEMA_DECODER_JPEG},       {9, NEMA_DECODER_LOSSLESS},   {10, NEMA_DECODER_LOSSLESS},
      {11, NEMA_DECODER_JPEG},      {16, NEMA_DECODER_JPEG},      {17, NEMA_DECODER_LOSSLESS},
      {19, NEMA_DECODER_LOSSLESS},  {20, NEMA_DECODER_NONE},      {23, NEMA_DECODER_NONE},
      {24, NEMA_DECODER_JPEG_LS},   {25, NEMA_DECODER_JPEG_LS},   {26, NEMA_DECODER_JPEG_2000},
      {27, NEMA_DECODER_LOSSLESS},  {28, NEMA_DECODER_NONE},      {127, NEMA_DECODER_NONE},
  };
  for (const auto& c : codes)
    EXPECT_EQ(NEMA_Compression_Decoder(c.code), c.decoder) << static_cast<int>(c.code);
}

TEST_F(TransferSyntaxTest, UnknownUidsChangeNothingAndAreReported)
{
  // A prefix of a known UID, an empty text, a UID with its padding still on and no text at all.
  for (const char* uid : std::vector<const char*>{"1.2.840.10008.1.2.4.5", "", "1.2.840.10008.1.2 ", nullptr}) {
    SetUp();
    EXPECT_EQ(NEMA_Transfer_Syntax(nullptr, ima_, uid), 0);
    EXPECT_EQ(ima_->NEMA_transfert, 0x38);
    EXPECT_EQ(ima_->g2.compression, 0x80);
    EXPECT_TRUE(Captured_Holds(MSG_WARNING, "ERROR:\x02 Unrecognized Transfer Syntax UID: \x01"));
  }
}

TEST_F(TransferSyntaxTest, ReportsGoToTheirLevels)
{
  NEMA_Transfer_Syntax(nullptr, ima_, "1.2.840.10008.1.2.4.80");
  EXPECT_TRUE(Captured_Holds(MSG_WARNING, "WARNING:\x02 JPEG-LS is not yet supported !"));
  Captured_Clear();
  NEMA_Transfer_Syntax(nullptr, ima_, "1.2.528.1.1001.4.1.1.1");
  ASSERT_EQ(Captured_Messages().size(), 2u);
  EXPECT_EQ(Captured_Messages()[0].text, "    \xF1\x04" "ERROR:\x02 Please contact Brindlecor for more help !");
  EXPECT_EQ(Captured_Messages()[1].text, "    Transfer Syntax:  \x01"
                              "Explicit VR, AMI JPEG Lossy Compression 8-bit (G.E Private)");
}

}  // namespace
