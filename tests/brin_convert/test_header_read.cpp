// The header dispatcher through readers registered by the tests for chosen format numbers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_register.h"
#include "temp_dir.h"
#include "test_image_read_support.h"

namespace {


// What the fake readers saw and do: a script of data sets, each with its size and the offset of
// the data set that follows it.
struct Data_Set {
  uint32_t header_offset;  // where the reader expects to be asked to start
  uint16_t x, y, z, t;
  uint32_t next_header_offset;
  bool fail = false;
};
std::vector<Data_Set> Script;
struct Seen {
  uint32_t header_offset;
  uint8_t NEMA_transfert;
  uint32_t flags;
  uint16_t pix_store, z, t;
  uint8_t pix_swap;
  float inc_x;
  std::string file_data, input;
  std::vector<unsigned char> bytes;  // first bytes of a memory input
};
std::vector<Seen> Calls;

void Note_Call(const Brin_Image* ima)
{
  Seen seen{ima->header_offset, ima->NEMA_transfert, ima->flags, ima->g2.pix_store, ima->z,
            ima->t, ima->g2.pix_swap, ima->g1.inc.x,
            ima->file_data != nullptr ? ima->file_data : "", "", {}};
  if (ima->input_type == INPUT_FILE && ima->input != nullptr)
    seen.input = ima->input;
  if (ima->input_type == INPUT_MEMORY && ima->input != nullptr)
    seen.bytes.assign(ima->input, ima->input + ima->file_size);
  Calls.push_back(seen);
}

void Fill(Brin_Image* ima, const Data_Set& set)
{
  ima->x = set.x;
  ima->y = set.y;
  ima->z = set.z;
  ima->t = set.t;
  ima->next_header_offset = set.next_header_offset;
}

// A list reader that follows the list-ownership rule: on failure it frees what it holds.
Brin_Image** Script_Reader(HWND, Brin_Image** list)
{
  Brin_Image* ima = list[0];
  Note_Call(ima);
  size_t call = Calls.size() - 1;
  if (call >= Script.size() || Script[call].fail) {
    Brin_Image_Header_Free_List(nullptr, list);
    return nullptr;
  }
  Fill(ima, Script[call]);
  return list;
}

// A list reader that splits its record into two, moving the list (as the parsers do), the
// second with the given t.
uint16_t Second_T = 1;
Brin_Image** Splitting_Reader(HWND, Brin_Image** list)
{
  Note_Call(list[0]);
  Fill(list[0], {0, 4, 4, 1, 1, 0});
  if (Brin_Image_Header_Adjust_NbSlices(&list, 2) != 2)
    return nullptr;
  list[1]->t = Second_T;
  return list;
}

int Single_Ok(HWND, Brin_Image* ima)
{
  Note_Call(ima);
  Fill(ima, {0, 8, 8, 1, 1, 0});
  return 1;
}

int Single_Fails(HWND, Brin_Image* ima)
{
  Note_Call(ima);
  return 0;
}

class Header_Read_Test : public pixel_test::Pipeline_Test {
 protected:
  void SetUp() override
  {
    Pipeline_Test::SetUp();
    Msg_Level_Warning = MSG_WARNING;
    Msg_Level_Error = MSG_WARNING;
    Brin_Convert_Register_All();
    Script.clear();
    Calls.clear();
    Second_T = 1;
  }

  Brin_Image** Read_Memory(const std::string& bytes, uint16_t format)
  {
    block_ = bytes;
    return Brin_Image_Header_Read(nullptr, static_cast<uint32_t>(block_.size()), block_.data(),
                                  format);
  }

  static size_t Count(Brin_Image** list)
  {
    size_t n = 0;
    while (list[n] != nullptr)
      ++n;
    return n;
  }

  std::string block_;
  Temp_Dir dir_;
};

TEST_F(Header_Read_Test, UnsupportedFormatsAndMissingReadersGiveTheSameWarning)
{
  // A listed format whose readers are not built yet: the first one found, as readers land.
  uint16_t unbuilt = 0;
  for (uint16_t f = FORMAT_NOT_IMAGE + 1; f <= BRIN_FORMAT_MAX && unbuilt == 0; ++f) {
    const Brin_Format_Entry* entry = Brin_Format_Get_Entry(f);
    if (entry->header_reader == nullptr && entry->list_reader == nullptr &&
        std::string(entry->name) != "?" && f != FORMAT_GE_SIGNA_4 && f != FORMAT_INTERFILE_3_2)
      unbuilt = f;
  }
  ASSERT_NE(unbuilt, 0);
  struct Case {
    uint16_t format;
    const char* name;
  } cases[] = {{FORMAT_NOT_IMAGE, Brin_Image_Format_Name(2)},
               {FORMAT_GE_SIGNA_4, Brin_Image_Format_Name(11)},  // named, no header reader
               {unbuilt, Brin_Image_Format_Name(unbuilt)},       // not built
               {FORMAT_INTERFILE_3_2, Brin_Image_Format_Name(90)},  // never has a reader
               {200, "?"}};
  std::string file = dir_.write_file("scan.img", std::string(64, 'x'));
  for (const Case& c : cases) {
    Captured_Clear();
    EXPECT_EQ(Brin_Image_Header_Read(nullptr, 0, file.c_str(), c.format), nullptr);
    EXPECT_TRUE(Said(std::string("    \xF1\x04" "ERROR:\x02 Unsupported image type ! (format=\x01") +
                     c.name + "\x02)"))
        << c.format;
    EXPECT_TRUE(Said("    \xF1\t\t file: \x01scan")) << c.format;
  }
  EXPECT_TRUE(Calls.empty());
}

TEST_F(Header_Read_Test, DetectedNonImageIsUnsupportedAndMemoryHasNoFileLine)
{
  // An office document is detected as no image (2).
  std::string office("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  office.resize(512, '\0');
  EXPECT_EQ(Read_Memory(office, 0), nullptr);
  EXPECT_TRUE(Said(std::string("(format=\x01") + Brin_Image_Format_Name(FORMAT_NOT_IMAGE)));
  EXPECT_FALSE(Said("file: "));
}

TEST_F(Header_Read_Test, ReaderKindFollowsTheFormatNotTheSlot)
{
  // A list reader put into a single-record format's slot, and the reverse, are not called.
  Brin_Format_Register_List_Header(FORMAT_GE_SIGNA_5, Script_Reader);
  Brin_Format_Register_Header(FORMAT_TAR, Single_Ok);
  EXPECT_EQ(Read_Memory(std::string(32, 'a'), FORMAT_GE_SIGNA_5), nullptr);
  EXPECT_EQ(Read_Memory(std::string(32, 'a'), FORMAT_TAR), nullptr);
  EXPECT_TRUE(Calls.empty());
}

// The multi-part note keeps one flag a format: a format's note does not silence another's,
// and the library's reset lets each be given again.
TEST_F(Header_Read_Test, MultiPartNoteIsGivenOnceAFormatUntilTheReset)
{
  const std::string note = "Multi-part file format!";
  Brin_Multi_Part_Note(nullptr, FORMAT_FONAR);
  Brin_Multi_Part_Note(nullptr, FORMAT_FONAR);
  EXPECT_EQ(Captured_Count(MSG_WARNING, note), 1);
  Brin_Multi_Part_Note(nullptr, FORMAT_OPTIMED_XA);
  EXPECT_EQ(Captured_Count(MSG_WARNING, note), 2);
  Brin_Convert_Reset();
  Capture_Start();
  for (uint16_t format : {FORMAT_FONAR, FORMAT_OPTIMED_XA, FORMAT_FONAR})
    Brin_Multi_Part_Note(nullptr, format);
  EXPECT_EQ(Captured_Count(MSG_WARNING, note), 2);
}

TEST_F(Header_Read_Test, FileInputRecordAndSingleRecordKeepsListIndexZero)
{
  Brin_Format_Register_Header(FORMAT_GE_SIGNA_5, Single_Ok);
  std::string file = dir_.write_file("sub/CT0001.img", std::string(200, '\0'));
  Brin_Image** list = Brin_Image_Header_Read(nullptr, 0, file.c_str(), FORMAT_GE_SIGNA_5);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(Count(list), 1u);
  Brin_Image* ima = list[0];
  EXPECT_EQ(ima->list_index, 0u);
  EXPECT_EQ(ima->input_type, INPUT_FILE);
  EXPECT_EQ(ima->file_size, 200u);
  EXPECT_STREQ(ima->input, file.c_str());
  EXPECT_STREQ(ima->file_data, file.c_str());
  EXPECT_STREQ(ima->path, (dir_.path() + "/sub/").c_str());
  EXPECT_STREQ(ima->name, "CT0001");
  EXPECT_STREQ(ima->ext, ".img");
  EXPECT_EQ(ima->format, FORMAT_GE_SIGNA_5);
  EXPECT_NE(ima->key, 0u);
  EXPECT_EQ(ima->key, Brin_Image_Key(ima));
  EXPECT_EQ(ima->list_file, nullptr);
  // The reader saw the defaults of a fresh record.
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(Calls[0].inc_x, Not_Set_Value);
  Brin_Image_Header_Free_List(nullptr, list);
}

TEST_F(Header_Read_Test, MemoryInputRecord)
{
  Brin_Format_Register_Header(FORMAT_GE_SIGNA_5, Single_Ok);
  Brin_Image** list = Read_Memory(std::string(100, '\0'), FORMAT_GE_SIGNA_5);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0]->input_type, INPUT_MEMORY);
  EXPECT_EQ(list[0]->input, block_.data());
  EXPECT_EQ(list[0]->file_size, 100u);
  EXPECT_STREQ(list[0]->file_data, "from stream");
  EXPECT_EQ(list[0]->path, nullptr);
  EXPECT_EQ(list[0]->name, nullptr);
  Brin_Image_Header_Free_List(nullptr, list);
}

TEST_F(Header_Read_Test, ReaderFailuresReturnNullWithoutLeaks)
{
  Brin_Format_Register_Header(FORMAT_GE_SIGNA_5, Single_Fails);
  EXPECT_EQ(Read_Memory(std::string(64, '\0'), FORMAT_GE_SIGNA_5), nullptr);
  Brin_Format_Register_List_Header(FORMAT_TAR, Script_Reader);
  Script = {{0, 1, 1, 1, 1, 0, true}};
  Calls.clear();
  EXPECT_EQ(Read_Memory(std::string(64, '\0'), FORMAT_TAR), nullptr);
  EXPECT_EQ(Calls.size(), 1u);
}

// A record without a size is dropped with the report, and the records read with it are kept; a
// list with no record left is refused.
TEST_F(Header_Read_Test, GrownListIsNumberedAndAZeroSizeRecordIsDropped)
{
  Brin_Format_Register_List_Header(FORMAT_TAR, Splitting_Reader);
  Brin_Image** list = Read_Memory(std::string(64, '\0'), FORMAT_TAR);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(Count(list), 2u);
  EXPECT_EQ(list[0]->list_index, 1u);
  EXPECT_EQ(list[1]->list_index, 2u);
  Brin_Image_Header_Free_List(nullptr, list);

  Second_T = 0;
  Captured_Clear();
  list = Read_Memory(std::string(64, '\0'), FORMAT_TAR);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(Count(list), 1u);
  EXPECT_EQ(list[0]->t, 1);
  EXPECT_EQ(list[0]->list_index, 0u);
  Brin_Image_Header_Free_List(nullptr, list);
  EXPECT_TRUE(Said("    \xF1\x04" "ERROR:\x02 Invalid image resolution (x:\x01" "4\x02,y:\x01" "4\x02,"
                   "z:\x01" "1\x02,t:\x01" "0\x02)"));

  Brin_Format_Register_List_Header(FORMAT_TAR, Script_Reader);
  Script = {{0, 0, 4, 1, 1, 0}};
  Calls.clear();
  Captured_Clear();
  EXPECT_EQ(Read_Memory(std::string(64, '\0'), FORMAT_TAR), nullptr);
  EXPECT_TRUE(Said("Invalid image resolution (x:\x01" "0\x02"));
}

TEST_F(Header_Read_Test, FurtherDataSetsAreReadIntoRecordsOfTheirOwn)
{
  Brin_Format_Register_List_Header(FORMAT_DICOM_FILE, Script_Reader);
  Script = {{0, 4, 4, 1, 1, 300}, {300, 2, 2, 1, 1, 600}, {600, 3, 3, 1, 1, 0}};
  std::string file = dir_.write_file("two.dcm", std::string(1000, '\0'));
  Brin_Image** list = Brin_Image_Header_Read(nullptr, 0, file.c_str(), FORMAT_DICOM_FILE);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(Count(list), 3u);
  ASSERT_EQ(Calls.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i]->list_index, i + 1);
    EXPECT_EQ(list[i]->header_offset, Script[i].header_offset);
    EXPECT_EQ(list[i]->x, Script[i].x);
    EXPECT_STREQ(list[i]->file_data, file.c_str()) << i;
    EXPECT_STREQ(list[i]->name, "two") << i;
    EXPECT_EQ(list[i]->format, FORMAT_DICOM_FILE);
  }
  // A further data set starts in explicit little endian with trusted byte order, and from the
  // defaults of every record (spacing not set, so no zero spacing reaches the matrix).
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(Calls[i].header_offset, Script[i].header_offset);
    EXPECT_EQ(Calls[i].NEMA_transfert, 8);
    EXPECT_EQ(Calls[i].flags & FLAG_BYTE_ORDER_TRUSTED, FLAG_BYTE_ORDER_TRUSTED);
    EXPECT_EQ(Calls[i].pix_store, 8);
    EXPECT_EQ(Calls[i].pix_swap, 0);
    EXPECT_EQ(Calls[i].inc_x, Not_Set_Value);
    EXPECT_EQ(Calls[i].input, file);
    EXPECT_EQ(Calls[i].file_data, file);
    EXPECT_NE(list[i]->g1.matrix_inv.m[0], 0.0f);
  }
  Brin_Image_Header_Free_List(nullptr, list);
}

TEST_F(Header_Read_Test, FurtherDataSetEdges)
{
  struct Case {
    uint16_t format;
    std::vector<Data_Set> script;
    size_t records, calls;
    const char* warning;
  } cases[] = {
      // The failure of a further data set keeps the records before it.
      {FORMAT_DICOM, {{0, 4, 4, 1, 1, 300}, {300, 2, 2, 1, 1, 0, true}}, 1, 2,
       "Unable to read the data set at offset \x01" "300"},
      // An offset that does not move on, or lies beyond the input, ends the loop.
      {FORMAT_DICOM, {{0, 4, 4, 1, 1, 300}, {300, 2, 2, 1, 1, 300}}, 2, 2,
       "Further data set outside the input (offset:\x01" "300"},
      {FORMAT_NEMA_2, {{0, 4, 4, 1, 1, 5000}}, 1, 1, "Further data set outside"},
      // SIENET and SPI formats are read once, whatever the reader announces.
      {FORMAT_SIENET, {{0, 4, 4, 1, 1, 300}, {300, 2, 2, 1, 1, 0}}, 1, 1, nullptr},
      {FORMAT_SPI, {{0, 4, 4, 1, 1, 300}, {300, 2, 2, 1, 1, 0}}, 1, 1, nullptr},
  };
  for (const Case& c : cases) {
    Brin_Format_Register_List_Header(c.format, Script_Reader);
    Script = c.script;
    Calls.clear();
    Captured_Clear();
    Brin_Image** list = Read_Memory(std::string(1000, '\0'), c.format);
    ASSERT_NE(list, nullptr) << c.format;
    EXPECT_EQ(Count(list), c.records) << c.format;
    EXPECT_EQ(Calls.size(), c.calls) << c.format;
    if (c.warning != nullptr) {
      EXPECT_TRUE(Said(c.warning)) << c.warning;
    }
    Brin_Image_Header_Free_List(nullptr, list);
  }
}

TEST_F(Header_Read_Test, SwappedSienetIsReadFromASwappedCopy)
{
  Brin_Format_Register_List_Header(FORMAT_SIENET_SWAPPED, Script_Reader);
  const std::string odd("ABCDE", 5);
  std::string file = dir_.write_file("s.ima", odd);
  for (bool from_file : {false, true}) {
    Script = {{0, 2, 2, 1, 1, 0}, {0, 2, 2, 1, 1, 0, true}};
    Calls.clear();
    Brin_Image** list = from_file ? Brin_Image_Header_Read(nullptr, 0, file.c_str(),
                                                           FORMAT_SIENET_SWAPPED)
                                  : Read_Memory(odd, FORMAT_SIENET_SWAPPED);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(Calls.size(), 1u);
    // Every pair swapped; the odd last byte kept.
    EXPECT_EQ(std::string(Calls[0].bytes.begin(), Calls[0].bytes.end()), "BADCE");
    EXPECT_EQ(list[0]->input_type, INPUT_MEMORY);
    Brin_Image_Header_Free_List(nullptr, list);
    // A failed read releases the copy (the sanitizer build sees any leak).
    EXPECT_EQ(from_file ? Brin_Image_Header_Read(nullptr, 0, file.c_str(), FORMAT_SIENET_SWAPPED)
                        : Read_Memory(odd, FORMAT_SIENET_SWAPPED),
              nullptr);
  }
  // A file that cannot be opened.
  Captured_Clear();
  EXPECT_EQ(Brin_Image_Header_Read(nullptr, 0, dir_.file("none.ima").c_str(),
                                   FORMAT_SIENET_SWAPPED),
            nullptr);
  EXPECT_TRUE(Said("Unable to open file"));
}

TEST_F(Header_Read_Test, ListFileNamesTheInputAndTheDataFile)
{
  Brin_Format_Register_Header(FORMAT_GE_SIGNA_5, [](HWND, Brin_Image* ima) {
    Fill(ima, {0, 8, 8, 1, 1, 0});
    free(ima->file_data);
    ima->file_data = strdup("/elsewhere/pixels.raw");
    return 1;
  });
  std::string list_name = dir_.file("used.lst");
  Conv_List_File_Name = const_cast<char*>(list_name.c_str());
  std::string file = dir_.write_file("h.img", std::string(64, '\0'));
  Brin_Image** list = Brin_Image_Header_Read(nullptr, 0, file.c_str(), FORMAT_GE_SIGNA_5);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0]->list_file, nullptr);
  Brin_Image_Header_Free_List(nullptr, list);
  EXPECT_EQ(Read_Test_File(list_name), file + "\n/elsewhere/pixels.raw\n");
}

}  // namespace

namespace {

std::string Nema_Fixture(const std::string& name)
{
  return Read_Test_File(std::string(BRIN_TEST_DIR) + "/brin_convert/nema_fixtures/" + name);
}

// Files made by dcmtk, read through the registered NEMA driver.
TEST_F(Header_Read_Test, TwoConcatenatedDataSetsGiveTwoRecords)
{
  const std::string first = Nema_Fixture("ct_explicit_le.dcm");
  const std::string second = Nema_Fixture("sc_jpeg.dcm");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  std::string file = dir_.write_file("two.dcm", first + second);
  Brin_Image** list = Brin_Image_Header_Read(nullptr, 0, file.c_str(), 0);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(Count(list), 2u);
  EXPECT_EQ(list[0]->format, FORMAT_DICOM_FILE);
  EXPECT_EQ(list[1]->format, FORMAT_DICOM_FILE);
  EXPECT_EQ(list[1]->header_offset, first.size() + 132);
  EXPECT_EQ(list[0]->list_index, 1u);
  EXPECT_EQ(list[1]->list_index, 2u);
  EXPECT_STREQ(list[1]->file_data, file.c_str());
  EXPECT_NE(list[0]->key, list[1]->key);
  EXPECT_EQ(list[1]->modality, BRIN_MODALITY('S', 'C'));
  Brin_Image_Header_Free_List(nullptr, list);

  // One data set alone keeps list_index 0. A second data set cut after its preamble, or one
  // that holds no image (a report), reads as a record without a size: it is dropped, and the
  // image before it kept, as the peers read the first data set.
  list = Read_Memory(first, 0);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(Count(list), 1u);
  EXPECT_EQ(list[0]->list_index, 0u);
  Brin_Image_Header_Free_List(nullptr, list);
  const std::string report =
      Read_Test_File(std::string(BRIN_TEST_DIR) + "/brin_convert/peer_fixtures/no_pixels_sr.dcm");
  ASSERT_FALSE(report.empty());
  for (const std::string& after : {second.substr(0, 140), report}) {
    Captured_Clear();
    list = Read_Memory(first + after, 0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(Count(list), 1u);
    EXPECT_EQ(list[0]->x, 16);
    EXPECT_EQ(list[0]->list_index, 0u);
    Brin_Image_Header_Free_List(nullptr, list);
    EXPECT_TRUE(Said("Invalid image resolution (x:\x01" "0\x02"));
  }
}

}  // namespace
