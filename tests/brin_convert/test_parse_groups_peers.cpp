// The group parsers against a peer: CT, MR, ultrasound (with regions), nuclear-medicine (with
// detector and rotation vectors), palette-colour and enhanced multi-frame files written by
// dcmtk's dump2dcm in three transfer syntaxes are read by the reading driver, and the record
// fields compared with the values dcmdump lists for the same elements.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "NEMA_Read_IOD.h"
#include "command_runner.h"
#include "conv_format_get.h"
#include "local_NEMA.h"
#include "temp_dir.h"
#include "test_nema_driver_support.h"
#include "test_parse_groups_support.h"

namespace group_test {
namespace {

const std::string Fixtures = std::string(BRIN_TEST_DIR) + "/brin_convert/group_fixtures/";

// A record field beside the element that fills it: the value at `index` of the occurrence-th
// line dcmdump lists for the tag (any nesting level); scale turns the peer's value into the
// field's unit.
struct Peer_Row {
  // This is both the base name of the fixture and the key that makes the test load a file. Rows of
  // one file must stay together, because each change of name writes, lists and reads a file again.
  const char* file;
  // The text is looked up exactly as written, so hexadecimal letters stay lower case: (0018,601e)
  // is found, (0018,601E) is not.
  const char* tag;  // as dcmdump prints it
  // Counts from 0 over the whole listing, so 1 picks the second (0018,1143) line, which the nm
  // rows set against entry [1] of the vector.
  int occurrence;
  // Counts from 0 between the backslashes. For (0028,0030) index 0 is compared with inc.y and
  // index 1 with inc.x.
  int index;
  // With 0.001, a listed frame time of 40 is expected as 0.04 in g1.inc.w; the unscaled row for
  // the same tag expects 40 in g1.frame_time.
  double scale;
  double (*field)(const Brin_Image&);
};

// The cast lets integer and floating fields share one function type, and having no capture lets
// the lambda become a plain pointer. The argument is pasted right after "ima.", so only its first
// name is a member: the modality row reads as (ima.modality == ...) ? 1 : 0.
#define FIELD(expr) [](const Brin_Image& ima) -> double { return static_cast<double>(ima.expr); }

// Several rows may name one element when it fills more than one field, as (0018,602c) does with
// factors 1 and 10. Fields that are vector entries are read without a length check, so a row must
// name an entry that its fixture fills.
const Peer_Row Rows[] = {
    {"ct", "(0008,0060)", 0, 0, 1, FIELD(modality == BRIN_MODALITY('C', 'T') ? 1 : 0)},
    {"ct", "(0010,1010)", 0, 0, 1, FIELD(g3.age_years)},
    {"ct", "(0018,0050)", 0, 0, 1, FIELD(g1.thick.z)},
    {"ct", "(0018,0060)", 0, 0, 1, FIELD(g4.kvp)},
    {"ct", "(0018,1151)", 0, 0, 1, FIELD(g4.tube_current)},
    {"ct", "(0020,0011)", 0, 0, 1, FIELD(g1.series_num)},
    {"ct", "(0020,0013)", 0, 0, 1, FIELD(g1.image_num)},
    {"ct", "(0020,0032)", 0, 0, 1, FIELD(g1.org.x)},
    {"ct", "(0020,0032)", 0, 1, 1, FIELD(g1.org.y)},
    {"ct", "(0020,0032)", 0, 2, 1, FIELD(g1.org.z)},
    {"ct", "(0020,0037)", 0, 0, 1, FIELD(g1.dir_h.x)},
    {"ct", "(0020,0037)", 0, 4, 1, FIELD(g1.dir_v.y)},
    {"ct", "(0020,0037)", 0, 5, 1, FIELD(g1.dir_v.z)},
    {"ct", "(0028,0010)", 0, 0, 1, FIELD(y)},
    {"ct", "(0028,0011)", 0, 0, 1, FIELD(x)},
    {"ct", "(0028,0030)", 0, 0, 1, FIELD(g1.inc.y)},
    {"ct", "(0028,0030)", 0, 1, 1, FIELD(g1.inc.x)},
    {"ct", "(0028,0100)", 0, 0, 1, FIELD(g2.pix_store)},
    {"ct", "(0028,0101)", 0, 0, 1, FIELD(g2.pix_size)},
    {"ct", "(0028,0103)", 0, 0, 1, FIELD(g2.pix_sign)},
    {"ct", "(0028,1050)", 0, 0, 1, FIELD(g2.window_center)},
    {"ct", "(0028,1051)", 0, 0, 1, FIELD(g2.window_width)},
    {"ct", "(0028,1052)", 0, 0, 1, FIELD(g2.pix_offset)},
    {"ct", "(0028,1053)", 0, 0, 1, FIELD(g2.pix_scale)},
    {"mr", "(0018,0080)", 0, 0, 1, FIELD(g4.mr.TR)},
    {"mr", "(0018,0081)", 0, 0, 1, FIELD(g4.mr.TE)},
    {"mr", "(0018,0086)", 0, 0, 1, FIELD(g4.mr.echo_num)},
    {"mr", "(0018,0087)", 0, 0, 1, FIELD(g4.mr.field_strength)},
    {"mr", "(0018,0088)", 0, 0, 1, FIELD(g1.inc.z)},
    {"mr", "(0018,0091)", 0, 0, 1, FIELD(g4.mr.echo_train)},
    {"mr", "(0018,1310)", 0, 1, 1, FIELD(g4.mr.acquisition_matrix[1])},
    {"mr", "(0018,1310)", 0, 2, 1, FIELD(g4.mr.acquisition_matrix[2])},
    {"mr", "(0018,1314)", 0, 0, 1, FIELD(g4.mr.flip_angle)},
    {"us", "(0018,1063)", 0, 0, 1, FIELD(g1.frame_time)},
    {"us", "(0018,1063)", 0, 0, 0.001, FIELD(g1.inc.w)},
    {"us", "(0028,0008)", 0, 0, 1, FIELD(t)},
    {"us", "(0018,6018)", 0, 0, 1, FIELD(g4.us.region[0].min_x0)},
    {"us", "(0018,601e)", 0, 0, 1, FIELD(g4.us.region[0].max_y1)},
    {"us", "(0018,6028)", 0, 0, 1, FIELD(g4.us.region[0].ref_phys_x)},
    {"us", "(0018,602c)", 0, 0, 1, FIELD(g4.us.region[0].delta_x)},
    {"us", "(0018,602c)", 0, 0, 10, FIELD(g1.thick.x)},
    {"us", "(0018,602e)", 0, 0, 10, FIELD(g1.thick.y)},
    {"us", "(0018,6012)", 1, 0, 1, FIELD(g4.us.region[1].spatial_format)},
    {"us", "(0018,602c)", 1, 0, 1, FIELD(g4.us.region[1].delta_x)},
    {"nm", "(0028,0008)", 0, 0, 1, FIELD(z)},
    {"nm", "(0054,0010)", 0, 3, 1, FIELD(g4.nm.energy_window_vector[3])},
    {"nm", "(0054,0020)", 0, 2, 1, FIELD(g4.nm.detector_vector[2])},
    {"nm", "(0054,0021)", 0, 0, 1, FIELD(g4.nm.nb_detectors)},
    {"nm", "(0054,0050)", 0, 3, 1, FIELD(g4.nm.rotation_vector[3])},
    {"nm", "(0054,0051)", 0, 0, 1, FIELD(g4.nm.nb_rotations)},
    {"nm", "(0018,1143)", 1, 0, 1, FIELD(g4.nm.scan_arc[1])},
    {"nm", "(0018,1144)", 1, 0, 1, FIELD(g4.nm.angular_step[1])},
    {"nm", "(0018,1242)", 1, 0, 1, FIELD(g4.nm.frame_duration[1])},
    {"nm", "(0054,0053)", 1, 0, 1, FIELD(g4.nm.nb_frame_in_rotation[1])},
    {"nm", "(0054,0200)", 1, 0, 1, FIELD(g4.nm.start_angle[1])},
    {"palette", "(0028,1101)", 0, 0, 1, FIELD(g2.palette_desc[0])},
    {"palette", "(0028,1103)", 0, 2, 1, FIELD(g2.palette_desc[8])},
    {"palette", "(0028,1201)", 0, 3, 1, FIELD(g2.palette_red[3])},
    {"palette", "(0028,1202)", 0, 1, 1, FIELD(g2.palette_grn[1])},
    {"palette", "(0028,1203)", 0, 0, 1, FIELD(g2.palette_blu[0])},
    {"enhanced", "(0028,0008)", 0, 0, 1, FIELD(z)},
    {"enhanced", "(0018,0050)", 0, 0, 1, FIELD(g1.thick.z)},
    {"enhanced", "(0028,0030)", 0, 1, 1, FIELD(g1.inc.x)},
    {"enhanced", "(0018,9220)", 0, 0, 1, FIELD(g1.frame_time_vector[0])},
    {"enhanced", "(0018,9220)", 2, 0, 1, FIELD(g1.frame_time_vector[2])},
    {"enhanced", "(0020,0032)", 1, 2, 1, FIELD(g1.org_vect[1].z)},
    {"enhanced", "(0020,0032)", 2, 2, 1, FIELD(g1.org_vect[2].z)},
    {"enhanced", "(0020,0032)", 2, 0, 1, FIELD(g1.org_vect[2].x)},
};

// The values dcmdump lists for each tag, one entry per occurrence, in listing order. Text
// values are between brackets; OW words are hexadecimal; a modality is 1 when it is the CT one.
std::map<std::string, std::vector<std::vector<double>>> Peer_Values(const std::string& listing)
{
  std::map<std::string, std::vector<std::vector<double>>> values;
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    // A last line without a newline gives npos, which substr takes as "to the end"; start then
    // moves to the size and ends the loop.
    std::string line = listing.substr(start, end == std::string::npos ? end : end - start);
    start = end == std::string::npos ? listing.size() : end + 1;
    // Elements inside sequences are indented. Skipping the spaces counts them along with the
    // top-level ones, which is what makes an occurrence independent of nesting.
    size_t open = line.find_first_not_of(' ');
    // The tag takes 11 characters, then come a space, two for the VR and another space: 15 before
    // the value. Shorter lines and those not opening with a bracket are passed over, so the substr
    // calls below never start beyond the end.
    if (open == std::string::npos || line[open] != '(' || line.size() < open + 15)
      continue;
    std::string tag = line.substr(open, 11);
    std::string VR = line.substr(open + 12, 2);
    std::string text = line.substr(open + 15);
    // In "[0.8\0.6]" the closing bracket is at 8, so 7 characters are taken from position 1.
    // Values without brackets end at the first space, which drops the remark that follows them.
    if (!text.empty() && text[0] == '[')
      text = text.substr(1, text.find(']') - 1);
    else
      text = text.substr(0, text.find(' '));
    std::vector<double> numbers;
    size_t from = 0;
    // The test is <= so that an empty value still gives one number, 0, and a trailing backslash
    // gives a last 0. Each kept line therefore has at least one entry.
    while (from <= text.size()) {
      size_t to = text.find('\\', from);
      std::string word = text.substr(from, to == std::string::npos ? to : to - from);
      // strtod stops at the first character that is not part of a number, so an age such as 045Y
      // gives 45 and a word without digits gives 0.
      numbers.push_back(VR == "OW" ? static_cast<double>(strtoul(word.c_str(), nullptr, 16))
                        : VR == "CS" ? (word == "CT" ? 1.0 : 0.0)
                                     : strtod(word.c_str(), nullptr));
      if (to == std::string::npos)
        break;
      from = to + 1;
    }
    values[tag].push_back(numbers);
  }
  return values;
}

// These are dump2dcm's options for explicit little endian, implicit little endian and explicit big
// endian. The test goes through all of Rows once for each.
const char* const Transfer_Syntaxes[] = {"+te", "+ti", "+tb"};

struct ParseGroupPeers : tag_test::TagTest {
  Temp_Dir dir;
  // The fixture owns this list and frees it before the next read and at the end of the test; null
  // means that nothing is held.
  Brin_Image** records = nullptr;

  void SetUp() override
  {
    // A skip here leaves SetUp at once, but googletest still calls TearDown, so Free_Records has
    // to accept null records.
    if (!Tools_Present("dump2dcm dcmdump"))
      GTEST_SKIP() << "dcmtk is not installed";
    TagTest::SetUp();
    NEMA_Register_Reader();
    DICOM_Module_Dir_Set(nullptr, BRIN_SOURCE_DIR "/data/DICOM Tables/");
  }
  void TearDown() override
  {
    Free_Records();
    TagTest::TearDown();
  }
  void Free_Records()
  {
    // Resetting the pointer afterwards lets Read and TearDown both call this without freeing a
    // list twice.
    if (records != nullptr)
      Brin_Image_Header_Free_List(nullptr, records);
    records = nullptr;
  }

  std::string Make_File(const std::string& name, const char* syntax)
  {
    std::string path = dir.file(name + ".dcm");
    // Padded to 2 KiB: detection takes no file under 1,024 bytes for a DICOM file.
    std::string command = "dump2dcm -q +p 2048 0 " + std::string(syntax) + " '" + Fixtures +
                          name + ".dump' '" + path + "'";
    // An ASSERT needs a void function, so a failed command is only recorded here and the path is
    // returned all the same.
    EXPECT_EQ(Command_Status(command), 0);
    return path;
  }

  // The messages since the last call hold no warning about the named file.
  static void Expect_No_Warning(const std::string& file)
  {
    // The file name only labels the failure. Clearing at the end gives the next file an empty log,
    // so a warning is not reported twice.
    for (const std::string& text : Captured_Texts())
      if (text.find("WARNING") != std::string::npos)
        ADD_FAILURE() << file << ": " << text;
    Captured_Clear();
  }

  // Reads the file as the header dispatcher hands it to the driver.
  void Read(const std::string& path)
  {
    // Freeing first leaves records null if the assertion on the new list fails. An ASSERT here
    // returns from Read alone, which is why the test checks records again after the call.
    Free_Records();
    const uint16_t ima_format = Brin_Image_Format_Get(nullptr, 0, path.c_str());
    Brin_Image** list = nema_driver_test::New_List(ima_format, INPUT_FILE, path.c_str(), 0);
    ASSERT_NE(list[0], nullptr);
    records = nema_driver_test::Read_List(list);
    ASSERT_NE(records, nullptr) << "format " << ima_format;
    ASSERT_NE(records[0], nullptr);
  }
};

TEST_F(ParseGroupPeers, RecordFieldsMatchTheListedValues)
{
  for (const char* syntax : Transfer_Syntaxes) {
    // Starting empty for each syntax makes the first row differ from it, so the file is written
    // and read again in that syntax instead of being kept from the round before.
    std::string current;
    std::map<std::string, std::vector<std::vector<double>>> peer;
    for (const Peer_Row& row : Rows) {
      SCOPED_TRACE(std::string(row.file) + " " + syntax + " " + row.tag);
      if (current != row.file) {
        // The messages still belong to the file read before, so they are checked before its name
        // is replaced. The last file has no successor and is checked after the loop.
        Expect_No_Warning(current);
        current = row.file;
        std::string path = Make_File(row.file, syntax);
        std::string listing_path = dir.file("listing.txt");
        ASSERT_EQ(Command_Status("dcmdump -q " + Shell_Quote(path) + " > " + Shell_Quote(listing_path)), 0);
        // The listing and the record come from the same .dcm file, so both sides see the same
        // encoded values.
        peer = Peer_Values(Read_Test_File(listing_path));
        Read(path);
        ASSERT_NE(records, nullptr);
      }
      // A tag that was not listed gets an empty vector from operator[], so the length check below
      // fails instead of an index running out of range.
      const auto& occurrences = peer[row.tag];
      ASSERT_LT(static_cast<size_t>(row.occurrence), occurrences.size());
      const std::vector<double>& values = occurrences[static_cast<size_t>(row.occurrence)];
      ASSERT_LT(static_cast<size_t>(row.index), values.size());
      double expected = values[static_cast<size_t>(row.index)] * row.scale;
      // The tolerance is absolute near 0 and relative for large values: 1e-5 for an expected 0,
      // about 0.005 for 512. This leaves room for fields held in single precision.
      EXPECT_NEAR(row.field(*records[0]), expected, 1e-5 * (1.0 + std::fabs(expected)));
    }
    Expect_No_Warning(current);
  }
}

}  // namespace
}  // namespace group_test
