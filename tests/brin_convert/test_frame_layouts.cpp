// The standing table of frame layouts (tools/make_layout_fixtures.py, layout_fixtures/): JPEG,
// lossless JPEG, JPEG-2000 and RLE records whose offset tables, fragments and Number of Frames
// agree or disagree, each frame a picture of its own. Read as the browser reads them, each record
// is listed; its pixels show every frame in its own slot (black only where the file holds no data
// for that frame), as the peers show it where one reads it, or the read fails naming the frame
// that cannot be shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "NEMA_Parse_7FE0.h"
#include "capture_hook.h"
#include "conv_header_copy.h"
#include "conv_image_read.h"
#include "reader_checks.h"
#include "reader_runner.h"
#include "temp_dir.h"
#include "utility_message.h"

namespace {

const Fixture_Folder Fixtures{"brin_convert/layout_fixtures/"};
constexpr size_t Side = 32;

// One line of layouts.txt: the fixture, its codec and kind, the picture of each frame, and the
// slots wanted (the frame each shows, "-" black) or "refused" with the frame the refusal names.
struct Layout {
  std::string name, codec, kind, pictures;
  std::vector<std::string> want;
};

std::ostream& operator<<(std::ostream& out, const Layout& l) { return out << l.name; }

std::vector<Layout> Layouts()
{
  std::vector<Layout> rows;
  std::istringstream lines(Fixtures.Text("layouts.txt"));
  std::string line;
  while (std::getline(lines, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    Layout row;
    if (!(words >> row.name >> row.codec >> row.kind >> row.pictures))
      continue;
    for (std::string word; words >> word;)
      row.want.push_back(word);
    rows.push_back(row);
  }
  return rows;
}

// The slot's frame: the frame whose picture it shows ("-" black, "?" none of them). Lossy frames
// lie within a mean difference of 3 of their picture; another picture is 30 and more away.
std::string Slot_Of(const unsigned char* slot, size_t size, const Layout& row,
                    const std::vector<unsigned char>& pictures)
{
  bool black = true;
  for (size_t i = 0; i < size; ++i)
    black = black && slot[i] == 0;
  if (black)
    return "-";
  const double tolerance = row.codec == "jpeg" ? 3.0 : 0.0;
  std::string best = "?";
  double least = 0;
  for (size_t k = 0; k < row.pictures.size(); ++k) {
    const unsigned char* picture = pictures.data() + static_cast<size_t>(row.pictures[k] - 'a') * size;
    double sum = 0;
    for (size_t i = 0; i < size; ++i)
      sum += std::abs(static_cast<int>(slot[i]) - static_cast<int>(picture[i]));
    const double mean = sum / static_cast<double>(size);
    if (mean <= tolerance && (best == "?" || mean < least)) {
      best = std::to_string(k + 1);
      least = mean;
    }
  }
  return best;
}

std::string Joined(const std::vector<std::string>& words)
{
  std::string out;
  for (const std::string& w : words)
    out += (out.empty() ? "" : " ") + w;
  return out;
}

class FrameLayouts : public ::testing::TestWithParam<Layout> {
 protected:
  void SetUp() override
  {
    Capture_Start();
    Msg_Level_Error = MSG_WARNING;
    Msg_Level_Warning = MSG_WARNING;
  }
};

// The slots of a record read as 8-bit 32 x 32 frames: the frame each shows, joined ("" when the
// record has another layout, after the failure).
std::string Slots_Of(const Brin_Image* ima, const Layout& row)
{
  const size_t frames = static_cast<size_t>(ima->z) * ima->t;
  const size_t size = Side * Side * (row.kind == "rgb" ? 3 : 1);
  EXPECT_EQ(ima->x, Side);
  EXPECT_EQ(ima->y, Side);
  EXPECT_EQ(ima->g2.pix_store, 8);
  EXPECT_GE(ima->data_size, frames * size);
  const std::vector<unsigned char> pictures = Fixtures.Bytes("pictures_" + row.kind + ".raw");
  EXPECT_EQ(pictures.size(), 4 * size);
  if (ima->x != Side || ima->y != Side || ima->g2.pix_store != 8 || ima->data_size < frames * size ||
      pictures.size() != 4 * size)
    return "";
  std::vector<std::string> slots;
  for (size_t f = 0; f < frames; ++f)
    slots.push_back(Slot_Of(static_cast<const unsigned char*>(ima->data) + f * size, size, row, pictures));
  return Joined(slots);
}

TEST_P(FrameLayouts, EachFrameShowsInItsSlotOrTheReadNamesTheFrame)
{
  const Layout& row = GetParam();
  Browser_Read file(Fixtures.Path(row.name + ".dcm"));
  Brin_Image* ima = file.first();
  ASSERT_NE(ima, nullptr) << "the record is listed";
  const size_t frames = static_cast<size_t>(ima->z) * ima->t;
  const int result = Brin_Image_Get_Image(nullptr, ima);
  if (row.want[0] == "refused") {
    EXPECT_EQ(result, 0) << "shown: " << (result == 1 ? Slots_Of(ima, row) : "") << "\n" << Captured_Log();
    EXPECT_EQ(ima->data, nullptr);
    if (row.want.size() > 1) {
      EXPECT_TRUE(Captured_Holds_Plain("Frame " + row.want[1] + " of " + std::to_string(frames) +
                                       " cannot be decoded!"))
          << Captured_Log();
    }
    return;
  }
  ASSERT_EQ(result, 1) << Captured_Log();
  EXPECT_EQ(Slots_Of(ima, row), Joined(row.want));
}

INSTANTIATE_TEST_SUITE_P(Table, FrameLayouts, ::testing::ValuesIn(Layouts()),
                         [](const auto& info) { return info.param.name; });

// A file cut inside its last frame: a lossless JPEG or RLE frame shows what its data hold, the
// frames before it in their slots. The RLE frame's later segments begin past the cut, where in a
// whole file (rle_offsets_past_fragment) such offsets refuse the frame: only the end of the file
// tells a frame cut short.
TEST_F(FrameLayouts, AFrameCutShortShowsWhatItHolds)
{
  for (const char* name : {"lossless_sound_table", "rle_sound"}) {
    SCOPED_TRACE(name);
    const Layout row = [&] {
      for (const Layout& l : Layouts())
        if (l.name == name)
          return l;
      return Layout{};
    }();
    ASSERT_EQ(row.want.size(), 4u);
    std::vector<unsigned char> bytes = Fixtures.Bytes(row.name + ".dcm");
    const size_t samples = row.kind == "rgb" ? 3 : 1;
    const size_t size = Side * Side * samples;
    // Half of the last frame's stream goes, and the sequence's delimiter with it.
    Browser_Read whole(Fixtures.Path(row.name + ".dcm"));
    ASSERT_NE(whole.first(), nullptr);
    const Storage_NEMA* table = static_cast<const Storage_NEMA*>(whole.first()->g2.storage);
    ASSERT_EQ(table->count, 4);
    bytes.resize(static_cast<size_t>(table->file_offset[3] + table->image_size[3] / 2));
    Temp_Dir dir;
    Browser_Read file(dir.write_file(row.name + ".dcm", bytes.data(), bytes.size()));
    Brin_Image* ima = file.first();
    ASSERT_NE(ima, nullptr);
    ASSERT_EQ(Brin_Image_Get_Image(nullptr, ima), 1) << Captured_Log();
    ASSERT_GE(ima->data_size, 4 * size);
    const std::vector<unsigned char> pictures = Fixtures.Bytes("pictures_" + row.kind + ".raw");
    const unsigned char* got = static_cast<const unsigned char*>(ima->data);
    for (size_t f = 0; f < 3; ++f)
      EXPECT_EQ(Slot_Of(got + f * size, size, row, pictures), std::to_string(f + 1));
    const unsigned char* last = got + 3 * size;
    const unsigned char* picture = pictures.data() + static_cast<size_t>(row.pictures[3] - 'a') * size;
    size_t held = 0;
    for (size_t i = 0; i < size; ++i) {
      EXPECT_TRUE(last[i] == 0 || last[i] == picture[i]) << "sample " << i;
      held += last[i] == picture[i] && picture[i] != 0;
    }
    EXPECT_GT(held, size / 8);
    EXPECT_LT(held, size);
  }
}

}  // namespace
