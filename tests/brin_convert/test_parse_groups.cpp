// The group parsers over attribute lists built here: what each value rule stores and marks,
// the vendor variants, the codes and words the parsers decode, and short or missing values.
#include <cmath>

#include "test_parse_groups_support.h"

namespace group_test {
namespace {

using Setup = void (*)(Brin_Image*);
using Check = void (*)(const Brin_Image&, DICOM_Attribute*);

// One row of the table. The attributes are parsed in the order they are written, and some rows
// depend on it: a value may be read by what an earlier attribute left in the record. The fields
// are filled by position, so a new one belongs at the end or the existing rows shift.
struct Case {
  const char* name;
  Setup setup;
  std::vector<Attr> attrs;
  Check check;
  // Compared as a part of a message, so a row can give just the words that matter. Colour or
  // layout bytes in the text, such as \x01, must match as well when they fall inside the part
  // given.
  const char* warning;  // a text one message must hold; NULL: no warning at all
};

// Looks up the marks the parser left on one attribute. The checks compare the whole value rather
// than one bit, so an unexpected second mark fails too.
uint16_t Flags(DICOM_Attribute* head, uint16_t group, uint16_t element)
{
  DICOM_Attribute* node = Find(head, group, element);
  // An absent node gives 0xFFFF instead of 0, because several rows expect flags of 0 and would
  // otherwise pass when the attribute is not in the list at all.
  return node != nullptr ? node->flags : 0xFFFF;
}

// Makes a C string comparable by content. A null pointer becomes a visible word, since building a
// std::string from null is undefined and would end the run instead of failing one check.
std::string Text(const char* text)
{
  return text != nullptr ? text : "(null)";
}

// The lambdas capture nothing, which is what lets them convert to the plain function pointers
// Setup and Check. In the values a doubled backslash is one character, the DICOM separator, so
// "1\\2" holds two values.
const Case Cases[] = {
    // ---- group 0002 ----
    {"known transfer syntax is used", nullptr, {{0x0002, 0x0010, VR_UI, "1.2.840.10008.1.2.1"}},
     [](const Brin_Image& ima, DICOM_Attribute* head) {
       EXPECT_EQ(ima.NEMA_transfert, 0x08);
       EXPECT_EQ(Flags(head, 0x0002, 0x0010), DICOM_FLAG_USED);
     },
     nullptr},
    {"ROGAN writer", nullptr, {{0x0002, 0x0013, VR_SH, "ROGAN_DICOM_LIB1"}},
     [](const Brin_Image& ima, DICOM_Attribute* head) {
       EXPECT_EQ(ima.NEMA_transfert, 0x30);
       EXPECT_EQ(Flags(head, 0x0002, 0x0013), DICOM_FLAG_USED);
     },
     "Ge ROGAN LIB, Potential image size bug"},
    // ---- group 0008 ----
    {"CT storage class decides the modality", nullptr,
     {{0x0008, 0x0016, VR_UI, "1.2.840.10008.5.1.4.1.1.2"}, {0x0008, 0x0060, VR_CS, "MR"}},
     [](const Brin_Image& ima, DICOM_Attribute* head) {
       // The class is read first and names CT, so the MR that follows does not replace it. That
       // second attribute is still marked used, although its value had no effect.
       EXPECT_EQ(ima.modality, BRIN_MODALITY('C', 'T'));
       EXPECT_EQ(Flags(head, 0x0008, 0x0060), DICOM_FLAG_USED);
     },
     nullptr},
    {"digital X-ray class leaves the modality to (0008,0060)", nullptr,
     {{0x0008, 0x0016, VR_UI, "1.2.840.10008.5.1.4.1.1.1.1"}, {0x0008, 0x0060, VR_CS, "DX"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       EXPECT_EQ(ima.modality, Modality_From_Str("DX"));
       // Without this line the comparison above would also pass if the helper and the parser both
       // gave 0 for DX.
       EXPECT_NE(ima.modality, 0);
     },
     nullptr},
    {"image type joins its values and takes the NM words", nullptr,
     {{0x0008, 0x0008, VR_CS, "ORIGINAL\\PRIMARY\\AXIAL\\EMISSION"},
      {0x0008, 0x0008, VR_CS, "DERIVED\\SECONDARY\\LOCALIZER"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       EXPECT_EQ(Text(ima.DICOM_type), "ORIGINAL\\PRIMARY\\AXIAL\\EMISSION");
       // The third and fourth values of the image type are copied out as separate words, in
       // addition to the joined text.
       EXPECT_EQ(Text(ima.g4.nm.image_type_3), "AXIAL");
       EXPECT_EQ(Text(ima.g4.nm.image_type_4), "EMISSION");
       EXPECT_EQ(ima.scan_type, SCAN_AXIAL);  // the second (0008,0008) is ignored
     },
     nullptr},
    {"image type longer than 255 characters is cut", nullptr,
     {{0x0008, 0x0008, VR_CS, std::string(200, 'A') + "\\" + std::string(200, 'B')}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       // A failed ASSERT returns from this lambda only, which keeps strlen away from a null
       // pointer while the table goes on. The input has 200 + 1 + 200 = 401 characters; the 255
       // kept are 200 A, the separator at index 200 and 54 B.
       ASSERT_NE(ima.DICOM_type, nullptr);
       EXPECT_EQ(strlen(ima.DICOM_type), 255u);
       EXPECT_EQ(ima.DICOM_type[200], '\\');
     },
     nullptr},
    {"LIBIDO recognition code", nullptr, {{0x0008, 0x0010, VR_SH, "ACRNEMA_LIBIDO_1"}},
     [](const Brin_Image& ima, DICOM_Attribute* head) {
       EXPECT_EQ(ima.NEMA_transfert, 0x50);
       // The retired mark comes with the attribute itself, as the next row shows with a code that
       // changes nothing. The used mark is added only where the code was recognised.
       EXPECT_EQ(Flags(head, 0x0008, 0x0010), DICOM_FLAG_USED | DICOM_FLAG_RETIRED);
     },
     nullptr},
    {"other recognition code is only retired", nullptr, {{0x0008, 0x0010, VR_SH, "ACR-NEMA 2.0"}},
     [](const Brin_Image& ima, DICOM_Attribute* head) {
       EXPECT_EQ(ima.NEMA_transfert, 0);
       EXPECT_EQ(Flags(head, 0x0008, 0x0010), DICOM_FLAG_RETIRED);
     },
     nullptr},
    {"GE manufacturer adds its variant", nullptr,
     {{0x0008, 0x0070, VR_LO, "GE MEDICAL SYSTEMS"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       // On a new record the variant is 0x10. The next row starts from 0x50, which already holds
       // that bit: a bitwise or leaves it at 0x50, while an arithmetic addition would give 0x60.
       EXPECT_EQ(ima.NEMA_transfert, 0x10);
       EXPECT_EQ(Text(ima.g4.manufacturer), "GE MEDICAL SYSTEMS");
     },
     nullptr},
    {"GE manufacturer after another variant", nullptr,
     {{0x0008, 0x0010, VR_SH, "ACRNEMA_LIBIDO_1"}, {0x0008, 0x0070, VR_LO, "GE MEDICAL SYSTEMS"}},
     [](const Brin_Image& ima, DICOM_Attribute*) { EXPECT_EQ(ima.NEMA_transfert, 0x50); },
     nullptr},
    {"conversion type with its padding blank", nullptr, {{0x0008, 0x0064, VR_CS, "WSD "}},
     [](const Brin_Image& ima, DICOM_Attribute*) { EXPECT_EQ(ima.g4.sc.conversion_type, 4); },
     nullptr},
    {"dynamic data set subtype turns slices into time slices",
     [](Brin_Image* ima) { ima->z = 24; }, {{0x0008, 0x0041, VR_LO, "DYNAMIC "}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       // The 24 slices from the setup move to t and z falls back to 1, so the product of the two,
       // the number of frames, stays 24.
       EXPECT_EQ(ima.z, 1);
       EXPECT_EQ(ima.t, 24);
       // The length is asserted before the elements are read, because index 23 would lie outside a
       // shorter vector.
       ASSERT_EQ(ima.g4.nm.time_slice_vector_len, 24u);
       // Time slices are numbered from 1, not from 0: element 0 holds 1 and element 23 holds 24.
       EXPECT_EQ(ima.g4.nm.time_slice_vector[0], 1);
       EXPECT_EQ(ima.g4.nm.time_slice_vector[23], 24);
       EXPECT_EQ(ima.g4.nm.phase_vector_len, 24u);
       EXPECT_EQ(ima.g4.nm.nb_phases, 1);
       EXPECT_EQ(ima.g4.nm.nb_time_slices, 24);
       EXPECT_EQ(Text(ima.g4.nm.image_type_3), "DYNAMIC");
       ASSERT_EQ(ima.g4.nm.detector_vector_len, 24u);
       // All frames belong to one detector here, so even the last element is 1. The static subtype
       // further down counts the detectors up instead.
       EXPECT_EQ(ima.g4.nm.detector_vector[23], 1);
       ASSERT_EQ(ima.g4.nm.energy_window_vector_len, 24u);
       EXPECT_EQ(ima.g4.nm.energy_window_vector[23], 1);
     },
     nullptr},
    {"dynamic without its padding blank changes nothing", [](Brin_Image* ima) { ima->z = 24; },
     {{0x0008, 0x0041, VR_LO, "DYNAMIC"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       // The word has seven letters, and DICOM pads text to an even length, so a file carries it
       // with a blank as in the row before. The bare word is not matched: z keeps its 24 and no
       // vector is allocated.
       EXPECT_EQ(ima.z, 24);
       EXPECT_EQ(ima.g4.nm.time_slice_vector, nullptr);
     },
     nullptr},
    {"static data set subtype numbers the detectors", [](Brin_Image* ima) { ima->t = 3; },
     {{0x0008, 0x0041, VR_LO, "static"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       // The opposite move to the dynamic case: the three frames set as t end up in z, and t
       // becomes 1.
       EXPECT_EQ(ima.z, 3);
       EXPECT_EQ(ima.t, 1);
       ASSERT_EQ(ima.g4.nm.detector_vector_len, 3u);
       // Frame 3 comes from detector 3, so the elements run 1, 2, 3 and the detector count equals
       // the number of frames.
       EXPECT_EQ(ima.g4.nm.detector_vector[2], 3);
       EXPECT_EQ(ima.g4.nm.nb_detectors, 3);
       // The input is in lower case and the stored word in upper case, so the match does not
       // depend on case.
       EXPECT_EQ(Text(ima.g4.nm.image_type_3), "STATIC");
       ASSERT_EQ(ima.g4.nm.energy_window_vector_len, 3u);
       EXPECT_EQ(ima.g4.nm.energy_window_vector[2], 1);
     },
     nullptr},
    {"descriptions, people and texts", nullptr,
     {{0x0008, 0x1030, VR_LO, " Brain "}, {0x0008, 0x1050, VR_PN, "Doe^John"},
      {0x0008, 0x0080, VR_LO, "   "}, {0x0008, 0x0020, VR_DA, "20240131"}},
     [](const Brin_Image& ima, DICOM_Attribute* head) {
       // The blanks on both sides are removed, and the same text also becomes the first of the
       // comments in g3.
       EXPECT_EQ(Text(ima.g1.study_comment), "Brain");
       EXPECT_EQ(Text(ima.g3.comments[0]), "Brain");
       EXPECT_EQ(Text(ima.g3.physician.family), "Doe");
       // A value of blanks only is empty once trimmed and leaves the pointer null, so code that
       // reads the name has to expect null rather than an empty string.
       EXPECT_EQ(ima.g3.hospital_name, nullptr);
       EXPECT_EQ(Text(ima.g1.study_date.date_str), "20240131");  // extracted on first use
       EXPECT_EQ(Flags(head, 0x0008, 0x1050), DICOM_FLAG_USED);
     },
     nullptr},
    {"missing values change nothing, flags included", nullptr,
     {{0x0008, 0x1030, VR_LO, ""}, {0x0008, 0x0016, VR_UI, ""}, {0x0010, 0x1010, VR_AS, ""},
      {0x0020, 0x0032, VR_DS, ""}, {0x0028, 0x0030, VR_DS, ""}, {0x0018, 0x1065, VR_DS, ""}},
     [](const Brin_Image& ima, DICOM_Attribute* head) {
       EXPECT_EQ(ima.g1.study_comment, nullptr);
       // The marker of a spacing not set must survive an empty value. A 0 written here would look
       // like a real spacing to code that tests for the marker.
       EXPECT_EQ(ima.g1.inc.x, Not_Set_Value);
       EXPECT_EQ(ima.g1.org_vect, nullptr);
       // The whole list is walked because the empty attributes come from several groups, and none
       // of them may be marked used or deleted.
       for (DICOM_Attribute* node = head; node != nullptr; node = node->next)
         EXPECT_EQ(node->flags, 0) << std::hex << node->group << "," << node->element;
     },
     nullptr},
    // ---- group 0010 ----
    {"patient ages", nullptr, {{0x0010, 0x1010, VR_AS, "045Y"}},
     [](const Brin_Image& ima, DICOM_Attribute* head) {
       EXPECT_EQ(ima.g3.age_years, 45);
       // The three digits are the number and the letter is the unit: 045Y gives 45 in the years
       // field, while 003W in a later row gives 3 times 7 = 21 in the days field.
       EXPECT_EQ(Flags(head, 0x0010, 0x1010), DICOM_FLAG_USED);
     },
     nullptr},
    {"zero age is dropped", nullptr, {{0x0010, 0x1010, VR_AS, "000Y"}},
     [](const Brin_Image& ima, DICOM_Attribute* head) {
       EXPECT_EQ(ima.g3.age_years, 0);
       // An age of 0 looks the same as one never read, so the mark is what shows that the value
       // was seen and dropped.
       EXPECT_EQ(Flags(head, 0x0010, 0x1010), DICOM_FLAG_DELETED);
     },
     nullptr},
    {"age in weeks", nullptr, {{0x0010, 0x1010, VR_AS, "003W"}},
     [](const Brin_Image& ima, DICOM_Attribute*) { EXPECT_EQ(ima.g3.age_days, 21); }, nullptr},
    {"patient name and identifier are deleted once read", nullptr,
     {{0x0010, 0x0010, VR_PN, "Smith^Ann"}, {0x0010, 0x0020, VR_LO, "ID42 "},
      {0x0010, 0x0040, VR_CS, "F "}, {0x0010, 0x1030, VR_DS, "61.5"}},
     [](const Brin_Image& ima, DICOM_Attribute* head) {
       EXPECT_EQ(Text(ima.g3.patient_name.family), "Smith");
       EXPECT_EQ(Text(ima.g3.patient_ID), "ID42");
       EXPECT_EQ(ima.g3.patient_sex, 'F');
       EXPECT_FLOAT_EQ(ima.g3.patient_weight, 61.5f);
       // Values that identify the patient carry the deleted mark alone, even though they were read
       // into the record. The physician's name in group 0008 is marked used instead.
       EXPECT_EQ(Flags(head, 0x0010, 0x0010), DICOM_FLAG_DELETED);
       EXPECT_EQ(Flags(head, 0x0010, 0x0020), DICOM_FLAG_DELETED);
     },
     nullptr},
    {"ACR-NEMA patient name is free text", [](Brin_Image* ima) { ima->format = FORMAT_NEMA_2; },
     {{0x0010, 0x0010, VR_PN, "SMITH^ANN"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       EXPECT_NE(ima.g3.patient_name.state, 0);
     },
     nullptr},
    // ---- group 0020 ----
    {"patient orientation letters", nullptr, {{0x0020, 0x0020, VR_CS, "L\\P "}},
     [](const Brin_Image& ima, DICOM_Attribute* head) {
       // L becomes 2 and P becomes 4, the codes that Image_Orientation turns into +x for the row
       // and +y for the column. The blank after P does not disturb the match.
       EXPECT_EQ(ima.g1.orient_row, 2);
       EXPECT_EQ(ima.g1.orient_col, 4);
       EXPECT_EQ(ima.flags & FLAG_AXIS_TRUST_1, FLAG_AXIS_TRUST_1);
       EXPECT_EQ(Flags(head, 0x0020, 0x0020), DICOM_FLAG_DELETED);
     },
     nullptr},
    {"patient orientation pairs", nullptr, {{0x0020, 0x0020, VR_CS, "LP\\FH"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       // The first letter goes into the low four bits and the second into the next four. LP is 2
       // for L and 4 for P, so 0x42; FH is 5 for F and 6 for H, so 0x65. Image_Orientation looks
       // at the low part only, so the first letter decides the direction.
       EXPECT_EQ(ima.g1.orient_row, 0x42);
       EXPECT_EQ(ima.g1.orient_col, 0x65);
     },
     nullptr},
    {"patient orientation with one value", nullptr, {{0x0020, 0x0020, VR_CS, "L "}},
     [](const Brin_Image& ima, DICOM_Attribute*) { EXPECT_EQ(ima.g1.orient_row, 0); },
     "Invalid Patient Orientation"},
    {"old instance number with a letter", [](Brin_Image* ima) { ima->format = FORMAT_NEMA_1; },
     {{0x0020, 0x0013, VR_IS, "12A"}},
     [](const Brin_Image& ima, DICOM_Attribute* head) {
       // With an old format the letter takes up a decimal place: 12 moves up to 120 and A adds
       // nothing to it.
       EXPECT_EQ(ima.g1.image_num, 120u);
       EXPECT_EQ(Flags(head, 0x0020, 0x0013), DICOM_FLAG_DELETED);
     },
     nullptr},
    {"old instance number with a dash", [](Brin_Image* ima) { ima->format = FORMAT_SPI; },
     {{0x0020, 0x0013, VR_IS, "1-2"}},
     [](const Brin_Image& ima, DICOM_Attribute*) { EXPECT_EQ(ima.g1.image_num, 552u); }, nullptr},
    {"study identifier and numbers", nullptr,
     {{0x0020, 0x0010, VR_SH, "77A"}, {0x0020, 0x0011, VR_IS, "5"}, {0x0020, 0x0013, VR_IS, "9"}},
     [](const Brin_Image& ima, DICOM_Attribute* head) {
       EXPECT_EQ(Text(ima.g1.study_ID), "77A");
       // The number comes from the leading digits, 77, and the letter is left out, while the text
       // keeps the full 77A. This differs from the instance number of the old formats, where a
       // letter changes the number.
       EXPECT_EQ(ima.g1.study_num, 77u);
       EXPECT_EQ(ima.g1.series_num, 5u);
       EXPECT_EQ(ima.g1.image_num, 9u);
       EXPECT_EQ(Flags(head, 0x0020, 0x0010), DICOM_FLAG_DELETED);
     },
     nullptr},
    {"image position sets the origin", [](Brin_Image* ima) { ima->flags = 0xF0; },
     {{0x0020, 0x0032, VR_DS, "-10\\20.5\\30"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       EXPECT_FLOAT_EQ(ima.g1.org.x, -10.0f);
       EXPECT_FLOAT_EQ(ima.g1.org.y, 20.5f);
       EXPECT_FLOAT_EQ(ima.g1.org.z, 30.0f);
       // The setup turned these four bits on, so the check passes only if reading a position
       // clears them.
       EXPECT_EQ(ima.flags & 0xF0, 0u);
     },
     nullptr},
    {"one-value position sets the table position", nullptr, {{0x0020, 0x0032, VR_DS, "12.5"}},
     [](const Brin_Image& ima, DICOM_Attribute* head) {
       // A single value cannot be a point in space. It is taken as the table position, the origin
       // stays at 0, and a warning is given.
       EXPECT_FLOAT_EQ(ima.g4.table_position, 12.5f);
       EXPECT_EQ(ima.g1.org.x, 0.0f);
       // Both marks are set together here: the value was used, but not as the image position it
       // was sent as.
       EXPECT_EQ(Flags(head, 0x0020, 0x0032), DICOM_FLAG_USED | DICOM_FLAG_DELETED);
     },
     "Invalid image position"},
    {"two-value position sets what it has",
     [](Brin_Image* ima) { ima->g1.org = Vect4{1, 2, 3, 4}; }, {{0x0020, 0x0030, VR_DS, "7\\8"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       EXPECT_FLOAT_EQ(ima.g1.org.x, 7.0f);
       EXPECT_FLOAT_EQ(ima.g1.org.y, 8.0f);
       // Only the components present are written, so z keeps the 3 from the setup. The w component
       // is reset from 4 to 0 even though no value was given for it.
       EXPECT_FLOAT_EQ(ima.g1.org.z, 3.0f);
       EXPECT_FLOAT_EQ(ima.g1.org.w, 0.0f);
     },
     nullptr},
    {"position shifts the per-frame origins it has",
     [](Brin_Image* ima) {
       // The loop over the origins has to stop at org_vect_len. Counting frames instead would
       // write to elements 2 to 4 of an allocation that holds two.
       ima->z = 5;  // more frames than origins: only the two origins move
       ima->g1.org_vect = static_cast<Vect4*>(calloc(2, sizeof(Vect4)));
       ima->g1.org_vect_len = 2;
     },
     {{0x0020, 0x0030, VR_DS, "1\\2\\3"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       // calloc left the origins at 0, so the last one shows the shift by itself: 0 + 3 = 3.
       EXPECT_FLOAT_EQ(ima.g1.org_vect[1].z, 3.0f);
     },
     nullptr},
    {"orientation with six values", [](Brin_Image* ima) { ima->flags = FLAG_NEGATE_X; },
     {{0x0020, 0x0037, VR_DS, "1\\0\\0\\0\\1\\0"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       EXPECT_FLOAT_EQ(ima.g1.dir_h.x, 1.0f);
       EXPECT_FLOAT_EQ(ima.g1.dir_v.y, 1.0f);
       // Compared as a whole: the flip left by the setup must be gone, and a complete set of six
       // values earns both trust flags.
       EXPECT_EQ(ima.flags, FLAG_AXIS_TRUST_1 | FLAG_AXIS_TRUST_2);
     },
     nullptr},
    {"short orientation sets what it has",
     [](Brin_Image* ima) { ima->g1.dir_v = Vect4{0, 0, 9, 0}; },
     {{0x0020, 0x0037, VR_DS, "0\\1\\0\\1"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       EXPECT_FLOAT_EQ(ima.g1.dir_h.y, 1.0f);
       // The first three of the four values fill the row direction and the fourth starts the
       // column direction. Components without a value stay as they were, which is why z is still
       // 9.
       EXPECT_FLOAT_EQ(ima.g1.dir_v.x, 1.0f);
       EXPECT_FLOAT_EQ(ima.g1.dir_v.z, 9.0f);
       // The second trust flag vouches for a full orientation, so a short one must not set it.
       EXPECT_EQ(ima.flags & FLAG_AXIS_TRUST_2, 0u);
     },
     "Invalid image orientation"},
    {"retired orientation against the patient orientation", nullptr,
     {{0x0020, 0x0020, VR_CS, "R\\F"}, {0x0020, 0x0035, VR_DS, "1\\0\\0\\0\\0\\-1"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       // R says the row runs towards -x, but the vector (1, 0, 0) points to +x, so the x flip is
       // set. F says the column runs towards -z and (0, 0, -1) agrees, so z is not flipped. The
       // mask keeps the other flags out of the comparison.
       EXPECT_EQ(ima.flags & (FLAG_NEGATE_X | FLAG_NEGATE_Y | FLAG_NEGATE_Z), FLAG_NEGATE_X);
       // Exactly one message is expected for each text, since only the horizontal direction
       // disagrees. A second one would mean that the matching column was reported too.
       EXPECT_EQ(Captured_Count("\"Image Horizontal Direction\""), 1);
       EXPECT_EQ(Captured_Count("Contradiction between tags (0020,0020) and "
                                           "(0020,0035)."),
                 1);
     },
     "Contradiction"},
    {"laterality", nullptr, {{0x0020, 0x0060, VR_CS, "X "}},
     [](const Brin_Image&, DICOM_Attribute* head) {
       EXPECT_EQ(Flags(head, 0x0020, 0x0060), DICOM_FLAG_DELETED);
     },
     nullptr},
    {"temporal resolution and slice location", nullptr,
     {{0x0020, 0x0110, VR_DS, "0.25"}, {0x0020, 0x1041, VR_DS, "-42.5"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       // This value is stored as it stands, whereas the frame time in group 0018 is divided by
       // 1000 on its way to the same field.
       EXPECT_FLOAT_EQ(ima.g1.inc.w, 0.25f);
       // One attribute fills two fields, so a slice location read after another table value also
       // decides the table position.
       EXPECT_FLOAT_EQ(ima.g4.table_position, -42.5f);
       EXPECT_FLOAT_EQ(ima.g4.slice_location, -42.5f);
     },
     nullptr},
    // ---- group 0018 ----
    {"patient position with its padding blank", nullptr, {{0x0018, 0x5100, VR_CS, "HFS "}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       // The results 1 and 0x10 are the supine and head-first values that the direction guess in
       // Image_Orientation works from; FFDL in the next row gives 3 and 0x20, left and feet first.
       EXPECT_EQ(ima.g3.patient_rotation, 1);
       EXPECT_EQ(ima.g3.patient_orientation, 0x10);
     },
     nullptr},
    {"patient position feet first decubitus left", nullptr, {{0x0018, 0x5100, VR_CS, "FFDL"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       EXPECT_EQ(ima.g3.patient_rotation, 3);
       EXPECT_EQ(ima.g3.patient_orientation, 0x20);
     },
     nullptr},
    {"patient position prone", nullptr, {{0x0018, 0x5100, VR_CS, "PRONE "}},
     [](const Brin_Image& ima, DICOM_Attribute*) { EXPECT_EQ(ima.g3.patient_rotation, 2); },
     nullptr},
    {"scanning sequences", nullptr, {{0x0018, 0x0020, VR_CS, "SE"}},
     [](const Brin_Image& ima, DICOM_Attribute*) { EXPECT_EQ(ima.scan_type, 0); }, nullptr},
    {"scanning sequence SCAN", nullptr, {{0x0018, 0x0020, VR_CS, "SCAN"}},
     [](const Brin_Image& ima, DICOM_Attribute*) { EXPECT_EQ(ima.scan_type, SCAN_AXIAL); },
     nullptr},
    {"scanning sequence TOPO", nullptr, {{0x0018, 0x0020, VR_CS, "TOPO"}},
     [](const Brin_Image& ima, DICOM_Attribute*) { EXPECT_EQ(ima.scan_type, SCAN_SCOUT); },
     nullptr},
    {"scanning sequence SPECT STEP", nullptr, {{0x0018, 0x0020, VR_CS, "SPECT STEP"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       EXPECT_EQ(ima.scan_type, 0);
       // This word says nothing about the scan plane, so the scan type stays 0. It fills the same
       // field as the fourth value of the image type.
       EXPECT_EQ(Text(ima.g4.nm.image_type_4), "EMISSION");
     },
     nullptr},
    {"contrast agent NONE leaves the route", nullptr,
     {{0x0018, 0x0010, VR_LO, "NONE"}, {0x0018, 0x1040, VR_LO, "IV"}},
     [](const Brin_Image& ima, DICOM_Attribute*) { EXPECT_EQ(ima.g4.contrast_route, 2); },
     nullptr},
    {"contrast agent and route", nullptr,
     {{0x0018, 0x0010, VR_LO, "Iodine"}, {0x0018, 0x1040, VR_LO, "IV"}},
     [](const Brin_Image& ima, DICOM_Attribute*) { EXPECT_EQ(ima.g4.contrast_route, 3); },
     nullptr},
    {"frame time", nullptr, {{0x0018, 0x1063, VR_DS, "33.3"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       EXPECT_FLOAT_EQ(ima.g1.frame_time, 33.3f);
       // The frame time keeps its milliseconds in g1.frame_time, while the time increment is held
       // in seconds: 33.3 / 1000 = 0.0333.
       EXPECT_FLOAT_EQ(ima.g1.inc.w, 0.0333f);
     },
     nullptr},
    {"frame time vector creates the per-frame origins",
     [](Brin_Image* ima) { ima->g1.org = Vect4{1, 2, 3, 0}; },
     {{0x0018, 0x1065, VR_DS, "0\\50\\50"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       // No origins existed, so one is created for each of the three times, and each starts as a
       // copy of the record's origin.
       ASSERT_EQ(ima.g1.org_vect_len, 3u);
       EXPECT_FLOAT_EQ(ima.g1.org_vect[2].x, 1.0f);
       EXPECT_FLOAT_EQ(ima.g1.org_vect[0].w, 0.0f);
       EXPECT_FLOAT_EQ(ima.g1.org_vect[1].w, 0.05f);
       // The vector holds steps between frames, and w holds their running sum in seconds: 0, then
       // 0 + 50 = 50 ms, then 50 + 50 = 100 ms, or 0.10.
       EXPECT_FLOAT_EQ(ima.g1.org_vect[2].w, 0.10f);
     },
     nullptr},
    {"frame time vector longer than the origins it meets",
     [](Brin_Image* ima) {
       ima->g1.org_vect = static_cast<Vect4*>(calloc(2, sizeof(Vect4)));
       ima->g1.org_vect_len = 2;
     },
     {{0x0018, 0x1065, VR_DS, "10\\20\\30\\40"}, {0x0018, 0x1066, VR_DS, "1\\2\\3\\4\\5"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       // Existing origins are neither replaced nor made longer. The surplus times and delays are
       // ignored, because writing them would run past the two elements.
       ASSERT_EQ(ima.g1.org_vect_len, 2u);
       // Both vectors are summed up to element 1 and added together: 10 + 20 = 30 ms of frame time
       // and 1 + 2 = 3 ms of delay give 0.033 s.
       EXPECT_FLOAT_EQ(ima.g1.org_vect[1].w, 0.03f + 0.003f);
     },
     nullptr},
    {"one frame delay shifts the time increment",
     [](Brin_Image* ima) { ima->g1.inc.w = 0.5f; }, {{0x0018, 0x1066, VR_DS, "250"}},
     [](const Brin_Image& ima, DICOM_Attribute*) { EXPECT_FLOAT_EQ(ima.g1.inc.w, 0.75f); },
     nullptr},
    {"frame delays create origins spaced by the time increment",
     [](Brin_Image* ima) { ima->g1.inc.w = 2.0f; }, {{0x0018, 0x1066, VR_DS, "0\\1000"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       ASSERT_EQ(ima.g1.org_vect_len, 2u);
       // Element 1 lies one increment of 2.0 s after the start, and the summed delay 0 + 1000 ms
       // adds 1.0 s, which makes 3.0.
       EXPECT_FLOAT_EQ(ima.g1.org_vect[1].w, 2.0f + 1.0f);
     },
     nullptr},
    {"acquisition matrix with two values", nullptr, {{0x0018, 0x1310, VR_US, "256\\128"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       EXPECT_EQ(ima.g4.mr.acquisition_matrix[0], 256u);
       EXPECT_EQ(ima.g4.mr.acquisition_matrix[1], 128u);
       // Only two values were sent, so the elements after them must keep their 0 and nothing may
       // be read beyond the end of the value.
       EXPECT_EQ(ima.g4.mr.acquisition_matrix[2], 0u);
     },
     nullptr},
    {"MR values", nullptr,
     {{0x0018, 0x0087, VR_DS, "15000"}, {0x0018, 0x0083, VR_DS, "2"},
      {0x0018, 0x1150, VR_IS, "1500"}, {0x0018, 0x1140, VR_CS, "CC"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       // The values are rescaled on reading: 15000 gauss is 1.5 tesla, and an exposure of 1500 ms
       // becomes a scan time of 1.5 s.
       EXPECT_FLOAT_EQ(ima.g4.mr.field_strength, 1.5f);
       EXPECT_FLOAT_EQ(ima.g4.mr.nb_averages, 2.0f);
       EXPECT_FLOAT_EQ(ima.g4.scan_time, 1.5f);
       EXPECT_EQ(ima.g4.rotation_dir, 2);
     },
     nullptr},
    {"top-level table values and frame duration", nullptr,
     {{0x0018, 0x1130, VR_DS, "150"}, {0x0018, 0x1131, VR_DS, "-30"},
      {0x0018, 0x1242, VR_IS, "2000"}, {0x0018, 0x1143, VR_DS, "360"}},
     [](const Brin_Image& ima, DICOM_Attribute* head) {
       EXPECT_FLOAT_EQ(ima.g4.table_height, 150.0f);
       EXPECT_FLOAT_EQ(ima.g4.table_position, -30.0f);
       EXPECT_FLOAT_EQ(ima.g1.thick.w, 2.0f);
       // At the top level the scan arc has no effect: no array is allocated, and the attribute
       // stays unmarked, as if it had not been read.
       EXPECT_EQ(ima.g4.nm.scan_arc, nullptr);
       EXPECT_EQ(Flags(head, 0x0018, 0x1143), 0);
     },
     nullptr},
    {"region value outside every item", nullptr,
     {{0x0018, 0x6018, VR_UL, "100"}, {0x0018, 0x6012, VR_US, "1"}},
     [](const Brin_Image& ima, DICOM_Attribute* head) {
       // A region value found outside any item still needs somewhere to go, so a single region is
       // created for it. The assertion protects the access to region[0].
       ASSERT_EQ(ima.g4.us.nb_region, 1u);
       EXPECT_EQ(ima.g4.us.region[0].min_x0, 100u);
       EXPECT_EQ(ima.g4.us.region[0].spatial_format, 0);
       // The value was stored and yet the attribute is not marked, so flags of 0 do not prove that
       // a value was skipped.
       EXPECT_EQ(Flags(head, 0x0018, 0x6018), 0);
     },
     nullptr},
    // ---- group 0028 ----
    {"frames after a temporal resolution are time points", nullptr,
     {{0x0020, 0x0110, VR_DS, "1.5"}, {0x0028, 0x0008, VR_IS, "30"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       // The temporal resolution must come first in the list: it sets the time increment, and the
       // frame count then goes to t. The next row has no increment, so the same 30 goes to z.
       EXPECT_EQ(ima.t, 30);
       EXPECT_EQ(ima.z, 1);
     },
     nullptr},
    {"frames without a time increment are slices", nullptr, {{0x0028, 0x0008, VR_IS, "30"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       EXPECT_EQ(ima.z, 30);
       EXPECT_EQ(ima.t, 1);
     },
     nullptr},
    {"one-value spacing sets both spacings", nullptr, {{0x0028, 0x0030, VR_DS, "0.5"}},
     [](const Brin_Image& ima, DICOM_Attribute* head) {
       EXPECT_FLOAT_EQ(ima.g1.inc.x, 0.5f);
       EXPECT_FLOAT_EQ(ima.g1.inc.y, 0.5f);
       EXPECT_EQ(Flags(head, 0x0028, 0x0030), DICOM_FLAG_DELETED);
     },
     nullptr},
    {"spacing whose second value is zero", nullptr, {{0x0028, 0x0030, VR_DS, "0.5\\0"}},
     [](const Brin_Image& ima, DICOM_Attribute* head) {
       // Normally x takes the second value, which is 0 here. The first value is used for x
       // instead, and the attribute is marked deleted, as with a single value.
       EXPECT_FLOAT_EQ(ima.g1.inc.x, 0.5f);
       EXPECT_EQ(Flags(head, 0x0028, 0x0030), DICOM_FLAG_DELETED);
     },
     nullptr},
    {"spacing is row then column", nullptr, {{0x0028, 0x0030, VR_DS, "0.7\\0.4"}},
     [](const Brin_Image& ima, DICOM_Attribute* head) {
       // The first value is the distance between rows, so it belongs to y, and the second, between
       // columns, to x. Swapping them would go unnoticed with square pixels, hence two different
       // numbers.
       EXPECT_FLOAT_EQ(ima.g1.inc.x, 0.4f);
       EXPECT_FLOAT_EQ(ima.g1.inc.y, 0.7f);
       EXPECT_EQ(Flags(head, 0x0028, 0x0030), DICOM_FLAG_USED);
     },
     nullptr},
    {"aspect ratio without spacing", nullptr, {{0x0028, 0x0034, VR_IS, "4\\3"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       EXPECT_FLOAT_EQ(ima.g1.inc.x, 1.0f);
       // The ratio is vertical to horizontal. With no spacing known, x is set to 1 and y to 4/3,
       // which gives the right shape but not a real size.
       EXPECT_FLOAT_EQ(ima.g1.inc.y, 4.0f / 3.0f);
     },
     nullptr},
    {"aspect ratio after a spacing", nullptr,
     {{0x0028, 0x0030, VR_DS, "0.7\\0.4"}, {0x0028, 0x0034, VR_IS, "4\\3"}},
     [](const Brin_Image& ima, DICOM_Attribute*) { EXPECT_FLOAT_EQ(ima.g1.inc.x, 0.4f); },
     nullptr},
    {"aspect ratio with a zero denominator gives no ratio", nullptr,
     {{0x0028, 0x0034, VR_IS, "4\\0"}},
     [](const Brin_Image& ima, DICOM_Attribute*) { EXPECT_EQ(ima.g1.inc.y, Not_Set_Value); },
     nullptr},
    {"red descriptor of 256 entries", nullptr, {{0x0028, 0x1101, VR_US, "256\\0\\8"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       // The entry count chooses the type: 256 gives the 8-bit one, 4096 the 16-bit one. A count
       // of 0 stands for 65,536, which does not fit in 16 bits, and also gives the 16-bit type.
       EXPECT_EQ(ima.g2.pix_type, PIX_HISTO_8);
       // The descriptors lie one after another, three numbers for each colour: red from index 0,
       // green from 3 and blue from 6. Index 2 is therefore the bit depth of red.
       EXPECT_EQ(ima.g2.palette_desc[2], 8);
     },
     nullptr},
    {"red descriptor of 65,536 entries", nullptr, {{0x0028, 0x1101, VR_US, "0\\0\\16"}},
     [](const Brin_Image& ima, DICOM_Attribute*) { EXPECT_EQ(ima.g2.pix_type, PIX_HISTO_16); },
     nullptr},
    {"red descriptor of 4096 entries", nullptr, {{0x0028, 0x1101, VR_US, "4096\\0\\16"}},
     [](const Brin_Image& ima, DICOM_Attribute*) { EXPECT_EQ(ima.g2.pix_type, PIX_HISTO_16); },
     nullptr},
    {"green descriptor that differs from the red one", nullptr,
     {{0x0028, 0x1101, VR_US, "256\\0\\8"}, {0x0028, 0x1102, VR_US, "256\\0\\16"}},
     [](const Brin_Image&, DICOM_Attribute*) {},
     "element should be equal in all 3 colors \x01" "16\x02 /vs/ \x01" "8"},
    {"blue descriptor with one value is compared on its count only", nullptr,
     {{0x0028, 0x1101, VR_US, "16\\0\\8"}, {0x0028, 0x1103, VR_US, "16"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       EXPECT_EQ(ima.g2.palette_desc[6], 16);
       // The depth was not sent and stays 0. It differs from the 8 of red, but a missing number is
       // not compared, so no warning is expected.
       EXPECT_EQ(ima.g2.palette_desc[8], 0);
     },
     nullptr},
    {"8-bit palette packed two to a word", nullptr,
     {{0x0028, 0x1101, VR_US, "4\\0\\8"}, {0x0028, 0x1201, VR_OW, "513\\1027"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       ASSERT_EQ(ima.g2.palette_red_len, 4u);
       // Each word holds two entries with the low byte first: 513 is 0x0201 and gives 1 then 2,
       // 1027 is 0x0403 and gives 3 then 4.
       EXPECT_EQ(ima.g2.palette_red[0], 1);
       EXPECT_EQ(ima.g2.palette_red[1], 2);
       EXPECT_EQ(ima.g2.palette_red[2], 3);
       EXPECT_EQ(ima.g2.palette_red[3], 4);
     },
     nullptr},
    {"16-bit palette", nullptr,
     {{0x0028, 0x1101, VR_US, "3\\0\\16"}, {0x0028, 0x1201, VR_OW, "100\\200\\65535"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       ASSERT_EQ(ima.g2.palette_red_len, 3u);
       EXPECT_EQ(ima.g2.palette_red[2], 65535);
     },
     nullptr},
    {"palette data of the wrong size", nullptr,
     {{0x0028, 0x1101, VR_US, "256\\0\\16"}, {0x0028, 0x1201, VR_OW, "1\\2\\3"}},
     [](const Brin_Image& ima, DICOM_Attribute*) { EXPECT_EQ(ima.g2.palette_red, nullptr); },
     "Palette Table Data, expecting \x01" "256\x02 element but got \x01" "3"},
    {"segmented palette", nullptr, {{0x0028, 0x1222, VR_OW, "0\\3\\7"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       ASSERT_EQ(ima.g2.nb_palette_seg_grn, 3);
       // The segments are kept as they arrive and are not expanded into palette entries: three
       // words in, three words stored.
       EXPECT_EQ(ima.g2.palette_seg_grn[2], 7);
     },
     nullptr},
    {"ACR-NEMA compression DEF", nullptr, {{0x0028, 0x0060, VR_CS, "DEF "}},
     [](const Brin_Image& ima, DICOM_Attribute* head) {
       // The record had no format set by the row, and the compression word decides it. In the next
       // row the format is already FORMAT_NEMA_2 and stays so; only the compression code changes.
       EXPECT_EQ(ima.format, FORMAT_NEMA_COMPRESSED);
       EXPECT_EQ(ima.g2.compression, 1);
       EXPECT_EQ(Flags(head, 0x0028, 0x0060), DICOM_FLAG_USED | DICOM_FLAG_RETIRED);
     },
     "\t\xF1\x05\t WARNING:\x02 (0028,0060) -> \"Defined\" NEMA compression"},
    {"ACR-NEMA compression 10", [](Brin_Image* ima) { ima->format = FORMAT_NEMA_2; },
     {{0x0028, 0x0060, VR_CS, "10"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       EXPECT_EQ(ima.format, FORMAT_NEMA_2);
       EXPECT_EQ(ima.g2.compression, 27);
     },
     nullptr},
    {"photometric YBR_FULL_422", nullptr, {{0x0028, 0x0004, VR_CS, "YBR_FULL_422"}},
     [](const Brin_Image& ima, DICOM_Attribute* head) {
       EXPECT_EQ(Text(ima.g2.pix_photometric), "YBR_FULL_422");
       EXPECT_EQ(Flags(head, 0x0028, 0x0004), 0);
     },
     nullptr},
    {"photometric RGBA begins with RGB", nullptr, {{0x0028, 0x0004, VR_CS, "RGBA"}},
     [](const Brin_Image&, DICOM_Attribute*) {}, nullptr},
    {"photometric XYZ", nullptr, {{0x0028, 0x0004, VR_CS, "XYZ "}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       // An unknown word is still stored, without its blank, so later code can meet a value
       // outside the known set. The warning is the only sign of it.
       EXPECT_EQ(Text(ima.g2.pix_photometric), "XYZ");
     },
     "Unrecognized Photometric Interpretation (0028,0004): \x01XYZ"},
    {"pixel values read by the pixel representation", nullptr,
     {{0x0028, 0x0103, VR_US, "1"}, {0x0028, 0x0120, VR_US, "65535"},
      {0x0028, 0x0100, VR_US, "16"}, {0x0028, 0x1050, VR_DS, "-40.7"},
      {0x0028, 0x1053, VR_DS, "0"}, {0x0028, 0x2110, VR_CS, "01"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       // The pixel representation of 1 comes earlier in the list and makes the values signed, so
       // 65535 is read as 65535 - 65536 = -1.
       EXPECT_EQ(ima.g2.pix_fill, -1);  // read as SS
       EXPECT_EQ(ima.g2.pix_store, 16);
       // The fraction is cut off towards zero: -40.7 becomes -40, where rounding would give -41.
       EXPECT_EQ(ima.g2.window_center, -40);
       // A slope of 0 would turn all pixels into the same value, so it is replaced by 1.
       EXPECT_FLOAT_EQ(ima.g2.pix_scale, 1.0f);
       EXPECT_EQ(ima.g4.lossy_flag, 1);
     },
     nullptr},
    {"SPI Lempel-Ziv label", nullptr, {{0x0028, 0x0800, VR_CS, "LEMPEL_ZIV"}},
     [](const Brin_Image& ima, DICOM_Attribute*) {
       EXPECT_EQ(ima.format, FORMAT_SPI_LEMPEL_ZIV);
     },
     nullptr},
    // ---- group 0054 ----
    {"frame vectors", nullptr,
     {{0x0054, 0x0010, VR_US, "1\\2\\65537"}, {0x0054, 0x0020, VR_US, ""},
      {0x0054, 0x0011, VR_US, "2"}},
     [](const Brin_Image& ima, DICOM_Attribute* head) {
       ASSERT_EQ(ima.g4.nm.energy_window_vector_len, 3u);
       EXPECT_EQ(ima.g4.nm.energy_window_vector[2], 1);  // the low 16 bits
       // An empty value allocates nothing, so the pointer stays null while the energy window
       // vector beside it is filled.
       EXPECT_EQ(ima.g4.nm.detector_vector, nullptr);
       // The count comes from its own attribute and is not derived from the vector, whose length
       // is 3 here.
       EXPECT_EQ(ima.g4.nm.nb_energy_windows, 2);
       EXPECT_EQ(Flags(head, 0x0054, 0x0010), DICOM_FLAG_USED);
     },
     nullptr},
};

struct ParseGroups : GroupTest {};

TEST_F(ParseGroups, TableOfAttributeLists)
{
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.name);
    // The framework has already called SetUp before this body, so the first round ends that record
    // before starting its own. The calls stay paired, the last record is released by the
    // framework, and no row sees values or messages left by another.
    TearDown();
    SetUp();
    // The setup has to run after SetUp has made the new record and before Parse reads it.
    if (c.setup != nullptr)
      c.setup(ima);
    // Parse must hand back the list it was given. If it does not, this ASSERT leaves the whole
    // test and the remaining rows are not run, unlike an ASSERT inside a check, which ends only
    // that check.
    ASSERT_EQ(Parse(List(c.attrs)), list);
    c.check(*ima, head);
    // Rows without a warning text accept other messages, but none that contains the word WARNING.
    // Rows with a text need it at least once, so repeated messages pass unless the check counts
    // them itself.
    if (c.warning != nullptr)
      EXPECT_GE(Captured_Count(c.warning), 1);
    else
      EXPECT_EQ(Captured_Count("WARNING"), 0);
  }
}

}  // namespace
}  // namespace group_test
