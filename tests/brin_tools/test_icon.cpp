// The icon cache: names cached once per run, failures kept, the 255-slot limit, the two icon
// readers' pixel conventions, and the committed icon set.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "icon.h"
#include "my_error_fct.h"
#include "temp_dir.h"
#include "text.h"
#include "tools_input.h"
#include "tools_reset.h"

namespace {

// Checks the icon cache through Icon_Find, which picks a reader by the icon's name, keeps the
// result in a slot and answers later calls from it. The fixture points the global Inst_Path at a
// temporary folder and writes small icons into its Icons folder. Tests then look at slot pixels,
// at null results and at captured messages. The cache outlives a single call, so names are chosen
// with care and files are added or removed after a first lookup to show what is remembered.
class Icon_Test : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // Inst_Path will point into this string, so it is a member that lives through the test and
    // must not be changed meanwhile. The closing "/" is needed because "Icons/" is joined straight
    // to it.
    inst = dir.path() + "/";
    saved = Inst_Path;
    Inst_Path = &inst[0];
  }
  // Runs before the members are destroyed, so the global never points into a dead string.
  void TearDown() override { Inst_Path = saved; }
  std::string Write_Icon(const std::string& name, const std::string& bytes)
  {
    return dir.write_file("Icons/" + name, bytes);
  }
  // A 2 x 1 IGB icon: file elements (transparency, blue, green, red).
  std::string Rgba_Icon() { return std::string("x:2 y:1 type:rgba\f") + std::string("\x00\x10\x20\x30\xff\x01\x02\x03", 8); }

  Temp_Dir dir;
  std::string inst;
  char* saved = nullptr;
};

std::vector<uint8_t> Pixels(const Icon_Slot* slot)
{
  // Four bytes for each pixel, so the slot must be loaded; callers check it for null first.
  return std::vector<uint8_t>(slot->pixels, slot->pixels + 4 * slot->width * slot->height);
}

TEST_F(Icon_Test, RgbIconBecomesBlueGreenRedOpacity)
{
  Write_Icon("icon_a.rgb", Rgba_Icon());
  Icon_Slot* slot = Icon_Find(nullptr, "icon_a.rgb");
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->width, 2);
  EXPECT_EQ(slot->height, 1);
  // Transparency moves from first to last and is turned into opacity as 255 minus the value: 00 10
  // 20 30 becomes 10 20 30 with opacity 255, and ff 01 02 03 becomes 1 2 3 with opacity 0.
  EXPECT_EQ(Pixels(slot), (std::vector<uint8_t>{0x10, 0x20, 0x30, 255, 1, 2, 3, 0}));
  // The same name again is the same slot; a loaded slot is never read again.
  EXPECT_EQ(Icon_Find(nullptr, "icon_a.rgb"), slot);
  EXPECT_EQ(Icon_Read_RGB(slot, "icon_a.rgb"), 0);
  // Names compare byte for byte.
  EXPECT_EQ(Icon_Find(nullptr, "ICON_A.rgb"), nullptr);
}

TEST_F(Icon_Test, AFailedNameIsNotOpenedAgainNorReportedAgain)
{
  Capture_Start();
  TRACE_MODE = 5;
  EXPECT_EQ(Icon_Find(nullptr, "icon_late.rgb"), nullptr);
  EXPECT_TRUE(Captured_Holds("\xF1\x05WARNING:\x02 Unable to open \x01" + inst + "Icons/icon_late.rgb"));
  EXPECT_TRUE(Captured_Holds("Icon_Read_RGB() File:icon Line:"));
  // From here on the file exists, so a null result can only come from the remembered failure, and
  // an unchanged message count shows that nothing was tried aloud.
  const size_t after_first = Captured_Messages().size();
  Write_Icon("icon_late.rgb", Rgba_Icon());
  EXPECT_EQ(Icon_Find(nullptr, "icon_late.rgb"), nullptr);
  EXPECT_EQ(Captured_Messages().size(), after_first);
  // The reader warns once per run: another missing name says nothing either.
  EXPECT_EQ(Icon_Find(nullptr, "icon_other.rgb"), nullptr);
  EXPECT_FALSE(Captured_Holds("Unable to open \x01" + inst + "Icons/icon_other.rgb"));
}

TEST_F(Icon_Test, The256thNameGivesNullAndTheCachedOnesKeepWorking)
{
  Write_Icon("icon_0.rgb", Rgba_Icon());
  // This file is there and readable, so the null expected for it below can only mean that the
  // cache is full.
  Write_Icon("icon_255.rgb", Rgba_Icon());
  ASSERT_NE(Icon_Find(nullptr, "icon_0.rgb"), nullptr);
  // These names have no files, yet each failure takes a slot. With icon_0 they fill all 255 slots,
  // icon_0 to icon_254, and icon_255 is the 256th name.
  for (int i = 1; i < ICON_CACHE_SLOTS; i++)
    EXPECT_EQ(Icon_Find(nullptr, ("icon_" + std::to_string(i) + ".rgb").c_str()), nullptr);
  Capture_Start();
  TRACE_MODE = 5;
  EXPECT_EQ(Icon_Find(nullptr, "icon_255.rgb"), nullptr);
  // A full cache turns a new name away without a message.
  EXPECT_TRUE(Captured_Messages().empty());
  EXPECT_NE(Icon_Find(nullptr, "icon_0.rgb"), nullptr);
}

TEST_F(Icon_Test, IconsThatAreNoRgbaAreRefused)
{
  // A well-formed IGB file with one byte per element: it is refused for its type, not for its
  // header or length.
  Write_Icon("icon_byte.rgb", "x:2 y:1 type:byte\fab");
  Capture_Start();
  TRACE_MODE = 5;
  EXPECT_EQ(Icon_Find(nullptr, "icon_byte.rgb"), nullptr);
  EXPECT_TRUE(Captured_Holds(inst + "Icons/icon_byte.rgb should be RGBA"));
}

// Builds an 18-byte header and appends the pixels. Width and height get only their low byte here,
// which is enough for these tiny icons.
std::string Tga(int width, int height, int bits, const std::vector<uint8_t>& pixels)
{
  std::string t(18, '\0');
  t[12] = (char)width;
  t[14] = (char)height;
  t[16] = (char)bits;
  return t + std::string(pixels.begin(), pixels.end());
}

TEST_F(Icon_Test, TgaIconsKeyTransparencyOnBlue)
{
  // A name holding ".tga" anywhere goes to the TGA reader. File pixels, bottom row first:
  // pure blue (invisible), black (opaque black), (100, 0, 0) (opacity 155), (10, 20, 30).
  Write_Icon("icon.tga.rgb", Tga(2, 2, 24, {255, 0, 0, 0, 0, 0, 100, 0, 0, 10, 20, 30}));
  Icon_Slot* slot = Icon_Find(nullptr, "icon.tga.rgb");
  ASSERT_NE(slot, nullptr);
  // The top row comes first, so the file's last two pixels lead. A pixel with blue alone loses
  // that blue from its opacity: (100, 0, 0) becomes black with opacity 255 - 100 = 155, and (255,
  // 0, 0) ends at 0. (10, 20, 30) has green and red, so it stays as it is and opaque.
  EXPECT_EQ(Pixels(slot), (std::vector<uint8_t>{0, 0, 0, 155, 10, 20, 30, 255, 0, 0, 0, 0, 0, 0, 0, 255}));
  // Like the other reader, this one returns 0 for a slot that is already loaded.
  EXPECT_EQ(Icon_Read_TGA("icon.tga.rgb", slot), 0);
}

TEST_F(Icon_Test, TgaIconsRefuseOtherDepthsAndShortFiles)
{
  struct Case {
    const char* name;
    // The short file announces 3 x 3 pixels of 3 bytes, 27 in all, and holds 26.
    std::string bytes;
    const char* message;
  } cases[] = {{"deep.tga", Tga(1, 1, 32, {1, 2, 3, 4}), "deep.tga should be RGB"},
               {"short.tga", Tga(3, 3, 24, std::vector<uint8_t>(26, 7)), "while reading ("}};
  // Each case has a name of its own, since a failed name is answered from the cache and its file
  // would not be read.
  for (const Case& c : cases) {
    Write_Icon(c.name, c.bytes);
    Capture_Start();
    TRACE_MODE = 5;
    EXPECT_EQ(Icon_Find(nullptr, c.name), nullptr) << c.name;
    EXPECT_TRUE(Captured_Holds(c.message)) << c.name;
  }
}

TEST(Icon_Set, EveryCommittedIconLoadsAsSixteenBySixteen)
{
  // The names the tree, the browser list and the script list draw.
  const char* names[] = {
      "icon_mycomputer.rgb", "icon_floppy.rgb", "icon_fixed.rgb", "icon_cdrom.rgb", "icon_remote.rgb",
      "icon_copy_yes.rgb", "icon_copy_part.rgb", "icon_date.rgb", "icon_patient_male.rgb",
      "icon_patient_female.rgb", "icon_type_axial.rgb", "icon_type_sagittal.rgb", "icon_type_coronal.rgb",
      "icon_type_oblique.rgb", "icon_type_scout.rgb", "icon_file_other.rgb", "icon_file_ct.rgb",
      "icon_file_mr.rgb", "icon_file_nm.rgb", "icon_file_pt.rgb", "icon_file_st.rgb", "icon_file_rg.rgb",
      "icon_file_ot.rgb", "icon_file_deff.rgb", "icon_file_dsr.rgb", "icon_file_us.rgb", "icon_file_tiff.rgb",
      "icon_file_tga.rgb", "icon_file_gif.rgb", "icon_file_jpg.rgb", "icon_file_bmp.rgb", "icon_file_ph.rgb",
      "icon_file_scp.rgb"};
  // This test does not use the fixture, so it saves and restores the global itself; the string it
  // points to is local.
  char* saved = Inst_Path;
  std::string inst = BRIN_SOURCE_DIR "/data/";
  Inst_Path = &inst[0];
  for (const char* name : names) {
    const Icon_Slot* slot = Icon_Find(nullptr, name);
    ASSERT_NE(slot, nullptr) << name;
    EXPECT_EQ(slot->width, 16) << name;
    EXPECT_EQ(slot->height, 16) << name;
    int opaque = 0;
    // Byte 3 of each pixel is its opacity, and 16 x 16 gives 256 pixels. Only fully opaque ones
    // count, and both an empty icon and one without any background fail.
    for (int i = 0; i < 256; i++)
      opaque += slot->pixels[4 * i + 3] == 255;
    EXPECT_GT(opaque, 16) << name << " draws something";
    EXPECT_LT(opaque, 256) << name << " leaves some background";
  }
  Inst_Path = saved;
}

// The toolkit's reset entry forgets the cached icons, the pending key and the message hook's
// thread ring, error-log and folder-box state and pane.
TEST_F(Icon_Test, TheToolkitResetForgetsItsState)
{
  Write_Icon("icon_a.rgb", Rgba_Icon());
  ASSERT_NE(Icon_Find(nullptr, "icon_a.rgb"), nullptr);
  // With the file gone, only the cache can still answer, so the lookup after the reset tells
  // whether the slot was forgotten.
  std::remove((inst + "Icons/icon_a.rgb").c_str());
  ASSERT_NE(Icon_Find(nullptr, "icon_a.rgb"), nullptr) << "cached";
  Tools_Key_Pending = 1;
  snprintf(Thread_Message_Ring[3], THREAD_RING_SLOT_SIZE, "parked");
  Thread_Message_Index = 4;
  Text pane;
  // The pane is local to this test, so the reset must let go of its address before the test
  // returns.
  Error_Fct_Pane = &pane;

  Brin_Tools_Reset();

  EXPECT_EQ(Icon_Find(nullptr, "icon_a.rgb"), nullptr) << "read again, and gone";
  EXPECT_EQ(Tools_Key_Pending, 0);
  EXPECT_EQ(Thread_Message_Ring[3][0], '\0');
  EXPECT_EQ(Thread_Message_Index, 0);
  EXPECT_NE(Error_Fct_Pane, &pane);
}

}  // namespace
