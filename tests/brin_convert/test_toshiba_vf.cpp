// Toshiba Flexart VF reader: VF files built here by the layouts of the header blocks, their
// entry tables and the image data they link (no peer writes them), in both byte orders, with
// patient databases and separate data files beside them; the reader's edges as one table, the
// geometry against a computation in double precision, the pixels against those written, and
// hostile files that must be refused or stopped cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "byte_builder.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_image_read.h"
#include "conv_name_fct.h"
#include "local_Toshiba_VF.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "test_toshiba_vf_support.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

using namespace toshiba_vf_test;

// ---- building VF files -------------------------------------------------------------------------

// An entry of a block as the test gives it: numbers or a text placed by the builder (the entry's
// own word up to 4 bytes, else the file's value area), a link to the images or children of the
// block, or raw words.
struct Field {
  // Build looks at raw first, then children, then has_text, and takes what is left as numbers. The
  // helpers below each fill one of these forms, and an entry that mixed them would lose all but
  // the first.
  uint32_t id = 0;
  uint16_t type = 0;
  std::vector<int32_t> ints;
  std::vector<float> reals;
  std::string text;
  // Kept apart from the text itself, so an empty text is still written as a text and not taken for
  // an entry without numbers.
  bool has_text = false;
  std::vector<int> children;  // indices of blocks (-1: an offset that starts no block)
  bool raw = false;
  // Used for raw entries alone. For the others Build works out both words from the content.
  uint32_t length = 0, value = 0;
};

// An entry of the id and type, its value given by the builders below.
Field Entry_Of(uint32_t id, uint16_t type)
{
  Field f;
  f.id = id;
  f.type = type;
  return f;
}

// One number goes into the entry's own word; two or more go to the value area, four bytes each,
// and the entry holds their offset.
Field Ints(uint32_t id, std::vector<int32_t> values, uint16_t type = 1)
{
  Field f = Entry_Of(id, type);
  f.ints = std::move(values);
  return f;
}
Field Reals(uint32_t id, std::vector<float> values, uint16_t type = 5)
{
  Field f = Entry_Of(id, type);
  f.reals = std::move(values);
  return f;
}
Field Text(uint32_t id, const std::string& text, uint16_t type = 44)
{
  Field f = Entry_Of(id, type);
  f.text = text;
  f.has_text = true;
  return f;
}
// Length and value are written as given, with no data placed for them, which is how the tests make
// entries that point outside the file.
Field Raw(uint32_t id, uint16_t type, uint32_t length, uint32_t value)
{
  Field f = Entry_Of(id, type);
  f.raw = true;
  f.length = length;
  f.value = value;
  return f;
}
// The list must not be empty: Build knows a child entry by its children alone, and would write an
// empty one as a list of no numbers.
Field Children(std::vector<int> blocks)
{
  Field f;
  f.type = 0xF002;
  f.children = std::move(blocks);
  return f;
}

// One block of the file: its parameters, its entries, the images behind it and an optional stretch
// of zeros. Blocks that should be reached only through a child list are given type 8.
struct Block_Spec {
  std::vector<Field> fields;
  int images = 1;          // 16-bit images right after the block, linked in order
  Parameters parameters;
  uint8_t type = 1;
  uint32_t gap = 0;        // bytes of zeros after the images
};

// Width and height hold for all images of the file. Size_Of copies them into an entry when it is
// called, so they have to be set before it.
struct VF_Spec {
  Byte_Order order = Big_Endian;
  std::vector<Block_Spec> blocks;
  int width = 16, height = 16;
};

// The pixel at (x, y) of the n-th image of a file, signed.
int16_t Pixel(int n, int x, int y) { return static_cast<int16_t>(37 * x + 11 * y + 100 * n - 500); }

// The finished file with the places a test compares against. image_offsets runs over all blocks in
// file order, and its index is the n that Pixel takes.
struct Built {
  std::vector<unsigned char> bytes;
  std::vector<uint32_t> block_offsets;
  std::vector<uint32_t> image_offsets;
};

// Works in two passes, since entries point forward to images, child blocks and values: the first
// fixes all positions, the second writes. A block with a size entry and one 16 x 16 image takes 32
// + 2 * 16 + 16 = 80 bytes; the image follows at 80 and ends at 592, where the value area begins
// and receives the two size values.
Built Build(const VF_Spec& spec)
{
  const size_t image_bytes = size_t{2} * spec.width * spec.height;
  Built built;
  // Block positions first: a block's size depends only on its counts.
  size_t at = 0;
  std::vector<size_t> links;
  for (const Block_Spec& block : spec.blocks) {
    built.block_offsets.push_back(static_cast<uint32_t>(at));
    // Each image adds a link entry to the table, so it counts here along with the fields.
    const size_t entries = block.fields.size() + static_cast<size_t>(block.images);
    // This sum must agree with what Put_VF_Block writes. If the block came out longer, its end
    // would overlap the first image.
    at += 32 + 16 * block.parameters.size() + 16 * entries + 16;
    for (int k = 0; k < block.images; ++k, at += image_bytes)
      built.image_offsets.push_back(static_cast<uint32_t>(at));
    at += block.gap;
  }
  // Rounds up to a multiple of 16: an end at 600 gives 608, and 592 stays as it is.
  size_t area = (at + 15) & ~size_t{15};  // the value area after everything
  Byte_Builder b(spec.order);
  // Runs on over all blocks, so each link takes the next image of the whole file.
  size_t image = 0;
  for (size_t n = 0; n < spec.blocks.size(); ++n) {
    const Block_Spec& block = spec.blocks[n];
    std::vector<Entry> entries;
    for (const Field& f : block.fields) {
      Entry e{f.id, f.type, 0, 0, {}};
      if (f.raw) {
        e.length = f.length;
        e.value = f.value;
      } else if (!f.children.empty()) {
        // A child of -1 becomes offset 16, which lies inside the 32-byte header of the first block
        // and so starts no block.
        auto offset_of = [&](int k) { return k < 0 ? 0x10u : built.block_offsets[k]; };
        e.length = static_cast<uint32_t>(4 * f.children.size());
        // A single child's offset sits in the entry itself. Several go to the value area as a
        // list, and the entry points to it.
        if (f.children.size() == 1) {
          e.value = offset_of(f.children[0]);
        } else {
          e.value = static_cast<uint32_t>(area);
          for (int k : f.children)
            b.u32(area, offset_of(k)), area += 4;
        }
      } else if (f.has_text) {
        e.length = static_cast<uint32_t>(f.text.size());
        if (f.text.size() <= 4) {
          e.own = f.text;
        } else {
          e.value = static_cast<uint32_t>(area);
          b.text(area, f.text);
          area += f.text.size();
        }
      } else {
        const size_t count = f.ints.size() + f.reals.size();
        e.length = static_cast<uint32_t>(4 * count);
        // Writing goes through a position of its own, because the entry must keep the start of the
        // values. area moves on once, after both loops.
        size_t to = area;
        if (count == 1) {
          if (!f.ints.empty()) {
            e.value = static_cast<uint32_t>(f.ints[0]);
          } else {
            // Copies the bits of the float. An assignment would convert the number, and 0.004
            // would become 0.
            memcpy(&e.value, &f.reals[0], 4);
          }
        } else {
          e.value = static_cast<uint32_t>(area);
          for (int32_t v : f.ints)
            b.i32(to, v), to += 4;
          for (float v : f.reals)
            b.f32(to, v), to += 4;
          area = to;
        }
      }
      entries.push_back(e);
    }
    // The links come after all fields of the block, so the size, the directions and the other
    // entries stand before the images they describe.
    for (int k = 0; k < block.images; ++k, ++image)
      entries.push_back(Entry{100, 34, static_cast<uint32_t>(image_bytes), built.image_offsets[image], {}});
    Put_VF_Block(b, built.block_offsets[n], block.type, block.parameters, entries);
  }
  for (size_t n = 0; n < built.image_offsets.size(); ++n)
    for (int y = 0; y < spec.height; ++y)
      for (int x = 0; x < spec.width; ++x)
        b.i16(built.image_offsets[n] + 2 * (size_t{static_cast<size_t>(y)} * spec.width + x),
              Pixel(static_cast<int>(n), x, y));
  // A gap at the very end has had nothing written into it, so the file is stretched to its full
  // length here. The maximum keeps a value area that already reaches further.
  b.resize(std::max(b.size(), at));
  built.bytes = b.vector();
  return built;
}

// Rows and columns of the built file's images, the first entry of a block that links images.
Field Size_Of(const VF_Spec& spec) { return Ints(103, {spec.height, spec.width}); }

// ---- reading them --------------------------------------------------------------------------------

// The reader called on a record set up as the dispatcher sets up a file's (no post-processing,
// so that what the reader wrote is seen as it wrote it).
struct Direct_Read {
  // Stays null when the reader refuses the file. The struct must not be copied, since each copy's
  // destructor would free the same list.
  Brin_Image** list = nullptr;
  std::vector<std::string> messages;
  explicit Direct_Read(const std::string& path)
  {
    // Two pointers, one for the record and a null one that ends the list. After the call only the
    // list the reader returns is used, as it may hold more records than this one.
    Brin_Image** fresh = static_cast<Brin_Image**>(calloc(2, sizeof(Brin_Image*)));
    Brin_Image* ima = Brin_Image_New(nullptr, "ima");
    fresh[0] = ima;
    char folder[UTIL_PATH_SIZE], base[UTIL_PATH_SIZE], extension[UTIL_PATH_SIZE];
    Util_Split_Path(path.c_str(), folder, base, extension);
    // The record gets copies, because the three buffers end with this constructor while the record
    // lives on.
    ima->path = strdup(folder);
    ima->name = strdup(base);
    ima->ext = strdup(extension);
    ima->input = strdup(path.c_str());
    // Starts out as the VF file itself. When the pixels lie in a separate file, the reader is
    // expected to put that file's name here.
    ima->file_data = strdup(path.c_str());
    ima->input_type = INPUT_FILE;
    ima->format = FORMAT_TOSHIBA_VF;
    // Started right before the call, so messages holds only what the reader says.
    Capture_Start();
    list = Toshiba_VF_Read_Header(nullptr, fresh);
    messages = Captured_Lines();
  }
  ~Direct_Read()
  {
    if (list != nullptr)
      Brin_Image_Header_Free_List(nullptr, list);
  }
  int count() const
  {
    int n = 0;
    while (list != nullptr && list[n] != nullptr)
      ++n;
    return n;
  }
  Brin_Image* at(int k) const { return list[k]; }
};

// A missing text becomes "-", which keeps it apart from an empty one and lets EXPECT_EQ print it.
std::string Text_Of(const char* text) { return text != nullptr ? text : "-"; }

// ---- geometry in double precision ------------------------------------------------------------------

struct V3 {
  double x, y, z;
};
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The origin of an image whose row, column and normal directions are h, v and n, for slice
// position s and position d along the normal.
V3 Origin(V3 h, V3 v, V3 n, V3 s, double d)
{
  // The columns are the row, column and normal directions of the image.
  const double m[3][3] = {{h.x, v.x, n.x}, {h.y, v.y, n.y}, {h.z, v.z, n.z}};
  // The stored position has its x and y turned round before it is used, while z keeps its sign.
  const V3 a = {-s.x, -s.y, s.z};
  // The position measured along h and v. The part along the normal is set to 0, because d supplies
  // it at the end. For the study fixture, h = (0.6, 0.8, 0), v = (0.8, -0.6, 0) and s = (10, 20,
  // 30) give a = (-10, -20, 30) and b = (-22, 4, 0).
  const double b[3] = {a.x * m[0][0] + a.y * m[1][0] + a.z * m[2][0],
                       a.x * m[0][1] + a.y * m[1][1] + a.z * m[2][1], 0.0};
  // The inverse by cofactors.
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  double inv[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      // The indices run on cyclically, which gives each cofactor its sign without a separate
      // alternation. Rows and columns are swapped at the same time, as the inverse needs.
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inv[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
    }
  // For directions at right angles and of length 1 the inverse is the transpose, and this is b[0]
  // * h + b[1] * v. The study fixture gives -22 * h + 4 * v = (-10, -20, 0), and 5 along the
  // normal (0, 0, -1) makes the origin (-10, -20, -5).
  V3 p = {b[0] * inv[0][0] + b[1] * inv[1][0], b[0] * inv[0][1] + b[1] * inv[1][1],
          b[0] * inv[0][2] + b[1] * inv[1][2]};
  return {p.x + d * n.x, p.y + d * n.y, p.z + d * n.z};
}

// The tolerance is there because the file stores floats, while the expected values are computed in
// double precision.
void Expect_Near(const Vect4& got, V3 want, const char* what)
{
  SCOPED_TRACE(what);
  Expect_Vect(got, want.x, want.y, want.z, 1e-3);
}

// ---- fixtures -------------------------------------------------------------------------------------

// A series of one block: study, patient and geometry entries, then two images.
VF_Spec Study_Spec(Byte_Order order)
{
  VF_Spec spec;
  spec.order = order;
  Block_Spec block;
  // The lengths are a thousandth of what the records give: the slice position 0.01, 0.02, 0.03 is
  // expected as 10, 20, 30 and the thickness 0.004 as 4. Entry 166005 holds the column direction
  // with the opposite sign to the expected dir_v.
  block.fields = {Size_Of(spec),
                  Text(20002, "1.2.392.200036.9116.4.1"),
                  Text(20003, "V7.1"),
                  Text(22001, "EX42"),
                  Text(22002, "DOE"),
                  Text(22003, "JANE"),
                  Text(22012, "SMITH JOHN"),
                  Ints(22015, {946684800}),
                  Text(22022, "  City Hospital  "),
                  Ints(22026, {2}),
                  Text(22027, "PID-7"),
                  Text(22032, "knee study"),
                  Text(43000, "image note"),
                  Text(43201, "AX T2"),
                  Ints(65000, {946688400}),
                  Reals(83001, {0.6f, 0.8f, 0.0f}),
                  Reals(166005, {-0.8f, 0.6f, 0.0f}),
                  Reals(83000, {0.0f, 0.0f, 1.0f}),
                  Reals(83002, {0.01f, 0.02f, 0.03f}),
                  Reals(166003, {0.004f}),
                  Reals(166007, {0.25f, 0.2f}),
                  Reals(186001, {0.005f})};
  block.images = 2;
  spec.blocks = {block};
  return spec;
}

// The name takes part in the read: the reader refuses names of another form, databases are
// searched by 1234.101 or 1234, and the expected series numbers include the 101.
const std::string Name = "sub/Run1234.101";

TEST(ToshibaVF, AStudyBlockFillsEveryImageRecord)
{
  Temp_Dir dir;
  for (Byte_Order order : {Big_Endian, Little_Endian}) {
    SCOPED_TRACE(order == Big_Endian ? "VF" : "FV");
    const std::string path = dir.write_file(Name, Build(Study_Spec(order)).bytes.data(),
                                            Build(Study_Spec(order)).bytes.size());
    Direct_Read read(path);
    ASSERT_EQ(read.count(), 2);
    // The second record is checked, since it shows that the study, patient and geometry entries
    // reach the images after the first as well.
    const Brin_Image* ima = read.at(1);
    Expect_Fields(ima, {
        FIELD_IS(x, 16), FIELD_IS(y, 16), FIELD_IS(z, 1), FIELD_IS(g2.pix_size, 16),
        FIELD_IS(g2.pix_sign, 1), FIELD_IS(g2.pix_swap, order == Big_Endian ? 1 : 0),
        FIELD_IS(modality, BRIN_MODALITY('M', 'R')),
    });
    EXPECT_EQ(ima->flags & 0x3033u, 0x3033u);
    EXPECT_EQ(Text_Of(ima->g4.manufacturer), "Toshiba");
    EXPECT_EQ(Text_Of(ima->g4.model), "Art Series");
    EXPECT_EQ(Text_Of(ima->g4.software_version), "V7.1");
    EXPECT_EQ(Text_Of(ima->g1.study_ID), "EX42");
    EXPECT_STREQ(ima->g3.patient_name.family, "DOE");
    EXPECT_STREQ(ima->g3.patient_name.given, "JANE");
    EXPECT_EQ(Text_Of(ima->g3.patient_ID), "PID-7");
    EXPECT_EQ(Text_Of(ima->g3.hospital_name), "City Hospital");
    EXPECT_EQ(Text_Of(ima->g1.study_comment), "knee study");
    EXPECT_EQ(Text_Of(ima->g1.series_comment), "AX T2");
    EXPECT_EQ(Text_Of(ima->g1.image_comment), "image note");
    EXPECT_NE(ima->g3.referring_physician.state, 0);
    EXPECT_NE(ima->dicom_list, nullptr);
    EXPECT_EQ(ima->g1.study_date.state, 1);
    EXPECT_EQ(ima->g1.image_date.state, 1);
    EXPECT_EQ(ima->g1.series_num, 1u + 101u);
    EXPECT_EQ(read.at(0)->g1.image_num, 1u);
    // The two field sizes are stored as {0.25, 0.2} and come out exchanged: x is 200, from the
    // second value, and y is 250, from the first. The table position of 5 is the 0.005 of entry
    // 186001.
    Expect_Fields(ima, {
        FIELD_IS(g1.image_num, 2u),
        FIELD_IS(file_offset, Build(Study_Spec(order)).image_offsets[1]),
        FIELD_IS(scan_type, SCAN_DERIVED),  // "AX T2": no plane of its own; the column vector given
        FIELD_IS(g4.table_position, 5.0f), FIELD_IS(g1.thick.z, 4.0f), FIELD_IS(g1.dim.x, 200.0f),
        FIELD_IS(g1.dim.y, 250.0f),
    });
    // The reader's geometry computed again in double precision.
    const V3 h = {0.6, 0.8, 0.0}, v = {0.8, -0.6, 0.0};
    // For these directions the normal is (0, 0, -1), so the table position of 5 moves the origin
    // to z = -5.
    const V3 n = Cross(h, v);
    Expect_Near(ima->g1.dir_h, h, "dir_h");
    Expect_Near(ima->g1.dir_v, v, "dir_v");
    Expect_Near(ima->g1.dir_d, n, "dir_d");
    Expect_Near(ima->g1.org, Origin(h, v, n, {10, 20, 30}, 5.0), "org");
  }
}

// Compares whole records as text, pixels included. The swap flag is the one difference the byte
// order may make, so it is evened out before the comparison.
TEST(ToshibaVF, BothByteOrdersGiveTheSameRecords)
{
  Temp_Dir dir;
  std::vector<std::string> records[2];
  for (Byte_Order order : {Big_Endian, Little_Endian}) {
    const Built built = Build(Study_Spec(order));
    const Reader_Outcome read = Read_As_File(dir, built.bytes, FORMAT_TOSHIBA_VF, Name, true);
    ASSERT_TRUE(read.accepted);
    for (std::string record : read.records) {
      reader_runner::Replace_All(&record, "pix_swap=1 ", "pix_swap=0 ");
      // The comparison serves as index: big-endian records go to 1, little-endian ones to 0.
      records[order == Big_Endian].push_back(record);
    }
  }
  EXPECT_EQ(records[0], records[1]);
}

TEST(ToshibaVF, PixelsAreReadAtTheLinkedOffsets)
{
  Temp_Dir dir;
  for (Byte_Order order : {Big_Endian, Little_Endian}) {
    const Built built = Build(Study_Spec(order));
    const std::string path = dir.write_file(Name, built.bytes.data(), built.bytes.size());
    Browser_Read read(path);
    ASSERT_EQ(read.format, FORMAT_TOSHIBA_VF);
    ASSERT_NE(read.list, nullptr);
    for (int n = 0; n < 2; ++n) {
      Brin_Image* ima = read.list[n];
      ASSERT_NE(ima, nullptr);
      ASSERT_GT(Brin_Image_Get_Image(nullptr, ima), 0);
      // Checked with an ASSERT, because the loops below read the full 512 bytes through a bare
      // pointer.
      ASSERT_EQ(ima->data_size, size_t{16 * 16 * 2});
      const int16_t* pixels = static_cast<const int16_t*>(ima->data);
      // The pixels are shown mirrored left-right and top-bottom (flags 0x1000 and 0x2000).
      int wrong = 0;
      // The first pixel of the buffer must be the last of the file's image: for image 0 that is 37
      // * 15 + 11 * 15 - 500 = 220. Mismatches are counted, so a wrong image gives one message and
      // not 256.
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
          wrong += pixels[y * 16 + x] != Pixel(n, 15 - x, 15 - y);
      EXPECT_EQ(wrong, 0) << "image " << n;
    }
  }
}

// ---- the edges ----------------------------------------------------------------------------------

struct Edge {
  // One row of the table. The file is described by a function, so a row can build up several
  // blocks, and it is built only when its turn comes.
  const char* what;
  std::function<VF_Spec()> spec;
  std::function<void(const Direct_Read&)> check;
};

// The size entry always goes first, then the fields of the test. With images at 0 the block has no
// links but those the fields bring.
VF_Spec One_Block(std::vector<Field> fields, int images = 1, Byte_Order order = Big_Endian)
{
  VF_Spec spec;
  spec.order = order;
  Block_Spec block;
  block.fields = {Size_Of(spec)};
  block.fields.insert(block.fields.end(), fields.begin(), fields.end());
  block.images = images;
  spec.blocks = {block};
  return spec;
}

TEST(ToshibaVF, AFileOfManyLinksGivesARecordForEach)
{
  // Every link makes a record: the list grows by one each time, without walking what it holds.
  // A block's entry table ends within 64 KiB of its start: ten blocks of 2000 links each.
  constexpr int Links = 20000;
  VF_Spec spec = One_Block({}, Links / 10);
  // Images of 2 x 2 pixels take 8 bytes each, which keeps a file of 20000 links small. A block's
  // table has 2001 entries of 16 bytes, 32016 in all, well within the 64 KiB.
  spec.width = spec.height = 2;
  // The size entry made by One_Block still says 16 x 16, so it is made again after the change.
  spec.blocks[0].fields = {Size_Of(spec)};
  spec.blocks.resize(10, spec.blocks[0]);
  Temp_Dir dir;
  const Built built = Build(spec);
  Direct_Read read(dir.write_file(Name, built.bytes.data(), built.bytes.size()));
  ASSERT_EQ(read.count(), Links);
  for (int k : {0, 1, Links / 2, Links - 1}) {
    SCOPED_TRACE("record " + std::to_string(k));
    EXPECT_EQ(read.at(k)->file_offset, built.image_offsets[static_cast<size_t>(k)]);
    // The numbers run on from block to block, because none of these blocks has the id-9 entry that
    // starts a new series in the table below.
    EXPECT_EQ(read.at(k)->g1.image_num, static_cast<uint32_t>(k + 1));
    EXPECT_EQ(read.at(k)->x, 2);
  }
}

TEST(ToshibaVF, EdgesOfTheWalk)
{
  const Edge edges[] = {
      {"two top-level blocks, the second after an id-9 entry",
       [] {
         VF_Spec spec = One_Block({});
         Block_Spec second;
         second.fields = {Size_Of(spec), Ints(9, {1})};
         second.images = 2;
         spec.blocks.push_back(second);
         return spec;
       },
       [](const Direct_Read& r) {
         ASSERT_EQ(r.count(), 3);
         EXPECT_EQ(r.at(0)->g1.series_num, 1u + 101u);
         // The second block starts a new series: its number rises by 100 and its images count from
         // 1 again.
         EXPECT_EQ(r.at(1)->g1.series_num, 101u + 101u);
         EXPECT_EQ(r.at(1)->g1.image_num, 1u);
         EXPECT_EQ(r.at(2)->g1.image_num, 2u);
       }},
      {"id 7113 of 57 numbers the image 5, the next 6",
       [] { return One_Block({Ints(7113, {57})}, 2); },
       [](const Direct_Read& r) {
         ASSERT_EQ(r.count(), 2);
         EXPECT_EQ(r.at(0)->g1.image_num, 5u);
         EXPECT_EQ(r.at(1)->g1.image_num, 6u);
       }},
      {"no dir y: the column direction from dir z and dir x",
       [] {
         return One_Block({Reals(83001, {1, 0, 0}), Reals(83000, {0, 0.6f, 0.8f}),
                           Reals(83002, {0.001f, 0.002f, 0.003f})});
       },
       [](const Direct_Read& r) {
         const Brin_Image* ima = r.at(0);
         EXPECT_EQ(ima->scan_type & SCAN_DERIVED, 0);
         // Z' = (-z.x, z.y, z.z), its second component negated as |z.y| <= 0.8.
         const V3 h = {1, 0, 0}, z = {0, -0.6, 0.8};
         // With h along x and z = (0, -0.6, 0.8), v is (0, 0.8, 0.6) and the normal is z again.
         // Slice position (1, 2, 3) then gives the origin (-1, 0.16, 0.12).
         const V3 v = Cross(z, h);
         const V3 n = Cross(h, v);
         Expect_Near(ima->g1.dir_v, v, "dir_v");
         Expect_Near(ima->g1.dir_d, n, "dir_d");
         Expect_Near(ima->g1.org, Origin(h, v, n, {1, 2, 3}, 0.0), "org");
       }},
      {"a steep dir z keeps its sign",
       [] { return One_Block({Reals(83001, {1, 0, 0}), Reals(83000, {0, 0.9f, 0.436f})}); },
       [](const Direct_Read& r) {
         // 0.9 is above the limit of 0.8, so the second component is not negated. The column
         // direction is (0, 0.436, -0.9); with the sign turned its last component would be +0.9.
         Expect_Near(r.at(0)->g1.dir_v, Cross({0, 0.9, 0.436}, {1, 0, 0}), "dir_v");
       }},
      {"LOC is a scout", [] { return One_Block({Text(43201, "LOC")}); },
       [](const Direct_Read& r) { EXPECT_EQ(r.at(0)->scan_type, SCAN_SCOUT); }},
      {"SAG T1 is sagittal", [] { return One_Block({Text(43201, "SAG T1")}); },
       [](const Direct_Read& r) { EXPECT_EQ(r.at(0)->scan_type, SCAN_SAGITTAL); }},
      {"AX T2 is left to the orientation step", [] { return One_Block({Text(43201, "AX T2")}); },
       [](const Direct_Read& r) {
         // The block has no direction entries, so the plane stays open. In the study fixture the
         // same text ends as SCAN_DERIVED, because a column direction is given there.
         EXPECT_EQ(r.at(0)->scan_type, 0);
         EXPECT_EQ(Text_Of(r.at(0)->g1.series_comment), "AX T2");
       }},
      {"a type-3 text starting with 0xDF is empty",
       [] { return One_Block({Text(22027, "\xDF" "ABCDEF", 3), Text(22027, "REAL", 3)}); },
       [](const Direct_Read& r) { EXPECT_EQ(Text_Of(r.at(0)->g3.patient_ID), "REAL"); }},
      {"a study-level entry after the first image goes to the first record, which later images copy",
       [] {
         VF_Spec spec = One_Block({});
         Block_Spec second;
         second.fields = {Size_Of(spec), Text(22027, "LATE-ID")};
         spec.blocks.push_back(second);
         return spec;
       },
       [](const Direct_Read& r) {
         ASSERT_EQ(r.count(), 2);
         EXPECT_EQ(Text_Of(r.at(0)->g3.patient_ID), "LATE-ID");
         EXPECT_EQ(Text_Of(r.at(1)->g3.patient_ID), "LATE-ID");
       }},
      {"an image link past the file makes no record",
       [] {
         // 0x40 plus 0xFFFFFFFF wraps to 0x3F in 32 bits, so a plain sum would seem to lie inside
         // the file. The one record expected is the empty one the reader was handed.
         VF_Spec spec = One_Block({Raw(100, 34, 0xFFFFFFFF, 0x40)}, 0);
         return spec;
       },
       [](const Direct_Read& r) {
         ASSERT_EQ(r.count(), 1);
         EXPECT_EQ(r.at(0)->x, 0);
       }},
      {"an entry value outside the file fails the walk of its block",
       [] { return One_Block({Raw(22027, 44, 16, 0x7FFFFFF0)}); },
       [](const Direct_Read& r) {
         EXPECT_EQ(r.at(0)->x, 0);  // the link pass is not reached
         EXPECT_NE(std::find(r.messages.begin(), r.messages.end(),
                             "2:" MSG_WARNING_STYLED "Problems with this file!"),
                   r.messages.end());
       }},
      {"a child list past the end of the file is not read",
       [] { return One_Block({Raw(0, 0xF002, 4000, 0x40)}); },
       [](const Direct_Read& r) { EXPECT_EQ(r.count(), 1); }},
      {"an 8192-byte gap stays a gap",
       [] {
         VF_Spec spec = One_Block({}, 0);
         // 8192 bytes would be exactly a 64 x 64 image of 16 bits, yet no image may be made of
         // them. The test for raw data below shows a stretch that does become one.
         spec.blocks[0].gap = 8192;
         return spec;
       },
       [](const Direct_Read& r) {
         ASSERT_EQ(r.count(), 1);
         EXPECT_EQ(r.at(0)->x, 0);
       }},
  };
  // Fixes the level the messages are captured with, which is the "2:" in front of the expected
  // texts.
  Msg_Level_Error = 2;
  for (const Edge& edge : edges) {
    SCOPED_TRACE(edge.what);
    Temp_Dir dir;
    const Built built = Build(edge.spec());
    Direct_Read read(dir.write_file(Name, built.bytes.data(), built.bytes.size()));
    ASSERT_NE(read.list, nullptr);
    edge.check(read);
  }
}

TEST(ToshibaVF, ChildListsWalkEveryChildFoundAndTraceTheSkipped)
{
  VF_Spec spec;
  Block_Spec parent;
  // The two offsets in the middle start no block. The walk has to step over both and still reach
  // the last child.
  parent.fields = {Size_Of(spec), Children({1, -1, -1, 2})};
  parent.images = 0;
  Block_Spec child;
  child.type = 8;  // never walked as a top-level block
  child.fields = {Size_Of(spec)};
  spec.blocks = {parent, child, child};
  Temp_Dir dir;
  const Built built = Build(spec);
  TRACE_MODE = 5;
  Direct_Read read(dir.write_file(Name, built.bytes.data(), built.bytes.size()));
  // The parent links no images of its own, so both records can come only through the child list.
  ASSERT_EQ(read.count(), 2);
  EXPECT_EQ(read.at(0)->file_offset, built.image_offsets[0]);
  EXPECT_EQ(read.at(1)->file_offset, built.image_offsets[1]);
  char skipping[96];
  snprintf(skipping, sizeof skipping, "12:" STYLE_YELLOW "==> Skipping 2 Blocks [%08X] to [%08X]",
           built.block_offsets[1], built.block_offsets[2]);
  // One line must cover both skipped entries, running from the last child before them to the first
  // one after. The count below ignores the offsets, so an extra skipping line with other numbers
  // fails too.
  EXPECT_EQ(std::count(read.messages.begin(), read.messages.end(), std::string(skipping)), 1);
  EXPECT_EQ(std::count_if(read.messages.begin(), read.messages.end(),
                          [](const std::string& m) { return m.find("==> Skipping") != std::string::npos; }),
            1);
}

TEST(ToshibaVF, RawDataThatNoLinkUsesBecomesRecords)
{
  Temp_Dir dir;
  {
    SCOPED_TRACE("an unused block of 131072 bytes is one 256 x 256 image");
    VF_Spec spec = One_Block({}, 0);
    // The size entry would put its two values behind the gap, and the raw data would no longer end
    // with the file. The offset check counts back from the end: a bare block takes 48 bytes, so
    // the image starts at 48.
    spec.blocks[0].fields = {};  // no value area after the raw data
    spec.blocks[0].gap = 131072;
    const Built built = Build(spec);
    Direct_Read read(dir.write_file(Name, built.bytes.data(), built.bytes.size()));
    ASSERT_EQ(read.count(), 1);
    EXPECT_EQ(read.at(0)->x, 256);
    EXPECT_EQ(read.at(0)->y, 256);
    EXPECT_EQ(read.at(0)->file_offset, built.bytes.size() - 131072);
    EXPECT_EQ(read.at(0)->flags & 0x8000u, 0x8000u);
  }
  {
    SCOPED_TRACE("20 raw slices of 256 x 256 with a slice count of 20 are one stack");
    VF_Spec spec = One_Block({}, 0);
    spec.blocks[0].fields = {};
    // Parameter 10 states the slice count. It makes the 20 slices one record with z = 20, where
    // they could also have been 20 records.
    spec.blocks[0].parameters = {{10, 20}};
    spec.blocks[0].gap = 20 * 131072;
    const Built built = Build(spec);
    Direct_Read read(dir.write_file(Name, built.bytes.data(), built.bytes.size()));
    ASSERT_EQ(read.count(), 1);
    const Brin_Image* ima = read.at(0);
    EXPECT_EQ(ima->x, 256);
    EXPECT_EQ(ima->y, 256);
    EXPECT_EQ(ima->z, 20);
    // An ASSERT, since the loop below reads 20 entries of this vector.
    ASSERT_EQ(ima->ima_offset_vect_len, 20u);
    // The parameter adds 16 bytes to the block, so the first slice lies at 64 and each following
    // one 131072 bytes later.
    const uint32_t start = static_cast<uint32_t>(built.bytes.size() - 20 * 131072);
    for (uint32_t i = 0; i < 20; ++i)
      EXPECT_EQ(ima->ima_offset_vect[i], start + i * 131072);
  }
}

TEST(ToshibaVF, GuessWidthFindsTheRowLengthOfSmoothPixels)
{
  // 200 x 150 pixels that change slowly along a row and jump from row to row at any other width.
  std::vector<unsigned char> data(200 * 150 * 2);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) {
      // At the true width a pixel and the one below it differ by 1. At 199 the row below is
      // shifted by one pixel, and the difference is about 70 or more, so the right width stands
      // out clearly.
      const int16_t v = static_cast<int16_t>(((x * 7) % 200) * 10 + y);
      data[2 * (y * 200 + x)] = static_cast<unsigned char>(v >> 8);
      data[2 * (y * 200 + x) + 1] = static_cast<unsigned char>(v);
    }
  EXPECT_EQ(Toshiba_VF_Guess_Width(nullptr, 1, data.data(), static_cast<uint32_t>(data.size())), 200);
  // Equal pixels give no hint of a row length, and 60000 bytes are not a size the function knows,
  // so no width is expected.
  std::vector<unsigned char> flat(200 * 150 * 2, 0);
  EXPECT_EQ(Toshiba_VF_Guess_Width(nullptr, 1, flat.data(), static_cast<uint32_t>(flat.size())), 0);
  // 131072 bytes are 256 x 256 pixels of 16 bits, the same size that makes one image in the raw
  // data test. As the pixels say nothing, the width follows from the length.
  EXPECT_EQ(Toshiba_VF_Guess_Width(nullptr, 1, flat.data(), 131072), 256);
  EXPECT_EQ(Toshiba_VF_Guess_Width(nullptr, 1, flat.data(), 6), 0);
}

TEST(ToshibaVF, GuessWidthLeavesAStretchOverEightMegabytesWithoutAWidth)
{
  // Smooth rows of 2048 pixels whose width the search would find, but 2050 rows are more than
  // the 2^22 words it searches (a search over 64 MB stalled the read for tens of seconds).
  const int w = 2048;
  // 2048 * 2050 is 4198400 words, just above the 4194304 of 2^22; two rows fewer would be exactly
  // at the limit.
  std::vector<unsigned char> data(static_cast<size_t>(w) * 2050 * 2);
  for (size_t i = 0; i < data.size() / 2; ++i) {
    // The largest value is 2047 * 10 + 999 = 21469. The row number is taken modulo 1000, which
    // keeps the sum well inside 16 signed bits.
    const int16_t v = static_cast<int16_t>(((i % w) * 7 % w) * 10 + i / w % 1000);
    data[2 * i] = static_cast<unsigned char>(v >> 8);
    data[2 * i + 1] = static_cast<unsigned char>(v);
  }
  EXPECT_EQ(Toshiba_VF_Guess_Width(nullptr, 1, data.data(), static_cast<uint32_t>(data.size())), 0);
}

// ---- companions ----------------------------------------------------------------------------------

TEST(ToshibaVF, BothDatabasesAreReadAndTheFirstWins)
{
  Temp_Dir dir;
  const Built built = Build(One_Block({}));
  const std::string path = dir.write_file(Name, built.bytes.data(), built.bytes.size());
  const std::vector<unsigned char> first =
      Database(Big_Endian, {{{"1234.101", {{0x01, "FROM-FIRST"}}}}});
  // Both databases hold field 0x01 for the same key, and field 0x12 is in this one alone. The
  // record must keep the ID of the first and still gain the comment of the second, so the first
  // file found does not end the search.
  const std::vector<unsigned char> second = Database(
      Big_Endian, {{{"1234.101", {{0x01, "FROM-SECOND"}, {0x12, "twenty bytes comment"}}}}});
  dir.write_file("patient_database", first.data(), first.size());
  dir.write_file("patientDatabase", second.data(), second.size());
  Direct_Read read(path);
  ASSERT_EQ(read.count(), 1);
  EXPECT_EQ(Text_Of(read.at(0)->g3.patient_ID), "FROM-FIRST");
  EXPECT_EQ(Text_Of(read.at(0)->g1.study_comment), "twenty bytes comment");
  // The VF file has no study ID of its own here, so the record shows the key of the database
  // entry.
  EXPECT_EQ(Text_Of(read.at(0)->g1.study_ID), "1234.101");
  EXPECT_EQ(read.at(0)->file_size, built.bytes.size());
}

TEST(ToshibaVF, ADatabaseSpeltInAnotherCaseIsFound)
{
  Temp_Dir dir;
  const Built built = Build(One_Block({}));
  const std::string path = dir.write_file(Name, built.bytes.data(), built.bytes.size());
  // The key lacks the extension this time: 1234 matches Run1234.101 as well.
  const std::vector<unsigned char> db = Database(Big_Endian, {{{"1234", {{0x01, "CASED"}}}}});
  dir.write_file("Patient_Database", db.data(), db.size());
  Direct_Read read(path);
  EXPECT_EQ(Text_Of(read.at(0)->g3.patient_ID), "CASED");
}

TEST(ToshibaVF, ASeparateDataFileHoldsTheImageAt0xC000)
{
  const uint32_t size = 16 * 16 * 2;
  // The 2 in entry 110 is what the data file's extension .2 answers to. The link is raw, because
  // its offset counts from the start of that file and not of this one.
  VF_Spec spec = One_Block({Ints(110, {0, 2}), Raw(100, 34, size, 0xC000)}, 0);
  spec.blocks[0].parameters = {{5, 1}};  // not embedded
  const Built built = Build(spec);
  Msg_Level_Warning = 2;
  // The first size holds the image exactly, 0xC000 + 512 = 49664 bytes, and the second is one byte
  // short. A bounds check that is off by one fails one of the two rounds.
  for (uint32_t data_size : {0xC000u + size, 0xC000u + size - 1}) {
    SCOPED_TRACE(data_size);
    Temp_Dir dir;
    const std::string path = dir.write_file(Name, built.bytes.data(), built.bytes.size());
    std::vector<unsigned char> data(data_size, 0x11);
    dir.write_file(Name + ".2", data.data(), data.size());
    Direct_Read read(path);
    ASSERT_EQ(read.count(), 1);
    if (data_size >= 0xC000u + size) {
      EXPECT_EQ(Text_Of(read.at(0)->file_data), path + ".2");
      EXPECT_EQ(read.at(0)->file_offset, 0xC000u);
      EXPECT_EQ(read.at(0)->x, 16);
    } else {
      // One record still comes back, but without a size: a data file that is too short means no
      // image, not a refusal of the VF file.
      EXPECT_EQ(read.at(0)->x, 0);
    }
  }
  Temp_Dir dir;
  const std::string path = dir.write_file(Name, built.bytes.data(), built.bytes.size());
  // No data file is written this time. The file is still accepted, and the warning names the path
  // that was tried.
  Direct_Read missing(path);
  EXPECT_EQ(missing.at(0)->x, 0);
  EXPECT_NE(std::find(missing.messages.begin(), missing.messages.end(),
                      "2:" MSG_WARNING_STYLED "Unable to open: " STYLE_BLUE + path + ".2"),
            missing.messages.end());
}

// ---- names and refusals ---------------------------------------------------------------------------

const std::vector<std::string> Part_Note = {
    "2:" MSG_WARNING_HEAD "Multi-part file format!",
    "2:    " STYLE_EMPH_ON " This file (" STYLE_BLUE "R1234.012" STYLE_BLACK "), shoul already",
    "2:    " STYLE_EMPH_ON " be included in file: " STYLE_BLUE "R1234"};

TEST(ToshibaVF, NamesThatAreNoVFFileAreRefused)
{
  Msg_Level_Warning = 2;
  // The content is a good VF file in each case, so a refusal can come only from the name.
  const Built built = Build(One_Block({}));
  struct Name_Case {
    const char* name;
    // A file put next to the one read, or null for none. It decides whether R1234.012 is reported
    // as a part of R1234 or refused without a word.
    const char* beside;
    std::vector<std::string> messages;
  };
  const Name_Case cases[] = {
      {"R1234.012", "R1234", Part_Note},
      {"R1234.012", nullptr, {}},
      {"X1234.101", nullptr, {}},
      {"R1", nullptr, {}},
      {"R12", "R12", {}},
      {"Rabc.99", nullptr, {}},
  };
  for (const Name_Case& c : cases) {
    SCOPED_TRACE(c.name);
    Temp_Dir dir;
    // Written before the file under test. In the R12 row both have the same name, and the VF bytes
    // replace this one.
    if (c.beside != nullptr)
      dir.write_file(c.beside, "x");
    Direct_Read read(dir.write_file(c.name, built.bytes.data(), built.bytes.size()));
    EXPECT_EQ(read.list, nullptr);
    // The whole list is compared, so the cases with an empty list also prove that the reader stays
    // silent.
    EXPECT_EQ(read.messages, c.messages);
  }
}

TEST(ToshibaVF, OtherFilesAndMemoryBlocksAreRefused)
{
  Msg_Level_Warning = 2;
  Temp_Dir dir;
  const Built built = Build(One_Block({}));
  std::vector<unsigned char> other = built.bytes;
  other[0] = 'X';
  Reader_Outcome not_vf = Read_As_File(dir, other, FORMAT_TOSHIBA_VF, Name);
  EXPECT_FALSE(not_vf.accepted);
  EXPECT_EQ(not_vf.messages,
            std::vector<std::string>{"2:" MSG_WARNING_HEAD "first 2 bytes should be \"VF\" or \"FV\""});

  std::vector<unsigned char> raw = built.bytes;
  // Setting these four bytes to 0xFF is the only change to a good file, and it alone leads to the
  // refusal as raw data.
  for (size_t k = 60; k < 64; ++k)
    raw[k] = 0xFF;
  Reader_Outcome raw_data = Read_As_File(dir, raw, FORMAT_TOSHIBA_VF, Name);
  EXPECT_FALSE(raw_data.accepted);
  EXPECT_EQ(raw_data.messages,
            std::vector<std::string>{"2:" MSG_WARNING_STYLED "Not an image: *** Raw Data *** "});

  Expect_Multi_Part_Note_Once(built.bytes, FORMAT_TOSHIBA_VF);
}

TEST(ToshibaVF, DeepTreesAndEndlessChainsStopCleanly)
{
  // 5000 blocks, each the only child of the one before.
  VF_Spec spec;
  for (int k = 0; k < 5000; ++k) {
    Block_Spec block;
    block.images = 0;
    if (k + 1 < 5000)
      block.fields = {Children({k + 1})};
    // Only the first block has a top-level type, so the other 4999 can be reached only by going
    // down from parent to child, one level each.
    block.type = k == 0 ? 1 : 8;
    spec.blocks.push_back(block);
  }
  Temp_Dir dir;
  const Built built = Build(spec);
  Msg_Level_Error = 2;
  Direct_Read read(dir.write_file(Name, built.bytes.data(), built.bytes.size()));
  ASSERT_NE(read.list, nullptr);
  // Exactly one report is expected: the walk gives up once, and the levels above do not repeat the
  // message on the way back.
  EXPECT_EQ(std::count(read.messages.begin(), read.messages.end(),
                       "2:" MSG_WARNING_STYLED "Problems with this file!"),
            1);
}

TEST(ToshibaVF, EveryCutOfAFileEndsCleanly)
{
  VF_Spec spec = Study_Spec(Little_Endian);
  Block_Spec children;
  // The same child is listed twice with a false offset between, so the cuts also pass through a
  // repeated block and a skipped entry. Block 2 is the child pushed last.
  children.fields = {Size_Of(spec), Children({2, -1, 2})};
  Block_Spec child;
  child.type = 8;
  child.fields = {Size_Of(spec), Ints(9, {1})};
  spec.blocks.push_back(children);
  spec.blocks.push_back(child);
  const Built built = Build(spec);
  Temp_Dir dir;
  const std::vector<unsigned char> db = Database(Little_Endian, {{{"1234", {{0x02, "DOE"}}}}});
  dir.write_file("patient_database", db.data(), db.size());
  // The database stays whole beside the file during this loop, so the shortened VF files are read
  // with a companion present.
  for (size_t n : Truncation_Lengths(built.bytes.size())) {
    SCOPED_TRACE(n);
    std::vector<unsigned char> cut(built.bytes.begin(), built.bytes.begin() + static_cast<long>(n));
    Reader_Outcome read = Read_As_File(dir, cut, FORMAT_TOSHIBA_VF, Name, true);
    // A cut may be refused. If it is accepted, there must be at least one record, because callers
    // read the first.
    if (read.accepted) {
      EXPECT_GE(read.records.size(), 1u);
    }
  }
  for (size_t n : Truncation_Lengths(db.size())) {
    std::vector<unsigned char> cut(db.begin(), db.begin() + static_cast<long>(n));
    dir.write_file("patient_database", cut.data(), cut.size());
    Reader_Outcome read = Read_As_File(dir, built.bytes, FORMAT_TOSHIBA_VF, Name);
    // Here the VF file is whole and only the database is cut. Damage to the companion must not
    // cost the image, so acceptance is required at each length.
    EXPECT_TRUE(read.accepted);
  }
}

}  // namespace

namespace {

// The read road's seeds of this reader, fuzz_read_regressions/seed_toshiba_vf_study_vf and
// _fv, are the study fixture in both byte orders (written again with BRIN_WRITE_SEEDS=1). The
// road reads memory blocks, which the reader refuses after its note.
TEST(ToshibaVF, TheFuzzSeedsAreTheStudyFixtures)
{
  for (Byte_Order order : {Big_Endian, Little_Endian}) {
    const std::string path = std::string(BRIN_TEST_DIR) + "/brin_convert/fuzz_read_regressions/" +
                             (order == Big_Endian ? "seed_toshiba_vf_study_vf" : "seed_toshiba_vf_study_fv");
    const std::vector<unsigned char> bytes = Build(Study_Spec(order)).bytes;
    // With the variable set the seed is written first, and the comparison then passes by itself.
    // Without it, a change to Study_Spec or Build fails here until the seeds are written again.
    if (getenv("BRIN_WRITE_SEEDS") != nullptr)
      Write_Test_File(path, bytes);
    EXPECT_EQ(Read_Test_Bytes(path), bytes) << path;
  }
}

}  // namespace
