// The DSR renderer on frame buffers built here: the colour decision of every map type, the
// default palette, the colour maps and their thresholds, and the palettes kept with indices.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "capture_hook.h"
#include "conv_header_copy.h"
#include "conv_image_read.h"
#include "conv_rules.h"
#include "local_TIFF_image.h"
#include "reader_checks.h"
#include "utility_message.h"

namespace {

// Channels are widened from bytes to unsigned, so that a whole colour compares with one == and a
// failed check prints numbers rather than characters.
typedef std::array<unsigned, 4> Rgba;

// Serves colour tables and rendered pixels alike, both four bytes per entry. There is no range
// check, so i must lie inside the table or frame.
Rgba Entry(const unsigned char* table, unsigned i)
{
  const unsigned char* e = table + DSR_ENTRY_SIZE * i;
  return {e[0], e[1], e[2], e[3]};
}

// The fourth byte of a colour map entry is its grey threshold, not an opacity. The expected colour
// of a drawn pixel therefore takes three channels from the table and 255 as alpha.
Rgba Opaque(const unsigned char* table, unsigned i)
{
  Rgba e = Entry(table, i);
  e[3] = 255;
  return e;
}

// Holds one record and one output frame per test. Each Render replaces out_ and kind_, so a
// pointer from an earlier call is dead after the next one.
class TiffDsrTest : public Record_Test {
 protected:
  void SetUp() override
  {
    // The index mode lives outside the fixture, and one test below turns it on without turning it
    // off, so every test starts by resetting it.
    Image_Set_Palette_Index_Mode(0);
    Msg_Level_Warning = MSG_WARNING;
    Record_Test::SetUp();
    // ima_ belongs to the base fixture and is written only after the base set-up. Two pixels in
    // one row keep the frames down to a few bytes.
    ima_->x = 2;
    ima_->y = 1;
    memset(&dsr_, 0, sizeof dsr_);
    // 16 is the neutral baseline: in the case table below it leaves colour value 0xF8 as it is,
    // while 17 shifts it.
    dsr_.color_baseline = 16;
    // 255 means that the record sets no threshold of its own, which leaves the decision to the
    // threshold of each map entry.
    dsr_.color_map[6] = 255;
  }
  void TearDown() override
  {
    // out_ can be null after a refused frame, or the input buffer itself for map type 3; free
    // accepts both.
    free(out_);
    Record_Test::TearDown();
  }
  // Renders a frame of two equal pixels (grey, colour) or, for map type 4, the bytes given.
  const unsigned char* Render(std::vector<unsigned char> bytes)
  {
    free(out_);
    // The buffer comes from malloc and is not freed here: the renderer takes it over and may
    // return the very same pointer, which is later freed as out_.
    unsigned char* buffer = static_cast<unsigned char*>(malloc(bytes.size()));
    memcpy(buffer, bytes.data(), bytes.size());
    // Cleared so that a kind left by an earlier frame cannot pass for the result of this one.
    kind_ = 0;
    size_t size = bytes.size();
    out_ = TIFF_Read_Image_DSR(buffer, &size, ima_, &dsr_, &kind_);
    return out_;
  }
  // A frame of two pixels of the same grey and colour values.
  const unsigned char* Render_Two(unsigned grey, unsigned colour)
  {
    unsigned char g = static_cast<unsigned char>(grey), c = static_cast<unsigned char>(colour);
    // The planes follow each other, both grey bytes first: grey 199 with colour 1 gives 199, 199,
    // 1, 1.
    return Render({g, g, c, c});
  }
  Rgba Pixel(unsigned grey, unsigned colour)
  {
    const unsigned char* out = Render_Two(grey, colour);
    // A refused frame gives {0, 0, 0, 0}; both pixels are equal, so looking at the first is
    // enough.
    return out != nullptr ? Entry(out, 0) : Rgba{};
  }
  // Reads the first pixel as one 32-bit word in host byte order. The second pixel is equal and
  // nonzero in most uses, so indices packed into 8 or 16 bits would show up in the upper bits. A
  // refused frame gives 0.
  uint32_t Word(unsigned grey, unsigned colour)
  {
    const unsigned char* out = Render_Two(grey, colour);
    uint32_t word = 0;
    if (out != nullptr)
      memcpy(&word, out, sizeof word);
    return word;
  }

  DSR_Record dsr_;
  unsigned char* out_ = nullptr;
  uint8_t kind_ = 0;
};

TEST_F(TiffDsrTest, EachMapTypeDecidesBetweenGreyAndColourAsItsRulesSay)
{
  const unsigned char* palette = TIFF_DSR_Default_Palette();
  struct Case {
    const char* what;
    uint16_t type;
    int16_t baseline;
    uint8_t map, colourization, threshold;
    unsigned grey, colour;
    Rgba expected;
  };
  // The expected colours are the map's entries, copied before the table is rewritten.
  std::vector<unsigned char> map_0(TIFF_DSR_Color_Map(0), TIFF_DSR_Color_Map(0) + 1024);
  // Points into the copy, which is never resized, so it stays valid while rendering rewrites the
  // shared table.
  const unsigned char* m0 = map_0.data();
  // Entry 1 of map 0 is {0, 240, 251, 199}: grey 198 lies below 199 and takes the colour, grey 199
  // keeps the palette's grey. One baseline step adds 8 to the colour value and wraps at 256, so
  // 0xF8 becomes 0 and 0x08 becomes 0x10. With colourization 3, a value that is not drawn turns
  // black instead of falling back to grey.
  const Case cases[] = {
      {"threshold 199: grey 199 stays", 5, 16, 0, 0, 255, 199, 1, Opaque(palette, 199)},
      {"threshold 199: grey 198 coloured", 5, 16, 0, 0, 255, 198, 1, Rgba{0, 240, 251, 255}},
      {"value 0 never draws", 5, 16, 0, 0, 255, 0, 0, Opaque(palette, 0)},
      {"value 128 never draws", 5, 16, 0, 0, 255, 10, 128, Opaque(palette, 10)},
      {"baseline 16 keeps 0xF8", 1, 16, 0, 0, 255, 100, 0xF8, Opaque(m0, 0xF8)},
      {"baseline 17 turns 0xF8 into 0", 1, 17, 0, 0, 255, 100, 0xF8, Rgba{0, 0, 0, 255}},
      {"baseline 17 turns 0x08 into 0x10", 1, 17, 0, 0, 255, 100, 0x08, Opaque(m0, 0x10)},
      {"baseline shifts only the types that have one", 5, 17, 0, 0, 255, 100, 0x08, Opaque(m0, 0x08)},
      {"colourization 3, threshold 10: 1 is black", 5, 16, 0, 3, 10, 250, 1, Rgba{0, 0, 0, 255}},
      {"colourization 3, threshold 10: 22 is black", 5, 16, 0, 3, 10, 100, 22, Rgba{0, 0, 0, 255}},
      {"colourization 3, threshold 10: 23 drawn over any grey", 5, 16, 0, 3, 10, 250, 23, Opaque(m0, 23)},
      {"colourization 2 draws nothing black", 5, 16, 0, 2, 10, 100, 22, Opaque(palette, 100)},
      {"colourization 3 without threshold: by the map's threshold", 5, 16, 0, 3, 255, 250, 1, Rgba{0, 0, 0, 255}},
      {"grey 254 is transparent", 6, 16, 0, 0, 255, 254, 0, Entry(palette, 254)},
      {"grey 255 is transparent", 6, 16, 0, 0, 255, 255, 0, Entry(palette, 255)},
      {"grey 253 is opaque", 6, 16, 0, 0, 255, 253, 0, Rgba{63, 63, 63, 255}},
      {"type 6 ignores the colour plane", 6, 16, 0, 0, 255, 100, 1, Opaque(palette, 100)},
      {"an unlisted type renders grey only", 42, 16, 0, 0, 255, 100, 1, Opaque(palette, 100)},
  };
  for (const Case& c : cases) {
    dsr_.image_map_type = c.type;
    // The double cast stores the signed baseline zero-extended, as a 16-bit field read into 32
    // bits would be: -1 would become 65535, not 0xFFFFFFFF.
    dsr_.color_baseline = static_cast<uint32_t>(static_cast<uint16_t>(c.baseline));
    dsr_.color_map[0] = c.map;
    dsr_.color_map[5] = c.colourization;
    dsr_.color_map[6] = c.threshold;
    // Has to come first, since kind_ and pix_plane below are results of this rendering.
    EXPECT_EQ(Pixel(c.grey, c.colour), c.expected) << c.what;
    EXPECT_EQ(kind_, PIX_RGBA_8) << c.what;
    EXPECT_EQ(ima_->g2.pix_plane, 4) << c.what;
  }
  // Confirms that the rows using Entry instead of Opaque really expect alpha 0, and that
  // transparency starts at 254.
  EXPECT_EQ(Entry(palette, 254)[3], 0u);
  EXPECT_EQ(Entry(palette, 253)[3], 255u);
}

TEST_F(TiffDsrTest, LuminanceAndChromaPlanesTurnIntoColours)
{
  dsr_.image_map_type = 4;
  // Two luminance bytes are followed by one chroma pair. Luminance counts from 60 in steps of 4,
  // so 60 gives 0, and chroma 64 is neutral because 4 * 64 - 256 is 0.
  ASSERT_NE(Render({60, 60, 64, 64}), nullptr);
  EXPECT_EQ(Entry(out_, 0), (Rgba{0, 0, 0, 255}));   // L = 0
  // The luminance is (100 - 60) * 4 = 160; chroma 70 drives red and 90 drives blue.
  ASSERT_NE(Render({100, 100, 70, 90}), nullptr);
  // L = 160: red 160 + 280 - 256 = 184, blue 160 + 360 - 256 = 264 -> 255, green from both.
  float green = (160.0f - 0.299f * 184.0f - 0.114f * 255.0f) / 0.587f;
  // Green is worked out from the blue already limited to 255: 75.914 / 0.587 is 129.3, cut to 129.
  // With the unlimited 264 it would come out as 127.
  EXPECT_EQ(Entry(out_, 0), (Rgba{184, static_cast<unsigned>(green), 255, 255}));
  // Both pixels share the single chroma pair, and their luminance is equal.
  EXPECT_EQ(Entry(out_, 1), Entry(out_, 0));
}

TEST_F(TiffDsrTest, BlackAndWhiteFramesComeBackAsTheyAre)
{
  dsr_.image_map_type = 3;
  // Set beforehand so that the last check can tell that a black-and-white frame keeps its plane
  // count, where the other types set 4.
  ima_->g2.pix_plane = 1;
  unsigned char* buffer = static_cast<unsigned char*>(malloc(2));
  buffer[0] = 7;
  buffer[1] = 9;
  size_t size = 2;
  // Called directly rather than through Render, because the test needs the input pointer to
  // compare with the result. Storing it in out_ hands it to TearDown.
  out_ = TIFF_Read_Image_DSR(buffer, &size, ima_, &dsr_, &kind_);
  EXPECT_EQ(out_, buffer);
  EXPECT_EQ(out_[0], 7);
  EXPECT_EQ(ima_->g2.pix_plane, 1);
}

TEST_F(TiffDsrTest, AFrameShorterThanItsPlanesIsRefusedUnread)
{
  ima_->x = 16;
  ima_->y = 16;
  for (uint16_t type : {5, 4, 6}) {
    dsr_.image_map_type = type;
    // 16 x 16 pixels take 256 bytes per plane. Type 6 reads the grey plane alone, types 4 and 5
    // need a second plane as well.
    size_t needed = type == 6 ? 256 : 512;
    // One byte short is refused and the exact size accepted, which pins the limit from both sides.
    EXPECT_EQ(Render(std::vector<unsigned char>(needed - 1, 1)), nullptr) << type;
    EXPECT_NE(Render(std::vector<unsigned char>(needed, 1)), nullptr) << type;
  }
  EXPECT_TRUE(Captured_Holds(Msg_Level_Error, "shorter than"));
}

TEST_F(TiffDsrTest, KeptIndicesCarryTheGreyAndTheColourAndTheirKind)
{
  Image_Set_Palette_Index_Mode(1);
  dsr_.image_map_type = 6;
  // Type 6 ignores the colour plane, so colour 1 leaves no trace in the index.
  EXPECT_EQ(Word(100, 1), 100u);
  EXPECT_EQ(kind_, PIX_HISTO_8);
  // For type 5 the kind depends on the frame's content: it becomes 16-bit only once some pixel is
  // coloured or blackened.
  dsr_.image_map_type = 5;
  EXPECT_EQ(Word(100, 0), 100u);           // value 0: nothing drawn, still grey only
  EXPECT_EQ(kind_, PIX_HISTO_8);
  // The grey stays in the low byte and the colour value goes into the next one: 100 + 256 = 356.
  EXPECT_EQ(Word(100, 1), 100u + (1u << 8));
  EXPECT_EQ(kind_, PIX_HISTO_16);
  // With colourization 3 and threshold 10, value 5 is among those turned black, as 1 and 22 are in
  // the case table.
  dsr_.color_map[5] = 3;
  dsr_.color_map[6] = 10;
  EXPECT_EQ(Word(100, 5), 0u);             // turned black: index 0
  EXPECT_EQ(kind_, PIX_HISTO_16);
}

TEST_F(TiffDsrTest, AttachedPalettesHoldTheDefaultPaletteAndTheColourMap)
{
  const unsigned char* palette = TIFF_DSR_Default_Palette();
  ASSERT_EQ(TIFF_DSR_Attach_Palette(nullptr, ima_, 0, PIX_HISTO_8), 1);
  // A reference, so the checks after each later attach see the current fields.
  const Brin_Image_G2& g2 = ima_->g2;
  EXPECT_EQ(g2.pix_type, PIX_HISTO_8);
  EXPECT_EQ(g2.pix_store, 8);
  EXPECT_STREQ(g2.pix_photometric, "PALETTE COLOR");
  ASSERT_EQ(g2.palette_red_len, 256u);
  // The descriptor holds the number of entries first and the bits per value third.
  EXPECT_EQ(g2.palette_desc[0], 256);
  EXPECT_EQ(g2.palette_desc[2], 16);
  // Multiplying by 257 spreads 8 bits over 16, so that 255 becomes 65535. Entry 100 is grey 128
  // and must read 32896.
  for (unsigned i : {0u, 100u, 199u, 203u, 254u})
    EXPECT_EQ(g2.palette_grn[i], palette[4 * i + 1] * 257u) << i;

  // Attached over the 8-bit palette: type, depth and tables must all be replaced.
  ASSERT_EQ(TIFF_DSR_Attach_Palette(nullptr, ima_, 0, PIX_HISTO_16), 1);
  std::vector<unsigned char> map(TIFF_DSR_Color_Map(0), TIFF_DSR_Color_Map(0) + 1024);
  EXPECT_EQ(g2.pix_type, PIX_HISTO_16);
  EXPECT_EQ(g2.pix_store, 16);
  EXPECT_EQ(g2.pix_high_bit, 15);
  ASSERT_EQ(g2.palette_blu_len, 65536u);
  // 65536 entries do not fit a 16-bit count, and 0 stands for them, as in DICOM.
  EXPECT_EQ(g2.palette_desc[3], 0);
  // High byte 0 selects the grey palette by the low byte. Any other high byte selects the map
  // entry whatever the grey: index 1 * 256 + 77 = 333 has the colour of map entry 1.
  for (unsigned l : {0u, 77u, 255u}) {
    EXPECT_EQ(g2.palette_red[l], palette[4 * l] * 257u) << l;
    for (unsigned h : {1u, 130u, 255u})
      EXPECT_EQ(g2.palette_red[h * 256 + l], map[4 * h] * 257u) << h << " " << l;
  }
  EXPECT_EQ(TIFF_DSR_Attach_Palette(nullptr, ima_, 0, PIX_RGBA_8), 1);
  EXPECT_EQ(g2.pix_type, PIX_HISTO_16);   // other kinds are left alone
}

TEST(TiffDsrPalette, TheDefaultPaletteIsGreyThenOverlaysThenTheFirstBackground)
{
  // The background must be set before the palette is built, since a later change is not picked up.
  Rules_Background[0] = 10;
  Rules_Background[1] = 20;
  Rules_Background[2] = 30;
  const unsigned char* palette = TIFF_DSR_Default_Palette();
  Rules_Background[0] = 99;
  // The same table comes back, and the rows for 254 and 255 still expect 10, not 99.
  EXPECT_EQ(TIFF_DSR_Default_Palette(), palette);
  for (unsigned i = 0; i < 200; ++i) {
    // 200 greys are spread over 256 levels with integer division, so entry 100 is 128 and the
    // last, 199, is 254; full white is not reached here.
    unsigned grey = i * 256 / 200;
    ASSERT_EQ(Entry(palette, i), (Rgba{grey, grey, grey, 255})) << i;
  }
  EXPECT_EQ(Entry(palette, 199)[0], 254u);
  const struct {
    unsigned entry;
    Rgba colour;
  } rows[] = {{200, {34, 34, 34, 255}},   {201, {34, 34, 34, 255}},    {202, {255, 100, 65, 255}},
              {205, {255, 100, 65, 255}}, {206, {32, 80, 53, 255}},    {217, {25, 161, 61, 255}},
              {218, {32, 80, 53, 255}},   {229, {25, 161, 61, 255}},   {230, {63, 63, 63, 255}},
              {232, {180, 180, 180, 255}}, {234, {45, 60, 86, 255}},   {236, {255, 255, 255, 255}},
              {238, {140, 140, 140, 255}}, {240, {18, 18, 18, 255}},   {242, {90, 255, 255, 255}},
              {244, {255, 255, 255, 255}}, {247, {140, 140, 140, 255}}, {248, {63, 63, 63, 255}},
              {253, {63, 63, 63, 255}},    {254, {10, 20, 30, 0}},      {255, {10, 20, 30, 0}}};
  for (const auto& row : rows)
    EXPECT_EQ(Entry(palette, row.entry), row.colour) << row.entry;
}

// ---- colour maps ------------------------------------------------------------------------------

std::vector<unsigned char> Map(unsigned number)
{
  // Every call rewrites one shared table, so two maps can be compared only through copies. The
  // number must fit in a byte.
  const unsigned char* map = TIFF_DSR_Color_Map(static_cast<uint8_t>(number));
  return std::vector<unsigned char>(map, map + DSR_ENTRIES * DSR_ENTRY_SIZE);
}

bool Black_With_Threshold_0(const std::vector<unsigned char>& map, unsigned i)
{
  return map[4 * i] == 0 && map[4 * i + 1] == 0 && map[4 * i + 2] == 0 && map[4 * i + 3] == 0;
}

TEST(TiffDsrColourMaps, UnknownNumbersGiveTheFallbackMapAndOneWarningEach)
{
  Msg_Level_Warning = MSG_WARNING;
  Capture_Start();
  std::vector<unsigned char> fallback = Map(26);
  const struct {
    unsigned first;
    Rgba entry;
  } groups[] = {{0, {0, 0, 0, 0}},        {8, {249, 232, 0, 200}},  {64, {162, 50, 0, 120}},
                {120, {60, 3, 0, 20}},    {128, {0, 0, 0, 0}},      {136, {0, 3, 22, 20}},
                {200, {0, 70, 174, 130}}, {248, {0, 250, 255, 200}}};
  // The fallback map is made of runs of eight equal entries; these rows check eight of its 32
  // runs.
  for (const auto& group : groups)
    for (unsigned i = group.first; i < group.first + 8; ++i)
      EXPECT_EQ(Entry(fallback.data(), i), group.entry) << i;
  EXPECT_EQ(Map(92), fallback);
  EXPECT_EQ(Map(200), fallback);
  for (const char* number : {"(#26)", "(#92)", "(#200)"})
    EXPECT_EQ(Captured_Count(Msg_Level_Warning, number), 1) << number;
  EXPECT_TRUE(Captured_Said(Msg_Level_Warning,
                            "    \xF1\x05Warning:\x02 Unknow color map (#26)"));
  // A known number differs from the fallback and adds no message, which keeps the total at three.
  EXPECT_NE(Map(3), fallback);
  EXPECT_EQ(Captured_Total(), 3);
}

TEST(TiffDsrColourMaps, NumbersFrom100AreTheFirstMapsAgainAndEveryCallRewritesTheTable)
{
  EXPECT_EQ(Map(3), Map(103));
  EXPECT_EQ(Map(125), Map(25));
  std::vector<unsigned char> map_0 = Map(0);
  // Two other maps are written in between, so a byte left over from either would make the second
  // map 0 differ.
  Map(26);
  Map(84);
  EXPECT_EQ(Map(0), map_0);
  EXPECT_EQ(Entry(map_0.data(), 1), (Rgba{0, 240, 251, 199}));
  EXPECT_EQ(Entry(map_0.data(), 255), (Rgba{251, 240, 0, 191}));
  EXPECT_EQ(Entry(map_0.data(), 129), (Rgba{9, 3, 0, 15}));
  EXPECT_EQ(Entry(map_0.data(), 127), (Rgba{0, 3, 51, 15}));
}

TEST(TiffDsrColourMaps, ThresholdPatternsHoldAtEveryRangeEdge)
{
  // (map, entry, threshold) at both ends of ranges: A (map 0), B (1), C (3), D (4), D' (18),
  // E (95), none (13), tint (84).
  const struct {
    unsigned map, entry, threshold;
  } rows[] = {
      {0, 0, 0},     {0, 3, 199},   {0, 4, 191},   {0, 40, 159},  {0, 95, 79},   {0, 123, 15},
      {0, 127, 15},  {0, 128, 0},   {0, 129, 15},  {0, 161, 79},  {0, 234, 159}, {0, 244, 191},
      {0, 255, 191}, {1, 15, 199},  {1, 16, 191},  {1, 128, 0},   {1, 135, 0},   {1, 136, 15},
      {1, 216, 159}, {1, 240, 191}, {3, 7, 0},     {3, 8, 199},   {3, 239, 175}, {3, 240, 191},
      {3, 247, 191}, {3, 248, 199}, {3, 255, 199}, {4, 3, 0},     {4, 4, 15},    {4, 68, 79},
      {4, 104, 79},  {4, 226, 175}, {4, 245, 191}, {18, 226, 176}, {18, 225, 175}, {18, 245, 192},
      {18, 246, 191}, {95, 3, 0},   {95, 4, 20},   {95, 141, 120}, {95, 255, 200}, {13, 1, 0},
      {13, 200, 0},  {84, 1, 0},    {84, 2, 200},  {84, 21, 200}, {84, 22, 0},   {84, 177, 200},
      {84, 178, 0},
  };
  // Maps 4 and 18 are compared where they part: entry 226 has threshold 175 in the first and 176
  // in the second.
  for (const auto& row : rows)
    EXPECT_EQ(Map(row.map)[4 * row.entry + 3], row.threshold) << row.map << "[" << row.entry << "]";
}

TEST(TiffDsrColourMaps, EveryFamilyKeepsItsBlackEntriesAndItsShape)
{
  // Black with threshold 0 exactly on these entries (the coloured ones are not all black).
  const struct {
    std::vector<unsigned> maps;
    // Both ends of a range are included.
    std::vector<std::pair<unsigned, unsigned>> black;
  } families[] = {
      {{0, 7, 9, 10, 11, 12, 16, 19, 23, 13, 20, 22}, {{0, 0}, {128, 128}}},
      {{1, 2, 8, 21}, {{0, 0}, {128, 135}}},
      {{3, 14, 15}, {{0, 7}, {128, 135}}},
      {{4, 5, 6, 17, 18, 24, 25, 95, 96}, {{0, 3}}},
      {{84}, {{0, 1}, {22, 31}, {178, 255}}},
      {{85}, {{0, 3}, {22, 31}, {178, 255}}},
      {{86}, {{0, 25}, {48, 63}, {86, 119}, {132, 137}, {160, 255}}},
      {{87}, {{0, 25}, {48, 63}, {86, 137}, {160, 255}}},
      {{88, 91}, {{0, 25}, {102, 119}, {176, 255}}},
      {{89, 90}, {{0, 25}, {102, 137}, {176, 255}}},
  };
  for (const auto& family : families)
    for (unsigned number : family.maps) {
      std::vector<unsigned char> map = Map(number);
      ASSERT_EQ(map.size(), 1024u);
      for (unsigned i = 0; i < DSR_ENTRIES; ++i) {
        bool black = false;
        for (const auto& range : family.black)
          black = black || (i >= range.first && i <= range.second);
        if (black)
          EXPECT_TRUE(Black_With_Threshold_0(map, i)) << number << "[" << i << "]";
        else
          EXPECT_FALSE(Black_With_Threshold_0(map, i) && map[4 * i + 3] != 0)
              << number << "[" << i << "]";
        // In maps 84 to 91 an odd entry repeats the even one before it. The black ranges start on
        // even and end on odd entries, so i - 1 of a coloured entry is coloured too.
        if (number >= 84 && number <= 91 && !black && i % 2 == 1) {
          EXPECT_EQ(Entry(map.data(), i), Entry(map.data(), i - 1)) << number << "[" << i << "]";
        }
      }
    }
  std::vector<unsigned char> m0 = Map(0), m7 = Map(7), m9 = Map(9), m13 = Map(13), m18 = Map(18),
                             m20 = Map(20), m23 = Map(23), m24 = Map(24), m95 = Map(95);
  // Starts at 1 because the mirror partner is 256 - i, and entry 0 would look for entry 256, past
  // the table.
  for (unsigned i = 1; i < 256; ++i) {
    if (i >= 129) {
      EXPECT_EQ(Entry(m9.data(), i), Entry(m0.data(), i)) << i;
      EXPECT_EQ(Entry(m23.data(), i), Entry(m0.data(), i)) << i;
    }
    if (i <= 127) {
      // Only three values are given, so the fourth is 0 on both sides and the thresholds stay out
      // of the comparison. Entry 1 is checked against 255, entry 127 against 129.
      EXPECT_EQ((Rgba{m23[4 * i], m23[4 * i + 1], m23[4 * i + 2]}),
                (Rgba{m23[4 * (256 - i)], m23[4 * (256 - i) + 1], m23[4 * (256 - i) + 2]}))
          << i;
      // Map 7 mirrors around 128 with red and blue exchanged, unlike map 23, which repeats the
      // same colour.
      Rgba mirrored = Entry(m7.data(), 256 - i);
      EXPECT_EQ((Rgba{mirrored[2], mirrored[1], mirrored[0]}),
                (Rgba{m7[4 * i], m7[4 * i + 1], m7[4 * i + 2]}))
          << i;
    }
    EXPECT_EQ((Rgba{m13[4 * i + 2], m13[4 * i + 1], m13[4 * i]}),
              (Rgba{m0[4 * i], m0[4 * i + 1], m0[4 * i + 2]}))
        << i;
    EXPECT_EQ((Rgba{m95[4 * i + 2], m95[4 * i + 1], m95[4 * i]}),
              (Rgba{m24[4 * i], m24[4 * i + 1], m24[4 * i + 2]}))
        << i;
    EXPECT_EQ((Rgba{m20[4 * i], m20[4 * i + 1], m20[4 * i + 2]}),
              (Rgba{m7[4 * i], m7[4 * i + 1], m7[4 * i + 2]}))
        << i;
    if (i >= 4) {
      // A plain grey ramp from 2 at entry 4 to 253 at entry 255.
      unsigned grey = i - 2;
      EXPECT_EQ((Rgba{m18[4 * i], m18[4 * i + 1], m18[4 * i + 2]}), (Rgba{grey, grey, grey}))
          << i;
    }
  }
}

TEST(TiffDsrColourMaps, ThirtySixNumbersAndTheirAliasesAreKnownAndNoOthers)
{
  Msg_Level_Warning = MSG_WARNING;
  Capture_Start();
  std::vector<unsigned char> fallback = Map(255);
  // Fetching the fallback has itself warned about 255. Dropping that warning lets the count below
  // start at 0, and 255 must warn again in the loop.
  Captured_Clear();
  int unknown = 0;
  for (unsigned number = 0; number < 256; ++number) {
    bool known = number <= 25 || (number >= 84 && number <= 91) || number == 95 ||
                 number == 96 || (number >= 100 && number <= 125);
    unknown += known ? 0 : 1;
    if (known)
      EXPECT_NE(Map(number), fallback) << number;
    else
      EXPECT_EQ(Map(number), fallback) << number;
  }
  // 26 + 8 + 2 numbers and 26 aliases are known, 62 in all, which leaves 194 of 256.
  EXPECT_EQ(unknown, 194);
  EXPECT_EQ(Captured_Count(Msg_Level_Warning, "Unknow color map"), unknown);
}

}  // namespace
