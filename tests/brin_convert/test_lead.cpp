// LEAD scanner headers (their patient, exam and image tables) with the JPEG data file their image
// table names, read through the dispatchers and compared with djpeg's decode
// (tools/make_vendor_jpeg_fixtures.py writes vendor_jpeg_fixtures/lead.jpg).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_format.h"
#include "conv_image.h"
#include "local_JPEG_Brin.h"
#include "local_Lead.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "test_lossless_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

const Fixture_Folder Fixtures{"brin_convert/vendor_jpeg_fixtures/"};

// Thirteen fields between carets; the reader goes by their position, so empty ones must keep their
// carets. The date is month, day, year: 07041970 is 4 July 1970.
const std::string Patient = "P-17^Doe^John^Q^0^M^123-45-6789^Welby^555-0100^knee pain^07041970^555-0199^General";
// Twelve fields, one of them empty. The date has a two-digit year here: 031524 is 15 March, and
// 134501 is the time 13:45:01.
const std::string Exam = "E-9^knee^031524^134501^Tech^^Ordering^555-0111^arthritis^done^P-17^C:\\img";
// The third field is the image number, of which only the leading digits count: "12b" gives 12. The
// last field names the data file.
const std::string Image = "P-17^E-9^12b^^^^^data.jpg";

// A header of the three tables, with line end eol.
std::string Header(const std::string& patient = Patient, const std::string& exam = Exam,
                   const std::string& image = Image, const std::string& eol = "\n")
{
  // Each table is a marker line and one line of fields. The defaults make a good header, so a case
  // needs to state only the line it changes.
  return "TABLE:PATIENT" + eol + patient + eol + "TABLE:EXAM" + eol + exam + eol + "TABLE:IMAGE" +
         eol + image + eol;
}

// A header and its data file in one folder, read as a file (pixels too).
struct Lead_Read {
  // Declared before outcome and therefore destroyed after it: the files are still there for as
  // long as the outcome lives.
  Temp_Dir dir;
  Reader_Outcome outcome;
  Lead_Read(const std::string& header, const Bytes& data, const std::string& data_name = "data.jpg")
  {
    // The data file has to exist before the read, because the reader opens it while it handles the
    // image table. Empty data means that no file is written.
    if (!data.empty())
      dir.write_file(data_name, data.data(), data.size());
    outcome = Read_As_File(dir, Bytes(header.begin(), header.end()), FORMAT_LEAD_OPTICAL,
                           "scan.txt", true);
  }
};

Bytes Lead_Jpeg()
{
  return Read_Test_Bytes(Fixtures.Path("lead.jpg"));
}

// A record without pixels gives an empty vector, which then fails the size comparison instead of
// being read through a null pointer.
Bytes Data_Of(const Brin_Image* ima)
{
  const unsigned char* p = static_cast<const unsigned char*>(ima->data);
  return p != nullptr ? Bytes(p, p + ima->data_size) : Bytes();
}

TEST(Lead, TheTablesFillTheRecordAndTheDataFileDecodesLikeDjpeg)
{
  // Both line ends must give the same record; a CR left on the line would end up in its last
  // field, such as the hospital or the name of the data file.
  for (const char* eol : {"\n", "\r\n"}) {
    SCOPED_TRACE(eol[0] == '\r' ? "CR LF" : "LF");
    const std::string header = Header(Patient, Exam, Image, eol);
    Lead_Read read(header, Lead_Jpeg());
    ASSERT_TRUE(read.outcome.accepted);
    const Brin_Image* ima = read.outcome.first;
    Expect_Fields(ima, {
        FIELD_IS(g3.patient_ID, "P-17"), FIELD_IS(g3.patient_name.family, "Doe"),
        FIELD_IS(g3.patient_name.given, "John"), FIELD_IS(g3.patient_name.middle, "Q"),
        FIELD_IS(g3.patient_sex, 'M'), FIELD_IS(g3.patient_other_ID, "123-45-6789"),
        FIELD_IS(g3.referring_physician.family, "Welby"),  // the exam's doctor comes later
        FIELD_IS(g3.referring_physician_phone, "555-0100"),
        FIELD_IS(g1.patient_comment, "knee pain"), FIELD_IS(g3.patient_history, "knee pain"),
        FIELD_IS(g3.patient_birth_date.year, 1970), FIELD_IS(g3.patient_birth_date.month, 7),
        FIELD_IS(g3.patient_birth_date.day, 4), FIELD_IS(g3.hospital_name, "General"),
        FIELD_IS(g1.study_ID, "E-9"), FIELD_IS(g1.study_comment, "knee"),
        FIELD_IS(g1.study_date.day, 15), FIELD_IS(g1.study_time.hour, 13),
        FIELD_IS(g1.study_time.minute, 45), FIELD_IS(g3.operator_name.family, "Tech"),
        FIELD_IS(g3.diagnostic, "arthritis"), FIELD_IS(g1.image_num, 12u),
    });
    // The record points at the JPEG file in the header's folder, not at the header that was read,
    // and the file size below is that of the JPEG file too.
    EXPECT_EQ(std::string(ima->file_data), read.dir.file("data.jpg"));
    Expect_Fields(ima, {
        FIELD_IS(file_size, Lead_Jpeg().size()), FIELD_IS(modality, BRIN_MODALITY('S', 'C')),
        FIELD_IS(g4.sc.manufacturer, "LEAD Technologies"), FIELD_IS(g4.sc.conversion_type, 6),
        FIELD_IS(g2.compression, JPEG_KIND_DCT), FIELD_IS(x, 40), FIELD_IS(y, 24),
    });
    const Bytes peer = Read_Test_Bytes(Fixtures.Path("lead.peer.raw"));
    const Bytes got = Data_Of(ima);
    // Must stop the test when the sizes differ, since the loop below indexes peer by the length of
    // got.
    ASSERT_EQ(got.size(), peer.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i)
      worst = std::max(worst, std::abs(int(got[i]) - int(peer[i])));
    // Lossy decoders may round the inverse transform differently, so small differences from djpeg
    // are allowed; the lossless test that follows compares exactly.
    EXPECT_LE(worst, 4);
    EXPECT_TRUE(read.outcome.messages.empty());
  }
}

TEST(Lead, ALosslessDataFileDecodesExactly)
{
  // Samples of 12 bits are kept in 16-bit words, so the 18 x 10 picture comes back as 180 values
  // that can be compared one by one.
  const lossless_test::Samples source = lossless_test::Synthetic(18, 10, 1, 12, 7);
  Lead_Read read(Header(), lossless_test::Lossless_Encode(source, 18, 10, {}));
  ASSERT_TRUE(read.outcome.accepted);
  EXPECT_EQ(read.outcome.first->g2.compression, JPEG_KIND_LOSSLESS);
  const uint16_t* samples = static_cast<const uint16_t*>(read.outcome.first->data);
  ASSERT_NE(samples, nullptr);
  EXPECT_EQ(lossless_test::Samples(samples, samples + source.size()), source);
}

// The JPEG stream with a comment segment after its start marker.
Bytes With_Comment(const Bytes& jpeg, const std::string& text)
{
  // The length counts its own two bytes: the 19 characters of "scanner xV2.1 build" give 21. Only
  // the low byte is written, so the text may have at most 253 characters.
  Bytes com = {0xFF, 0xFE, 0, static_cast<unsigned char>(text.size() + 2)};
  com.insert(com.end(), text.begin(), text.end());
  // The start marker takes two bytes and must remain in front of the comment.
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), com.begin(), com.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// A JPEG-LS frame and scan header of 8 x 8 pixels, without coded data.
Bytes Jpeg_LS()
{
  // The headers are complete and state their lengths correctly (11 for the frame, 8 for the scan),
  // so the file is known as JPEG-LS and not taken for a damaged one.
  return {0xFF, 0xD8, 0xFF, 0xF7, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0, 0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 0, 0, 0xFF, 0xD9};
}

const std::string No_Image = "2:" MSG_ERROR_HEAD "No \"Image\" information in this file";
const std::string No_Pixels = "2:" MSG_ERROR_HEAD "Unable to read JPEG image";

// messages is the full list in order, so an empty one demands silence, also for a refusal. check
// may be null when the outcome and the messages say enough.
struct Lead_Case {
  const char* what;
  std::string header;
  Bytes data;
  bool accepted;
  std::vector<std::string> messages;
  std::function<void(const Brin_Image&)> check;
};

TEST(Lead, EdgeCasesOfTheTables)
{
  const Bytes jpeg = Lead_Jpeg();
  // The second set of tables comes behind the image table. Its patient ID is blank and its given
  // name empty, and such fields leave the earlier values alone: "John" stays while "Roe" replaces
  // "Doe".
  const std::string repeated = Header() + "TABLE:PATIENT\n  ^Roe^^^^F^999^Kildare^^other^01021980^^Other\n" +
                               "TABLE:EXAM\nE-10^hip^041624^101010^Tock^^Odd^^^^^\n";
  // The limits are tested on both sides: 12 patient fields are too few and 13 exam fields too
  // many, a line of 255 characters is read and one of 256 refused. A JPEG kind that cannot be
  // decoded still leaves an accepted record, with a message about the pixels.
  const Lead_Case cases[] = {
      {"a form feed ends the text", Header() + "\f" + "TABLE:IMAGE\nbroken", jpeg, true, {}, nullptr},
      {"a form feed before the image table", "TABLE:PATIENT\n" + Patient + "\nTABLE:EXAM\n" + Exam + "\n\fTABLE:IMAGE\n" + Image + "\n",
       jpeg, false, {No_Image}, nullptr},
      {"a marker with a trailing blank", "TABLE:PATIENT \n" + Patient + "\nTABLE:EXAM\n" + Exam + "\nTABLE:IMAGE\n" + Image + "\n",
       jpeg, false, {}, nullptr},
      {"a patient line of 12 fields", Header("P-17^Doe^John^Q^0^M^1^W^5^h^07041970^5"), jpeg, false, {}, nullptr},
      {"an exam line of 13 fields", Header(Patient, Exam + "^x"), jpeg, false, {}, nullptr},
      {"no image table", "TABLE:PATIENT\n" + Patient + "\nTABLE:EXAM\n" + Exam + "\n", jpeg, false, {No_Image}, nullptr},
      {"the image marker last", "TABLE:PATIENT\n" + Patient + "\nTABLE:EXAM\n" + Exam + "\nTABLE:IMAGE\n", jpeg, false,
       {No_Image}, nullptr},
      {"the last line without its line feed", Header().substr(0, Header().size() - 1), jpeg, true, {}, nullptr},
      {"repeated tables", repeated, jpeg, true, {},
       [](const Brin_Image& r) {
         Expect_Fields(&r, {
             FIELD_IS(g3.patient_ID, "P-17"),  // texts keep the first
             FIELD_IS(g3.patient_name.family, "Roe"),  // name parts the latest
             FIELD_IS(g3.patient_name.given, "John"),
             FIELD_IS(g3.referring_physician.family, "Kildare"), FIELD_IS(g3.patient_sex, 'F'),
             FIELD_IS(g3.patient_birth_date.year, 1980),  // dates the latest
             FIELD_IS(g1.study_date.month, 4), FIELD_IS(g1.study_time.hour, 10),
             FIELD_IS(g3.operator_name.family, "Tech"),  // parsed names the first
             FIELD_IS(g1.study_comment, "knee"),
         });
       }},
      {"an image number of letters", Header(Patient, Exam, "P^E^b12^^^^^data.jpg"), jpeg, true, {},
       [](const Brin_Image& r) { EXPECT_EQ(r.g1.image_num, 0u); }},
      {"a comment with a version", Header(), With_Comment(jpeg, "scanner xV2.1 build"), true, {},
       [](const Brin_Image& r) { EXPECT_STREQ(r.g4.sc.software_version, "V2.1 build"); }},
      {"a comment without a capital V", Header(), With_Comment(jpeg, "scanner v2"), true, {},
       [](const Brin_Image& r) { EXPECT_EQ(r.g4.sc.software_version, nullptr); }},
      {"a field of 200 characters is cut at 127",
       Header(std::string(200, 'h') + "^Doe^John^Q^0^M^1^W^5^h^07041970^5^G"), jpeg, true, {},
       [](const Brin_Image& r) { EXPECT_EQ(std::string(r.g3.patient_ID), std::string(127, 'h')); }},
      {"a line of 255 characters", Header(Patient + std::string(255 - Patient.size(), ' ')), jpeg, true, {}, nullptr},
      {"a line of 256 characters", Header(Patient + std::string(256 - Patient.size(), ' ')), jpeg, false,
       {"2:" MSG_ERROR_STYLED "line too long in header", "2:[max= 256 char] -> \"" + Patient + std::string(256 - Patient.size(), ' ') + "\""},
       nullptr},
      {"JPEG-LS data", Header(), Jpeg_LS(), true, {No_Pixels}, nullptr},
      {"JPEG-2000 data", Header(), Read_Test_Bytes(Fixtures.Path("pegasus8.j2k")), true, {No_Pixels}, nullptr},
  };
  for (const Lead_Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lead_Read read(c.header, c.data);
    EXPECT_EQ(read.outcome.accepted, c.accepted);
    std::vector<std::string> messages = read.outcome.messages;
    EXPECT_EQ(messages, c.messages);
    // Without an image there is nothing to look at; the acceptance check above has then already
    // recorded the failure.
    if (c.check && read.outcome.first != nullptr)
      c.check(*read.outcome.first);
  }
}

TEST(Lead, EmptyFieldsKeepTheirNumbers)
{
  Brin_Image* ima = Brin_Image_New(nullptr, "ima");
  // Calls the table's parser directly. The empty second field has to use up its place, otherwise
  // "Smith" would slide into the family name.
  EXPECT_EQ(Lead_Read_Table_Patient(nullptr, ima, "P-1^^Smith"), 2);
  EXPECT_STREQ(ima->g3.patient_ID, "P-1");
  EXPECT_STREQ(ima->g3.patient_name.given, "Smith");
  EXPECT_EQ(ima->g3.patient_name.family, nullptr);
  Brin_Image_Free_Header(nullptr, ima);
}

TEST(Lead, DataFileNamesOtherThanAPlainNameBesideTheHeaderAreRefused)
{
  Temp_Dir outside;
  const Bytes jpeg = Lead_Jpeg();
  // This file really exists, as do those made in the loop for a/b.jpg, the pipe and the deep
  // folder, so these names are refused for what they are and not because nothing is found.
  const std::string absolute = outside.write_file("x.jpg", jpeg.data(), jpeg.size());
  // The last name fits its field but not the folder of a header 250 characters deep.
  const std::string deep(250, 'd');
  for (const std::string& name : {std::string("../x.jpg"), std::string("a/b.jpg"), absolute,
                                  std::string("fifo.jpg"), std::string("data.jpg")}) {
    SCOPED_TRACE(name);
    Temp_Dir dir;
    dir.write_file("a/b.jpg", jpeg.data(), jpeg.size());
    dir.write_file(deep + "/data.jpg", jpeg.data(), jpeg.size());
    // Opening a pipe for reading normally waits until someone writes to it. Nobody does here, so a
    // reader that simply opened the name would hang the test.
    ASSERT_EQ(mkfifo(dir.file("fifo.jpg").c_str(), 0600), 0);
    const std::string header = Header(Patient, Exam, "P^E^1^^^^^" + name);
    // Only this name is tried from the deep folder. Beside an ordinary header the same name is
    // accepted, as the other tests show.
    const std::string header_name = name == "data.jpg" ? deep + "/scan.txt" : "scan.txt";
    Reader_Outcome read = Read_As_File(dir, Bytes(header.begin(), header.end()), FORMAT_LEAD_OPTICAL, header_name);
    EXPECT_FALSE(read.accepted);
    // Each refusal has to say something; the wording is left open because the names fail for
    // different reasons.
    EXPECT_FALSE(read.messages.empty());
  }
}

TEST(Lead, CutHeadersAreReadSafelyAsFilesAndBlocks)
{
  const std::string header = Header();
  const Bytes bytes(header.begin(), header.end());
  Temp_Dir dir;
  const Bytes jpeg = Lead_Jpeg();
  dir.write_file("data.jpg", jpeg.data(), jpeg.size());
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // A memory header names its data file from the working folder.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  for (size_t n : Truncation_Lengths(bytes.size())) {
    SCOPED_TRACE(n);
    const Bytes cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
    Reader_Outcome file = Read_As_File(dir, cut, FORMAT_LEAD_OPTICAL, "cut.txt", true);
    // Only a cut that keeps the image line whole up to its file name can name the data file.
    EXPECT_EQ(file.accepted, n >= header.size() - 1) << n;
    // An empty header is tried as a file only.
    if (n > 0) {
      // The memory block's own bytes are the stream it describes: a header text is no image.
      Reader_Outcome memory = Read_As_Memory(cut, FORMAT_LEAD_OPTICAL, true);
      // Holds for the uncut header as well, although its data file lies in the working folder.
      EXPECT_FALSE(memory.accepted);
    }
  }
  ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
