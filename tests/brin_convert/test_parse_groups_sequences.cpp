// The group parsers inside sequences: per-frame functional groups, the nuclear-medicine
// information sequences with their counts, ultrasound regions, and item indexes that the
// vectors made before them cannot hold.
#include "test_parse_groups_support.h"

namespace group_test {
namespace {


struct ParseGroupSequences : GroupTest {};

// A per-frame item holding its dimension index, a plane position and a frame content sequence.
DICOM_Attribute* Frame_Item(const char* position, const char* duration)
{
  // The index element is always there, so an item made with two null arguments is still not an
  // empty one. Its value is 1 in every item, yet the tests expect different entries to be filled:
  // the frame number comes from the item's place in the sequence.
  std::vector<DICOM_Attribute*> nodes = {Make({0x0020, 0x9157, VR_UL, "1"})};
  if (duration != nullptr)
    nodes.push_back(Sequence(0x0020, 0x9111, {List({{0x0018, 0x9220, VR_FD, duration}})}));
  if (position != nullptr)
    nodes.push_back(Sequence(0x0020, 0x9113, {List({{0x0020, 0x0032, VR_DS, position}})}));
  return tag_test::Chain(nodes);
}

TEST_F(ParseGroupSequences, PerFrameFunctionalGroups)
{
  // The shared values apply to the whole record: the first spacing value, 0.8, is expected in
  // inc.y, the second, 0.6, in inc.x, and the duration 40 in frame_time.
  DICOM_Attribute* shared = Sequence(
      0x5200, 0x9229,
      {tag_test::Chain({Sequence(0x0028, 0x9110, {List({{0x0028, 0x0030, VR_DS, "0.8\\0.6"}})}),
                        Sequence(0x0020, 0x9111,
                                 {List({{0x0018, 0x9220, VR_FD, "40"},
                                        {0x0018, 0x9074, VR_DT, "20230405101112"}})})})});
  // Frames 0 to 5; frame 5's position comes before frame 2's, whose entry must stay.
  DICOM_Attribute* per_frame = Sequence(
      0x5200, 0x9230,
      {Frame_Item("0\\0\\0", nullptr), Frame_Item(nullptr, nullptr),
       Frame_Item(nullptr, nullptr), Frame_Item(nullptr, "25"), Frame_Item(nullptr, nullptr),
       Frame_Item("1\\2\\5", nullptr)});
  // A second walk of the per-frame groups with an earlier frame only.
  DICOM_Attribute* again =
      Sequence(0x5200, 0x9230, {Frame_Item(nullptr, nullptr), Frame_Item("7\\8\\9", nullptr)});
  // The first walk gives positions to items 0 and 5 and a duration to item 3. The second has only
  // a position for item 1, and must fill that entry without shortening the vector or clearing
  // entry 5.
  ASSERT_EQ(Parse(tag_test::Chain({shared, per_frame, again})), list);

  EXPECT_FLOAT_EQ(ima->g1.inc.x, 0.6f);
  EXPECT_FLOAT_EQ(ima->g1.inc.y, 0.8f);
  EXPECT_FLOAT_EQ(ima->g1.frame_time, 40.0f);
  EXPECT_EQ(ima->g1.image_date.state, BRIN_VALUE_TEXT);
  // The highest item with a position is 5, hence six entries.
  ASSERT_EQ(ima->g1.org_vect_len, 6u);
  EXPECT_GE(ima->z, 6);
  EXPECT_FLOAT_EQ(ima->g1.org_vect[5].z, 5.0f);
  EXPECT_FLOAT_EQ(ima->g1.org_vect[1].y, 8.0f);
  // This vector ends at its own last item, 3, hence four entries, whatever the length of org_vect.
  // Entry 0 had no duration and stays 0; the shared 40 is not copied into it.
  ASSERT_EQ(ima->g1.frame_time_vector_len, 4u);
  EXPECT_FLOAT_EQ(ima->g1.frame_time_vector[3], 25.0f);
  EXPECT_FLOAT_EQ(ima->g1.frame_time_vector[0], 0.0f);
}

// An item that holds nothing (the read leaves its slot empty) hides none of the frames after
// it, and they keep their indexes.
TEST_F(ParseGroupSequences, EmptyItemKeepsTheIndexesOfTheFramesAfterIt)
{
  // The null item still takes up index 1, so the last position belongs in entry 2 and the length
  // is 3. Counting only filled items would put it in entry 1.
  ASSERT_EQ(Parse(tag_test::Chain({Sequence(
                0x5200, 0x9230,
                {Frame_Item("0\\0\\0", nullptr), nullptr, Frame_Item("1\\2\\5", nullptr)})})),
            list);
  ASSERT_EQ(ima->g1.org_vect_len, 3u);
  EXPECT_FLOAT_EQ(ima->g1.org_vect[2].z, 5.0f);
}

TEST_F(ParseGroupSequences, FrameAcquisitionDateTimeOfTheFirstFrameOnly)
{
  // Both frames carry a date and time, and the later one in the second frame must not replace the
  // first. The date text keeps the first 8 of the 14 digits.
  auto frame = [](const char* when) {
    return tag_test::Chain(
        {Sequence(0x0020, 0x9111, {List({{0x0018, 0x9074, VR_DT, when}})})});
  };
  ASSERT_EQ(Parse(tag_test::Chain(
                {Sequence(0x5200, 0x9230, {frame("20230405101112"), frame("20240101000000")})})),
            list);
  ASSERT_EQ(ima->g1.image_date.state, BRIN_VALUE_TEXT);
  EXPECT_STREQ(ima->g1.image_date.date_str, "20230405");
}

// The NM file of each case: its count elements, then one information sequence whose items each
// hold the same attribute.
struct NM_Case {
  const char* name;
  // These are put in the chain in this order, before the sequence under test. An entry with VR_SQ
  // is no count: it becomes an early (0054,0052) sequence with one item holding the case's value.
  std::vector<Attr> counts;
  uint16_t sequence;
  // An item's place in the sequence is the index it writes to, so more items than the count gives
  // indexes that do not fit.
  int items;
  Attr value;
  // Runs on the record after the parse. The length is asserted before an entry is read, so a
  // vector that is too short is never indexed.
  void (*check)(const Brin_Image&);
  // Null demands that no message contains WARNING; otherwise this text must turn up at least once.
  // The literals are split after \x01 because a hexadecimal escape takes in every hexadecimal
  // digit that follows, and 0054 would become part of it.
  const char* warning;
};

const NM_Case NM_Cases[] = {
    {"third phase delay of three phases", {{0x0054, 0x0031, VR_US, "3"}}, 0x0032, 3,
     {0x0054, 0x0036, VR_SL, "250"},
     [](const Brin_Image& ima) {
       ASSERT_EQ(ima.g4.nm.phase_delay_len, 3u);
       EXPECT_EQ(ima.g4.nm.phase_delay[2], 250);
     },
     nullptr},
    {"third phase delay of two phases", {{0x0054, 0x0031, VR_US, "2"}}, 0x0032, 3,
     {0x0054, 0x0036, VR_SL, "250"},
     [](const Brin_Image& ima) { EXPECT_EQ(ima.g4.nm.phase_delay_len, 2u); },
     "(\x01" "0054\x02,\x01" "0036\x02) Mismatch with (0054,0031)"},
    {"time slot time allocates the slot count", {{0x0054, 0x0071, VR_US, "4"}}, 0x0072, 1,
     {0x0054, 0x0073, VR_DS, "12.5"},
     [](const Brin_Image& ima) {
       // There is one item but four entries: the length comes from the count (0054,0071), not from
       // the number of items.
       ASSERT_EQ(ima.g4.nm.time_slot_time_len, 4u);
       EXPECT_FLOAT_EQ(ima.g4.nm.time_slot_time[0], 12.5f);
     },
     nullptr},
    {"table traverse in the third of two rotations", {{0x0054, 0x0051, VR_US, "2"}}, 0x0052, 3,
     {0x0018, 0x1131, VR_DS, "-3"},
     [](const Brin_Image& ima) {
       // Items 0 and 1 fill the two entries and item 2 gives the warning. The single
       // table_position must stay unset, as the values belong to the rotations.
       ASSERT_EQ(ima.g4.nm.table_pos_len, 2u);
       EXPECT_FLOAT_EQ(ima.g4.nm.table_pos[1], -3.0f);
       EXPECT_EQ(ima.g4.table_position, Not_Set_Value);
     },
     "(\x01" "0018\x02,\x01" "1131\x02) Mismatch with (0054,0051)"},
    {"angular step per rotation", {{0x0054, 0x0051, VR_US, "2"}}, 0x0052, 2,
     {0x0018, 0x1144, VR_DS, "3"},
     [](const Brin_Image& ima) {
       ASSERT_EQ(ima.g4.nm.angular_step_len, 2u);
       EXPECT_FLOAT_EQ(ima.g4.nm.angular_step[1], 3.0f);
     },
     nullptr},
    {"frames in each rotation", {{0x0054, 0x0051, VR_US, "2"}}, 0x0052, 2,
     {0x0054, 0x0053, VR_US, "64"},
     [](const Brin_Image& ima) {
       ASSERT_EQ(ima.g4.nm.nb_frame_in_rotation_len, 2u);
       EXPECT_EQ(ima.g4.nm.nb_frame_in_rotation[1], 64);
     },
     nullptr},
    {"frame duration per phase", {{0x0054, 0x0031, VR_US, "2"}}, 0x0032, 2,
     {0x0018, 0x1242, VR_IS, "1500"},
     [](const Brin_Image& ima) {
       // Inside a phase item the duration goes to the vector alone, so thick.w must stay unset.
       ASSERT_EQ(ima.g4.nm.frame_duration_len, 2u);
       EXPECT_EQ(ima.g4.nm.frame_duration[1], 1500);
       EXPECT_EQ(ima.g1.thick.w, Not_Set_Value);
     },
     nullptr},
    // A vector keeps the size it was made with: a count that grows later does not let an
    // index past it.
    {"rotation count that grows after its vector was made",
     {{0x0054, 0x0051, VR_US, "1"}, {0x0054, 0x0052, VR_SQ, ""}, {0x0054, 0x0051, VR_US, "3"}},
     0x0052, 3, {0x0054, 0x0200, VR_DS, "90"},
     [](const Brin_Image& ima) {
       // The early sequence makes the vector while the count is 1. The count then becomes 3, but
       // of the three later items only index 0 fits; 1 and 2 are refused with the warning.
       ASSERT_EQ(ima.g4.nm.start_angle_len, 1u);
       EXPECT_FLOAT_EQ(ima.g4.nm.start_angle[0], 90.0f);
     },
     "(\x01" "0054\x02,\x01" "0200\x02) Mismatch with (0054,0051)"},
    {"frame durations made for phases, then rotations",
     {{0x0054, 0x0031, VR_US, "1"}, {0x0054, 0x0051, VR_US, "3"}}, 0x0052, 3,
     {0x0018, 0x1242, VR_IS, "900"},
     [](const Brin_Image& ima) {
       ASSERT_EQ(ima.g4.nm.frame_duration_len, 3u);  // made here, with the rotation count
       EXPECT_EQ(ima.g4.nm.frame_duration[2], 900);
     },
     nullptr},
};

TEST_F(ParseGroupSequences, NuclearMedicineItems)
{
  for (const NM_Case& c : NM_Cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh record and an empty log. googletest has already run SetUp, so the
    // pair starts with TearDown, and its own final TearDown still finds a fixture that is set up.
    TearDown();
    SetUp();
    std::vector<DICOM_Attribute*> items;
    for (int i = 0; i < c.items; ++i)
      items.push_back(List({c.value}));
    std::vector<DICOM_Attribute*> nodes;
    // The counts have to come before the sequence, since the vectors are sized from the count
    // known when their first value is met.
    for (const Attr& count : c.counts)
      nodes.push_back(count.VR == VR_SQ ? Sequence(0x0054, 0x0052, {List({c.value})})
                                        : Make(count));
    nodes.push_back(Sequence(0x0054, c.sequence, items));
    ASSERT_EQ(Parse(tag_test::Chain(nodes)), list);
    // A failed ASSERT in the check returns from the lambda only, so the warnings are still
    // examined and the next case still runs.
    c.check(*ima);
    if (c.warning != nullptr)
      EXPECT_GE(Captured_Count(c.warning), 1);
    else
      EXPECT_EQ(Captured_Count("WARNING"), 0);
  }
}

TEST_F(ParseGroupSequences, FrameDurationsMadeForPhasesHoldOnlyTheirEntries)
{
  // The phase item comes first and makes the vector with the phase count, 1. Rotation item 0 then
  // overwrites its 10 with 20, while items 1 and 2 do not fit: two warnings, although the rotation
  // count is 3.
  DICOM_Attribute* phases = Sequence(0x0054, 0x0032, {List({{0x0018, 0x1242, VR_IS, "10"}})});
  std::vector<DICOM_Attribute*> rotation_items;
  for (int i = 0; i < 3; ++i)
    rotation_items.push_back(List({{0x0018, 0x1242, VR_IS, "20"}}));
  ASSERT_EQ(Parse(tag_test::Chain({Make({0x0054, 0x0031, VR_US, "1"}),
                                   Make({0x0054, 0x0051, VR_US, "3"}), phases,
                                   Sequence(0x0054, 0x0052, rotation_items)})),
            list);
  ASSERT_EQ(ima->g4.nm.frame_duration_len, 1u);
  EXPECT_EQ(ima->g4.nm.frame_duration[0], 20);
  EXPECT_EQ(Captured_Count("Mismatch with (0054,0051)"), 2);
}

TEST_F(ParseGroupSequences, EnergyWindowsGrowWithTheirItems)
{
  // The window is the item of the sequence that holds the range sequence.
  DICOM_Attribute* ranges = Sequence(
      0x0054, 0x0013, {List({{0x0054, 0x0014, VR_DS, "126"}, {0x0054, 0x0015, VR_DS, "154"}})});
  // The range sequence is in the second item, so its limits belong to window 1, and the declared
  // count of 1 has to rise to 2.
  DICOM_Attribute* outer =
      Sequence(0x0054, 0x0022, {List({{0x0054, 0x0018, VR_SH, "TC99M"}}), ranges});
  // This range sequence has no (0054,0022) around it, so no item gives it a window. Its limit of 1
  // must not be stored, which the 0 expected in entry 0 confirms.
  DICOM_Attribute* top_range =
      Sequence(0x0054, 0x0013, {List({{0x0054, 0x0014, VR_DS, "1"}})});
  ASSERT_EQ(Parse(tag_test::Chain({Make({0x0054, 0x0011, VR_US, "1"}), outer, top_range})),
            list);
  const Brin_Image_NM& nm = ima->g4.nm;
  EXPECT_EQ(nm.nb_energy_windows, 2);
  ASSERT_EQ(nm.energy_window_lower_limit_len, 2u);
  EXPECT_FLOAT_EQ(nm.energy_window_lower_limit[1], 126.0f);
  EXPECT_FLOAT_EQ(nm.energy_window_lower_limit[0], 0.0f);
  ASSERT_EQ(nm.energy_window_upper_limit_len, 2u);
  EXPECT_FLOAT_EQ(nm.energy_window_upper_limit[1], 154.0f);
  // A name in the outer item is not under a range sequence: it is only marked.
  EXPECT_EQ(nm.energy_window_name, nullptr);
  EXPECT_EQ(DICOM_Attribute_Items(outer)[0]->flags, DICOM_FLAG_USED);
}

TEST_F(ParseGroupSequences, UltrasoundRegions)
{
  auto region = [](const char* delta_x, const char* delta_y, const char* min_x,
                   const char* min_y) {
    return List({{0x0018, 0x6012, VR_US, "1"},
                 {0x0018, 0x6014, VR_US, "1"},
                 {0x0018, 0x6018, VR_UL, min_x},
                 {0x0018, 0x601A, VR_UL, min_y},
                 {0x0018, 0x6024, VR_US, "3"},
                 {0x0018, 0x6026, VR_US, "3"},
                 {0x0018, 0x6028, VR_FD, "0"},
                 {0x0018, 0x602A, VR_FD, "0"},
                 {0x0018, 0x602C, VR_FD, delta_x},
                 {0x0018, 0x602E, VR_FD, delta_y}});
  };
  // The first region alone sets the geometry: 0.02 * 10 = 0.2 and 0.03 * 10 = 0.3 for thick, then
  // -100 * 0.2 = -20 and -50 * 0.3 = -15 for the origin. The second region would have given a
  // thickness of 5, but is only kept in its own entry.
  ASSERT_EQ(Parse(Sequence(0x0018, 0x6011,
                           {region("0.02", "0.03", "100", "50"), region("0.5", "0.5", "0", "0")})),
            list);
  ASSERT_EQ(ima->g4.us.nb_region, 2u);
  EXPECT_EQ(ima->g4.us.region[0].min_x0, 100u);
  EXPECT_FLOAT_EQ(ima->g4.us.region[1].delta_x, 0.5f);
  EXPECT_FLOAT_EQ(ima->g1.thick.x, 0.2f);
  EXPECT_FLOAT_EQ(ima->g1.thick.y, 0.3f);
  EXPECT_FLOAT_EQ(ima->g1.org.x, -20.0f);
  EXPECT_FLOAT_EQ(ima->g1.org.y, -15.0f);
  EXPECT_EQ(ima->flags & FLAG_AXIS_TRUST_1, FLAG_AXIS_TRUST_1);
}

TEST_F(ParseGroupSequences, RegionOfTheThirdItemGrowsTheArray)
{
  // The first two items hold nothing that belongs in a region entry, so the array is first needed
  // at index 2 and must grow to three at once, with the skipped entries reading 0.
  ASSERT_EQ(Parse(Sequence(0x0018, 0x6011,
                           {List({{0x0018, 0x0015, VR_CS, "HEART"}}),
                            List({{0x0018, 0x0015, VR_CS, "HEART"}}),
                            List({{0x0018, 0x6020, VR_SL, "-7"}})})),
            list);
  ASSERT_EQ(ima->g4.us.nb_region, 3u);
  EXPECT_EQ(ima->g4.us.region[2].ref_x0, -7);
  EXPECT_EQ(ima->g4.us.region[0].ref_x0, 0);
}

TEST_F(ParseGroupSequences, CodeValuesCountOnlyInsideSequences)
{
  // The same element appears at the top level and in a sequence item, with different codes. Only
  // the nested one may reach the record, as orientation 0x10; the rotation must stay 0.
  ASSERT_EQ(Parse(tag_test::Chain(
                {Make({0x0008, 0x0100, VR_SH, "F-10317"}),
                 Sequence(0x0008, 0x2228, {List({{0x0008, 0x0100, VR_SH, "F-10470"}})})})),
            list);
  EXPECT_EQ(ima->g3.patient_rotation, 0);
  EXPECT_EQ(ima->g3.patient_orientation, 0x10);
  EXPECT_EQ(head->flags, 0);
}

}  // namespace
}  // namespace group_test
