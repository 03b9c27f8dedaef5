// Halcyra's reading road as the programs and every harness take it: the settings of the one
// setup, and files read through the road with the header dump on.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ROAD_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROAD_LEAK_CHECK 1
#endif
#endif
#ifdef ROAD_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

#include "../../fuzz/read_road.h"
#include "NEMA_Read_IOD.h"
#include "browse_road.h"
#include "browser_setup.h"
#include "capture_hook.h"
#include "conv_image_read.h"
#include "temp_dir.h"
#include "tiff_foreign_tags.h"
#include "win_registry.h"

namespace {

// Every harness's setup leaves the libraries as the programs' start does: the header dump at the
// file model's level (so that every dump row is evaluated, as the file model has it before each
// header read), the installation folder and module templates, palette images in colour, and the
// program's largest image: a harness that lowered it would refuse a huge header the program
// allocates for, and the fuzzer's own memory limit is what finds an outsized allocation. Each
// harness starts from settings unlike the program's, so that one that leaves the setup out
// fails too.
TEST(RoadSettings, EveryHarnessReadsWithTheProgramsSettings)
{
  ASSERT_EQ(Browser_Setup(), 1);
  const std::string program = Browser_Settings_Text();
  EXPECT_NE(program.find("header dump level: 11\n"), std::string::npos) << program;
  EXPECT_NE(program.find("palette index mode: 0\n"), std::string::npos);
  EXPECT_NE(program.find("DICOM Tables/\n"), std::string::npos);
  EXPECT_NE(program.find("largest image: " + std::to_string(IMAGE_MAX_BYTES) + " bytes\n"), std::string::npos);
  struct Harness {
    const char* name;
    void (*setup)();
  };
  const Harness harnesses[] = {
      {"the road's (mutation_read)", [] { Browse_Road_Setup(); }},
      {"the fuzz targets'", [] { read_road::Setup(); }},
      {"the decoder targets'", [] {
         read_road::Setup();
         fuzz_decoders::Silence();
       }},
  };
  for (const Harness& harness : harnesses) {
    SCOPED_TRACE(harness.name);
    free(Inst_Path);
    Inst_Path = nullptr;
    DICOM_Module_Dir_Set(nullptr, "");
    Image_Set_Palette_Index_Mode(1);
    Header_Dump_Level = 0;
    Image_Set_Max_Bytes(1000);
    harness.setup();
    EXPECT_EQ(Browser_Settings_Text(), program);
  }
}

// A harness sets up once per input or per fixture: each setup gives back the installation
// folder's copy of the one before, which nothing else points at.
TEST(RoadSettings, SettingUpAgainKeepsOneCopyOfTheInstallationFolder)
{
  ASSERT_EQ(Browser_Setup(), 1);
  ASSERT_EQ(Browse_Road_Setup(), 1);
  ASSERT_NE(Inst_Path, nullptr);
#ifdef ROAD_LEAK_CHECK
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

// Halcyra listed a folder holding a TIFF file with tag 517 (as old-style JPEG writers set it)
// into a segmentation fault: the dump took the count the library hands out first for a tag it
// does not know for a pointer. Every tag of the dump list in every such form, each in a small
// grey image (tiff_foreign_tags.h), is read through the road with the dump on (the harnesses'
// trace level formats every line) and kept, or refused, without a fault.
TEST(ReadRoad, EveryDumpListTagInEveryForeignFormIsListedWithoutAFault)
{
  ASSERT_EQ(Browse_Road_Setup(), 1);
  Capture_Start();
  Temp_Dir dir;
  for (uint16_t tag : Dump_List_Tags)
    for (const Foreign_Form& form : Foreign_Forms) {
      SCOPED_TRACE(std::to_string(tag) + " " + form.name);
      const std::string path = Foreign_Tag_File(tag, form).write_file(dir.file("foreign.tif"));
      Captured_Clear();
      Browse_File_Entry entry = {};
      const int kept = Browse_File_Read_Entry(path.c_str(), &entry);
      EXPECT_GE(kept, 0);
      if (kept == 1)
        Browse_Road_Show(entry.header);
      Browse_File_Entry_Free(&entry);
      // The predictors and point transforms of old-style JPEG are a SHORT per sample, the first
      // shown; any other form shows nothing.
      if (tag == 517 || tag == 518) {
        const char* label = tag == 517 ? "JPEG Lossless predictor:" : "JPEG Lossless Point Transform:";
        EXPECT_EQ(Captured_Holds(label), form.type == TIFF_SHORT);
      }
    }
}

// The replayed input of that fault: a DEFF file of the fixtures whose Photometric entry a
// two-byte change made tag 517, listed by the road with the tag's line in its dump.
TEST(ReadRoad, ADeffFileWithTag517IsListed)
{
  ASSERT_EQ(Browse_Road_Setup(), 1);
  Capture_Start();
  Temp_Dir dir;
  const std::string bytes = Read_Test_File(std::string(BRIN_TEST_DIR) +
                                           "/brin_convert/fuzz_read_regressions/deff_tag_517_count_taken_for_a_pointer.tif");
  ASSERT_TRUE(Write_Test_File(dir.file("scan.tif"), bytes.data(), bytes.size()));
  EXPECT_EQ(Browse_Road_Read_Folder((dir.path() + "/").c_str()), 1);
  EXPECT_TRUE(Captured_Holds("JPEG Lossless predictor:"));
  EXPECT_TRUE(Captured_Holds("DEFF header"));
}

}  // namespace
