// Every dictionary element of the parsed groups, with no value, one value, a value shorter than
// its binary VR's width, and many values, at the top level and inside the functional-group and
// nuclear-medicine sequences, over a fresh record and over one whose counts exceed the vectors
// it already holds. The walk must never fail and (under the sanitizer build) never read or
// write past a value or a vector.
#include <type_traits>

#include "NEMA_Dictionary.h"
#include "test_parse_groups_support.h"

namespace group_test {
namespace {

const uint16_t Groups[] = {0x0002, 0x0008, 0x0010, 0x0018, 0x0020, 0x0028, 0x0054, 0x5200};

const char* const Shapes[] = {"", "1", "7\\3\\0\\2\\9\\1\\4", "-0.5\\2"};

// The element with one value of the given shape; a binary VR also gets a lone odd byte.
DICOM_Attribute* Element(uint16_t group, uint16_t element, uint16_t VR, const char* shape,
                         bool odd_byte)
{
  if (VR == VR_SQ)
    return Sequence(group, element, {List({{0x0018, 0x1242, VR_IS, shape}})});
  DICOM_Attribute* node = Make({group, element, VR, shape});
  if (odd_byte && node->length > 1)
    node->length = 1;
  return node;
}

// The element where the per-item rules look: inside a per-frame item's plane position and
// frame content, and inside the rotation, phase, time-slot and range sequences.
std::vector<DICOM_Attribute*> Places(uint16_t group, uint16_t element, uint16_t VR,
                                     const char* shape, bool odd_byte)
{
  auto one = [&]() { return Element(group, element, VR, shape, odd_byte); };
  auto filler = []() { return Make({0x0020, 0x9157, VR_UL, "1"}); };
  std::vector<DICOM_Attribute*> places = {one()};
  for (uint16_t inner : {0x9113, 0x9111})
    places.push_back(Sequence(
        0x5200, 0x9230, {List({{0x0020, 0x9157, VR_UL, "1"}}),
                         tag_test::Chain({filler(), Sequence(0x0020, inner, {one()})})}));
  for (uint16_t sequence : {0x0052, 0x0032, 0x0072, 0x0062})
    places.push_back(Sequence(0x0054, sequence, {filler(), filler(), one()}));
  places.push_back(Sequence(0x0054, 0x0022,
                            {filler(), filler(), Sequence(0x0054, 0x0013, {one()})}));
  places.push_back(Sequence(0x0018, 0x6011, {filler(), filler(), one()}));
  return places;
}

// Counts that name more entries than the vectors already made hold.
void Overcounted(Brin_Image* ima)
{
  Brin_Image_NM& nm = ima->g4.nm;
  nm.nb_rotations = nm.nb_phases = nm.nb_time_slots = nm.nb_RR_intervals = 5;
  nm.nb_energy_windows = 1;
  auto one_entry = [](auto** vector, uint32_t* len) {
    *vector = static_cast<std::remove_reference_t<decltype(**vector)>*>(
        calloc(1, sizeof(**vector)));
    *len = 1;
  };
  one_entry(&nm.start_angle, &nm.start_angle_len);
  one_entry(&nm.frame_duration, &nm.frame_duration_len);
  one_entry(&nm.table_pos, &nm.table_pos_len);
  one_entry(&nm.phase_delay, &nm.phase_delay_len);
  one_entry(&nm.time_slot_time, &nm.time_slot_time_len);
  one_entry(&nm.energy_window_lower_limit, &nm.energy_window_lower_limit_len);
  one_entry(&ima->g1.org_vect, &ima->g1.org_vect_len);
  ima->z = 7;
  ima->t = 3;
}

struct ParseGroupShortValues : GroupTest {
  // A fresh record and an empty list, without the full reset of the fixture.
  void Renew()
  {
    tag_test::Free_Tree(&head);
    Brin_Image_Free_Header(nullptr, ima);
    ima = Brin_Image_New(nullptr, "ima");
    ASSERT_NE(ima, nullptr);
    list[0] = ima;
  }
};

TEST_F(ParseGroupShortValues, NeverFailNorReachPastTheValues)
{
  Msg_Level_Warning = 0;  // thousands of expected warnings
  Msg_Level_Retired = 0;
  int walked = 0;
  for (uint16_t group : Groups) {
    for (uint32_t element = 0; element <= 0xFFFF; ++element) {
      const DICOM_Dictionary_Entry* entry =
          DICOM_Dictionary_Get(group, static_cast<uint16_t>(element));
      if (entry == nullptr || entry->element != element || entry->nb_VR == 0)
        continue;
      uint16_t VR = entry->VR[0];
      for (const char* shape : Shapes) {
        for (int variant = 0; variant < 4; ++variant) {
          SCOPED_TRACE(testing::Message() << std::hex << group << "," << element << " '"
                                          << shape << "' " << variant);
          Renew();
          if (variant & 1)
            Overcounted(ima);
          ima->format = (variant & 2) ? FORMAT_NEMA_1 : 0;
          std::vector<DICOM_Attribute*> places = Places(
              group, static_cast<uint16_t>(element), VR, shape, (variant & 2) != 0);
          ASSERT_EQ(Parse(tag_test::Chain(places)), list);
          ++walked;
        }
      }
    }
  }
  EXPECT_GT(walked, 1000);
}

}  // namespace
}  // namespace group_test
