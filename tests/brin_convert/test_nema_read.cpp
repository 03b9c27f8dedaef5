// The NEMA-family header driver on files written by dcmtk (compared with what dcmdump lists for
// them), on concatenated data sets, on every prefix of a file, and on hand-made data sets that
// carry the faults the driver repairs or stops at.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "NEMA_Parse_7FE0.h"
#include "NEMA_Read_Data.h"
#include "NEMA_Read_IOD.h"
#include "NEMA_Tag_Attribute.h"
#include "NEMA_Tag_Copy.h"
#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_image.h"
#include "conv_input.h"
#include "dicom_writer.h"
#include "local_NEMA.h"
#include "reader_checks.h"
#include "temp_dir.h"
#include "test_nema_driver_support.h"
#include "utility_message.h"

namespace {

bool Said(const std::string& part) { return Captured_Holds(MSG_WARNING, part); }

const Fixture_Folder Fixtures{"brin_convert/nema_fixtures/"};

// ---- dcmdump listings: the top-level value of each tag ------------------------------------------

struct Dumped {
  std::string value;  // the text between the brackets, or the numbers as listed
  bool shortened;     // dcmdump cut the value
  long length;
};

std::map<std::string, Dumped> Read_Dump(const std::string& path)
{
  std::map<std::string, Dumped> rows;
  std::istringstream in(Read_Test_File(path));
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 16 || line[0] != '(')
      continue;
    std::string tag = line.substr(1, 9);
    size_t hash = line.rfind('#');
    std::string value = line.substr(15, hash - 15);
    while (!value.empty() && value.back() == ' ')
      value.pop_back();
    const char* length = line.c_str() + hash + 1;
    while (*length == ' ')
      ++length;
    Dumped d{value, false, strncmp(length, "u/l", 3) == 0 ? -1 : atol(length)};
    if (d.value.size() >= 3 && d.value.compare(d.value.size() - 3, 3, "...") == 0) {
      d.shortened = true;
    } else if (!d.value.empty() && d.value.front() == '[' && d.value.back() == ']') {
      d.value = d.value.substr(1, d.value.size() - 2);
    } else if (d.value == "(no value available)") {
      d.value.clear();
    } else if (line.compare(12, 2, "??") == 0) {
      // A value of unknown VR is listed as its bytes: the text they spell, without its padding.
      std::string text;
      for (size_t i = 0; i + 1 < d.value.size(); i += 3)
        text.push_back(static_cast<char>(strtoul(d.value.substr(i, 2).c_str(), nullptr, 16)));
      while (!text.empty() && text.back() == ' ')
        text.pop_back();
      d.value = text;
    }
    rows[tag] = d;
  }
  return rows;
}

// The value of a top-level attribute as dcmdump prints it.
std::string Value_Text(DICOM_Attribute* list, uint16_t group, uint16_t element, long* length)
{
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  DICOM_Attribute* node = DICOM_Attribute_Get(nullptr, &root, list, group, element);
  if (node == nullptr)
    return "(missing)";
  *length = node->length;
  uint16_t VR = node->VR_read != 0 ? node->VR_read : node->VR_dict;
  std::ostringstream text;
  if (VR == VR_US || VR == VR_UL || VR == VR_SS || VR == VR_SL) {
    int32_t* values = DICOM_Attribute_Value_Int(nullptr, node, 0);
    for (uint32_t i = 0; values != nullptr && i < node->vm; ++i)
      text << (i ? "\\" : "") << values[i];
    return text.str();
  }
  // Numbers, dates and names as the texts they are stored as; padding dropped, as dcmdump does.
  bool kept = VR == VR_LT || VR == VR_ST || VR == VR_UT || VR == VR_OB || VR == VR_UN;
  char** values = DICOM_Attribute_Value_Str(nullptr, node, kept ? 0 : VR_LO);
  for (uint32_t i = 0; values != nullptr && i < node->vm; ++i) {
    std::string value = values[i] != nullptr ? values[i] : "";
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0'))
      value.pop_back();
    text << (i ? "\\" : "") << value;
  }
  return text.str();
}

// ---- reading -----------------------------------------------------------------------------------

struct Records {
  Brin_Image** list = nullptr;
  ~Records()
  {
    if (list != nullptr)
      Brin_Image_Header_Free_List(nullptr, list);
  }
  Brin_Image* operator[](int i) const { return list[i]; }
};

using nema_driver_test::New_List;
using nema_driver_test::Read_List;

Brin_Image** Read_File(const std::string& path, uint16_t* format)
{
  *format = Brin_Image_Format_Get(nullptr, 0, path.c_str());
  return Read_List(New_List(*format, INPUT_FILE, path.c_str(), 0));
}

Brin_Image** Read_Memory(const std::vector<unsigned char>& bytes, uint16_t format,
                         uint32_t header_offset = 0, uint8_t transfert = 0)
{
  Brin_Image** list =
      New_List(format, INPUT_MEMORY, bytes.data(), static_cast<uint32_t>(bytes.size()));
  list[0]->header_offset = header_offset;
  list[0]->NEMA_transfert = transfert;
  return Read_List(list);
}

class NemaReadTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    Capture_Start();
    Msg_Level_Error = MSG_WARNING;
    Msg_Level_Warning = MSG_WARNING;
    NEMA_Register_Reader();
  }
};

// ---- files written by dcmtk --------------------------------------------------------------------

struct Peer_Case {
  const char* file;
  uint16_t format;
  uint8_t transfert;  // the byte order the pixels are read in
  uint16_t z;
  size_t entries;     // frames or fragments in the frame table
};

const char* const Compared_Tags[] = {
    "0008,0060", "0010,0010", "0010,0020", "0010,0030", "0020,000d", "0020,000e", "0020,0011",
    "0020,0013", "0020,0032", "0020,0037", "0020,4000", "0028,0002", "0028,0004", "0028,0010",
    "0028,0011", "0028,0030", "0028,0100", "0028,0101", "0009,1001",
};

TEST_F(NemaReadTest, FilesWrittenByDcmtkMatchDcmdump)
{
  const Peer_Case cases[] = {
      {"ct_explicit_le", FORMAT_DICOM_FILE, 0x08, 1, 1},
      {"ct_implicit_le", FORMAT_DICOM_FILE, 0x00, 1, 1},
      {"ct_explicit_be", FORMAT_DICOM_FILE, 0x09, 1, 1},
      {"ct_no_meta", FORMAT_DICOM, 0x00, 1, 1},
      {"acr_nema_2", FORMAT_NEMA_2, 0x00, 1, 1},
      {"multiframe", FORMAT_DICOM_FILE, 0x08, 100, 100},
      {"sc_jpeg", FORMAT_DICOM_FILE, 0x08, 1, 1},
  };
  for (const Peer_Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = Fixtures.Path(std::string(c.file) + ".dcm");
    std::map<std::string, Dumped> dump = Read_Dump(Fixtures.Path(std::string(c.file) + ".dump"));
    ASSERT_GE(Read_Test_Bytes(path).size(), 1024u);
    uint16_t format = 0;
    Records r{Read_File(path, &format)};
    ASSERT_EQ(format, c.format);
    ASSERT_NE(r.list, nullptr);
    ASSERT_NE(r[0], nullptr);
    EXPECT_EQ(r[1], nullptr);
    const Brin_Image* ima = r[0];
    EXPECT_EQ(ima->NEMA_transfert & 0x0F, c.transfert);
    for (const char* tag : Compared_Tags) {
      auto row = dump.find(tag);
      if (row == dump.end())
        continue;
      uint16_t group = static_cast<uint16_t>(strtoul(tag, nullptr, 16));
      uint16_t element = static_cast<uint16_t>(strtoul(tag + 5, nullptr, 16));
      long length = -2;
      std::string value = Value_Text(ima->dicom_list, group, element, &length);
      EXPECT_EQ(length, row->second.length) << tag;
      if (!row->second.shortened)
        EXPECT_EQ(value, row->second.value) << tag;
      else  // a value left in the input, read through the getter
        EXPECT_EQ(value.compare(0, 20, row->second.value, 1, 20), 0) << tag;
    }
    // The record, as the group parsers and the frame table filled it.
    const Dumped& rows = dump.at("0028,0010");
    const Dumped& columns = dump.at("0028,0011");
    EXPECT_EQ(ima->y, atoi(rows.value.c_str()));
    EXPECT_EQ(ima->x, atoi(columns.value.c_str()));
    EXPECT_EQ(ima->z, c.z);
    EXPECT_EQ(ima->g2.pix_store, atoi(dump.at("0028,0100").value.c_str()));
    EXPECT_EQ(ima->g2.pix_size, atoi(dump.at("0028,0101").value.c_str()));
    EXPECT_EQ(ima->g2.pix_plane, atoi(dump.at("0028,0002").value.c_str()));
    if (dump.count("0020,0011") && !dump.at("0020,0011").value.empty()) {
      EXPECT_EQ(ima->g1.series_num, strtoul(dump.at("0020,0011").value.c_str(), nullptr, 10));
    }
    if (dump.count("0020,0013") && !dump.at("0020,0013").value.empty()) {
      EXPECT_EQ(ima->g1.image_num, strtoul(dump.at("0020,0013").value.c_str(), nullptr, 10));
    }
    if (dump.count("0028,0030")) {  // row spacing first
      float row = 0, column = 0;
      ASSERT_EQ(sscanf(dump.at("0028,0030").value.c_str(), "%f\\%f", &row, &column), 2);
      EXPECT_FLOAT_EQ(ima->g1.inc.y, row);
      EXPECT_FLOAT_EQ(ima->g1.inc.x, column);
    }
    if (dump.count("0020,0032")) {
      float x = 0, y = 0, z = 0;
      ASSERT_EQ(sscanf(dump.at("0020,0032").value.c_str(), "%f\\%f\\%f", &x, &y, &z), 3);
      EXPECT_FLOAT_EQ(ima->g1.org.x, x);
      EXPECT_FLOAT_EQ(ima->g1.org.y, y);
      EXPECT_FLOAT_EQ(ima->g1.org.z, z);
    }
    EXPECT_EQ(ima->g2.compression & 0x80, 0x80);
    ASSERT_NE(ima->g3.patient_name.family, nullptr);
    EXPECT_STREQ(ima->g3.patient_name.family, c.file[0] == 's' ? "Roe" : "Doe");
    ASSERT_NE(ima->g3.patient_ID, nullptr);
    EXPECT_EQ(ima->g3.patient_ID, dump.at("0010,0020").value);
    const Storage_NEMA* storage = static_cast<const Storage_NEMA*>(ima->g2.storage);
    ASSERT_NE(storage, nullptr);
    ASSERT_EQ(static_cast<size_t>(storage->count), c.entries);
    long pixels = 0;
    for (int32_t i = 0; i < storage->count; ++i)
      pixels += storage->image_size[i];
    if (dump.at("7fe0,0010").length >= 0) {
      // Plain pixel data end the file: the entries cover its last bytes, frame after frame.
      EXPECT_EQ(pixels, dump.at("7fe0,0010").length);
      EXPECT_EQ(storage->file_offset[0] + pixels, static_cast<long>(ima->file_size));
    } else {
      // The one fragment of the JPEG starts with its start-of-image marker.
      std::vector<unsigned char> bytes = Read_Test_Bytes(path);
      ASSERT_LT(static_cast<size_t>(storage->file_offset[0]) + 2, bytes.size());
      EXPECT_EQ(bytes[storage->file_offset[0]], 0xFF);
      EXPECT_EQ(bytes[storage->file_offset[0] + 1], 0xD8);
    }
  }
}

TEST_F(NemaReadTest, ModuleTemplateOfTheModalityGivesTheTypes)
{
  DICOM_Module_Dir_Set(nullptr, BRIN_SOURCE_DIR "/data/DICOM Tables/");
  uint16_t format = 0;
  Records r{Read_File(Fixtures.Path("ct_explicit_le.dcm"), &format)};
  ASSERT_NE(r.list, nullptr);
  EXPECT_NE(r[0]->dicom_module, nullptr);
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  DICOM_Attribute* name = DICOM_Attribute_Get(nullptr, &root, r[0]->dicom_list, 0x0010, 0x0010);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->type, TYPE_2);  // the patient's name may be empty, but must be there
}

// A Papyrus data set gives a record for each item of its image sequence, in an implicit data
// set too: the private elements take their VRs (the sequence's SQ among them) from the
// creator's table of the DICOM tables folder, which the program names when it starts.
TEST_F(NemaReadTest, ImplicitPapyrusDataSetGivesARecordAnImage)
{
  DICOM_Module_Dir_Set(nullptr, BRIN_SOURCE_DIR "/data/DICOM Tables/");
  Dicom_Writer w(Implicit_VR);
  w.text(0x0008, 0x0060, "CS", "OT").text(0x0010, 0x0010, "PN", "PAPYRUS^TEST");
  w.text(0x0041, 0x0010, "LO", "PAPYRUS 3.0").u16(0x0041, 0x1015, 2).sequence(0x0041, 0x1050);
  for (uint16_t k = 0; k < 2; ++k)
    w.item()
        .text(0x0020, 0x0013, "IS", std::to_string(k + 1))
        .u16(0x0028, 0x0010, 4)
        .u16(0x0028, 0x0011, static_cast<uint16_t>(4 + 2 * k))
        .u16(0x0028, 0x0100, 8)
        .u16(0x0028, 0x0101, 8)
        .element(0x7FE0, 0x0010, "OB", std::string(16 + 8 * k, '@'))
        .item_end();
  w.sequence_end();
  const std::string file = Dicom_Part10_File(w, "1.2.840.10008.1.2");
  const std::vector<unsigned char> bytes(file.begin(), file.end());
  Records r{Read_Memory(bytes, FORMAT_DICOM_FILE)};
  ASSERT_NE(r.list, nullptr);
  ASSERT_NE(r[0], nullptr);
  ASSERT_NE(r[1], nullptr);
  EXPECT_EQ(r[2], nullptr);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(r[k]->g1.image_num, static_cast<uint32_t>(k + 1));
    EXPECT_EQ(r[k]->x, 4 + 2 * k);
    EXPECT_EQ(r[k]->y, 4);
  }
  EXPECT_FALSE(Said("Unable to find image in Papyrus stream"));
}

TEST_F(NemaReadTest, ConcatenatedDataSetsGiveOneRecordEach)
{
  std::vector<unsigned char> bytes = Read_Test_Bytes(Fixtures.Path("ct_explicit_le.dcm"));
  std::vector<unsigned char> second = Read_Test_Bytes(Fixtures.Path("sc_jpeg.dcm"));
  size_t first_size = bytes.size();
  bytes.insert(bytes.end(), second.begin(), second.end());

  Records r{Read_Memory(bytes, FORMAT_DICOM_FILE)};
  ASSERT_NE(r.list, nullptr);
  EXPECT_EQ(r[0]->next_header_offset, first_size + 132);
  EXPECT_TRUE(Said("Multiple \"part 10\" images in one file"));
  long length = 0;
  EXPECT_EQ(Value_Text(r[0]->dicom_list, 0x0010, 0x0010, &length), "Doe^Jane");

  // The dispatcher reads the next data set into a new record, from where the first stopped.
  Brin_Image** list =
      New_List(FORMAT_DICOM_FILE, INPUT_MEMORY, bytes.data(), static_cast<uint32_t>(bytes.size()));
  list[0]->header_offset = r[0]->next_header_offset;
  list[0]->NEMA_transfert = 8;
  list[0]->flags |= FLAG_BYTE_ORDER_TRUSTED;
  Records second_read{Read_List(list)};
  ASSERT_NE(second_read.list, nullptr);
  EXPECT_EQ(second_read[0]->next_header_offset, 0u);
  EXPECT_EQ(Value_Text(second_read[0]->dicom_list, 0x0010, 0x0010, &length), "Roe^Richard");
  // Both records read their values left in the input from the block they came from.
  EXPECT_EQ(Value_Text(r[0]->dicom_list, 0x0020, 0x4000, &length).compare(0, 12, "long comment"),
            0);
}

TEST_F(NemaReadTest, NullElementOfAToshibaHeaderEndsTheReadAlone)
{
  std::vector<unsigned char> bytes = Read_Test_Bytes(Fixtures.Path("ct_explicit_le.dcm"));
  std::vector<unsigned char> again = bytes;
  bytes.insert(bytes.end(), again.begin(), again.end());
  Records r{Read_Memory(bytes, FORMAT_TOSHIBA_NEMA_NM, 132, 8)};
  ASSERT_NE(r.list, nullptr);
  EXPECT_EQ(r[0]->next_header_offset, 0u);
  EXPECT_FALSE(Said("Multiple"));
}

TEST_F(NemaReadTest, FilesWithoutTheirMarkerOrOfSienetAreRefused)
{
  std::vector<unsigned char> bytes = Read_Test_Bytes(Fixtures.Path("ct_no_meta.dcm"));
  for (uint16_t format : {FORMAT_DICOM_FILE, FORMAT_PAPYRUS_3_0, FORMAT_PAPYRUS_3_1}) {
    Captured_Clear();
    EXPECT_EQ(Read_Memory(bytes, format), nullptr) << format;
    for (const Captured_Message& m : Captured_Messages())
      EXPECT_GT(m.level, MSG_OVER) << format << ": " << m.text;  // no more than traces
  }
  // An empty block is no file name.
  std::vector<unsigned char> empty(1, 0);
  Brin_Image** list = New_List(FORMAT_DICOM, INPUT_MEMORY, empty.data(), 0);
  EXPECT_EQ(Read_List(list), nullptr);
  for (uint16_t format : {FORMAT_SIENET, FORMAT_SIENET_SWAPPED}) {
    Captured_Clear();
    EXPECT_EQ(Read_Memory(bytes, format), nullptr);
    EXPECT_TRUE(Said("\xF1\x05WARNING:\x02 You have a SIENET Swapped Image: Please contact "
                     "Brindlecor"));
  }
}

TEST_F(NemaReadTest, MarkerAt256MovesThePixelsToTheEndOfTheFile)
{
  // A preamble of 256 bytes: the data set starts at 260, and plain pixels are counted back from
  // the end of the file. A JPEG keeps its fragments where the table put them.
  for (const char* name : {"ct_explicit_le.dcm", "sc_jpeg.dcm"}) {
    SCOPED_TRACE(name);
    std::vector<unsigned char> bytes = Read_Test_Bytes(Fixtures.Path(name));
    bytes.insert(bytes.begin(), 128, 0);
    Captured_Clear();
    Records r{Read_Memory(bytes, FORMAT_DICOM_FILE)};
    ASSERT_NE(r.list, nullptr);
    EXPECT_EQ(r[0]->header_offset, 260u);
    if (name[0] == 'c') {
      EXPECT_EQ(r[0]->g2.compression, 0);
      EXPECT_EQ(r[0]->file_offset, bytes.size() - 16 * 24 * 2);
      EXPECT_TRUE(Said("Adjusting image offset"));
    } else {
      EXPECT_EQ(r[0]->g2.compression, 0x82);
      EXPECT_FALSE(Said("image offset"));
    }
  }
}

TEST_F(NemaReadTest, EveryPrefixOfAFileReadsCleanly)
{
  std::vector<unsigned char> whole = Read_Test_Bytes(Fixtures.Path("ct_explicit_le.dcm"));
  ASSERT_GE(whole.size(), 2048u);
  TRACE_MODE = 1;  // the refusal of an empty data set is a trace
  for (size_t n = 0; n <= 2048; ++n) {
    std::vector<unsigned char> prefix(whole.begin(), whole.begin() + n);
    Captured_Clear();
    Records r{Read_Memory(prefix, FORMAT_DICOM_FILE)};
    if (n < 132) {
      EXPECT_EQ(r.list, nullptr) << n;
      continue;
    }
    if (r.list == nullptr) {
      // Nothing whole after the marker: no tree to build.
      bool said = false;
      for (const Captured_Message& m : Captured_Messages())
        said = said || m.text == "Failed in DICOM_Attribute_Format()";
      EXPECT_TRUE(said) << n;
      continue;
    }
    const Storage_NEMA* storage = static_cast<const Storage_NEMA*>(r[0]->g2.storage);
    if (storage == nullptr)
      continue;
    for (int32_t i = 0; i < storage->count; ++i)
      EXPECT_LE(static_cast<size_t>(storage->file_offset[i]) + storage->image_size[i], n);
  }
}

// The look at the first element after the meta group (for explicit VRs under an implicit transfer
// syntax) reads nothing past the data: a data set of 4 or 5 bytes is left to the element reader,
// whose own short read is the one reported.
TEST_F(NemaReadTest, DataSetShorterThanAnExplicitHeaderIsNotLookedPast)
{
  std::vector<unsigned char> whole = Read_Test_Bytes(Fixtures.Path("ct_explicit_le.dcm"));
  ASSERT_GE(whole.size(), 144u);
  const size_t meta_end = 144 + (whole[140] | whole[141] << 8 | whole[142] << 16 | whole[143] << 24);
  for (size_t left : {4u, 5u}) {
    std::vector<unsigned char> prefix(whole.begin(), whole.begin() + meta_end + left);
    Captured_Clear();
    Records r{Read_Memory(prefix, FORMAT_DICOM_FILE)};
    EXPECT_EQ(Captured_Count("/vs/ 6)"), 0) << left;
  }
}

TEST_F(NemaReadTest, FuzzRegressionInputsReadCleanly)
{
  // The kept inputs of the element-loop fuzz target: the first byte is the byte-order mode of
  // the data set after it. Read from there in that mode, and searched for by the driver.
  std::string folder = std::string(BRIN_TEST_DIR) + "/brin_dicom/fuzz_regressions/";
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.')
        names.push_back(entry->d_name);
    closedir(dir);
  }
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::vector<unsigned char> bytes = Read_Test_Bytes(folder + name);
    ASSERT_FALSE(bytes.empty());
    uint8_t mode = bytes[0] & 0x0B;
    for (uint16_t format : {FORMAT_DICOM, FORMAT_NEMA_2, FORMAT_SPI}) {
      Records given{Read_Memory(bytes, format, 1, mode)};
      Records searched{Read_Memory(bytes, format)};
    }
  }
}

// ---- hand-made data sets -----------------------------------------------------------------------

TEST_F(NemaReadTest, TrailingVendorGroupStopsTheRead)
{
  Dicom_Writer w(Implicit_VR, Little_Endian, 8);
  w.element(0x0008, 0x0060, "", "MR").element(0x0010, 0x0010, "", "Doe^Jane").element(0x7F00, 0x0010, "", "vendor")
      .element(0x0010, 0x0020, "", "AFTER   ");
  std::vector<unsigned char> bytes = w.bytes();
  Records r{Read_Memory(bytes, FORMAT_NEMA_2, 8, 0)};
  ASSERT_NE(r.list, nullptr);
  EXPECT_TRUE(Said("skipping last \x01" "16 bytes"));
  long length = 0;
  EXPECT_EQ(Value_Text(r[0]->dicom_list, 0x0010, 0x0010, &length), "Doe^Jane");
  EXPECT_EQ(Value_Text(r[0]->dicom_list, 0x0010, 0x0020, &length), "(missing)");
}

TEST_F(NemaReadTest, ValuesAboveTheLimitStayInTheInput)
{
  // 1,024 bytes are read with the header, 1,025 left in the input and read on demand.
  std::string kept(1024, 'a');
  std::string left(1025, 'b');
  Dicom_Writer w(Implicit_VR, Little_Endian, 8);
  // Groups that no record parser reads: the getter below is the first to want the value.
  w.element(0x0008, 0x0060, "", "MR").element(0x0040, 0x0280, "", kept).element(0x0040, 0x0400, "", left + "c");
  std::vector<unsigned char> bytes = w.bytes();
  Records r{Read_Memory(bytes, FORMAT_NEMA_2, 8, 0)};
  ASSERT_NE(r.list, nullptr);
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  DICOM_Attribute* small = DICOM_Attribute_Get(nullptr, &root, r[0]->dicom_list, 0x0040, 0x0280);
  DICOM_Attribute* large = DICOM_Attribute_Get(nullptr, &root, r[0]->dicom_list, 0x0040, 0x0400);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  EXPECT_NE(small->data, nullptr);
  EXPECT_EQ(large->data, nullptr);
  long length = 0;
  EXPECT_EQ(Value_Text(r[0]->dicom_list, 0x0040, 0x0400, &length), left + "c");
}

TEST_F(NemaReadTest, ElementLongerThanTheRestIsCut)
{
  Dicom_Writer w(Implicit_VR, Little_Endian, 8);
  // The stated length stays below the size of the input (a larger one is no length at all), but
  // reaches past its end.
  w.element(0x0008, 0x0060, "", "MR").element(0x0010, 0x4000, "", "short", 590);
  std::vector<unsigned char> bytes = w.bytes();
  bytes.resize(600, 'x');
  Records r{Read_Memory(bytes, FORMAT_NEMA_2, 8, 0)};
  ASSERT_NE(r.list, nullptr);
  EXPECT_TRUE(Said("(\x01" "0010\x02,\x01" "4000\x02) Invalid tag length (size=\x01" "590\x02)!"));
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  DICOM_Attribute* cut = DICOM_Attribute_Get(nullptr, &root, r[0]->dicom_list, 0x0010, 0x4000);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->length, 600 - 26);
  EXPECT_NE(cut->flags & DICOM_FLAG_SYNTAX_ERROR, 0);
}

// Items that hold nothing, of defined and of undefined length, before items that hold
// attributes: the record keeps their slots, empty, and every pass of the read (the completion
// of private names, the dump, the removal of item nodes) and a copy of the record reach the
// items after them at their own indexes.
TEST_F(NemaReadTest, EmptyItemsKeepTheirPlacesAndHideNoItemAfterThem)
{
  Dicom_Writer w(Implicit_VR, Little_Endian, 8);
  w.element(0x0008, 0x0060, "", "MR").element(0x0008, 0x1140, "", "", 0xFFFFFFFF);
  w.element(0xFFFE, 0xE000, "", "");
  w.element(0xFFFE, 0xE000, "", "", 0xFFFFFFFF).element(0x0009, 0x0010, "", "ACME 1.0").element(0x0009, 0x1001, "", "AB");
  w.element(0xFFFE, 0xE00D, "", "");
  w.element(0xFFFE, 0xE000, "", "", 0xFFFFFFFF).element(0xFFFE, 0xE00D, "", "");
  w.element(0xFFFE, 0xE000, "", "", 16).element(0x0008, 0x1150, "", std::string("1.2.3.4\0", 8));
  w.element(0xFFFE, 0xE0DD, "", "").element(0x0010, 0x0010, "", "Doe^Jane");
  std::vector<unsigned char> bytes = w.bytes();
  Header_Dump_Level = MSG_WARNING;
  Records r{Read_Memory(bytes, FORMAT_DICOM, 8, 0)};
  Header_Dump_Level = 0;
  ASSERT_NE(r.list, nullptr);
  DICOM_Sequence_Root root;
  auto top = [&root](DICOM_Attribute* list) {
    DICOM_Attribute_Sequence_Reset(nullptr, &root);
    return DICOM_Attribute_Get(nullptr, &root, list, 0x0008, 0x1140);
  };
  DICOM_Attribute* sequence = top(r[0]->dicom_list);
  ASSERT_NE(sequence, nullptr);
  ASSERT_EQ(DICOM_Attribute_Item_Count(sequence), 4);
  EXPECT_EQ(DICOM_Attribute_Items(sequence)[0], nullptr);
  EXPECT_EQ(DICOM_Attribute_Items(sequence)[2], nullptr);
  ASSERT_NE(DICOM_Attribute_Items(sequence)[1], nullptr);
  ASSERT_NE(DICOM_Attribute_Items(sequence)[1]->next, nullptr);
  const DICOM_Attribute* named = DICOM_Attribute_Items(sequence)[1]->next;
  EXPECT_EQ(named->element, 0x1001);
  ASSERT_NE(named->description, nullptr);
  EXPECT_STREQ(named->description, "ACME 1.0");
  ASSERT_NE(DICOM_Attribute_Items(sequence)[3], nullptr);
  // The item node itself is removed.
  EXPECT_EQ(DICOM_Attribute_Items(sequence)[3]->element, 0x1150);
  EXPECT_TRUE(Said("(\x01" "0008\x02,\x01" "1150\x02)"));

  DICOM_Attribute* copy = nullptr;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  ASSERT_EQ(DICOM_Attribute_Copy(nullptr, &root, &copy, r[0]->dicom_list), 1);
  DICOM_Attribute* copied = top(copy);
  ASSERT_NE(copied, nullptr);
  ASSERT_EQ(DICOM_Attribute_Item_Count(copied), 4);
  ASSERT_NE(DICOM_Attribute_Items(copied)[3], nullptr);
  EXPECT_EQ(DICOM_Attribute_Items(copied)[3]->element, 0x1150);
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  DICOM_Attribute_Delete(nullptr, &root, &copy, 0xFFFF, 0xFFFF);
}

TEST_F(NemaReadTest, ItemInTheOtherByteOrderIsReadInThatOrder)
{
  // An explicit little-endian sequence whose item a writer stored big endian: an item of defined
  // length ends with its value; one of undefined length when the sequences opened in it and the
  // sequence that holds it are delimited.
  for (bool undefined : {false, true}) {
    SCOPED_TRACE(undefined ? "undefined length" : "defined length");
    Captured_Clear();
    Msg_Level_Retired = MSG_WARNING;  // an element read in the wrong order is an unknown tag
    Byte_Builder b(Little_Endian);
    size_t at = 8;
    auto element = [&](uint16_t group, uint16_t el, const char* vr, const std::string& value,
                       Byte_Order order) {
      b.u16(at, group, order).u16(at + 2, el, order).text(at + 4, vr, 2, Pad_Nul);
      b.u16(at + 6, static_cast<uint16_t>(value.size()), order)
          .text(at + 8, value, value.size(), Pad_Nul);
      at += 8 + value.size();
    };
    auto tag = [&](uint16_t group, uint16_t el, uint32_t length, Byte_Order order) {
      b.u16(at, group, order).u16(at + 2, el, order).u32(at + 4, length, order);
      at += 8;
    };
    auto sequence = [&](uint16_t el, Byte_Order order) {
      b.u16(at, 0x0008, order).u16(at + 2, el, order).text(at + 4, "SQ", 2, Pad_Nul);
      b.u16(at + 6, 0).u32(at + 8, 0xFFFFFFFF);
      at += 12;
    };
    element(0x0008, 0x0060, "CS", "MR", Little_Endian);
    sequence(0x1140, Little_Endian);
    size_t item = at;
    tag(0xFFFE, 0xE000, undefined ? 0xFFFFFFFF : 40, Big_Endian);
    element(0x0008, 0x1150, "UI", "1.2.3.40", Big_Endian);
    element(0x0008, 0x1155, "UI", "1.2.3.50", Big_Endian);
    // An empty last element starts 8 bytes before the item's end counted from its value: the
    // region must hold it too.
    element(0x0008, 0x1160, "IS", "", Big_Endian);
    Byte_Order after_item = Little_Endian;
    if (undefined) {
      sequence(0x1115, Big_Endian);  // a nested sequence, delimited inside the item
      tag(0xFFFE, 0xE000, 16, Big_Endian);
      element(0x0008, 0x1150, "UI", "1.2.3.60", Big_Endian);
      tag(0xFFFE, 0xE0DD, 0, Big_Endian);
      tag(0xFFFE, 0xE00D, 0, Big_Endian);
      after_item = Big_Endian;  // the delimitation of the outer sequence closes the region
    }
    tag(0xFFFE, 0xE0DD, 0, after_item);
    element(0x0010, 0x0010, "PN", "Doe^Jane", Little_Endian);
    std::vector<unsigned char> bytes(b.data(), b.data() + b.size());
    Records r{Read_Memory(bytes, FORMAT_DICOM, 8, 8)};
    ASSERT_NE(r.list, nullptr);
    std::string stated = undefined ? "-1" : "40";
    EXPECT_TRUE(Said("Sequence with flipped endian tags! \x01" + stated +
                     "\x02 bytes at pos=\x01" + std::to_string(item)));
    EXPECT_FALSE(Said("Invalid tag"));
    EXPECT_FALSE(Said("Unknown tag"));
    long length = 0;
    EXPECT_EQ(Value_Text(r[0]->dicom_list, 0x0010, 0x0010, &length), "Doe^Jane");
  }
}

}  // namespace
