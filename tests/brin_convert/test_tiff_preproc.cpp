// The DEFF and DSR strip tables of builder-made files: which strips each frame reads, built once,
// and never beyond the tables they come from or the file.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "local_TIFF_preproc.h"
#include "local_TIFF_private.h"
#include "temp_dir.h"
#include "tiff_builder.h"

namespace {

class TiffStripTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    saved_error_ = TIFFSetErrorHandler(nullptr);
    saved_warning_ = TIFFSetWarningHandler(nullptr);
  }
  void TearDown() override
  {
    ima_.g2.storage = nullptr;
    Brin_TIFF_Close(handle_);
    TIFFSetErrorHandler(saved_error_);
    TIFFSetWarningHandler(saved_warning_);
  }
  // Opens the file and hangs it on the record, with t frames.
  Brin_TIFF* Open(const Tiff_Builder& t, uint16_t frames)
  {
    std::vector<unsigned char> bytes = t.bytes();
    Brin_TIFF_Close(handle_);
    handle_ = Brin_TIFF_Open(dir_.write_file("s.tif", bytes.data(), bytes.size()).c_str());
    EXPECT_NE(handle_, nullptr);
    ima_.g2.storage = handle_;
    ima_.g2.storage_kind = STORAGE_TIFF;
    ima_.t = frames;
    return handle_;
  }
  Temp_Dir dir_;
  Brin_Image ima_ = {};
  Brin_TIFF* handle_ = nullptr;
  TIFFErrorHandler saved_error_ = nullptr;
  TIFFErrorHandler saved_warning_ = nullptr;
};

// A DEFF file of 8 rows whose field table holds the given values.
Tiff_Builder Deff(uint16_t interlaced, uint16_t planar, uint16_t samples,
                  const std::vector<uint32_t>& table)
{
  Tiff_Builder t(Big_Endian);
  t.grey8(4, 8, 8, std::vector<uint8_t>(32u * samples, 1), samples);
  if (planar != 1)
    t.entry(284, TIFF_SHORT, {planar});
  int d = t.directory();
  t.link(33858, d).entry(0x9000, TIFF_LONG, table, d).entry(0x9101, TIFF_SHORT, {interlaced}, d);
  return t;
}

std::vector<uint32_t> Pairs(uint32_t n)
{
  std::vector<uint32_t> v;
  for (uint32_t i = 0; i < n; ++i) {
    v.push_back(1000 * (i + 1));  // offset
    v.push_back(10 + i);          // count
  }
  return v;
}

// Frame f's strips as (offset, count) pairs.
std::vector<std::pair<uint32_t, uint32_t>> Strips(uint32_t** offsets, uint32_t** counts,
                                                  uint32_t f, uint32_t n)
{
  std::vector<std::pair<uint32_t, uint32_t>> strips;
  for (uint32_t s = 0; s < n; ++s)
    strips.emplace_back(offsets[f][s], counts[f][s]);
  return strips;
}

using Strip_List = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(TiffStripTest, DeffFramesTakeTheirFieldsAndPlanesInTableOrder)
{
  // Interlaced, one plane, 3 frames: two strips per frame from pairs 0 and 1, 2 and 3, 4 and 5.
  Brin_TIFF* h = Open(Deff(1, 1, 1, Pairs(6)), 3);
  EXPECT_EQ(TIFF_New_Strip_Setup(nullptr, &ima_), 1);
  const DEFF_Record* d = h->tif_deff;
  EXPECT_EQ(d->saved_length, 8u);
  ASSERT_EQ(d->strips_per_frame, 2u);
  EXPECT_EQ(Strips(d->offsets, d->counts, 0, 2), (Strip_List{{1000, 10}, {2000, 11}}));
  EXPECT_EQ(Strips(d->offsets, d->counts, 2, 2), (Strip_List{{5000, 14}, {6000, 15}}));

  // Planar separate with 3 samples, not interlaced: one strip per plane.
  h = Open(Deff(0, 2, 3, Pairs(6)), 2);
  EXPECT_EQ(TIFF_DEFF_New_Strip_Setup(2, &ima_), 1);
  d = h->tif_deff;
  ASSERT_EQ(d->strips_per_frame, 3u);
  EXPECT_EQ(Strips(d->offsets, d->counts, 1, 3), (Strip_List{{4000, 13}, {5000, 14}, {6000, 15}}));

  // More frames than the table covers: the frames beyond it get no table.
  h = Open(Deff(1, 1, 1, Pairs(5)), 4);
  EXPECT_EQ(TIFF_New_Strip_Setup(nullptr, &ima_), 1);
  d = h->tif_deff;
  EXPECT_NE(d->offsets[1], nullptr);
  EXPECT_EQ(d->offsets[2], nullptr);
  EXPECT_EQ(d->counts[3], nullptr);
}

TEST_F(TiffStripTest, DeffTablesAreBuiltOnce)
{
  Brin_TIFF* h = Open(Deff(0, 1, 1, Pairs(4)), 2);
  EXPECT_EQ(TIFF_DEFF_New_Strip_Setup(2, &ima_), 1);
  uint32_t** counts = h->tif_deff->counts;
  EXPECT_EQ(TIFF_DEFF_New_Strip_Setup(4, &ima_), 1);
  EXPECT_EQ(h->tif_deff->counts, counts);
  EXPECT_EQ(h->tif_deff->nb_strip_frames, 2);
}

// A DSR file of 16 rows whose frame table holds the given entries (duration, start, even, odd)
// and whose first strip has first_strip bytes; the file holds at least `size` bytes.
Tiff_Builder Dsr(const std::vector<std::vector<uint32_t>>& frames, uint32_t first_strip,
                 size_t size = 5000)
{
  Tiff_Builder t(Little_Endian);
  t.grey8(4, 4, 4, std::vector<uint8_t>(16, 2));
  t.remove(279).entry(279, TIFF_LONG, {first_strip});
  std::vector<uint32_t> values;
  for (const std::vector<uint32_t>& f : frames) {
    values.insert(values.end(), {f[0], f[1], f[2] & 0xFFFF, f[2] >> 16, f[3] & 0xFFFF, f[3] >> 16});
  }
  t.entry(33782, TIFF_SHORT, {static_cast<uint32_t>(frames.size())})
      .entry(33783, TIFF_SHORT, values)
      .pad_to(size);
  return t;
}

const uint32_t None = DSR_NO_FIELD;

struct Dsr_Case {
  const char* what;
  std::vector<std::vector<uint32_t>> frames;
  uint32_t first_strip;
  int16_t frame_count;
  std::vector<Strip_List> expected;  // per frame
};

TEST_F(TiffStripTest, DsrFramesTakeTheirFieldsWithCountsInsideTheFile)
{
  const std::vector<Dsr_Case> cases = {
      {"both fields, ascending", {{40, 0, 1000, 2000}, {40, 40, 3000, 4000}}, 4000, 2,
       {{{1000, 1000}, {2000, 1000}}, {{3000, 1000}, {4000, 1000}}}},
      {"odd field only, then neither", {{40, 0, None, 1000}, {40, 40, None, None}}, 500, 2,
       {{{1000, 500}}, {}}},
      // Descending offsets: a count runs to the end of the file (5000 bytes) instead of
      // wrapping round to four billion.
      {"descending", {{40, 0, 3000, 1000}}, 100, 1, {{{3000, 2000}, {1000, 4000}}}},
      // A first strip longer than what lies after the field: the count stops at the file's end.
      {"first strip too long", {{40, 0, 4000, None}}, 4500, 1, {{{4000, 1000}}}},
      {"a field beyond the file", {{40, 0, 9000, None}}, 100, 1, {{{9000, 0}}}},
      // More frames asked than the table has: the frames beyond it have no fields.
      {"frames beyond the table", {{40, 0, 1000, None}}, 100, 3, {{{1000, 100}}, {}, {}}},
      {"no valid field", {{40, 0, None, None}}, 100, 1, {{}}},
  };
  for (const Dsr_Case& c : cases) {
    SCOPED_TRACE(c.what);
    Brin_TIFF* h = Open(Dsr(c.frames, c.first_strip), static_cast<uint16_t>(c.frame_count));
    EXPECT_EQ(TIFF_New_Strip_Setup(nullptr, &ima_), 1);
    const DSR_Record* d = h->tif_dsr;
    ASSERT_NE(d->nb_field, nullptr);
    EXPECT_EQ(d->saved_length, 4u);
    for (size_t f = 0; f < c.expected.size(); ++f) {
      ASSERT_EQ(d->nb_field[f], c.expected[f].size()) << f;
      EXPECT_EQ(Strips(d->offsets, d->counts, static_cast<uint32_t>(f), d->nb_field[f]),
                c.expected[f]);
    }
  }
}

TEST_F(TiffStripTest, DsrTablesAreBuiltOnceAndANegativeFrameCountSizesNothing)
{
  Brin_TIFF* h = Open(Dsr({{40, 0, 1000, 2000}}, 2000), 1);
  EXPECT_EQ(TIFF_DSR_New_Strip_Setup(1, &ima_), 1);
  uint32_t* nb_field = h->tif_dsr->nb_field;
  EXPECT_EQ(TIFF_DSR_New_Strip_Setup(5, &ima_), 1);
  EXPECT_EQ(h->tif_dsr->nb_field, nb_field);
  EXPECT_EQ(h->tif_dsr->nb_strip_frames, 1);

  Open(Dsr({{40, 0, 1000, 2000}}, 2000), 1);
  handle_->tif_dsr->nb_frames = -5;
  EXPECT_EQ(TIFF_DSR_New_Strip_Setup(-3, &ima_), 1);
  EXPECT_EQ(handle_->tif_dsr->nb_strip_frames, 0);
}

TEST_F(TiffStripTest, RecordsWithoutAHandleOrPrivateDataAreLeftAlone)
{
  Brin_Image none = {};
  EXPECT_EQ(TIFF_New_Strip_Setup(nullptr, &none), 1);
  Tiff_Builder plain(Little_Endian);
  plain.grey8(4, 4, 4, std::vector<uint8_t>(16, 2));
  Brin_TIFF* h = Open(plain, 1);
  EXPECT_EQ(TIFF_New_Strip_Setup(nullptr, &ima_), 1);
  EXPECT_EQ(h->tif_deff, nullptr);
  EXPECT_EQ(h->tif_dsr, nullptr);
}

}  // namespace
