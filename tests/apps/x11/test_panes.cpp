// The LIST, INFO and IMAGE panes: row texts and icons, the INFO lines, the thumbnail's mapping
// and geometry, and the panes drawn on a real window over a generated folder.
#include <gtest/gtest.h>
// X after GoogleTest: Xlib's macros would break its templates.
#include <X11/Xutil.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "../../../apps/halcyra/browse_file.h"
#include "../../../apps/halcyra/browse_win_content.h"
#include "../../../apps/halcyra/browse_win_ima.h"
#include "../../../apps/halcyra/browse_win_menu.h"
#include "../../../apps/halcyra/w_image.h"
#include "../../../apps/halcyra/w_image_panes.h"
#include "../test_browse_file_dicom.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_image.h"
#include "conv_image_read.h"
#include "conv_name_fct.h"
#include "conv_pixel.h"
#include "pane_window.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "tools.h"
#include "tools_sliders.h"
#include "ui/win_x11.h"

namespace {

constexpr COLORREF BLACK_TEXT = 0x000000, BLUE_TEXT = 0xFF0000;

// A record with the fields the rows and the INFO lines read; freed with its header.
struct Record {
  Brin_Image* r = Brin_Image_New(nullptr, "ima");
  ~Record()
  {
    Brin_Image_Free_Data(nullptr, r);
    Brin_Image_Free_Header(nullptr, r);
  }
};

struct Anonymous_Flag {
  explicit Anonymous_Flag(uint8_t on) { Browse_Anonymous = on; }
  ~Anonymous_Flag() { Browse_Anonymous = 0; }
};

// ---- row texts and icons ------------------------------------------------------------------
TEST(Panes_Rows, FileNamesAreCutOnCharacterBoundaries)
{
  const struct {
    const char* name;
    const char* ext;
    const char* shown;
  } cases[] = {
      {"abcdefghijklmnopqrstuvw", ".dcm", "abcdefghijklmnopqrstuvw.dcm"},     // 23 characters: whole
      {"abcdefghijklmnopqrstuvwx", ".dcm", "abcdefgh...mnopqrstuvwx.dcm"},    // 24: 8 ... 12
      {"abcdefghijklmnopqrstuvwx", nullptr, "abcdefgh...mnopqrstuvwx"},
      // 23 two-byte characters are 46 bytes and still shown whole.
      {"ééééééééééééééééééééééé", "", "ééééééééééééééééééééééé"},
      // 25 of them: the cut keeps whole characters (8 and 12), never half of one.
      {"éééééééééééééééééééééééé€", "", "éééééééé...ééééééééééé€"},
      {nullptr, ".img", ".img"},
  };
  for (const auto& c : cases) {
    char out[512];
    Browse_List_File_Text(c.name, c.ext, out, sizeof out);
    EXPECT_STREQ(out, c.shown) << (c.name ? c.name : "(null)");
  }
}

TEST(Panes_Rows, GroupAndImageRowTexts)
{
  Record rec;
  Brin_Image* r = rec.r;
  Brin_Name_Set(&r->g3.patient_name, "DOE", "JANE", nullptr, nullptr, nullptr);
  r->g3.patient_ID = strdup("ID-7");
  r->g1.series_num = 3;
  r->g1.study_num = 12;
  r->x = 64;
  r->y = 32;
  r->g1.pos_d = -12.6f;
  const std::string name = Brin_Name_To_Str(&r->g3.patient_name);
  const struct {
    uint8_t type;
    int32_t children;
    uint16_t z, t;
    const char* main;
    const char* c300;
    const char* c400;
  } cases[] = {
      {BROWSE_NODE_NAME, 0, 1, 1, name.c_str(), "0 study", "ID-7"},
      {BROWSE_NODE_NAME, 1, 1, 1, name.c_str(), "1 study", "ID-7"},
      {BROWSE_NODE_ID, 2, 1, 1, "ID-7", "2 studies", name.c_str()},
      {BROWSE_NODE_DATE, 2, 1, 1, "--/---/----", "2 studies", ""},
      {BROWSE_NODE_STUDY, 1, 1, 1, "study:12 serie:3", "1 image", "--/---/----"},
      {BROWSE_NODE_STUDY, 5, 1, 1, "study:12 serie:3", "5 images", "--/---/----"},
      {BROWSE_NODE_IMAGE, 0, 0, 0, "1 image", "pos:-13", "dim:64x32"},
      {BROWSE_NODE_IMAGE, 0, 4, 3, "12 images", "pos:-13", "dim:64x32"},
      {BROWSE_NODE_IMAGE, 0, 65535, 65535, "4294836225 images", "pos:-13", "dim:64x32"},
  };
  for (const auto& c : cases) {
    r->z = c.z;
    r->t = c.t;
    Browse_Row_Texts texts;
    ASSERT_EQ(Browse_List_Row_Texts(c.type, c.children, r, &texts), 1);
    EXPECT_STREQ(texts.main, c.main) << int(c.type);
    EXPECT_STREQ(texts.column[0], c.c300) << int(c.type);
    EXPECT_STREQ(texts.column[1], c.c400) << int(c.type);
  }
  Browse_Row_Texts texts;
  EXPECT_EQ(Browse_List_Row_Texts(1, 0, r, &texts), 0);  // a root shows nothing
  r->g1.study_ID = strdup("CT7");
  Browse_List_Row_Texts(BROWSE_NODE_STUDY, 1, r, &texts);
  EXPECT_STREQ(texts.main, "study:CT7 serie:3");
  r->file_size = 5000;
  r->name = strdup("img");
  Browse_List_Row_Texts(BROWSE_NODE_FILE, 0, r, &texts);
  EXPECT_STREQ(texts.main, "img");
  EXPECT_STREQ(texts.column[0], "ID-7");
  EXPECT_STREQ(texts.column[2], "4k");
  // Image rows give their position and size in red, file rows their columns in blue.
  Browse_List_Row_Texts(BROWSE_NODE_IMAGE, 0, r, &texts);
  EXPECT_EQ(texts.column_colour[0], 0x0000FFu);
  Browse_List_Row_Texts(BROWSE_NODE_FILE, 0, r, &texts);
  EXPECT_EQ(texts.column_colour[0], 0xFF0000u);
}

TEST(Panes_Rows, NamesHiddenOrMissing)
{
  Record rec;
  Browse_Row_Texts texts;
  Browse_List_Row_Texts(BROWSE_NODE_NAME, 1, rec.r, &texts);
  EXPECT_STREQ(texts.main, "-- no name --");
  Brin_Name_Set(&rec.r->g3.patient_name, "DOE", nullptr, nullptr, nullptr, nullptr);
  rec.r->g3.patient_ID = strdup("ID-7");
  Anonymous_Flag anonymous(1);
  Browse_List_Row_Texts(BROWSE_NODE_NAME, 1, rec.r, &texts);
  EXPECT_STREQ(texts.main, "-- anonymous --");
  EXPECT_STREQ(texts.column[1], "ID-7");
  Browse_List_Row_Texts(BROWSE_NODE_ID, 1, rec.r, &texts);
  EXPECT_STREQ(texts.column[1], "-- anonymous --");
}

TEST(Panes_Rows, KindIcons)
{
  const struct {
    uint8_t type;
    char m0, m1;
    uint16_t format, scan_type;
    uint8_t sex, anonymous;
    const char* icon;
    int shifted;
  } cases[] = {
      {BROWSE_NODE_FILE, 'C', 'T', 0, 0, 0, 0, "icon_file_ct.rgb", 1},
      {BROWSE_NODE_STUDY, 'R', 'G', 0, 0, 0, 0, "icon_file_rg.rgb", 1},
      {BROWSE_NODE_FILE, 'C', 'R', 0, 0, 0, 0, "icon_file_rg.rgb", 1},
      {BROWSE_NODE_FILE, 'L', 'S', 0, 0, 0, 0, "icon_file_ot.rgb", 1},
      {BROWSE_NODE_FILE, 'U', 'S', 110, 0, 0, 0, "icon_file_deff.rgb", 1},
      {BROWSE_NODE_FILE, 'U', 'S', 111, 0, 0, 0, "icon_file_dsr.rgb", 1},
      {BROWSE_NODE_FILE, 'U', 'S', 7, 0, 0, 0, "icon_file_us.rgb", 1},
      {BROWSE_NODE_FILE, 'O', 'T', 123, 0, 0, 0, "icon_file_jpg.rgb", 1},
      {BROWSE_NODE_FILE, 'O', 'T', 126, 0, 0, 0, "icon_file_bmp.rgb", 1},
      {BROWSE_NODE_FILE, 'O', 'T', 5, 0, 0, 0, "icon_file_ph.rgb", 1},
      {BROWSE_NODE_FILE, 'X', 'A', 0, 0, 0, 0, "icon_file_other.rgb", 1},
      {BROWSE_NODE_IMAGE, 0, 0, 0, 1, 0, 0, "icon_type_axial.rgb", 0},
      {BROWSE_NODE_IMAGE, 0, 0, 0, 8, 0, 0, "icon_type_oblique.rgb", 0},
      {BROWSE_NODE_IMAGE, 0, 0, 0, 20, 0, 0, "icon_type_scout.rgb", 1},
      {BROWSE_NODE_IMAGE, 0, 0, 0, 3, 0, 0, "icon_file_other.rgb", 0},
      {BROWSE_NODE_NAME, 0, 0, 0, 0, 'm', 0, "icon_patient_male.rgb", 1},
      {BROWSE_NODE_ID, 0, 0, 0, 0, 'F', 0, "icon_patient_female.rgb", 1},
      {BROWSE_NODE_ID, 0, 0, 0, 0, 'F', 1, "icon_file_other.rgb", 1},
      {BROWSE_NODE_NAME, 0, 0, 0, 0, 'O', 0, "icon_file_other.rgb", 1},
      {BROWSE_NODE_DATE, 0, 0, 0, 0, 0, 0, "icon_date.rgb", 0},
  };
  for (const auto& c : cases) {
    Record rec;
    rec.r->modality = BRIN_MODALITY(c.m0, c.m1);
    rec.r->format = c.format;
    rec.r->scan_type = c.scan_type;
    rec.r->g3.patient_sex = c.sex;
    Anonymous_Flag anonymous(c.anonymous);
    int shifted = -1;
    EXPECT_STREQ(Browse_List_Kind_Icon(c.type, rec.r, &shifted), c.icon);
    EXPECT_EQ(shifted, c.shifted) << c.icon;
  }
  Record rec;
  int shifted = 0;
  EXPECT_EQ(Browse_List_Kind_Icon(1, rec.r, &shifted), nullptr);
}

// ---- INFO lines ---------------------------------------------------------------------------
std::string Info_Value(Brin_Image* r, const char* label, int occurrence = 0)
{
  static Browse_Info_Line lines[64];
  const int n = Browse_Info_Lines(r, lines, 64);
  for (int i = 0; i < n; i++)
    if (lines[i].label != nullptr && strcmp(lines[i].label, label) == 0 && occurrence-- == 0)
      return lines[i].value;
  return "<no line>";
}

TEST(Panes_Info, SectionsInOrderWithTheirOffsets)
{
  Record rec;
  Browse_Info_Line lines[64];
  const int n = Browse_Info_Lines(rec.r, lines, 64);
  std::vector<std::string> headers;
  for (int i = 0; i < n; i++)
    if (lines[i].header != nullptr)
      headers.push_back(lines[i].header);
  EXPECT_EQ(headers, (std::vector<std::string>{"------------- File Info -----------",
                                               "------------- Patient Info -----------",
                                               "------------- Image Info -----------",
                                               "------------- Acquisition Info -----------"}));
  EXPECT_STREQ(lines[1].label, "path:");
  EXPECT_EQ(lines[1].value_x, 60);
  EXPECT_STREQ(lines[n - 1].label, "scanner:");
  EXPECT_EQ(lines[n - 1].value_x, 120);
  // A short array takes the first lines only.
  EXPECT_EQ(Browse_Info_Lines(rec.r, lines, 3), 3);
}

TEST(Panes_Info, ValuesOfTheRecord)
{
  Record rec;
  Brin_Image* r = rec.r;
  r->ext = strdup(".dcm");
  r->file_size = 3 * 1024 + 5;
  r->format = 0;
  r->g3.age_months = 7;
  r->g3.age_years = 2;
  r->g2.pix_plane = 3;
  r->g2.pix_size = 8;
  r->g2.pix_store = 8;
  r->g1.series_num = 4;
  r->g3.patient_weight = 70.9f;
  EXPECT_EQ(Info_Value(r, "name:"), "****.dcm");
  EXPECT_EQ(Info_Value(r, "size:"), "3 Kb");
  EXPECT_EQ(Info_Value(r, "format:"), Brin_Image_Format_Name(0));
  EXPECT_EQ(Info_Value(r, "age:"), "7 months");
  EXPECT_EQ(Info_Value(r, "pixel:"), "size:3 planes of 8 bits  stored:8 bits");
  EXPECT_EQ(Info_Value(r, "study:"), "");
  EXPECT_EQ(Info_Value(r, "serie:"), "4");
  EXPECT_EQ(Info_Value(r, "image:"), "");
  EXPECT_EQ(Info_Value(r, "weight:"), "70");
  EXPECT_EQ(Info_Value(r, "hospital:"), "");
  r->g3.age_days = 12;
  r->g2.pix_plane = 1;
  r->g2.pix_size = 16;
  r->g2.pix_store = 12;
  r->g1.study_num = 9;
  EXPECT_EQ(Info_Value(r, "age:"), "12 days");
  EXPECT_EQ(Info_Value(r, "pixel:"), "size:16 bits  stored:12 bits");
  EXPECT_EQ(Info_Value(r, "study:"), "9");
  r->g3.age_days = r->g3.age_months = r->g3.age_years = 0;
  EXPECT_EQ(Info_Value(r, "age:"), "?");
}

// Peer-made files of other character sets than Latin-1 (tools/make_peer_fixtures.py): the INFO
// pane's patient and hospital lines and the LIST pane's name column show what pydicom decodes;
// a Japanese name in ISO 2022, whose two-byte characters hold '^' bytes, shows the components
// of its first group that holds a name.
TEST(Panes_Info, PeerFilesOfOtherCharacterSetsShowTheirTexts)
{
  const struct {
    const char* file;
    const char* name;
    const char* hospital;
  } cases[] = {
      {"text_japanese.dcm", "Yamada, Tarou", "病院"},
      {"text_japanese_ideographic.dcm", "山田, 太郎", "病院"},
      {"text_korean.dcm", "Hong, Gildong", "서울병원"},
      {"text_cyrillic.dcm", "Люксембург, Генрих", "Больница №1"},
      {"text_gb18030.dcm", "Wang, XiaoDong", "北京医院"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Browser_Read file(std::string(BRIN_TEST_DIR) + "/brin_convert/peer_fixtures/" + c.file);
    Brin_Image* r = file.first();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Info_Value(r, "name:", 1), c.name);
    EXPECT_EQ(Info_Value(r, "hospital:"), c.hospital);
    Browse_Row_Texts texts;
    ASSERT_EQ(Browse_List_Row_Texts(BROWSE_NODE_FILE, 0, r, &texts), 1);
    EXPECT_STREQ(texts.column[1], c.name);
  }
}

// A JPEG-2000 stream of 10 bits under a data set of 12 bits stored (as a Siemens scanner writes
// them): once read, the pixels the thumbnail maps and the INFO pane's range are the values the
// peer decodes, not those values shifted down by the two bits the stream does not use.
TEST(Panes_Info, JpegTwoThousandOfFewerBitsThanStoredShowsThePeersValues)
{
  const std::string fixture = std::string(BRIN_TEST_DIR) + "/brin_convert/peer_fixtures/j2k_u10_in12_dicom";
  Browser_Read file(fixture + ".dcm");
  Brin_Image* r = file.first();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(Brin_Image_Get_Image(nullptr, r), 1);
  const std::vector<unsigned char> peer = Read_Test_Bytes(fixture + ".peer.raw");
  ASSERT_EQ(peer.size(), size_t(r->x) * r->y * 2);
  int low = 65535, high = 0, differing = 0;
  for (int y = 0; y < r->y; y++)
    for (int x = 0; x < r->x; x++) {
      const size_t at = (size_t(y) * r->x + x) * 2;
      const int expected = peer[at] | peer[at + 1] << 8;
      low = std::min(low, expected);
      high = std::max(high, expected);
      differing += Brin_Image_Get_Pixel(nullptr, r, x, y, 0, 0) != expected;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(Info_Value(r, "min / max:"), std::to_string(low) + " / " + std::to_string(high));
  Brin_Image_Free_Data(nullptr, r);
}

// A TIFF file without resolution tags (the peer fixtures' are written by ImageMagick from raw
// samples, as its files made from PNG, PGM or raw data all are): its pixel spacing is unknown,
// shown as such, not as the unknown marker times the inch's 25.4 mm, 22 digits running out of
// the pane.
TEST(Panes_Info, TiffWithoutResolutionShowsAnUnknownSpacing)
{
  Browser_Read file(std::string(BRIN_TEST_DIR) + "/brin_convert/peer_fixtures/tiff_s16_bands_be_lzw.tif");
  Brin_Image* r = file.first();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->format, 120);
  EXPECT_EQ(Info_Value(r, "pixel dim:"), "?        ?        ?        mm");
}

// A multi-frame data set that places each frame only in its per-frame functional groups, as
// modern scanners write them (a peer-made file): the position shown is its first frame's, not
// the 0, 0, 0 of a data set that gives no position of its own.
TEST(Panes_Info, FramesPlacedByTheirOwnGroupsShowTheFirstFramesPosition)
{
  Browser_Read file(std::string(BRIN_TEST_DIR) + "/brin_convert/peer_fixtures/per_frame_positions.dcm");
  Brin_Image* r = file.first();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->z * r->t, 3);
  EXPECT_EQ(Info_Value(r, "pos:"), "-92.50   125.25   -36.75   mm");
}

TEST(Panes_Info, WeightThatIsNoNumberShowsNothing)
{
  Record rec;
  const struct {
    float weight;
    const char* shown;
  } cases[] = {{-3.7f, "-3"}, {0.0f, "0"}, {std::numeric_limits<float>::quiet_NaN(), ""},
               {std::numeric_limits<float>::infinity(), ""}, {-std::numeric_limits<float>::infinity(), ""},
               {3e9f, ""}, {-3e9f, ""}};
  for (const auto& c : cases) {
    rec.r->g3.patient_weight = c.weight;
    EXPECT_EQ(Info_Value(rec.r, "weight:"), c.shown) << c.weight;
  }
}

// A multi-frame or secondary-capture header often gives no slice spacing or thickness: the
// "not set" marker must not be printed as a 22-digit number running out of the pane.
TEST(Panes_Info, LengthsTheHeaderDidNotGiveShowAQuestionMark)
{
  Record rec;
  Brin_Image* r = rec.r;
  r->g1.org = Vect4{-120.0f, 1.0e21f, 5.0f, 0.0f};
  r->g1.inc = Vect4{3.75f, 3.75f, 1.0e21f, 0.0f};
  r->g1.thick = Vect4{0.0f, 0.0f, 1.0e21f, 0.0f};
  EXPECT_EQ(Info_Value(r, "pos:"), "-120.00  ?        5.00     mm");
  EXPECT_EQ(Info_Value(r, "pixel dim:"), "3.750    3.750    ?        mm");
  EXPECT_EQ(Info_Value(r, "thickness:"), "?        mm");
  r->g1.thick.z = 5.0f;
  EXPECT_EQ(Info_Value(r, "thickness:"), "5.00     mm");
}

TEST(Panes_Info, AnonymousHidesIdentityButNotIdOrWeight)
{
  Record rec;
  Brin_Image* r = rec.r;
  Brin_Name_Set(&r->g3.patient_name, "DOE", "JANE", nullptr, nullptr, nullptr);
  Brin_Name_Set(&r->g3.physician, "HOUSE", nullptr, nullptr, nullptr, nullptr);
  r->g3.patient_ID = strdup("ID-7");
  r->g3.patient_sex = 'F';
  r->g3.age_years = 40;
  r->g3.patient_weight = 61.0f;
  r->g3.hospital_name = strdup("General");
  EXPECT_EQ(Info_Value(r, "name:", 1), Brin_Name_To_Str(&r->g3.patient_name));
  EXPECT_EQ(Info_Value(r, "physician:"), Brin_Name_To_Str(&r->g3.physician));
  Anonymous_Flag anonymous(1);
  const struct {
    const char* label;
    const char* shown;
  } cases[] = {{"ID:", "ID-7"}, {"sex:", "x"}, {"age:", "---"}, {"weight:", "61"},
               {"hospital:", "---"}, {"physician:", "---"}, {"radiologist:", ""}};
  EXPECT_EQ(Info_Value(r, "name:", 1), "anonymous");
  for (const auto& c : cases)
    EXPECT_EQ(Info_Value(r, c.label), c.shown) << c.label;
}

// ---- thumbnail ----------------------------------------------------------------------------
TEST(Panes_Thumbnail, GreyMappingIsClampedAndCannotOverflow)
{
  const struct {
    int32_t value, min, max;
    uint8_t grey;
  } cases[] = {
      {0, 0, 255, 0},     {255, 0, 255, 255}, {100, 0, 200, 127},   {-2000, -1024, 3071, 0},
      {5000, 0, 4095, 255}, {-32769, 0, 100, 0}, {INT32_MAX, INT32_MIN, INT32_MAX, 255},
      {0, INT32_MIN, INT32_MAX, 127},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Browse_Ima_Grey(c.value, c.min, c.max), c.grey) << c.value << " in " << c.min << ".." << c.max;
}

// An 8-bit grey record of w x h whose value grows with x; or a colour one of 3 samples.
void Make_Gradient(Brin_Image* r, uint16_t w, uint16_t h, bool colour)
{
  r->x = w;
  r->y = h;
  r->z = r->t = 1;
  r->g2.pix_type = colour ? PIX_RGB_8 : PIX_U8;
  r->g2.pix_plane = colour ? 3 : 1;
  r->g2.pix_size = r->g2.pix_store = 8;
  r->g2.pix_high_bit = 7;
  r->g2.pix_min = 0;
  r->g2.pix_max = 255;
  const size_t samples = colour ? 3 : 1, size = size_t(w) * h * samples;
  uint8_t* data = static_cast<uint8_t*>(malloc(size));
  for (size_t i = 0; i < size_t(w) * h; i++) {
    const uint8_t v = uint8_t((i % w) * 255 / (w > 1 ? w - 1 : 1));
    for (size_t k = 0; k < samples; k++)
      data[i * samples + k] = k == 0 ? v : uint8_t(k == 1 ? 0x40 : 0x10);
  }
  Brin_Image_Set_Data(r, data, size);
}

struct Thumbnail {
  int32_t w, h;
  std::vector<uint8_t> pixels;
  Thumbnail(int32_t w_, int32_t h_) : w(w_), h(h_), pixels(size_t(w_) * size_t(h_) * 4, 0xAA) {}
  const uint8_t* At(int col, int row) const { return &pixels[(size_t(row) * size_t(w) + size_t(col)) * 4]; }
  bool Untouched(int col, int row) const { return At(col, row)[0] == 0xAA && At(col, row)[3] == 0xAA; }
};

TEST(Panes_Thumbnail, NearestNeighbourGeometry)
{
  const struct {
    uint16_t x, y;
    int last_row, last_col;  // last rows and columns written (the box is 150 x 150, inset 3)
  } cases[] = {
      {512, 512, 146, 146},  // F = 512 / 144
      {1024, 256, 38, 146},  // F = 1024 / 144: about 36 rows, the rest stays grey
      {40, 20, 74, 146},     // smaller than the box: each pixel repeated about 3.6 times
  };
  for (const auto& c : cases) {
    Record rec;
    Make_Gradient(rec.r, c.x, c.y, false);
    Thumbnail t(150, 150);
    Browse_Ima_Fill(rec.r, t.pixels.data(), t.w, t.h, 3);
    EXPECT_TRUE(t.Untouched(2, 3)) << c.x;
    EXPECT_TRUE(t.Untouched(3, 2)) << c.x;
    EXPECT_FALSE(t.Untouched(3, 3)) << c.x;
    int last_row = -1, last_col = -1;
    for (int row = 0; row < t.h; row++)
      if (!t.Untouched(3, row))
        last_row = row;
    for (int col = 0; col < t.w; col++)
      if (!t.Untouched(col, 3))
        last_col = col;
    EXPECT_NEAR(last_row, c.last_row, 1) << c.x << "x" << c.y;
    EXPECT_NEAR(last_col, c.last_col, 1) << c.x << "x" << c.y;
    // Grey rows: the three colour bytes equal and brighter to the right.
    EXPECT_EQ(t.At(3, 3)[0], 0);
    EXPECT_EQ(t.At(3, 3)[0], t.At(3, 3)[2]);
    EXPECT_GT(t.At(last_col, 3)[0], t.At(40, 3)[0]);
    EXPECT_EQ(t.At(last_col, 3)[3], 0);
  }
}

// MONOCHROME1 (min = white) turns the grey ramp over, only in the thumbnail: the mapping of
// values onto 0..255 and the clamping of padding stay, each grey g shown as 255 - g.
TEST(Panes_Thumbnail, MonochromeOneTurnsTheGreyOver)
{
  Record plain, mono1;
  Make_Gradient(plain.r, 16, 16, false);
  Make_Gradient(mono1.r, 16, 16, false);
  free(mono1.r->g2.pix_photometric);
  mono1.r->g2.pix_photometric = strdup("MONOCHROME1");
  for (Record* rec : {&plain, &mono1})
    rec->r->g2.pix_min = 40;  // the darkest columns become padding below the range
  Thumbnail shown_plain(40, 40), shown_mono1(40, 40);
  Browse_Ima_Fill(plain.r, shown_plain.pixels.data(), 40, 40, 3);
  Browse_Ima_Fill(mono1.r, shown_mono1.pixels.data(), 40, 40, 3);
  EXPECT_EQ(shown_plain.At(3, 10)[0], 0);
  EXPECT_EQ(shown_mono1.At(3, 10)[0], 255);
  for (int col = 3; col < 37; col++) {
    const uint8_t* p = shown_plain.At(col, 10);
    const uint8_t* m = shown_mono1.At(col, 10);
    EXPECT_EQ(m[0], 255 - p[0]) << col;
    EXPECT_TRUE(m[0] == m[1] && m[1] == m[2]) << col;
    EXPECT_EQ(m[3], 0) << col;
  }
  EXPECT_TRUE(shown_mono1.Untouched(2, 10)) << "the border stays grey";
  EXPECT_TRUE(shown_mono1.Untouched(10, 38)) << "rows past the image stay grey";
}

TEST(Panes_Thumbnail, ColourSamplesLandAsBlueGreenRed)
{
  Record rec;
  Make_Gradient(rec.r, 16, 16, true);
  Thumbnail t(40, 40);
  Browse_Ima_Fill(rec.r, t.pixels.data(), t.w, t.h, 3);
  const uint8_t* p = t.At(36, 10);  // the right end: red sample 255
  EXPECT_EQ(p[2], 255);
  EXPECT_EQ(p[1], 0x40);
  EXPECT_EQ(p[0], 0x10);
}

// ---- the panes on a window ----------------------------------------------------------------
class Panes_Window : public Pane_Windows {
 protected:
  void SetUp() override
  {
    Pane_Windows::SetUp();
    Inst_Path = const_cast<char*>(BRIN_SOURCE_DIR "/data/");
  }
  void TearDown() override
  {
    Pane_Windows::TearDown();
    Browse_Anonymous = 0;
  }
};

// The middle of list row r and of expander column c in a LIST pane of height H (slider at 0).
int Row_Y(int H, int r) { return 1 + (H - 41) - Tools_Margin - 9 - 20 * r - 10; }
int Column_X(int c) { return 2 * Tools_Margin + 1 + 5 + 20 * c + 10; }

TEST_F(Panes_Window, ListInfoAndImageOverAGeneratedFolder)
{
  Temp_Dir dir;
  // 32 x 32 pixels: the format detection passes over files of less than 1024 bytes.
  const Test_Dicom_Fields files[] = {
      {"ZED^ANN", "P2", "S1", "20240102", 1, 1, 32, 32, 0},
      {"ABEL^BOB", "P1", "S1", "20240101", 1, 1, 32, 32, 0},
      {"ABEL^BOB", "P1", "S1", "20240101", 1, 2, 32, 32, 0},
  };
  const char* names[] = {"a.dcm", "b.dcm", "c.dcm"};
  for (int i = 0; i < 3; i++)
    ASSERT_TRUE(Test_Dicom_Write(dir.file(names[i]), files[i]));
  Tree_Pane_Set_Path(dir.path().c_str());

  HWND list = Window(760, 300);
  const int W = Client(list).right, H = Client(list).bottom;
  ASSERT_EQ(Browse_Win_List_Adjust(list, int16_t(W), int16_t(H)), 1);
  Browse_Win_List_Paint();
  ASSERT_NE(Browse_List, nullptr);
  ASSERT_EQ(Browse_List_Count, 3);  // by File: one row per file
  // Row 1 (the first file): black name text right of its icons, blue columns at 300 and 400.
  const int X = Tools_Border + 2, y1 = (H - 41 - 2 * Tools_Border - 2 + X) - Tools_Margin - 20 - 20;
  const int p = X + 2 * Tools_Margin + 20;
  EXPECT_GT(Count(list, BLACK_TEXT, p + 40, y1 - 4, p + 120, y1 + 12), 10);
  EXPECT_GT(Count(list, BLUE_TEXT, X + 300, y1 - 4, X + 390, y1 + 12), 10);
  EXPECT_GT(Count(list, BLUE_TEXT, X + 400, y1 - 4, X + 490, y1 + 12), 10);
  // The folder line: its text in black above the rows.
  EXPECT_GT(Count(list, BLACK_TEXT, X + 2 * Tools_Margin + 30, y1 + 20 - 4, X + 200, y1 + 20 + 12), 10);

  // "by Name": a press on the second sort button gives one group per patient.
  Cursor_At(list, 1 + (W - 2) * 3 / 8, 1 + (H - 41) + 2 + 18);
  EXPECT_EQ(Browse_Win_List_Button(1), 1);
  EXPECT_EQ(Browse_Win_List_Button(0), 1);
  ASSERT_EQ(Browse_Sort_Index(), 1);
  ASSERT_EQ(Browse_List_Count, 2);
  EXPECT_EQ(Browse_List[0].node->type, BROWSE_NODE_NAME);
  // The expander of the first patient opens its study rows; no band starts.
  Cursor_At(list, Column_X(0), Row_Y(H, 1));
  EXPECT_EQ(Browse_Win_List_Button(1), 1);
  EXPECT_EQ(Browse_Win_List_Button(0), 1);
  EXPECT_GT(Browse_List_Count, 2);
  EXPECT_EQ(Browse_List[1].node->type, BROWSE_NODE_STUDY);
  const int rows = Browse_List_Count;

  // A band released outside the list box (on the sort buttons) selects nothing.
  Cursor_At(list, Column_X(6), Row_Y(H, 1));
  EXPECT_EQ(Browse_Win_List_Button(1), 1);
  Cursor_At(list, Column_X(6), 1 + (H - 41) + 10);
  Browse_Win_List_Hover();
  EXPECT_EQ(Browse_Win_List_Button(0), 1);
  EXPECT_EQ(Browse_List_Selected_Image(), nullptr);

  // A band from the first row to beyond the last selects every file; the release answers 2.
  Cursor_At(list, Column_X(6), Row_Y(H, 1));
  EXPECT_EQ(Browse_Win_List_Button(1), 1);
  Cursor_At(list, Column_X(8), Row_Y(H, rows));
  Browse_Win_List_Hover();
  EXPECT_EQ(Browse_Win_List_Button(0), 2);
  for (Browse_File_Entry* e = File; e->name != nullptr; e++)
    EXPECT_EQ(e->selected, 1) << e->name;
  Brin_Image* shown = Browse_List_Selected_Image();
  ASSERT_NE(shown, nullptr);

  // INFO: the four sections in red, blue labels and black values.
  HWND info = Window(500, 300);
  ASSERT_EQ(Browse_Win_Info_Adjust(info, int16_t(Client(info).right), int16_t(Client(info).bottom)), 1);
  Browse_Win_Info_Draw();
  const int IH = Client(info).bottom;
  EXPECT_GT(Count(info, 0x0000FF, 10, IH - 30, 200, IH - 8), 10);
  EXPECT_GT(Count(info, BLUE_TEXT, 10, IH - 50, 60, IH - 30), 5);
  EXPECT_GT(Count(info, BLACK_TEXT, 70, IH - 50, 300, IH - 30), 5);
  EXPECT_EQ(Info_Value(shown, "format:"), Brin_Image_Format_Name(shown->format));
  EXPECT_EQ(Info_Value(shown, "name:", 1), Brin_Name_To_Str(&shown->g3.patient_name));

  // IMAGE: a gradient in the selected record is drawn brighter to the right; selecting the
  // same record again reads nothing again (its pixels, put back, stay untouched).
  HWND image = Window(150, 150);
  ASSERT_EQ(Browse_Win_Ima_Adjust(image, 150, 150), 1);
  Make_Gradient(shown, 64, 64, false);
  Browse_Win_Ima_Read();
  EXPECT_EQ(shown->data, nullptr);  // freed once the thumbnail is built
  const uint8_t* buffer = Browse_Ima_Buffer();
  ASSERT_NE(buffer, nullptr);
  const Box* box = Browse_Ima_Box();
  auto grey_at = [&](int col, int row) { return buffer[(size_t(row) * size_t(box->w) + size_t(col)) * 4]; };
  EXPECT_LT(grey_at(10, 20), grey_at(120, 20));
  Make_Gradient(shown, 64, 64, false);
  Browse_Win_Ima_Read();
  EXPECT_NE(shown->data, nullptr);
  Brin_Image_Free_Data(nullptr, shown);
}

// Two patients of one name, on peer-made files: "by Name" shows one name group with a study row
// for each; a band over the second patient's row shows his image in the INFO pane and Read
// sends his two files only.
TEST_F(Panes_Window, StudyRowOfOneOfTwoNamesakesSendsOnlyHisFiles)
{
  if (!Tools_Present("dump2dcm"))
    GTEST_SKIP() << "dcmtk is not installed";
  Temp_Dir dir;
  const Peer_Study files[] = {{"a1.dcm", "DOE^JOHN", "P1", "1", "20240101", 1},
                              {"a2.dcm", "DOE^JOHN", "P2", "1", "20240101", 1},
                              {"a3.dcm", "DOE^JOHN", "P1", "1", "20240101", 2},
                              {"a4.dcm", "DOE^JOHN", "P2", "1", "20240101", 2}};
  for (const Peer_Study& f : files)
    ASSERT_TRUE(Peer_Dicom_Write(dir, f)) << f.file;
  Tree_Pane_Set_Path(dir.path().c_str());
  HWND list = Window(760, 300);
  const int W = Client(list).right, H = Client(list).bottom;
  ASSERT_EQ(Browse_Win_List_Adjust(list, int16_t(W), int16_t(H)), 1);
  Browse_Win_List_Paint();
  Cursor_At(list, 1 + (W - 2) * 3 / 8, 1 + (H - 41) + 2 + 18);  // "by Name"
  Browse_Win_List_Button(1);
  Browse_Win_List_Button(0);
  ASSERT_EQ(Browse_List_Count, 1);
  Cursor_At(list, Column_X(0), Row_Y(H, 1));  // the group's expander
  Browse_Win_List_Button(1);
  Browse_Win_List_Button(0);
  ASSERT_EQ(Browse_List_Count, 3);
  for (int row = 2; row <= 3; row++) {
    Browse_Row_Texts texts;
    const Browse_Tree_Node* node = Browse_List[row - 1].node;
    ASSERT_EQ(Browse_List_Row_Texts(node->type, node->nb, node->entry->header, &texts), 1);
    EXPECT_STREQ(texts.main, "study:1 serie:1") << row;
    EXPECT_STREQ(texts.column[0], "2 images") << row;
  }

  Cursor_At(list, Column_X(6), Row_Y(H, 3));
  EXPECT_EQ(Browse_Win_List_Button(1), 1);
  Browse_Win_List_Hover();
  EXPECT_EQ(Browse_Win_List_Button(0), 2);
  Brin_Image* shown = Browse_List_Selected_Image();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(Info_Value(shown, "ID:"), "P2");
  EXPECT_EQ(Info_Value(shown, "image:"), "1");
  const std::string channel_path = dir.file("channel.txt");
  const int channel = open(channel_path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
  ASSERT_GE(channel, 0);
  EXPECT_EQ(Browse_File_Send_Read(channel), 2);
  close(channel);
  const std::string folder = dir.path() + "/";
  EXPECT_EQ(Read_Test_File(channel_path), "refresh: disable\r\nread: file \"" + folder + "a2.dcm\" \r\nread: file \"" +
                                              folder + "a4.dcm\" \r\nrefresh: enable\r\n");
}

TEST_F(Panes_Window, InfoSliderRangeStaysValidInATallPane)
{
  for (int height : {300, 757, 758, 900}) {
    HWND info = Window(400, height);
    Browse_Win_Info_Adjust(info, int16_t(Client(info).right), int16_t(Client(info).bottom));
    // A descending range: the first end stays above the last, also once the pane is taller
    // than the text (the plain difference would be 0 or less there).
    const Sliders* slider = Browse_Info_Slider();
    EXPECT_GT(slider->first_end, slider->last_end) << height;
    Browse_Win_Info_Wheel(-3);
    EXPECT_GE(slider->value, 0.0f) << height;
    EXPECT_LE(slider->value, slider->first_end) << height;
  }
}

}  // namespace
