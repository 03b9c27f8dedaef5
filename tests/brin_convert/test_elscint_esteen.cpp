// Elscint Esteen MR images: folders of the text files no peer writes, built by the test (key
// lines, and a ".vff" of header text, a form feed, a blank and big-endian pixels), read through
// the dispatchers. The fuzz seed fuzz_read_regressions/seed_esteen_rot.txt is a ".rot" file of
// the same lines written by hand (a memory block is refused, so the road stops at the note).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "capture_hook.h"
#include "conv_format.h"
#include "conv_header_read.h"
#include "conv_image.h"
#include "conv_image_read.h"
#include "local_Elscint_Esteen.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Files = std::vector<std::pair<std::string, std::string>>;

// Every "size = 6 4" in this file's inputs spells these two numbers out as text, so they change
// together. One image is 6 * 4 * 2 = 48 bytes of pixels.
const int W = 6, H = 4;

// Big-endian 16-bit pixels of an image of W x H.
std::string Pixels()
{
  std::string pixels;
  for (int i = 0; i < W * H; ++i) {
    // Values run from 1000 (0x03E8) to 1851 (0x073B), so each has two different bytes and a
    // swapped byte order shows: the first pixel would read as 0xE803, 59395. The pixel check of
    // the first test repeats this formula.
    const int v = 1000 + 37 * i;
    pixels += static_cast<char>(v >> 8);
    pixels += static_cast<char>(v & 0xFF);
  }
  return pixels;
}

std::string Vff(const std::string& header = "ncaarank=2;\nbits=16;\n")
{
  // The blank also ends the hex escape, which would otherwise take in any hex digit after it. With
  // the default header the text is 12 + 9 = 21 bytes, so the pixels start at 23 and the file has
  // 71 bytes.
  return header + "\x0c " + Pixels();
}

// The identity matrix: the first test expects it back with the signs of the x and z terms turned,
// as -1, 1 and -1.
const std::string Rotation = "t11 = 1\nt12 = 0\nt13 = 0\nt21 = 0\nt22 = 1\nt23 = 0\nt31 = 0\nt32 = 0\nt33 = 1\n";
const std::string Disp = "size = 6 4\nscale_factor = 4\nslice_number = 0\npatient_id = \"DOE^ANN\"\n";

// Writes one input with its companions and reads it at once. dir is declared before outcome and so
// destroyed after it: the image names its pixel file by path, and the pixels may be fetched later,
// while this object lives.
struct Esteen_Read {
  Temp_Dir dir;
  Reader_Outcome outcome;
  // The input (name, contents) beside the other files, in the folder folder.
  Esteen_Read(const std::string& name, const std::string& contents, const Files& beside = {},
              const std::string& folder = "")
  {
    // The companions have to be on disk before the input is read, since the reader looks for them
    // then. The folder is joined as plain text, so it needs its own closing slash, as in
    // "scan_1234/".
    for (const auto& file : beside)
      dir.write_file(folder + file.first, file.second);
    outcome = Read_As_File(dir, Bytes(contents.begin(), contents.end()), FORMAT_ELSCINT_ESTEEN, folder + name);
  }
  // May be null after a refused read, so test it, or outcome.accepted, before use.
  const Brin_Image* ima() const { return outcome.first; }
  bool said(const std::string& text) const
  {
    // Compares whole messages, not parts: an expected text must carry the level number, the head
    // and the style marks exactly.
    return std::find(outcome.messages.begin(), outcome.messages.end(), text) != outcome.messages.end();
  }
};

// The two adjacent literals are joined before the + applies, giving the level, a colon and the
// head in front of the message's own words.
const std::string Warning = std::to_string(MSG_WARNING) + ":" MSG_WARNING_HEAD;
const std::string Error = "2:" MSG_ERROR_HEAD;

TEST(ElscintEsteen, TheImagesFilesAreReadAndItsPixelsTakenFromTheVff)
{
  // A folder of its own, so the list of used files never lies beside the images being read.
  Temp_Dir list;
  const std::string list_name = list.file("used.txt");
  // The global keeps a bare pointer into list_name, which therefore has to outlive the read.
  Conv_List_File_Name = const_cast<char*>(list_name.c_str());
  Esteen_Read read("a12_disp", Disp, {{"a12.rot", Rotation}, {"a12.vff", Vff()}});
  // Reset before the first ASSERT, which may leave the test early and would leave the global
  // pointing at a destroyed string.
  Conv_List_File_Name = nullptr;
  ASSERT_TRUE(read.outcome.accepted);
  Brin_Image* ima = read.outcome.list.get()[0];
  // The name is the input's without its "_disp" ending.
  EXPECT_STREQ(ima->name, "a12");
  EXPECT_EQ(std::string(ima->file_data), read.dir.file("a12.vff"));
  // The offset comes to 71 - 48 = 23, and pix_scale is the inverse of scale_factor: 1 / 4 = 0.25.
  Expect_Fields(ima, {
      FIELD_IS(file_offset, Vff().size() - Pixels().size()), FIELD_IS(x, W), FIELD_IS(y, H),
      FIELD_IS(g2.pix_store, 16), FIELD_IS(modality, BRIN_MODALITY('M', 'R')),
      FIELD_IS(g4.manufacturer, "Elscint"), FIELD_IS(g4.model, "Esteen"),
      FIELD_IS(g3.patient_name.family, "DOE"), FIELD_IS(g2.pix_scale, 0.25f),
      FIELD_IS(g1.dir_v.x, -1.0f), FIELD_IS(g1.dir_h.y, 1.0f), FIELD_IS(g1.dir_d.z, -1.0f),
  });
  // The line feed added to each path makes the match reach the end of the line, so a longer name
  // that begins the same does not pass.
  const std::string used = Read_Test_File(list_name);
  for (const char* file : {"a12_disp", "a12.rot", "a12.vff"})
    EXPECT_NE(used.find(read.dir.file(file) + "\n"), std::string::npos) << file;
  // The pixels, as big-endian 16-bit values.
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1);
  const uint16_t* pixels = static_cast<const uint16_t*>(ima->data);
  // Checked before the loop, so that no element beyond the buffer is read.
  ASSERT_EQ(ima->data_size, static_cast<size_t>(W * H * 2));
  for (int i = 0; i < W * H; ++i)
    EXPECT_EQ(pixels[i], 1000 + 37 * i) << i;
}

// One row of the table: a name and contents to read, the files beside it, and what must come of
// it.
struct Esteen_Case {
  const char* what;
  std::string name;
  std::string input;
  Files beside;
  bool accepted;
  // Whole messages, in any order; others may appear too. "<input-folder>" stands for the temporary
  // folder, which is known only once the row runs.
  std::vector<std::string> said;  // among the messages
  // May be null when acceptance and messages are all there is to check.
  std::function<void(const Brin_Image&)> check;
  // Last and with a default, so that rows can leave it out.
  std::string folder = "";
};

TEST(ElscintEsteen, EdgeCases)
{
  // Both levels are globals set once for all the rows, and this test does not put them back.
  Header_Dump_Level = MSG_REPORT;
  Msg_Level_Warning = MSG_WARNING;
  // Put in front of most inputs because an image without a full size is refused, as the row "a
  // size of one value" shows; the line under test follows it.
  const std::string size = "size = 6 4\n";
  const Esteen_Case cases[] = {
      {"numbers from the name", "sl7_ec3_disp", size, {}, true, {},
       [](const Brin_Image& i) {
         EXPECT_EQ(i.g1.image_num, 7u);
         EXPECT_EQ(i.g1.series_num, 3u);
       }},
      {"a name without them", "a12_disp", size, {}, true, {},
       [](const Brin_Image& i) { EXPECT_EQ(i.g1.image_num, 0u); }},
      {"a study folder", "a12_disp", size, {}, true, {},
       [](const Brin_Image& i) { EXPECT_STREQ(i.g1.study_ID, "1234"); }, "scan_1234/"},
      {"size=6 4 without blanks", "a12_disp", "size=6 4\n", {}, true, {},
       [](const Brin_Image& i) { EXPECT_EQ(i.y, H); }},
      {"a comment and units", "a12_disp", size + "slice_thickness (mm) = [mm] 5.0\n", {}, true,
       {"4:" STYLE_BLACK "     slice_thickness: " STYLE_BLUE "5.0 " STYLE_BLACK "(mm)"},
       [](const Brin_Image& i) { EXPECT_FLOAT_EQ(i.g1.thick.z, 5.0f); }},
      {"five values", "a12_disp", size + "size = 1 2 3 4 5\n", {}, true,
       {Warning + "Error parsing line: " STYLE_BLUE "size = 1 2 3 4 5" STYLE_BLACK " "},
       [](const Brin_Image& i) { EXPECT_EQ(i.x, W); }},
      {"two words before the '='", "a12_disp", size + "slice (c) thick = 5\n", {}, true,
       {Warning + "Error parsing line: " STYLE_BLUE "slice (c) thick = 5" STYLE_BLACK " (2!=0)"}, nullptr},
      {"no '=' before the values", "a12_disp", size + "bits (x) 12\n", {}, true,
       {Warning + "Error parsing line: " STYLE_BLUE "bits (x) 12" STYLE_BLACK " (" STYLE_BLUE "bits" STYLE_BLACK
                  "!=\"=\")"},
       nullptr},
      {"an unknown key", "a12_disp", size + "colour = red\n", {}, true, {Warning + "Unknown argument: " STYLE_BLUE "colour"},
       nullptr},
      {"a remark", "a12_disp", size + "slice_thickness = 2.5 (remark)\n", {}, true, {},
       [](const Brin_Image& i) { EXPECT_FLOAT_EQ(i.g1.thick.z, 2.5f); }},
      {"the origin after the rotation", "a12_disp", size + "t11 = 1;t12 = 0;t13 = 0;o14 = 10\n", {}, true, {},
       [](const Brin_Image& i) {
         // The 10 is taken along the row (1, 0, 0) read before it, with the x sign turned: (-10,
         // 0, 0). Order matters, as the next row shows: an o14 ahead of t11 leaves 0.
         EXPECT_FLOAT_EQ(i.g1.org.x, -10.0f);
         EXPECT_FLOAT_EQ(i.g1.org.y, 0.0f);
         EXPECT_FLOAT_EQ(i.g1.org.z, 0.0f);
       }},
      {"the origin before the rotation", "a12_disp", size + "o14 = 10\nt11 = 1\n", {}, true, {},
       [](const Brin_Image& i) { EXPECT_FLOAT_EQ(i.g1.org.x, 0.0f); }},
      {"a scale factor of 0", "a12_disp", size + "scale_factor = 0\n", {}, true, {},
       [](const Brin_Image& i) { EXPECT_FLOAT_EQ(i.g2.pix_scale, 1.0f); }},
      {"supine", "a12_disp", size + "patient_orientation = feet_first\npatient_position = supine\n", {}, true, {},
       [](const Brin_Image& i) {
         EXPECT_EQ(i.g3.patient_rotation, 1);
         EXPECT_EQ(i.g3.patient_orientation, 0x20);
       }},
      {"slice number 0", "sl7_disp", size + "slice_number = 0\n", {}, true, {},
       [](const Brin_Image& i) { EXPECT_EQ(i.g1.image_num, 7u); }},
      {"a form feed and a line feed", "a12_disp", size, {{"a12.vff", "bits=16\x0c\n" + Pixels()}}, false,
       {Error + "reading " STYLE_BLUE + std::string("<input-folder>a12.vff.  Expecting 0x20 but got" STYLE_BLUE " 0x0A")},
       nullptr},
      // The header text ends two bytes before the end of such a file.
      {"no form feed", "a12_disp", size, {{"a12.vff", "bits=16\n\n\n"}}, true, {},
       [](const Brin_Image& i) {
         // The file is 7 characters and 3 line feeds, 10 bytes. The text ends at 8, and the two
         // bytes kept for form feed and blank bring the offset to 10, the file's end.
         EXPECT_EQ(i.file_offset, 10u);
         EXPECT_EQ(i.g2.pix_store, 16);
       }},
      {"no vff", "a12_disp", size, {}, true, {},
       [](const Brin_Image& i) {
         // Without a ".vff" the image points back at the input itself, from its first byte.
         EXPECT_EQ(i.file_offset, 0u);
         EXPECT_STREQ(i.file_data, i.input);
       }},
      {"vff files of 0 bytes", "a12_disp", size, {{"a12.vff", ""}}, true, {},
       [](const Brin_Image& i) { EXPECT_EQ(i.file_offset, 0u); }},
      {"vff files of 1 byte", "a12_disp", size, {{"a12.vff", "b"}}, true, {},
       [](const Brin_Image& i) { EXPECT_EQ(i.file_offset, 1u); }},
      {"a companion without lines", "a12_disp", size, {{"a12.rot", ""}}, true, {}, nullptr},
      {"none of the six files", "lonely.txt", size, {}, false,
       {Error + "missing files \".rot\", \".vff\", or \"_disp\"",
        "2:    " STYLE_EMPH_ON "\t\t All files must be in the same directory"},
       nullptr},
      {"companions in other cases", "a12_disp", size, {{"A12.VFF", Vff()}, {"SCAN.PV", "weight = 70.5\n"}}, true, {},
       [](const Brin_Image& i) {
         // The weight comes from SCAN.PV and the 16 bits from A12.VFF, so both must be found
         // despite their capitals.
         EXPECT_FLOAT_EQ(i.g3.patient_weight, 70.5f);
         EXPECT_EQ(i.g2.pix_store, 16);
       }},
      {"a size of one value", "a12_disp", "size = 256\n", {}, false, {}, nullptr},
      {"long tokens, many tokens", "a12_disp",
       size + std::string(200, 'k') + " = 1\ncoil_name = " + std::string(60, 'c') + "\na = 1 2 3 4 5 6 7 8 9 10 11\n",
       {}, true, {},
       [](const Brin_Image& i) { EXPECT_EQ(std::string(i.g4.mr.receiving_coil), std::string(39, 'c')); }},
      {"m1log.txt is read without warnings", "a12_disp", size, {{"m1log.txt", "colour = red\nsex = \"F\"\n"}}, true, {},
       [](const Brin_Image& i) { EXPECT_EQ(i.g3.patient_sex, 'F'); }},
      {"later files win but for the coil", "a12_disp", size + "coil_name = head\nrepetition_time = 500\n",
       {{"scan.pv", "coil_name = body\nrepetition_time = 400\nbdate = \"02/03/1950\"\n"}}, true, {},
       [](const Brin_Image& i) {
         // "_disp" is read after scan.pv, so its 500 replaces 400, while the coil keeps the first
         // value, "body". The date is day first: 02/03/1950 gives month 3.
         Expect_Fields(&i, {
             FIELD_IS(g4.mr.receiving_coil, "body"), FIELD_IS(g4.mr.TR, 500.0f),
             FIELD_IS(g3.patient_birth_date.year, 1950), FIELD_IS(g3.patient_birth_date.month, 3),
         });
       }},
  };
  for (const Esteen_Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new temporary folder for each row, so no companion is left over from the row before.
    Esteen_Read read(c.name, c.input, c.beside, c.folder);
    EXPECT_EQ(read.outcome.accepted, c.accepted);
    // A copy, since the placeholder is replaced in place and the table is const.
    for (std::string text : c.said) {
      reader_runner::Replace_All(&text, "<input-folder>", read.dir.file(c.folder));
      EXPECT_TRUE(read.said(text)) << text;
    }
    // A refused row may have no image, and the EXPECT above does not stop the loop.
    if (c.check && read.ima() != nullptr)
      c.check(*read.ima());
    // m1log.txt's lines are never reported.
    if (std::string(c.what).rfind("m1log", 0) == 0) {
      // The row is picked by how its text begins, so renaming it would drop this check. Its
      // "colour" key is the one that gives a warning when it stands in "_disp".
      EXPECT_TRUE(read.outcome.messages.empty() ||
                  std::none_of(read.outcome.messages.begin(), read.outcome.messages.end(),
                               [](const std::string& m) { return m.find("Unknown") != std::string::npos; }));
    }
  }
}

TEST(ElscintEsteen, AMemoryBlockIsRefusedWithTheNoteOnce)
{
  // Lines of the kind accepted from a file, so the refusal comes from the input being a memory
  // block and not from its text.
  const std::string text = "t11 = 1\nsize = 6 4\n";
  Expect_Multi_Part_Note_Once(Bytes(text.begin(), text.end()), FORMAT_ELSCINT_ESTEEN);
}

TEST(ElscintEsteen, CutCompanionsEndCleanly)
{
  // Adds a remark, units and a line without blanks, so that cuts can also fall inside these forms.
  const std::string disp = Disp + "t11 = 1 (r)\nslice_thickness (mm) = [mm] 5.0\nsize=6 4\n";
  const std::string vff = Vff();
  for (size_t n : Truncation_Lengths(disp.size())) {
    SCOPED_TRACE("disp cut at " + std::to_string(n));
    // Nothing is asserted about the result, as a cut text may be accepted or refused; the read and
    // the release of its image only have to finish.
    Esteen_Read read("a12_disp", disp.substr(0, n), {{"a12.vff", vff}});
    (void)read;
  }
  for (size_t n : Truncation_Lengths(vff.size())) {
    SCOPED_TRACE("vff cut at " + std::to_string(n));
    Esteen_Read read("a12_disp", disp, {{"a12.vff", vff.substr(0, n)}});
    // Only an accepted read is sure to have an image to look at.
    if (read.outcome.accepted) {
      // The offset may reach the end of the cut file but not pass it: a file of 1 byte gives 1, as
      // in the edge cases.
      EXPECT_LE(read.ima()->file_offset, n);
    }
  }
}

}  // namespace
