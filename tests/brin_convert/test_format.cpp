// Format names and key words, the format table's slots, the banner and the DICOM vocabularies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "utility_message.h"

namespace {

// A text and a number that belong together. The tests use it in both directions, from the name to
// the number and from the number to the name, and for the words of the image type.
struct Key_Case {
  const char* name;
  uint16_t format;
};

TEST(FormatKeyWords, NamesGiveTheFirstMatchingKeyWordInTableOrder)
{
  const Key_Case cases[] = {
      {"DICOM FILE", 25},  {"DICOM", 23},
      {"DICOM3", 0},  // "DICOM" asks for the whole name
      {"NEMA_1X", 21},  // six characters compared, no end test
      // Case-sensitive: the lower-case letters fail "SPI_COMPRESSED", and the name then falls
      // to "SPI", which compares three characters (as "SPIxyz" does), not to 0.
      {"SPI compressed", 58},
      {"SPI_COMPRESSED", 60}, {"SPI COMPRESSED", 60}, {"SPIxyz", 58},
      {"SPI_LEMPEL_ZIV", 61},
      {"JPEG-2000 FILE BOX", 124}, {"JP2", 124}, {"JPEG-2000 code stream", 125},
      {"JPEG-2000 file box", 125}, {"JPEG baseline", 123},
      {"Kretz", 0}, {"KRETZ", 115}, {"MATERIAL", 106},
      {"  TOSHIBA NEMA NM\t", 28},  // trimmed; tried before NEMA_1
      {"TAR", 6}, {"TARX", 0}, {"TARGA", 121},
      {"SIEMENS SOMATOM PLUS 4", 53}, {"SOMATOM_PLUS", 52}, {"Unknown format", 1},
      {"IS&C", 26}, {"VARIAN", 108}, {"", 0},
  };
  for (const Key_Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Brin_Image_Format_From_Name(c.name), c.format);
  }
  EXPECT_EQ(Brin_Image_Format_From_Name(nullptr), 0);
  // A name longer than the working buffer is cut, never overrun.
  std::string long_name = "GE_SIGNA_5" + std::string(1000, 'x');
  // The end of the name plays no part in this match, so cutting it still gives the number of the
  // key word at its start.
  EXPECT_EQ(Brin_Image_Format_From_Name(long_name.c_str()), 12);
}

TEST(FormatNames, EveryNumberHasItsDisplayNameOrAQuestionMark)
{
  // The way back is not unique: 55 and 56 share one display name. Numbers in a gap, such as 3, and
  // numbers past the last format give a question mark and not a null pointer.
  const Key_Case cases[] = {
      {"?", 0},           {"Unknown Format", 1},
      {"Not an image", 2}, {"?", 3},
      {"DICOM FILE", 25}, {"GE SIGNA-5", 12},
      {"SIEMENS SOMATOM DR", 55}, {"SIEMENS SOMATOM DR", 56},
      {"SIEMENS SPI (compressed with Lempel-Ziv)", 61}, {"Analyze 7.5", 105},
      {"JPEG-2000 code stream", 125}, {"ADAC", 132},
      {"?", 133},         {"?", 65535},
  };
  for (const Key_Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_STREQ(Brin_Image_Format_Name(c.format), c.name);
  }
  // Every key word's number has a display name of its own.
  const char* words[] = {"RAW", "NEMA_COMPRESSED", "PAPYRUS_3.1", "PICKER_NORDSTAR", "DSR", "GIF"};
  for (const char* word : words)
    EXPECT_STRNE(Brin_Image_Format_Name(Brin_Image_Format_From_Name(word)), "?") << word;
}

// The tests compare the address of this function with the table's slot; they do not call it, so
// its result has no meaning for them.
int Fake_Header(HWND, Brin_Image*) { return 7; }
Brin_Image** Fake_List(HWND, Brin_Image** list) { return list; }

TEST(FormatTable, ReadersRegisterIntoTheSlotsOfListedNumbersOnly)
{
  EXPECT_EQ(Brin_Format_Register_Header(12, Fake_Header), 1);
  EXPECT_EQ(Brin_Format_Register_List_Header(9, Fake_List), 1);
  EXPECT_EQ(Brin_Format_Register_Image(12, Fake_Header), 1);
  EXPECT_EQ(Brin_Format_Register_PreProc(12, Fake_Header), 1);
  // Number 0 and the first number past the table are refused with 0, so a reader with a wrong
  // number cannot write outside the slots.
  EXPECT_EQ(Brin_Format_Register_Header(0, Fake_Header), 0);
  EXPECT_EQ(Brin_Format_Register_Header(BRIN_FORMAT_MAX + 1, Fake_Header), 0);
  const Brin_Format_Entry* entry = Brin_Format_Get_Entry(12);
  EXPECT_STREQ(entry->name, "GE SIGNA-5");
  EXPECT_EQ(entry->header_reader, &Fake_Header);
  EXPECT_EQ(entry->image_reader, &Fake_Header);
  EXPECT_EQ(entry->pre_proc, &Fake_Header);
  EXPECT_EQ(entry->list_reader, nullptr);
  EXPECT_EQ(Brin_Format_Get_Entry(9)->list_reader, &Fake_List);
  // A number outside the table still gives an entry that can be read, with a question mark for a
  // name and empty slots, so callers need no null test.
  const Brin_Format_Entry* outside = Brin_Format_Get_Entry(500);
  EXPECT_STREQ(outside->name, "?");
  EXPECT_EQ(outside->header_reader, nullptr);
  // The reset empties the slots and keeps the names. It also removes the fakes, which would
  // otherwise stay in the shared table for the tests that follow.
  Brin_Format_Reset();
  EXPECT_EQ(Brin_Format_Get_Entry(12)->header_reader, nullptr);
  EXPECT_STREQ(Brin_Format_Get_Entry(12)->name, "GE SIGNA-5");
}

TEST(FormatVersion, OnlyTheLibrarysOwnVersionGivesTheBanner)
{
  EXPECT_STREQ(Brin_Convert_Version(nullptr), "Brindlecor_Convert (Static) 21.5 (rev-d)");
  EXPECT_STREQ(Brin_Convert_Version("21.5"), "Brindlecor_Convert (Static) 21.5 (rev-d)");
  EXPECT_EQ(Brin_Convert_Version("21.6"), nullptr);
}

TEST(FormatImageType, WordsInTheirWrittenOrder)
{
  EXPECT_STREQ(Image_Type_To_Str(0), "?");
  EXPECT_STREQ(Image_Type_To_Str(3), "AXIAL SAGITTAL");
  // The words follow a fixed order that is not the order of the bits: CORONAL (4) comes before
  // SAGITTAL (2). The bit 0x80 has no word, so it adds nothing here and gives a question mark when
  // it stands alone.
  EXPECT_STREQ(Image_Type_To_Str(0xFF), "SCRN SAVE DERIVED SCOUT AXIAL CORONAL SAGITTAL OBLIQUE");
  EXPECT_STREQ(Image_Type_To_Str(0x80), "?");
  // Text after the word does no harm, as "SCOUTING" shows, but a word cut short or in small
  // letters gives 0.
  const Key_Case words[] = {{"SCRN SAVE", 64}, {"DERIVED", 32}, {"SCOUTING", 16}, {"AXIAL", 1},
                            {"CORONAL", 4},    {"SAGITTAL", 2}, {"OBLIQUE", 8},   {"axial", 0},
                            {"AXI", 0}};
  for (const Key_Case& c : words)
    EXPECT_EQ(Image_Type_From_Str(c.name), c.format) << c.name;
}

TEST(FormatModality, TermsMapToCodesAndRetiredTermsCarryANote)
{
  struct Term_Case {
    const char* term;
    const char* letters;
    bool note;
  };
  const Term_Case cases[] = {
      {"CT", "CT", false}, {"RTDOSE", "R2", false}, {"IVUS", "I1", false},
      {"ECG", "E1", false}, {"SC", "SC", false},    {"VF", "RF", true},
      {"DR", "CR", true},  {"MS", "MR", true},      {"XX", "OT", false},
      {"ct", "OT", false}, {"CTX", "OT", false},
  };
  Capture_Start();
  Msg_Level_Warning = MSG_WARNING;  // make the silent notes visible
  for (const Term_Case& c : cases) {
    SCOPED_TRACE(c.term);
    // Cleared for each term, so the count that follows belongs to this term alone.
    Captured_Clear();
    EXPECT_EQ(Modality_From_Str(c.term), BRIN_MODALITY(c.letters[0], c.letters[1]));
    ASSERT_EQ(Captured_Messages().size(), c.note ? 1u : 0u);
    if (c.note) {
      EXPECT_EQ(Captured_Messages()[0].text,
                std::string("\x02    (\x01" "0008\x02,\x01" "0060\x02) Modality \"") + c.term +
                    "\"Retired from DICOM.  Using \"" + c.letters + "\" instead");
    }
  }
  EXPECT_EQ(Modality_From_Str(nullptr), BRIN_MODALITY('O', 'T'));

  // The code is the two letters themselves with the first in the high byte: 0x43 is C and 0x54 is
  // T.
  EXPECT_STREQ(Modality_To_Str(0x4354), "Computed Tomography");
  EXPECT_STREQ(Modality_To_Str(BRIN_MODALITY('N', 'M')), "Nuclear Medecine");
  EXPECT_STREQ(Modality_To_Str(BRIN_MODALITY('X', 'C')), "External-camera Photography");
  EXPECT_STREQ(Modality_To_Str(BRIN_MODALITY('Z', 'Z')), "Unknown");
}

TEST(FormatPatientAge, TheUnitLetterChoosesTheField)
{
  struct Age_Case {
    const char* text;
    uint16_t years, months, days;
  };
  // The number goes into 16 bits, so 70000 wraps to 70000 - 65536 = 4464. A text without a letter
  // counts as years.
  const Age_Case cases[] = {
      {"045Y", 45, 0, 0}, {"006M", 0, 6, 0}, {"010D", 0, 0, 10},
      {"003W", 3, 0, 0},  // weeks are stored as years, as the readers always did
      {"45", 45, 0, 0},   {"Y", 0, 0, 0},    {"", 0, 0, 0},  // an empty text changes nothing
      {"70000Y", 70000 & 0xFFFF, 0, 0},
  };
  for (const Age_Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new image for each case, so a field left at 0 shows that this text did not set it. The
    // checks are EXPECT and not ASSERT, so the image is freed even after a mismatch.
    Brin_Image* ima = Brin_Image_New(nullptr, "ima");
    // The parser takes a pointer to writable characters, so it gets a copy and not the literal of
    // the table.
    std::string text = c.text;
    Patient_Age_From_Str(ima, text.data());
    EXPECT_EQ(ima->g3.age_years, c.years);
    EXPECT_EQ(ima->g3.age_months, c.months);
    EXPECT_EQ(ima->g3.age_days, c.days);
    Brin_Image_Free_Header(nullptr, ima);
  }
}

}  // namespace
