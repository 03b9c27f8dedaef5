// The image key: each contribution alone, then the wrap and the zero key.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "reader_checks.h"

namespace {

// A zero-filled record: every contribution 0 unless a case sets it.
Record Blank()
{
  return Record(static_cast<Brin_Image*>(calloc(1, sizeof(Brin_Image))));
}

// The key is the whole value expected from a blank record after set has run, not an amount added
// to some base, so it already includes the replacement of 0 by 1. A plain function pointer means
// the table's lambdas cannot capture.
struct Key_Case {
  const char* what;
  void (*set)(Brin_Image*);
  uint32_t key;
};

const Key_Case Key_Cases[] = {
    {"all zero becomes 1", [](Brin_Image*) {}, 1},
    {"format in the top byte", [](Brin_Image* i) { i->format = 25; }, 25u << 24},
    {"format 132 shifts out of int range", [](Brin_Image* i) { i->format = 132; }, 132u << 24},
    // Character 28 of the ID is added unshifted, character 29 shifted by 1, character 27 by 27.
    {"30-character patient ID",
     [](Brin_Image* i) { i->g3.patient_ID = strdup("000000000000000000000000000ABC"); },
     [] {
       uint32_t sum = 0;
       for (unsigned k = 0; k < 27; ++k)
         sum += static_cast<uint32_t>('0') << k;
       // 'A' is 65, and 65 << 27 keeps only bit 27 in 32 bits, as its 64 would land on bit 33.
       return sum + (static_cast<uint32_t>('A') << 27) + 'B' + (static_cast<uint32_t>('C') << 1);
     }()},
    // Bytes count unsigned; the last of 28 is shifted by 27 and its top bits wrap away.
    {"high bytes of an ID",
     [](Brin_Image* i) { i->g3.patient_ID = strdup("\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01"
                                                   "\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\xFF"); },
     0xFFFFFFFFu},
    {"numbers add, the larger of acquisition and temporal position",
     [](Brin_Image* i) {
       // 1 + 10 + 7 + 100 + 1000 = 1118: the acquisition number 3 gives way to the temporal
       // position 7.
       i->g1.study_num = 1;
       i->g1.series_num = 10;
       i->g1.acquisition_num = 3;
       i->g1.temporal_pos = 7;
       i->g1.image_num = 100;
       i->g1.image_order = 1000;
     },
     1118},
    {"origin in hundredths, truncated toward zero",
     [](Brin_Image* i) { i->g1.org = {1.004f, -2.5f, 0.009f, 3.0f}; },
     static_cast<uint32_t>(100 - 250 + 0 + 300)},
    {"not-set, NaN and infinite origins add 0",
     [](Brin_Image* i) {
       i->g1.org = {Not_Set_Value, std::numeric_limits<float>::quiet_NaN(),
                    std::numeric_limits<float>::infinity(), -Not_Set_Value};
       // A non-zero image number keeps the sum away from 0, where the key would become 1 and hide
       // whether the origins added nothing.
       i->g1.image_num = 5;
     },
     5},
    {"sums wrap modulo 2^32",
     [](Brin_Image* i) {
       i->format = 255;
       i->g1.study_num = 0xFFFFFFFFu;
       i->g1.series_num = 2;
     },
     (255u << 24) + 1},
    {"a sum that wraps to 0 becomes 1",
     [](Brin_Image* i) {
       i->g1.study_num = 0xFFFFFFFFu;
       i->g1.series_num = 1;
     },
     1},
};

TEST(Image_Key, Contributions)
{
  for (const Key_Case& c : Key_Cases) {
    // A new record for each case, so no field set by one case reaches the next.
    Record ima = Blank();
    c.set(ima.get());
    EXPECT_EQ(Brin_Image_Key(ima.get()), c.key) << c.what;
  }
}

TEST(Image_Key, PatientNameIsSpreadFromBit16)
{
  Record ima = Blank();
  Brin_Name_Set(&ima->g3.patient_name, "Ab", "C", nullptr, nullptr, nullptr);
  const char* text = Brin_Name_To_Str(&ima->g3.patient_name);
  ASSERT_NE(text, nullptr);
  uint32_t expected = 0;
  // Character 0 goes to bit 16, character 11 to bit 27, and character 12 starts again at bit 0.
  // The cast through unsigned char keeps bytes above 127 from being sign-extended.
  for (size_t k = 0; text[k] != '\0'; ++k)
    expected += static_cast<uint32_t>(static_cast<unsigned char>(text[k])) << ((k + 16) % 28);
  EXPECT_EQ(Brin_Image_Key(ima.get()), expected);
}

TEST(Image_Key, OriginsWithinOneHundredthShareTheKey)
{
  Record a = Blank(), b = Blank();
  // In hundredths both truncate to 1234, while 12.352 below gives 1235. Rounding instead of
  // truncating could separate the first two.
  a->g1.org.x = 12.341f;
  b->g1.org.x = 12.345f;
  EXPECT_EQ(Brin_Image_Key(a.get()), Brin_Image_Key(b.get()));
  b->g1.org.x = 12.352f;
  EXPECT_NE(Brin_Image_Key(a.get()), Brin_Image_Key(b.get()));
}

}  // namespace
