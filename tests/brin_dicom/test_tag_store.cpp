// The attribute store: where nodes, values and descriptions are kept, the helpers that replace
// and free them whatever holds them, a description shared by the elements of one creator, and
// pieces given back in any order and from another thread (the sanitizers watch every read).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "NEMA_Tag_Attribute.h"
#include "NEMA_Tag_Store.h"

namespace {

const char Source[] = "test_tag_store";

bool Stored(const DICOM_Attribute* node, uint8_t bit) { return (node->store & bit) != 0; }

std::string Value(const DICOM_Attribute* node)
{
  return std::string(reinterpret_cast<const char*>(node->data), static_cast<size_t>(node->length));
}

TEST(TagStore, ShortValuesAreStoredLongOnesGoToTheHeapAndBothEndInANul)
{
  struct Case {
    size_t length;
    bool stored;
  } cases[] = {{0, true},
               {2, true},
               {DICOM_STORE_VALUE_MAX, true},
               {DICOM_STORE_VALUE_MAX + 1, false},
               {4000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    DICOM_Attribute* node = DICOM_Attribute_New(nullptr, "node");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(Stored(node, DICOM_STORE_NODE));
    const std::string bytes(c.length, 'v');
    ASSERT_EQ(DICOM_Attribute_Set_Value(nullptr, node, bytes.data(), bytes.size(), "data", Source,
                                        __LINE__),
              1);
    EXPECT_EQ(Stored(node, DICOM_STORE_VALUE), c.stored);
    EXPECT_EQ(Value(node), bytes);
    EXPECT_EQ(node->data[c.length], '\0');
    DICOM_Attribute_Free(nullptr, node);
  }
}

TEST(TagStore, AValueSetFromItselfAndGrownKeepsItsBytes)
{
  DICOM_Attribute* node = DICOM_Attribute_New(nullptr, "node");
  ASSERT_EQ(DICOM_Attribute_Set_Value(nullptr, node, "ABCD", 4, "data", Source, __LINE__), 1);
  ASSERT_EQ(DICOM_Attribute_Set_Value(nullptr, node, node->data + 1, 2, "data", Source, __LINE__),
            1);
  EXPECT_EQ(Value(node), "BC");
  // Grown past what the store keeps: the bytes move to the heap.
  unsigned char* grown = DICOM_Attribute_Resize_Value(node, 200, 2);
  ASSERT_NE(grown, nullptr);
  EXPECT_FALSE(Stored(node, DICOM_STORE_VALUE));
  EXPECT_EQ(memcmp(grown, "BC", 2), 0);
  DICOM_Attribute_Free(nullptr, node);
}

TEST(TagStore, AHeapBufferAdoptedReplacesAStoredValue)
{
  DICOM_Attribute* node = DICOM_Attribute_New(nullptr, "node");
  ASSERT_EQ(DICOM_Attribute_Set_Value(nullptr, node, "12", 2, "data", Source, __LINE__), 1);
  ASSERT_TRUE(Stored(node, DICOM_STORE_VALUE));
  auto* heap = static_cast<unsigned char*>(malloc(3));
  memcpy(heap, "xyz", 3);
  DICOM_Attribute_Adopt_Value(node, heap);
  EXPECT_FALSE(Stored(node, DICOM_STORE_VALUE));
  EXPECT_EQ(node->data, heap);
  DICOM_Attribute_Free_Value(node);
  EXPECT_EQ(node->data, nullptr);
  DICOM_Attribute_Free(nullptr, node);
}

TEST(TagStore, TheSameDescriptionInARowIsSharedAndEachHolderFreesItsOwn)
{
  std::vector<DICOM_Attribute*> nodes;
  for (int i = 0; i < 3; ++i) {
    nodes.push_back(DICOM_Attribute_New(nullptr, "node"));
    ASSERT_EQ(DICOM_Attribute_Set_Description_Text(nullptr, nodes.back(), "STRESS 16",
                                                   "description", Source, __LINE__),
              1);
  }
  EXPECT_EQ(nodes[0]->description, nodes[1]->description);
  EXPECT_EQ(nodes[1]->description, nodes[2]->description);
  DICOM_Attribute_Free(nullptr, nodes[1]);
  EXPECT_STREQ(nodes[0]->description, "STRESS 16");
  EXPECT_STREQ(nodes[2]->description, "STRESS 16");
  // An empty text leaves no description; a long one is the heap's.
  ASSERT_EQ(DICOM_Attribute_Set_Description_Text(nullptr, nodes[0], "", "description", Source,
                                                 __LINE__),
            1);
  EXPECT_EQ(nodes[0]->description, nullptr);
  const std::string long_text(DICOM_STORE_LARGEST + 10, 'd');
  ASSERT_EQ(DICOM_Attribute_Set_Description_Text(nullptr, nodes[2], long_text.c_str(),
                                                 "description", Source, __LINE__),
            1);
  EXPECT_FALSE(Stored(nodes[2], DICOM_STORE_DESCRIPTION));
  EXPECT_EQ(nodes[2]->description, long_text);
  DICOM_Attribute_Free(nullptr, nodes[0]);
  DICOM_Attribute_Free(nullptr, nodes[2]);
}

TEST(TagStore, BlocksOutliveTheirThreadAndArePassedBackFromAnother)
{
  // More pieces than one block holds, cut by a thread that ends before they are given back.
  std::vector<DICOM_Attribute*> nodes;
  std::thread cutter([&nodes] {
    for (int i = 0; i < 2000; ++i) {
      DICOM_Attribute* node = DICOM_Attribute_New(nullptr, "node");
      DICOM_Attribute_Set_Value(nullptr, node, &i, sizeof i, "data", Source, __LINE__);
      DICOM_Attribute_Set_Description_Text(nullptr, node, i % 2 ? "odd" : "even", "description",
                                           Source, __LINE__);
      nodes.push_back(node);
    }
  });
  cutter.join();
  ASSERT_EQ(nodes.size(), 2000u);
  // Every other one first, then the rest from the last: each block goes with its last piece.
  for (size_t i = 0; i < nodes.size(); i += 2)
    DICOM_Attribute_Free(nullptr, nodes[i]);
  for (size_t i = nodes.size() - 1; i < nodes.size(); i -= 2) {
    int value = 0;
    memcpy(&value, nodes[i]->data, sizeof value);
    EXPECT_EQ(value, static_cast<int>(i));
    EXPECT_STREQ(nodes[i]->description, "odd");
    DICOM_Attribute_Free(nullptr, nodes[i]);
  }
}

// A folder's records freed together empty more blocks than are kept: the surplus goes back to
// the system in runs while the pieces still held, and those cut afterwards, keep their bytes.
TEST(TagStore, ManyBlocksEmptiedAtOnceLeaveTheHeldPiecesWhole)
{
  constexpr size_t Piece = DICOM_STORE_LARGEST;
  constexpr size_t Pieces = 700 * (64 * 1024 / Piece);  // about 700 blocks
  std::vector<unsigned char*> pieces;
  for (size_t i = 0; i < Pieces; ++i) {
    auto* piece = static_cast<unsigned char*>(DICOM_Store_Take(Piece));
    ASSERT_NE(piece, nullptr);
    memset(piece, static_cast<int>(i & 0xFF), Piece);
    pieces.push_back(piece);
  }
  // All but every 97th, so that some blocks stay held among the emptied ones.
  for (size_t i = 0; i < Pieces; ++i)
    if (i % 97 != 0)
      DICOM_Store_Give_Back(pieces[i]);
  std::vector<unsigned char*> again;
  for (size_t i = 0; i < Pieces / 2; ++i) {
    auto* piece = static_cast<unsigned char*>(DICOM_Store_Take(Piece));
    ASSERT_NE(piece, nullptr);
    memset(piece, 0x5A, Piece);
    again.push_back(piece);
  }
  for (size_t i = 0; i < Pieces; i += 97) {
    EXPECT_EQ(pieces[i][0], static_cast<unsigned char>(i & 0xFF)) << i;
    EXPECT_EQ(pieces[i][Piece - 1], static_cast<unsigned char>(i & 0xFF)) << i;
    DICOM_Store_Give_Back(pieces[i]);
  }
  for (unsigned char* piece : again) {
    EXPECT_EQ(piece[Piece / 2], 0x5A);
    DICOM_Store_Give_Back(piece);
  }
}

#if defined(__SANITIZE_ADDRESS__)
#define TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_SANITIZED 1
#endif
#endif

// The node's block stays in use (the thread still cuts from it), so only the value's own piece
// tells the sanitizer that its bytes are gone.
TEST(TagStoreDeathTest, AShortValueReadAfterItsNodeIsFreedIsCaught)
{
#if defined(TEST_SANITIZED)
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* value : {"12", "1234"}) {
    SCOPED_TRACE(value);
    EXPECT_DEATH(
        {
          DICOM_Attribute* node = DICOM_Attribute_New(nullptr, "node");
          DICOM_Attribute_Set_Value(nullptr, node, value, strlen(value), "data", Source,
                                    __LINE__);
          const volatile unsigned char* data = node->data;
          DICOM_Attribute_Free(nullptr, node);
          fprintf(stderr, "read %c\n", data[1]);
        },
        "use-after-poison");
  }
#else
  GTEST_SKIP() << "the address checks are those of the sanitizer builds";
#endif
}

// A piece of up to 4 bytes needs no more than 4-byte alignment: the next one takes the gap that
// an 8-aligned piece left after it. A thread of its own starts from a fresh block.
TEST(TagStore, SmallPiecesFillTheGapsThatAlignmentLeaves)
{
  std::thread cutter([] {
    auto* small = static_cast<char*>(DICOM_Store_Take(3));
    auto* node = static_cast<char*>(DICOM_Store_Take(72));
    auto* next = static_cast<char*>(DICOM_Store_Take(2));
    auto* large = static_cast<char*>(DICOM_Store_Take(DICOM_STORE_LARGEST));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(small) % 8, 0u);
    EXPECT_EQ(node, small + 8);
    EXPECT_EQ(next, small + 4);
    EXPECT_EQ(large, node + 72);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large) % 8, 0u);
    for (char* piece : {small, node, next, large})
      DICOM_Store_Give_Back(piece);
  });
  cutter.join();
}

TEST(TagStore, PiecesTooLargeOrEmptyAreRefused)
{
  EXPECT_EQ(DICOM_Store_Take(0), nullptr);
  EXPECT_EQ(DICOM_Store_Take(DICOM_STORE_LARGEST + 1), nullptr);
  void* piece = DICOM_Store_Take(DICOM_STORE_LARGEST);
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(piece) % 8, 0u);
  DICOM_Store_Give_Back(piece);
}

}  // namespace
