// The frame table of (7FE0,0010): plain frames, encapsulated fragments with and without an
// offset table, the bounds on what the file says, and the table's copy and free.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "NEMA_Parse_7FE0.h"
#include "NEMA_Tag_Attribute.h"
#include "capture_hook.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_image.h"
#include "utility_message.h"

namespace {

struct Entry {
  int32_t file_offset, image_offset, image_size;
};

class Nema7FE0Test : public ::testing::Test {
 protected:
  void SetUp() override
  {
    Capture_Start();
    Msg_Level_Error = MSG_WARNING;
    Brin_Image_Free_Header(nullptr, ima_);
    ima_ = Brin_Image_New(nullptr, "ima");
    ima_->format = FORMAT_DICOM_FILE;
    ima_->x = 16;
    ima_->y = 16;
    ima_->z = 1;
    ima_->t = 1;
    ima_->g2.pix_store = 8;
    ima_->g2.pix_size = 8;
    ima_->file_size = 1 << 20;
    list_[0] = ima_;
    list_[1] = nullptr;
    Brin_Storage_Register(STORAGE_NEMA, NEMA_Copy_Header, NEMA_Free_Header);
  }
  void TearDown() override
  {
    Brin_Image_Free_Header(nullptr, ima_);
    ima_ = nullptr;
    for (DICOM_Item_Head* array : item_arrays_)
      free(array);
  }

  // (7FE0,0010) at position 1000, its value at 1012.
  DICOM_Attribute Pixel_Data(int32_t length)
  {
    DICOM_Attribute node{};
    node.group = 0x7FE0;
    node.element = 0x0010;
    node.element_pos = 1000;
    node.value_pos = 1012;
    node.length = length;
    return node;
  }
  // Encapsulated pixel data whose items have these lengths, back to back after the element.
  DICOM_Attribute Items(const std::vector<int32_t>& lengths, uint16_t group = 0xFFFE)
  {
    DICOM_Attribute node = Pixel_Data(-1);
    items_.assign(lengths.size(), DICOM_Attribute{});
    int32_t at = node.value_pos;
    for (size_t i = 0; i < lengths.size(); ++i) {
      items_[i].group = group;
      items_[i].element = 0xE000;
      items_[i].element_pos = at;
      items_[i].value_pos = at + 8;
      items_[i].length = lengths[i];
      at += 8 + lengths[i];
    }
    // The copies of node that the test hands on share its item array, which the fixture frees.
    DICOM_Attribute_Grow_Items(nullptr, &node, static_cast<int32_t>(items_.size()), "item",
                               "test", __LINE__);
    for (size_t i = 0; i < items_.size(); ++i)
      DICOM_Attribute_Items(&node)[i] = &items_[i];
    item_arrays_.push_back(node.link.items);
    return node;
  }
  Brin_Image** Parse(DICOM_Attribute node)
  {
    return NEMA_Parse_7FE0(nullptr, nullptr, &node, list_);
  }
  std::vector<Entry> Entries() const
  {
    std::vector<Entry> entries;
    const Storage_NEMA* s = static_cast<const Storage_NEMA*>(ima_->g2.storage);
    if (s == nullptr)
      return entries;
    EXPECT_LE(s->count, s->capacity);
    for (int32_t i = 0; i < s->count; ++i)
      entries.push_back({s->file_offset[i], s->image_offset[i], s->image_size[i]});
    return entries;
  }

  Brin_Image* ima_ = nullptr;
  Brin_Image* list_[2] = {};
  std::vector<DICOM_Attribute> items_;
  std::vector<DICOM_Item_Head*> item_arrays_;
};

void Expect_Frames(const std::vector<Entry>& entries, size_t n, int32_t frame)
{
  ASSERT_EQ(entries.size(), n);
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(entries[i].file_offset, 1012 + static_cast<int32_t>(i) * frame) << i;
    EXPECT_EQ(entries[i].image_offset, static_cast<int32_t>(i) * frame) << i;
    EXPECT_EQ(entries[i].image_size, frame) << i;
  }
}

TEST_F(Nema7FE0Test, PlainFramesGetOneEntryEach)
{
  struct Case {
    uint16_t z, t;
    int32_t length;
    size_t entries;
    uint16_t z_after, t_after;
  } cases[] = {
      {1, 1, 256, 1, 1, 1},       // one frame: the whole value
      {1, 1, 300, 1, 1, 1},       // a frame and a part: still one entry of the whole value
      {3, 1, 768, 3, 3, 1},       // three frames announced and present
      {1, 1, 1280, 5, 5, 1},      // one announced, five present
      {1, 4, 1024, 4, 1, 4},      // frames counted in t
      // Frames of 256 bytes are below four bytes per frame: none is an offset table.
      {100, 1, 25600, 100, 100, 1},
      // More whole frames than z x t: every one gets an entry, within the grown table.
      {2, 1, 1280, 5, 5, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    ima_->z = c.z;
    ima_->t = c.t;
    ASSERT_EQ(Parse(Pixel_Data(c.length)), list_);
    EXPECT_EQ(ima_->g2.compression, 0x80);
    EXPECT_EQ(ima_->file_offset, 1000u);
    EXPECT_EQ(ima_->z, c.z_after) << c.length;
    EXPECT_EQ(ima_->t, c.t_after) << c.length;
    if (c.entries == 1)
      Expect_Frames(Entries(), 1, c.length);
    else
      Expect_Frames(Entries(), c.entries, 256);
  }
}

TEST_F(Nema7FE0Test, FewerFramesThanAnnouncedCountOnlyThoseWritten)
{
  ima_->z = 10;
  Parse(Pixel_Data(3 * 256));
  Expect_Frames(Entries(), 3, 256);
  EXPECT_EQ(ima_->z, 10);
}

// A value that ends inside a frame the record states (a file cut short: the header read cuts the
// element to what the file holds) gives that frame the bytes it has. Bytes beyond the stated
// frames (a padding byte, a part of a frame no header counts) make no frame.
TEST_F(Nema7FE0Test, AValueEndingInsideAStatedFrameGivesThatFrameItsBytes)
{
  struct Case {
    uint16_t z;
    int32_t length;
    std::vector<int32_t> sizes;  // of the entries, 256 bytes apart
    uint16_t z_after;
  } cases[] = {
      {6, 5 * 256 + 128, {256, 256, 256, 256, 256, 128}, 6},
      {3, 2 * 256 + 1, {256, 256, 1}, 3},
      {3, 3 * 256 + 1, {256, 256, 256}, 3},
      {1, 2 * 256 + 100, {256, 256}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    SetUp();
    ima_->z = c.z;
    ASSERT_EQ(Parse(Pixel_Data(c.length)), list_);
    const std::vector<Entry> got = Entries();
    ASSERT_EQ(got.size(), c.sizes.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].file_offset, 1012 + 256 * static_cast<int32_t>(i)) << i;
      EXPECT_EQ(got[i].image_offset, 256 * static_cast<int32_t>(i)) << i;
      EXPECT_EQ(got[i].image_size, c.sizes[i]) << i;
    }
    EXPECT_EQ(ima_->z, c.z_after);
  }
}

TEST_F(Nema7FE0Test, CompressedCodeKeepsTheValueWhole)
{
  ima_->g2.compression = 1;  // RLE
  ima_->z = 3;
  Parse(Pixel_Data(768));
  EXPECT_EQ(ima_->g2.compression, 0x81);
  Expect_Frames(Entries(), 1, 768);
}

TEST_F(Nema7FE0Test, NoBitsAllocatedNeitherDividesNorLoops)
{
  ima_->g2.pix_store = 0;
  ima_->g2.pix_size = 0;
  ima_->g2.pix_plane = 0;
  Parse(Pixel_Data(4096));
  Expect_Frames(Entries(), 1, 4096);
  EXPECT_EQ(ima_->z, 1);
}

TEST_F(Nema7FE0Test, BitsAllocatedBelowBitsStoredAreRepaired)
{
  struct Case {
    int32_t length;
    uint8_t planes;
    uint16_t store;
  } cases[] = {
      {512, 1, 16},  // from the value's length
      {512, 0, 16},  // no samples per pixel counts as one
      {-1, 1, 16},   // undefined length: the next whole byte above bits stored
  };
  for (const Case& c : cases) {
    SetUp();
    ima_->g2.pix_size = 12;
    ima_->g2.pix_plane = c.planes;
    DICOM_Attribute node = c.length < 0 ? Items({0, 100}) : Pixel_Data(c.length);
    Parse(node);
    EXPECT_EQ(ima_->g2.pix_store, c.store) << c.length;
  }
}

TEST_F(Nema7FE0Test, EncapsulatedItemsBecomeEntries)
{
  struct Case {
    const char* name;
    std::vector<int32_t> items;
    std::vector<Entry> entries;
    uint16_t z;  // fragments are no frames: only a table's entries count them
  } cases[] = {
      {"empty offset table", {0, 100, 120}, {{1028, 0, 100}, {1136, 100, 120}}, 1},
      {"offset table of two", {8, 100, 120}, {{1036, 0, 100}, {1144, 100, 120}}, 2},
      // A first fragment of 4 bytes after an empty table is a fragment, not a table.
      {"small first fragment", {0, 4, 120}, {{1028, 0, 4}, {1040, 4, 120}}, 1},
      // Without any table the first item is taken for one when it is small enough.
      {"no table", {4, 120}, {{1032, 0, 120}}, 1},
      // A lone small item has nothing to replace it: it stays.
      {"lone item", {4}, {{1020, 0, 4}}, 1},
      {"large table", {400, 100}, {{1020, 0, 400}, {1428, 400, 100}}, 1},
      // An empty fragment is a fragment all the same: the entries keep the frames' order.
      {"empty fragment", {0, 100, 0, 120}, {{1028, 0, 100}, {1136, 100, 0}, {1144, 100, 120}}, 1},
      {"empty fragment after a table", {12, 100, 0, 120},
       {{1040, 0, 100}, {1148, 100, 0}, {1156, 100, 120}}, 3},
  };
  for (const Case& c : cases) {
    SetUp();
    ASSERT_EQ(Parse(Items(c.items)), list_) << c.name;
    std::vector<Entry> got = Entries();
    ASSERT_EQ(got.size(), c.entries.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].file_offset, c.entries[i].file_offset) << c.name << " " << i;
      EXPECT_EQ(got[i].image_offset, c.entries[i].image_offset) << c.name << " " << i;
      EXPECT_EQ(got[i].image_size, c.entries[i].image_size) << c.name << " " << i;
    }
    EXPECT_EQ(ima_->z, c.z) << c.name;
  }
}

// The offset table is left out of the entries but kept where it lies, copies of the record
// included: the pixel reader finds each frame's fragments through it.
TEST_F(Nema7FE0Test, TheOffsetTableIsKeptBesideTheEntries)
{
  ASSERT_EQ(Parse(Items({8, 100, 120})), list_);
  Brin_Image* copy = Brin_Image_New(nullptr, "copy");
  ASSERT_EQ(Brin_Image_Copy_Header(nullptr, copy, ima_), 1);
  for (const Brin_Image* ima : {static_cast<const Brin_Image*>(ima_), static_cast<const Brin_Image*>(copy)}) {
    const Storage_NEMA* s = static_cast<const Storage_NEMA*>(ima->g2.storage);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->offset_table_pos, 1020);
    EXPECT_EQ(s->offset_table_size, 8);
  }
  Brin_Image_Free_Header(nullptr, copy);
  // Without a table there is none to keep.
  SetUp();
  ASSERT_EQ(Parse(Items({0, 100, 120})), list_);
  EXPECT_EQ(static_cast<const Storage_NEMA*>(ima_->g2.storage)->offset_table_size, 0);
}

TEST_F(Nema7FE0Test, ItemsThatAreNotItemsFailTheRead)
{
  EXPECT_EQ(Parse(Items({0, 100}, 0x7FE0)), nullptr);
  ASSERT_EQ(Captured_Count(MSG_WARNING), 1u);
  EXPECT_NE(Captured_Texts(MSG_WARNING)[0].find("Expecting group 0xFFFE in image data but got: \x01" "0x7fe0"),
            std::string::npos);
}

TEST_F(Nema7FE0Test, RecordsWithoutTableOrSize)
{
  // Elscint Rice with an empty value, and a record without z.
  ima_->format = FORMAT_ELSCINT_RICE;
  Parse(Pixel_Data(0));
  EXPECT_EQ(ima_->g2.storage, nullptr);
  EXPECT_EQ(ima_->g2.compression, 0);

  ima_->format = FORMAT_DICOM_FILE;
  ima_->z = 0;
  Parse(Pixel_Data(256));
  EXPECT_EQ(ima_->g2.storage, nullptr);
  EXPECT_EQ(ima_->g2.compression, 0);
  ASSERT_EQ(Captured_Count(MSG_WARNING), 1u);
  EXPECT_NE(Captured_Texts(MSG_WARNING)[0].find("Invalid image resolution (x:\x01" "16"), std::string::npos);

  // Philips PMSCT with pixels is read as DICOM.
  ima_->z = 1;
  ima_->format = FORMAT_PHILIPS_PMSCT;
  Parse(Pixel_Data(256));
  EXPECT_EQ(ima_->format, FORMAT_DICOM);
  EXPECT_NE(ima_->g2.storage, nullptr);
}

TEST_F(Nema7FE0Test, GroupLengthDropsTheTable)
{
  Parse(Pixel_Data(256));
  ASSERT_NE(ima_->g2.storage, nullptr);
  DICOM_Attribute length = Pixel_Data(4);
  length.element = 0x0000;
  Parse(length);
  EXPECT_EQ(ima_->g2.storage, nullptr);
  EXPECT_EQ(ima_->g2.storage_kind, STORAGE_NONE);
}

TEST_F(Nema7FE0Test, LaterPixelDataStartsAFreshTable)
{
  ima_->z = 3;
  Parse(Pixel_Data(768));
  ASSERT_EQ(Entries().size(), 3u);
  ima_->z = 1;
  Parse(Items({0}));  // only an empty offset table: nothing to list
  EXPECT_TRUE(Entries().empty());
}

TEST_F(Nema7FE0Test, CopyTakesWhatTheArraysHold)
{
  ima_->z = 3;
  Parse(Pixel_Data(768));
  // A frame count that outgrew the arrays must not make the copy read past them.
  ima_->z = 50;
  Brin_Image* copy = Brin_Image_New(nullptr, "copy");
  ASSERT_EQ(Brin_Image_Copy_Header(nullptr, copy, ima_), 1);
  const Storage_NEMA* s = static_cast<const Storage_NEMA*>(copy->g2.storage);
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s, ima_->g2.storage);
  ASSERT_EQ(s->count, 3);
  EXPECT_EQ(s->file_offset[2], 1012 + 512);
  EXPECT_EQ(s->image_size[1], 256);
  Brin_Image_Free_Header(nullptr, copy);
}

}  // namespace
