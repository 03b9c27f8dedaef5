// Elscint files (format 62): files built by the layout (no peer writes them): header, line block
// and row segments, read through detection as a file and as a memory block; the header's fields
// as a table; the segments' decoding and refusals; the line table's copy and free; the cuts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_image_read.h"
#include "local_Elscint.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "utility_message.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A header of x * y pixels of 0.5 mm, axial, head first and supine, with the compression byte.
Byte_Builder Header(uint16_t x, uint16_t y, uint8_t compression)
{
  Byte_Builder b(Little_Endian);
  // The buffer reaches to the start of the rows, so the line block lies inside it from the outset.
  // What is appended at the end later, segments or plain pixels, therefore starts at
  // Elscint_Rows_At.
  b.resize(Elscint_Rows_At);
  b.bytes(0, {0xCE, 0xFA});
  b.text(4, "SMITH^JOHN", 20, Pad_Blank).text(24, "PID-7", 13, Pad_Blank);
  // The texts are padded with blanks to their field's width. The comment has blanks on both sides,
  // and the reader must give HEAD without them.
  b.u16(38, 12).u16(40, 3).text(100, "DR WHO", 20, Pad_Blank).text(120, "  HEAD  ", 40, Pad_Blank);
  b.u8(162, 'M').u32(180, 0).i16(184, 480).i16(188, 0).i16(192, 1234).i16(194, -50);
  b.i16(196, 150).i16(200, 50).i16(216, 100).i16(218, 120).i16(220, 200).i16(222, 300);
  b.i16(226, 15).u32(300, 1).text(332, "B ").u8(348, 0x03).u16(370, x).u16(372, y);
  // The byte at 376 chooses how the rows are stored: 0 for plain pixels, 1 for a segment per row.
  // The caller has to append rows that match it.
  b.i16(374, 128).u8(376, compression).i16(378, 0x02).i16(398, 1040).i16(400, 400);
  b.text(570, "GENERAL", 20, Pad_Blank);
  return b;
}

// A segment: start, first value, span, the code bytes as stored (each word's bytes exchanged),
// last value.
Bytes Segment(int16_t start, uint16_t first, int16_t span, const Bytes& stored, uint16_t last)
{
  // A segment is three words, the codes and a last word. The codes must have an even number of
  // bytes, since lengths count words: two code bytes make 6 + 2 + 2 = 10 bytes, stored as length
  // 5.
  Byte_Builder b(Little_Endian);
  b.i16(0, start).u16(2, first).i16(4, span);
  b.bytes(6, stored.data(), stored.size());
  b.u16(Byte_Builder::END, last);
  return b.vector();
}

// The header, the line block of these rows' lengths (in words) and the segments after it.
Bytes File_Of(Byte_Builder header, const std::vector<Bytes>& rows)
{
  // A row without a segment gets length 0 and adds no bytes. Lengths stand in the line block in
  // row order, one word each.
  for (size_t r = 0; r < rows.size(); ++r)
    header.u16(Elscint_Line_Block_At + 2 * r, static_cast<uint16_t>(rows[r].size() / 2));
  // The segments follow one another without gaps, and no offsets are stored: the reader finds a
  // row by adding up the lengths before it.
  for (const Bytes& row : rows)
    header.bytes(Byte_Builder::END, row.data(), row.size());
  return header.vector();
}

const uint16_t* Pixels(const Brin_Image* ima)
{
  // Unlike the pQCT pixels, these are unsigned 16-bit numbers.
  return static_cast<const uint16_t*>(ima->data);
}

// The record of a memory read, its pixels read (the outcome keeps the list).
Brin_Image* Read_Pixels(Reader_Outcome& read, const Bytes& file, int expected = 1)
{
  // The outcome is the caller's because its list owns the record: the returned pointer is good
  // only as long as the caller keeps read and does not assign to it again.
  read = Read_As_Memory(file, FORMAT_ELSCINT);
  // EXPECT is used with a return of its own, since ASSERT can only stand in functions that return
  // nothing. Callers check for the null pointer.
  EXPECT_TRUE(read.accepted);
  if (!read.accepted)
    return nullptr;
  Brin_Image* ima = read.list.get()[0];
  // Started anew between header and pixels, so that the messages a caller looks at are those of
  // the pixel read.
  Capture_Start();
  EXPECT_EQ(Brin_Image_Get_Image(nullptr, ima) > 0 ? 1 : 0, expected);
  return ima;
}

TEST(ElscintTest, AHeaderGivesItsFieldsAndPlainPixelsAreReadLittleEndian)
{
  Byte_Builder b = Header(8, 4, 0);
  // The two bytes of each value differ, so a read in the wrong byte order cannot pass: 1000 is
  // stored as E8 03.
  for (int i = 0; i < 32; ++i)
    b.u16(Elscint_Rows_At + 2 * i, static_cast<uint16_t>(1000 + 10 * i));
  const Bytes file = b.vector();
  ASSERT_EQ(Detected_Format(file), FORMAT_ELSCINT);
  // Format 0 leaves the choice to detection, and the last argument asks for the pixels too.
  Reader_Outcome read = Read_Both_Ways(file, 0, true);
  ASSERT_TRUE(read.accepted);
  EXPECT_TRUE(read.messages.empty());
  const Brin_Image* ima = read.first;
  // Several values are scaled on the way: 1234 becomes a table position of 123.4, and the stored
  // window centre of 1040 becomes 40 with the offset of -1000. The exposure of 300 stays as it is
  // for an axial image.
  Expect_Fields(ima, {
      FIELD_IS(x, 8), FIELD_IS(y, 4), FIELD_IS(file_offset, Elscint_Rows_At),
      FIELD_IS(modality, BRIN_MODALITY('C', 'T')), FIELD_IS(g4.manufacturer, "Elscint"),
      FIELD_IS(g3.patient_name.family, "SMITH"), FIELD_IS(g3.patient_ID, "PID-7"),
      FIELD_IS(g3.hospital_name, "GENERAL"), FIELD_IS(g1.image_comment, "HEAD"),
      FIELD_IS(g4.filter, "B"), FIELD_IS(g3.patient_sex, 'M'), FIELD_IS(g1.study_num, 12u),
      FIELD_IS(g1.image_num, 3u), FIELD_IS(scan_type, SCAN_AXIAL), FIELD_IS(g1.orient_row, 1),
      FIELD_IS(g1.orient_col, 4), FIELD_IS(g1.inc.x, 0.5f), FIELD_IS(g1.thick.y, 0.5f),
      FIELD_IS(g1.thick.z, 5.0f), FIELD_IS(g4.table_position, 123.4f),
      FIELD_IS(g4.gantry_tilt, 1.5f), FIELD_IS(g4.scan_time, 1.5f), FIELD_IS(g4.exposure, 300.0f),
      FIELD_IS(g2.pix_offset, -1000.0f), FIELD_IS(g2.window_center, 40),
      FIELD_IS(g2.compression, 0),
  });

  Brin_Image* record = Read_Pixels(read, file);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->g2.storage_kind, STORAGE_NONE);  // no line table for plain pixels
  for (int i = 0; i < 32; ++i)
    ASSERT_EQ(Pixels(record)[i], 1000 + 10 * i) << i;
}

struct Field_Case {
  const char* name;
  // Made on the 8 by 4 header of plain pixels, so a case states only the bytes it is about and the
  // rest keeps the values checked above.
  std::function<void(Byte_Builder&)> change;
  std::function<void(const Brin_Image*)> check;
};

TEST(ElscintTest, HeaderFieldsAsOneTable)
{
  const Field_Case cases[] = {
      {"birth bytes 2F 9E", [](Byte_Builder& b) { b.bytes(160, {0x2F, 0x9E}); },
       [](const Brin_Image* ima) {
         // The date fits the two bytes taken as the little endian word 0x9E2F: the low five bits
         // give day 15, the next four month 1, and the top seven 79, the years from 1900.
         EXPECT_EQ(ima->g3.patient_birth_date.year, 1979);
         EXPECT_EQ(ima->g3.patient_birth_date.month, 1);
         EXPECT_EQ(ima->g3.patient_birth_date.day, 15);
       }},
      {"a zero birth byte", [](Byte_Builder& b) { b.bytes(160, {0x2F, 0x00}); },
       [](const Brin_Image* ima) { EXPECT_EQ(ima->g3.patient_birth_date.state, 0); }},
      {"view flag 0x07: head first, supine, coronal",
       [](Byte_Builder& b) { b.u8(348, 0x07); },
       [](const Brin_Image* ima) {
         // Against the 0x03 of the common header, bit 2 is the one added. It turns the axial image
         // into a coronal one, and the column direction goes from 4 to 5.
         Expect_Fields(ima, {
             FIELD_IS(g3.patient_orientation, 0x10), FIELD_IS(g3.patient_rotation, 1),
             FIELD_IS(scan_type, SCAN_CORONAL), FIELD_IS(g1.orient_col, 5),
             FIELD_IS(g4.rotation_dir, 2),
         });
       }},
      {"view flag bit 7, feet first, prone", [](Byte_Builder& b) { b.u8(348, 0x80); },
       [](const Brin_Image* ima) {
         // Bit 7 alone changes the rotation direction, to 1 from the 2 of the case before. The
         // clear low bits give feet first and prone.
         EXPECT_EQ(ima->g4.rotation_dir, 1);
         EXPECT_EQ(ima->g3.patient_orientation, 0x20);
         EXPECT_EQ(ima->g3.patient_rotation, 2);
       }},
      {"scan angle 90 on a non-axial image",
       [](Byte_Builder& b) { b.u32(300, 0).i16(188, 90); },
       [](const Brin_Image* ima) {
         // The word at 300 makes the image axial when it is 1; with 0 it is a scout, and the scan
         // angle then chooses the view, 90 for sagittal and 0 for coronal.
         Expect_Fields(ima, {
             FIELD_IS(scan_type, SCAN_SCOUT | SCAN_SAGITTAL), FIELD_IS(g1.orient_row, 4),
             FIELD_IS(g1.orient_col, 5), FIELD_IS(g4.exposure, 30.0f),  // in tenths for scouts
         });
       }},
      {"scan angle 90 with the left/right bit clear",
       [](Byte_Builder& b) { b.u32(300, 0).i16(188, 90).i16(378, 0); },
       [](const Brin_Image* ima) {
         // The same axes as with the bit set: for this scout view the left/right bit has no say.
         EXPECT_EQ(ima->g1.orient_row, 4);
         EXPECT_EQ(ima->g1.orient_col, 5);
       }},
      {"scan angle 0: frontal scout", [](Byte_Builder& b) { b.u32(300, 0); },
       [](const Brin_Image* ima) { EXPECT_EQ(ima->scan_type, SCAN_SCOUT | SCAN_CORONAL); }},
      {"axial with left/right bit 4: no trusted axes",
       [](Byte_Builder& b) { b.i16(378, 0x10); },
       [](const Brin_Image* ima) {
         // The low two flag bits are those that mark the axes as trusted. The row direction is
         // still filled in, as 2 where the common header gives 1, so a user of the axes has to
         // look at the flags.
         EXPECT_EQ(ima->flags & 0x3u, 0u);
         EXPECT_EQ(ima->g1.orient_row, 2);
       }},
  };
  for (const Field_Case& c : cases) {
    SCOPED_TRACE(c.name);
    Byte_Builder b = Header(8, 4, 0);
    c.change(b);
    Reader_Outcome read = Read_Both_Ways(b.vector(), FORMAT_ELSCINT);
    ASSERT_TRUE(read.accepted);
    c.check(read.first);
  }
}

TEST(ElscintTest, SegmentsAreDecodedIntoTheirRows)
{
  // Row 0: 1,000, +5, -1, then 990 (ten bytes); row 1 not stored; row 2: +256, 0xC0 0x00
  // (-16,384: below 0, the value repeats), 0xFF 0xFF (-1), then 7.
  const Bytes file = File_Of(Header(128, 3, 1),
                             {Segment(100, 1000, 3, {0x7F, 0x05}, 990), {},
                              Segment(0, 100, 4, {0x00, 0x81, 0x00, 0xC0, 0xFF, 0xFF}, 7)});
  // The codes are read with the bytes of each word exchanged, so 7F 05 gives 05 first: 1000 + 5 =
  // 1005, then 0x7F as a signed 7-bit -1 gives 1004. A byte with its top bit set starts a two-byte
  // code of 15 signed bits: 00 81 is read as 0x8100, +256. The span is one more than the number of
  // codes, as the last value is stored whole.
  EXPECT_TRUE(Read_Both_Ways(file, FORMAT_ELSCINT, true).accepted);
  Reader_Outcome read;
  Brin_Image* ima = Read_Pixels(read, file);
  ASSERT_NE(ima, nullptr);
  const uint16_t* row0 = Pixels(ima);
  // One column on either side is looked at as well: the segment covers columns 100 to 103, and 99
  // and 104 must stay 0.
  EXPECT_EQ(std::vector<uint16_t>(row0 + 99, row0 + 105),
            (std::vector<uint16_t>{0, 1000, 1005, 1004, 990, 0}));
  for (int c = 0; c < 128; ++c)
    ASSERT_EQ(Pixels(ima)[128 + c], 0);
  const uint16_t* row2 = Pixels(ima) + 256;
  // Row 2 starts from 100: 100 + 256 = 356, then the step below 0 leaves 356, then 356 - 1 = 355,
  // and the stored last value 7 replaces any sum.
  EXPECT_EQ(std::vector<uint16_t>(row2, row2 + 5), (std::vector<uint16_t>{100, 356, 356, 355, 7}));
  EXPECT_EQ(ima->g2.storage_kind, STORAGE_ELSCINT);

  // Read twice (the table made anew, the former one freed), then copied and freed with it.
  Brin_Image_Free_Data(nullptr, ima);
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1);
  EXPECT_EQ(Pixels(ima)[101], 1005);
  Brin_Image* copy = Brin_Image_New(nullptr, "copy");
  ASSERT_EQ(Brin_Image_Copy_Header(nullptr, copy, ima), 1);
  ASSERT_EQ(copy->g2.storage_kind, STORAGE_ELSCINT);
  const auto* table = static_cast<const Elscint_Line_Table*>(copy->g2.storage);
  // The copy has its own table, because each header frees the one it holds; the copy is freed
  // below while the original lives on in its list.
  ASSERT_NE(table, ima->g2.storage);
  EXPECT_EQ(table->rows, 3u);
  // Lengths are kept in words and offsets in bytes. Row 2 starts 10 bytes behind the first row,
  // since row 0 takes five words and row 1 none. The stop is start plus span, 100 + 3, the column
  // of the last value.
  EXPECT_EQ(table->line_length[0], 5);
  EXPECT_EQ(table->line_length[1], 0);
  EXPECT_EQ(table->line_offset[2], Elscint_Rows_At + 10);
  EXPECT_EQ(table->line_start[0], 100);
  EXPECT_EQ(table->line_stop[0], 103);
  Brin_Image_Free_Header(nullptr, copy);
}

TEST(ElscintTest, CodesPastTheSegmentsEndFailTheRead)
{
  // Span 8 asks seven codes of a segment of ten bytes.
  const Bytes file = File_Of(Header(16, 2, 1), {Segment(0, 10, 8, {0x01, 0x01}, 20)});
  Reader_Outcome read;
  Capture_Start();
  Brin_Image* ima = Read_Pixels(read, file, 0);
  ASSERT_NE(ima, nullptr);
  EXPECT_TRUE(Captured_Said(2, MSG_ERROR_HEAD "in Elscint Compression !"));
  // The literal is split because a hex escape takes in the digits that follow it: unsplit, the 0
  // would become part of \x01.
  EXPECT_TRUE(Captured_Said(2, "    \xF1\t\t Bad line length, line \x01" "0"));
  // A failed read leaves no half-filled pixels behind for a caller to take as an image.
  EXPECT_EQ(ima->data, nullptr);
  EXPECT_LE(Brin_Image_Get_Image(nullptr, ima), 0);  // asked again, it fails again
}

TEST(ElscintTest, HostileLengthsStartsAndSpansEndCleanly)
{
  // The start of -5 shows the clipping: 10 stands for column -5, each code adds 1, so column 1
  // gets 16, the expected pixel. Its neighbour row starts at 19 in a row of 16 and stores nothing.
  // With 2,000 rows, the first segment's 00 01 is read as +1 and then 0, giving 11 in column 1.
  const struct {
    const char* name;
    Bytes file;
    int pixel_1;  // pixel 1 after a read that succeeds; -1: the read fails
  } cases[] = {
      {"length -1",
       [] {
         // No rows are appended here, so the length word is the fault being tried and not what
         // follows it.
         Byte_Builder b = Header(16, 2, 1);
         b.i16(Elscint_Line_Block_At, -1);
         return b.vector();
       }(),
       -1},
      {"length 2, shorter than a head", File_Of(Header(16, 2, 1), {Bytes(4, 0)}), -1},
      {"length 6,000", File_Of(Header(16, 2, 1), {Bytes(12000, 0)}), -1},
      {"a segment beyond the input",
       [] {
         // The length claims 100 words, but the input ends where the rows would start.
         Byte_Builder b = Header(16, 2, 1);
         b.u16(Elscint_Line_Block_At, 100);
         return b.vector();
       }(),
       -1},
      {"start -5, and start x + 3: stored only inside the row",
       File_Of(Header(16, 2, 1),
               {Segment(-5, 10, 8, Bytes(8, 1), 20), Segment(19, 10, 2, {1, 1}, 20)}),
       16},
      {"span 30,000", File_Of(Header(16, 2, 1), {Segment(0, 10, 30000, Bytes(40, 0), 20)}), -1},
      {"2,000 rows: those past the line block have no segment",
       File_Of(Header(16, 2000, 1), {Segment(0, 10, 2, {0x00, 0x01}, 20)}), 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The header is accepted in each case, even where the pixels cannot be decoded: the line block
    // is judged by the pixel read.
    EXPECT_TRUE(Read_Both_Ways(c.file, FORMAT_ELSCINT, true).accepted);
    Reader_Outcome read;
    Brin_Image* ima = Read_Pixels(read, c.file, c.pixel_1 >= 0 ? 1 : 0);
    if (ima != nullptr && c.pixel_1 >= 0) {
      EXPECT_EQ(Pixels(ima)[1], c.pixel_1);
      // Checked from index 16, the start of row 1, since a segment running past its row would show
      // up there first.
      for (size_t i = 16; i < ima->data_size / 2; ++i)
        ASSERT_EQ(Pixels(ima)[i], 0) << i;  // no row but the first is written
    }
  }
  // The row inside its image: columns -5 to 3 of row 0 keep 0 left of the image.
  const Bytes file = File_Of(Header(16, 2, 1), {Segment(-2, 10, 3, {0x00, 0x01}, 20)});
  Reader_Outcome read;
  Brin_Image* ima = Read_Pixels(read, file);
  ASSERT_NE(ima, nullptr);
  // The segment's 10 and 11 fall on columns -2 and -1 and are dropped, but they still count for
  // the sum: the second code adds 0, which leaves 11 for column 0.
  EXPECT_EQ(Pixels(ima)[0], 11);  // column 0 of the segment's columns -2 to 1
  EXPECT_EQ(Pixels(ima)[1], 20);
  // Column 15 is where a value from column -1 would land if it wrapped round to the row's end.
  EXPECT_EQ(Pixels(ima)[15], 0);
}

TEST(ElscintTest, EveryCutOfTheFixturesEndsCleanly)
{
  // One fixture with segments and one of plain pixels, as the two are read by different paths
  // behind the header.
  const std::vector<Bytes> fixtures = {
      File_Of(Header(128, 3, 1), {Segment(100, 1000, 3, {0x7F, 0x05}, 990), {},
                                  Segment(0, 100, 4, {0x00, 0x81, 0x00, 0xC0, 0xFF, 0xFF}, 7)}),
      Header(8, 4, 0).vector(),
  };
  // A cut below the header's size must not appear among the lengths the sweep gives; longer ones
  // may, as the header is then whole even if rows are missing.
  for (const Bytes& fixture : fixtures)
    for (size_t n : Truncation_Sweep(fixture, 0))
      EXPECT_GE(n, Elscint_Header_Size);
}

}  // namespace
