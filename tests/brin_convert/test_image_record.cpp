// Image records: defaults, deep copy, free, lists and the storage-kind dispatch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_image.h"
#include "NEMA_Tag_Attribute.h"

namespace {

// Follows image records through creation, deep copy and release, and through the null-terminated
// lists that hold them. Most tests fill a source, copy its header into a fresh record, compare the
// two and free both, so a pointer shared by mistake shows up as a second free. Exceptions to deep
// copying are checked too: a memory input block is shared and a module template is not carried
// over. Storage tests replace the registered hooks with counting fakes, and list tests number
// their records to tell originals from added copies.
Brin_Image* New_Record()
{
  Brin_Image* ima = Brin_Image_New(nullptr, "head_list[0]");
  // A fatal assertion needs a function returning void, so a helper that returns the record can use
  // only the non-fatal form.
  EXPECT_NE(ima, nullptr);
  return ima;
}

// Builds a heap vector and stores its length beside it, as the record's vector fields expect.
// Elements are copied as they are, so for char* the vector takes over the strings passed in.
template <typename T>
T* Vector_Of(std::initializer_list<T> values, uint32_t* length)
{
  // Memory comes from malloc because these vectors are handed to a record that releases its fields
  // in C style.
  T* vector = static_cast<T*>(malloc(values.size() * sizeof(T)));
  std::copy(values.begin(), values.end(), vector);
  *length = static_cast<uint32_t>(values.size());
  return vector;
}

TEST(ImageRecord, FreshRecordHoldsTheDefaultsAndNothingElse)
{
  Brin_Image* ima = New_Record();
  ASSERT_NE(ima->g2.pix_photometric, nullptr);
  EXPECT_STREQ(ima->g2.pix_photometric, "MONOCHROME2");

  // The expected record, written field by field into zeroed memory of the same size.
  Brin_Image* expected = static_cast<Brin_Image*>(calloc(1, sizeof(Brin_Image)));
  // These are the defaults that differ from zero. Because whole records are compared byte by byte,
  // a new nonzero default has to be added here too, and padding must be zero in both.
  expected->z = 1;
  expected->t = 1;
  expected->g2.pix_plane = 1;
  expected->g2.pix_scale = 1.0f;
  // One below the smallest signed 16-bit value, -32768, so no 16-bit pixel can equal it.
  expected->g2.pix_fill = -32769;
  for (Vect4* v : {&expected->g1.dim, &expected->g1.inc, &expected->g1.thick})
    *v = Vect4{1.0e21f, 1.0e21f, 1.0e21f, 1.0e21f};
  expected->g4.table_position = 1.0e21f;
  expected->g4.table_height = 1.0e21f;
  expected->g4.recon_diameter = 1.0e21f;
  expected->g4.slice_location = 1.0e21f;
  // The text pointer is borrowed from the record under test, since the comparison looks at the
  // address and not at the characters.
  expected->g2.pix_photometric = ima->g2.pix_photometric;
  EXPECT_EQ(memcmp(ima, expected, sizeof(Brin_Image)), 0);
  uint32_t marker;
  // Copying the bytes out shows the exact bit pattern of 1.0e21f without reading a float through
  // an integer pointer.
  memcpy(&marker, &ima->g1.inc.w, sizeof marker);
  EXPECT_EQ(marker, 0x6258D727u);

  // Plain free is needed here: releasing the header would also free the borrowed photometric text,
  // which the record frees on the next line.
  free(expected);
  Brin_Image_Free_Header(nullptr, ima);
}

TEST(ImageRecord, ThePhotometricTextIsDecodedOnceIntoItsCode)
{
  const struct {
    const char* text;
    Brin_Photometric code;
  } cases[] = {
      {"MONOCHROME1", PHOTO_MONOCHROME1}, {"PALETTE COLOR", PHOTO_PALETTE_COLOR},
      {"YBR_FULL", PHOTO_YBR_FULL},       {"YBR_FULL_422", PHOTO_YBR_FULL_422},
      {"YBR_RCT", PHOTO_YBR_RCT},         {"ARGB", PHOTO_ARGB},
      // The whole text is compared: a padded or shortened term names no model.
      {"RGB ", PHOTO_OTHER},              {"YBR", PHOTO_OTHER},
      {nullptr, PHOTO_OTHER},
  };
  for (const auto& c : cases) {
    Brin_Image* ima = New_Record();
    // A fresh record already has the text MONOCHROME2 but no code yet; decoding waits for the
    // first request.
    EXPECT_EQ(ima->g2.pix_photometric_code, PHOTO_UNDECODED);
    // The default text belongs to the record and has to be released before it is replaced.
    free(ima->g2.pix_photometric);
    // strdup must not be given a null pointer, so the case without a text sets the field directly.
    ima->g2.pix_photometric = c.text != nullptr ? strdup(c.text) : nullptr;
    EXPECT_EQ(Brin_Image_Photometric(ima), c.code) << (c.text != nullptr ? c.text : "NULL");
    // The first request stores its answer in the record. Changing the text afterwards would
    // therefore not by itself change the stored code, which is why the text is replaced before
    // decoding.
    EXPECT_EQ(ima->g2.pix_photometric_code, c.code);
    Brin_Image_Free_Header(nullptr, ima);
  }
}

TEST(ImageRecord, CopyOfAMemoryInputSharesTheBlockAndNeverFreesIt)
{
  // Static memory did not come from malloc, so a release of the input by either record would be an
  // invalid free.
  static unsigned char block[64] = {1, 2, 3, 4};
  Brin_Image* source = New_Record();
  source->input_type = INPUT_MEMORY;
  source->input = reinterpret_cast<char*>(block);
  source->file_data = strdup("from stream");
  source->file_size = sizeof block;

  Brin_Image* copy = New_Record();
  ASSERT_EQ(Brin_Image_Copy_Header(nullptr, copy, source), 1);
  // The same address is expected: for a memory input the pointer is handed on, and the caller's
  // block must outlive both records.
  EXPECT_EQ(copy->input, reinterpret_cast<char*>(block));
  EXPECT_EQ(copy->path, nullptr);
  // The other texts of such a record are still copied, as the data name shows.
  EXPECT_STREQ(copy->file_data, "from stream");
  Brin_Image_Free_Header(nullptr, copy);
  Brin_Image_Free_Header(nullptr, source);
  EXPECT_EQ(block[3], 4);  // a freed static block would have aborted under the sanitizer
}

TEST(ImageRecord, CopyIsDeepHasNoPixelsAndFollowsTheStoredLengths)
{
  Brin_Image* source = New_Record();
  source->input_type = INPUT_FILE;
  source->input = strdup("/data/a.dcm");
  source->path = strdup("/data/");
  // z * t is 6 here, while the vectors below hold 3, 2 and 1 elements. A copy sized by the frame
  // count would read past their ends.
  source->z = 3;
  source->t = 2;
  // The source is given pixels so that the empty data of the copy proves something.
  Brin_Image_Set_Data(source, calloc(16, 1), 16);
  source->g3.patient_ID = strdup("ID-1");
  Make_Brin_Name_From_Str(&source->g3.patient_name, "Doe^John", 0);
  // Vectors sized by other rules than z*t: the copy takes what each one holds.
  source->g4.nm.detector_vector = Vector_Of<uint16_t>({7, 8, 9}, &source->g4.nm.detector_vector_len);
  source->g4.nm.time_slice_vector = Vector_Of<uint16_t>({5, 6}, &source->g4.nm.time_slice_vector_len);
  source->g4.nm.phase_delay = Vector_Of<int32_t>({-1}, &source->g4.nm.phase_delay_len);
  source->g2.palette_desc[0] = 0;  // 0 entries declared means 65536
  Brin_Image_Alloc_Vector(nullptr, &source->g2.palette_red, &source->g2.palette_red_len, 65536,
                          "ima->g2.palette_red");
  // The last entry is marked because a copy that took the declared 0 literally, or stopped short,
  // would miss it.
  source->g2.palette_red[65535] = 0xABCD;
  source->g4.nm.nb_energy_windows = 1;
  // A vector of texts needs two levels of copying: the array of pointers and each string it points
  // to.
  source->g4.nm.energy_window_name =
      Vector_Of<char*>({strdup("PEAK")}, &source->g4.nm.energy_window_name_len);
  // Times holding a text are copied deeply: both records free their own.
  Brin_Time_Set_From_Str(&source->g4.contrast_start_time, "101500", "hhmmss");
  Brin_Time_Set_From_Str(&source->g4.nm.radiopharmaceutical_stop_time, "1200", "hhmm");
  source->g4.nm.patient_orientation.code_meaning = strdup("recumbent");

  Brin_Image* copy = New_Record();
  ASSERT_EQ(Brin_Image_Copy_Header(nullptr, copy, source), 1);
  EXPECT_EQ(copy->data, nullptr);
  EXPECT_EQ(copy->data_size, 0u);
  // Address and content are checked as a pair: a different pointer shows separate ownership, an
  // equal text shows that nothing was lost.
  EXPECT_NE(copy->input, source->input);
  EXPECT_STREQ(copy->input, "/data/a.dcm");
  EXPECT_STREQ(copy->path, "/data/");
  EXPECT_NE(copy->g3.patient_ID, source->g3.patient_ID);
  EXPECT_STREQ(copy->g3.patient_ID, "ID-1");
  EXPECT_EQ(Brin_Name_Compare(&copy->g3.patient_name, &source->g3.patient_name), 0);
  ASSERT_EQ(copy->g4.nm.detector_vector_len, 3u);
  EXPECT_EQ(copy->g4.nm.detector_vector[2], 9);
  ASSERT_EQ(copy->g4.nm.time_slice_vector_len, 2u);
  EXPECT_EQ(copy->g4.nm.phase_delay[0], -1);
  ASSERT_EQ(copy->g2.palette_red_len, 65536u);
  EXPECT_EQ(copy->g2.palette_red[65535], 0xABCD);
  EXPECT_STREQ(copy->g4.nm.energy_window_name[0], "PEAK");
  EXPECT_NE(copy->g4.contrast_start_time.time_str, source->g4.contrast_start_time.time_str);
  EXPECT_EQ(Brin_Time_Compare(&copy->g4.nm.radiopharmaceutical_stop_time,
                              &source->g4.nm.radiopharmaceutical_stop_time),
            0);
  EXPECT_STREQ(copy->g4.nm.patient_orientation.code_meaning, "recumbent");

  // The source goes first, so a field of the copy that still pointed into it would be freed a
  // second time by the next line.
  Brin_Image_Free_Header(nullptr, source);
  Brin_Image_Free_Header(nullptr, copy);
}

// One element of T, each byte 0xA5, as an owned vector of length 1.
template <typename T, typename L>
void Set_One(T** vector, L* length)
{
  *vector = static_cast<T*>(malloc(sizeof(T)));
  // The nonzero pattern makes a copy that was allocated but never filled unlikely to compare
  // equal.
  memset(static_cast<void*>(*vector), 0xA5, sizeof(T));
  *length = 1;
}

// Holds if the copy has one element at an address of its own with the same bytes. Length and null
// are tested first, so a field that was not copied gives false and is not read.
template <typename T, typename L>
bool Copied_One(T* copy, L copy_length, T* source)
{
  return copy_length == 1 && copy != nullptr && copy != source &&
         memcmp(static_cast<void*>(copy), static_cast<void*>(source), sizeof(T)) == 0;
}

// A shared pointer counts as a failure here even though its text would match.
bool Copied_Text(const char* copy, const char* source)
{
  return copy != nullptr && copy != source && strcmp(copy, source) == 0;
}

// The texts, vectors and text vectors of the list of the record's fields: each one set in a
// record, and whether a copy holds its own equal value.
struct Owned_Case {
  // Printed when a check fails, to show which entry of the list was not copied.
  const char* field;
  // Plain function pointers are enough, because the lambdas in the table capture nothing.
  void (*set)(Brin_Image* ima);
  bool (*copied)(Brin_Image* copy, Brin_Image* source);
};
// The three macros turn the field list included at the end into table rows, so a field added to
// that list is tested without a change here. Texts are set to their own field name, which makes a
// copy that mixes up two fields fail. An old text is freed first because some fields, such as the
// photometric one, have a default.
const Owned_Case Owned_Cases[] = {
#define BRIN_TEXT(f)                                                                         \
  {#f, [](Brin_Image* i) { free(i->f); i->f = strdup(#f); },                                 \
   [](Brin_Image* c, Brin_Image* s) { return Copied_Text(c->f, s->f); }},
#define BRIN_VECTOR(f, length)                                                               \
  {#f, [](Brin_Image* i) { Set_One(&i->f, &i->length); },                                    \
   [](Brin_Image* c, Brin_Image* s) { return Copied_One(c->f, c->length, s->f); }},
#define BRIN_TEXT_VECTOR(f, length)                                                          \
  {#f,                                                                                       \
   [](Brin_Image* i) {                                                                       \
     i->f = static_cast<char**>(calloc(1, sizeof(char*)));                                   \
     i->f[0] = strdup(#f);                                                                   \
     i->length = 1;                                                                          \
   },                                                                                        \
   [](Brin_Image* c, Brin_Image* s) {                                                        \
     return c->length == 1 && c->f != s->f && Copied_Text(c->f[0], s->f[0]);                 \
   }},
#include "conv_image_fields.inc"
};

// Every owned text and vector of the list is copied into memory of the copy's own, and both
// records free what they hold (the sanitizer reports a leak or a second free).
TEST(ImageRecord, EveryOwnedFieldOfTheListIsCopiedIntoMemoryOfItsOwn)
{
  // One source receives the values of the whole table before a single copy is made, so the fields
  // are tested side by side and not one record at a time.
  Brin_Image* source = New_Record();
  for (const Owned_Case& c : Owned_Cases)
    c.set(source);
  Brin_Image* copy = New_Record();
  ASSERT_EQ(Brin_Image_Copy_Header(nullptr, copy, source), 1);
  for (const Owned_Case& c : Owned_Cases)
    EXPECT_TRUE(c.copied(copy, source)) << c.field;
  // Freeing both records completes the test: a shared field would be released twice, a forgotten
  // one would leak.
  Brin_Image_Free_Header(nullptr, source);
  Brin_Image_Free_Header(nullptr, copy);
}

TEST(ImageRecord, CopyHasAnAttributeListOfItsOwnAndTheModuleIsBorrowed)
{
  Brin_Image* source = New_Record();
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(nullptr, &root);
  // Three tags in ascending order; the loop below expects the copied list in this same order.
  const uint16_t tags[][2] = {{0x0008, 0x0060}, {0x0010, 0x0010}, {0x0028, 0x0010}};
  for (const auto& tag : tags)
    ASSERT_NE(DICOM_Attribute_Get_Or_Create(nullptr, &root, &source->dicom_list, tag[0], tag[1]),
              nullptr);
  DICOM_Attribute module_template{};
  // The template lives on the stack, so a record that tried to free it would fail at once.
  source->dicom_module = &module_template;

  Brin_Image* copy = New_Record();
  ASSERT_EQ(Brin_Image_Copy_Header(nullptr, copy, source), 1);
  // The copy starts without a module, so it cannot be left pointing at a template whose lifetime
  // it does not control.
  EXPECT_EQ(copy->dicom_module, nullptr);
  int count = 0;
  for (DICOM_Attribute* a = copy->dicom_list; a != nullptr; a = a->next, ++count) {
    // Stops before tags is indexed past its third row if the copied list is too long or loops.
    ASSERT_LT(count, 3);
    EXPECT_EQ(a->group, tags[count][0]);
    EXPECT_EQ(a->element, tags[count][1]);
    // Compares the node with the whole source list, so sharing a tail of the list would be noticed
    // as well.
    for (DICOM_Attribute* b = source->dicom_list; b != nullptr; b = b->next)
      EXPECT_NE(a, b);
  }
  // Catches a copy that is too short, which the loop alone would accept.
  EXPECT_EQ(count, 3);
  Brin_Image_Free_Header(nullptr, source);  // the borrowed template is not freed
  Brin_Image_Free_Header(nullptr, copy);
}

TEST(ImageRecord, FreeDataClearsOnlyThePixels)
{
  Brin_Image* ima = New_Record();
  ima->x = 2;
  Brin_Image_Set_Data(ima, malloc(8), 8);
  Brin_Image_Free_Data(nullptr, ima);
  // The pointer must be cleared as well as freed, since the header is released below and would
  // otherwise free the pixels again.
  EXPECT_EQ(ima->data, nullptr);
  EXPECT_EQ(ima->data_size, 0u);
  EXPECT_EQ(ima->x, 2);
  Brin_Image_Free_Header(nullptr, ima);
  // An absent list is accepted and nothing is done.
  Brin_Image_Header_Free_List(nullptr, nullptr);
}

// ---- storage kinds -----------------------------------------------------------------------

struct Fake_Storage {
  // Number of entries in offsets; the copy hook sizes its allocation from it.
  uint32_t count;
  // A second allocation inside the storage: copying just the outer struct would leave two records
  // owning one array.
  uint32_t* offsets;
};

// Indexed by kind, then 0 for copies and 1 for frees.
int Fake_Calls[STORAGE_KIND_COUNT][2];  // copies and frees per kind

// The hook is not told its kind as an argument, so the template gives each kind a function of its
// own that knows which counter to raise.
template <uint8_t Kind>
int Fake_Copy(HWND, Brin_Image* target, Brin_Image* source)
{
  ++Fake_Calls[Kind][0];
  auto* from = static_cast<Fake_Storage*>(source->g2.storage);
  // A record without storage is a successful copy with nothing to do, not an error.
  if (from == nullptr)
    return 1;
  auto* to = static_cast<Fake_Storage*>(calloc(1, sizeof(Fake_Storage)));
  to->count = from->count;
  to->offsets = static_cast<uint32_t*>(malloc(from->count * sizeof(uint32_t)));
  memcpy(to->offsets, from->offsets, from->count * sizeof(uint32_t));
  // Only the storage pointer is set here; the kind is expected to be filled in by the header copy
  // that calls this hook.
  target->g2.storage = to;
  return 1;
}

// The call is counted even if there is no storage, so the counter shows calls of the hook and not
// blocks released.
template <uint8_t Kind>
void Fake_Free(HWND, Brin_Image* ima)
{
  ++Fake_Calls[Kind][1];
  auto* storage = static_cast<Fake_Storage*>(ima->g2.storage);
  // The guard is for reading the offsets field; free itself accepts null.
  if (storage != nullptr)
    free(storage->offsets);
  free(storage);
  // Clearing the pointer lets the header be freed afterwards without meeting the storage again.
  ima->g2.storage = nullptr;
}

class StorageKinds : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // The counters are global and would otherwise carry over from the test before.
    memset(Fake_Calls, 0, sizeof Fake_Calls);
    // Only the fakes: the readers' own hooks, which the listener registered, are taken away.
    Brin_Storage_Reset();
    Brin_Storage_Register(STORAGE_NEMA, Fake_Copy<STORAGE_NEMA>, Fake_Free<STORAGE_NEMA>);
    // The second kind serves as a control: its counter must stay at 0 while NEMA storage is
    // handled.
    Brin_Storage_Register(STORAGE_SPI, Fake_Copy<STORAGE_SPI>, Fake_Free<STORAGE_SPI>);
  }

  // Builds a record whose format and storage kind are chosen independently, so the two can
  // disagree. Ownership of the storage passes to the record.
  static Brin_Image* With_Storage(uint16_t format, uint8_t kind, uint32_t frames)
  {
    Brin_Image* ima = New_Record();
    ima->format = format;
    auto* storage = static_cast<Fake_Storage*>(calloc(1, sizeof(Fake_Storage)));
    storage->count = frames;
    storage->offsets = static_cast<uint32_t*>(malloc(frames * sizeof(uint32_t)));
    // Frame i gets 1000 + i, so an entry read after copying can be traced back to its place.
    for (uint32_t i = 0; i < frames; ++i)
      storage->offsets[i] = 1000 + i;
    ima->g2.storage = storage;
    ima->g2.storage_kind = kind;
    return ima;
  }
};

TEST_F(StorageKinds, CopyAndFreeFollowTheKindWhateverTheFormat)
{
  // Formats the old per-format table missed (24, 28, 45, 46, 101, 102) and a Lempel-Ziv SPI
  // record (61) that holds NEMA storage: the kind decides, so nothing leaks or is misread.
  const uint16_t formats[] = {21, 23, 24, 25, 28, 45, 46, 58, 101, 102, 61};
  for (uint16_t format : formats) {
    SCOPED_TRACE(format);
    // Counts are checked per format, so they restart with each one.
    memset(Fake_Calls, 0, sizeof Fake_Calls);
    Brin_Image* source = With_Storage(format, STORAGE_NEMA, 4);
    Brin_Image* copy = New_Record();
    ASSERT_EQ(Brin_Image_Copy_Header(nullptr, copy, source), 1);
    // Fatal on failure, because the offsets are read through this pointer below.
    ASSERT_NE(copy->g2.storage, nullptr);
    EXPECT_NE(copy->g2.storage, source->g2.storage);
    EXPECT_EQ(copy->g2.storage_kind, STORAGE_NEMA);
    EXPECT_EQ(static_cast<Fake_Storage*>(copy->g2.storage)->offsets[3], 1003u);
    Brin_Image_Free_Header(nullptr, source);
    Brin_Image_Free_Header(nullptr, copy);
    EXPECT_EQ(Fake_Calls[STORAGE_NEMA][0], 1);
    // Two frees for one copy: the source and its copy each release their own storage.
    EXPECT_EQ(Fake_Calls[STORAGE_NEMA][1], 2);
    // Matters most for format 61, an SPI format holding NEMA storage: choosing the hook by format
    // would have called the SPI one.
    EXPECT_EQ(Fake_Calls[STORAGE_SPI][1], 0);
  }
}

TEST_F(StorageKinds, UnregisteredKindIsNeitherCopiedNorShared)
{
  // No hooks were registered for this kind in SetUp, so the copy has no way to duplicate the
  // storage.
  Brin_Image* source = With_Storage(16, STORAGE_GE_CT9800, 2);
  Brin_Image* copy = New_Record();
  ASSERT_EQ(Brin_Image_Copy_Header(nullptr, copy, source), 1);
  // Handing over the pointer would make two records owners of one block, so the copy gets nothing
  // and its kind is reset to match.
  EXPECT_EQ(copy->g2.storage, nullptr);
  EXPECT_EQ(copy->g2.storage_kind, STORAGE_NONE);
  Brin_Image_Free_Header(nullptr, copy);
  // Nobody can free this kind: the test releases it as the reader would.
  Fake_Free<STORAGE_GE_CT9800>(nullptr, source);
  Brin_Image_Free_Header(nullptr, source);
  // Kinds at both ends are refused: STORAGE_NONE stands for no storage, and STORAGE_KIND_COUNT is
  // one past the last usable index.
  EXPECT_EQ(Brin_Storage_Register(STORAGE_NONE, nullptr, nullptr), 0);
  EXPECT_EQ(Brin_Storage_Register(STORAGE_KIND_COUNT, nullptr, nullptr), 0);
}

// ---- lists -------------------------------------------------------------------------------

Brin_Image** Make_List(const std::vector<uint16_t>& slices)
{
  // The extra zeroed entry is the null pointer that ends the list.
  Brin_Image** list = static_cast<Brin_Image**>(calloc(slices.size() + 1, sizeof(Brin_Image*)));
  for (size_t i = 0; i < slices.size(); ++i) {
    list[i] = New_Record();
    list[i]->z = slices[i];
    // Numbers start at 1 and mark where a record stood, so survivors and added copies can be told
    // apart after a resize.
    list[i]->g1.image_num = static_cast<uint32_t>(i + 1);
  }
  return list;
}

struct Adjust_Case {
  std::vector<uint16_t> slices;  // z of each record
  // The slice count asked for, which is also the expected return value.
  int n;
  // Records, not slices: one record with z = 4 already covers n = 4, so the list keeps its single
  // entry.
  int records_after;
};

class AdjustNbSlices : public ::testing::TestWithParam<Adjust_Case> {};

TEST_P(AdjustNbSlices, ResizesToNRecordsOrLeavesAMatchingList)
{
  const Adjust_Case& c = GetParam();
  Brin_Image** list = Make_List(c.slices);
  // Gives the first record an owned text to follow into the copies. It also means that a case must
  // start with at least one record.
  list[0]->g3.patient_ID = strdup("P");
  // The list is passed by address because resizing may move it. The result is n even where fewer
  // records hold the n slices.
  ASSERT_EQ(Brin_Image_Header_Adjust_NbSlices(&list, c.n), c.n);
  int count = 0;
  // Relies on the null end being put back after growing or shrinking. For n = 0 the list itself
  // must still exist, with the null pointer as its first entry.
  while (list[count] != nullptr)
    ++count;
  EXPECT_EQ(count, c.records_after);
  // Runs only when the list grew. From one record to four it visits entries 1 to 3, which all
  // carry the first record's number 1.
  for (int k = static_cast<int>(c.slices.size()); k < count; ++k) {
    // New records are copies of the first, owning their own texts.
    EXPECT_EQ(list[k]->g1.image_num, 1u);
    EXPECT_NE(list[k]->g3.patient_ID, list[0]->g3.patient_ID);
    EXPECT_STREQ(list[k]->g3.patient_ID, "P");
  }
  // Records that were there before must keep their places: for five records cut to two, the
  // numbers 1 and 2 remain.
  for (int k = 0; k < count && k < static_cast<int>(c.slices.size()); ++k)
    EXPECT_EQ(list[k]->g1.image_num, static_cast<uint32_t>(k + 1));
  Brin_Image_Header_Free_List(nullptr, list);
}

INSTANTIATE_TEST_SUITE_P(Lists, AdjustNbSlices,
                         ::testing::Values(Adjust_Case{{4}, 4, 1},      // z*t already 4
                                           Adjust_Case{{1}, 4, 4},      // three copies added
                                           Adjust_Case{{1, 1, 1, 1, 1}, 2, 2},  // 3 to 5 freed
                                           Adjust_Case{{2, 2}, 2, 2},   // count matches n
                                           Adjust_Case{{1, 1}, 0, 0}));

}  // namespace

namespace {

// Stands in for the header copy and reports failure without touching the target.
int Refuse_Copy(HWND, Brin_Image*, Brin_Image*) { return 0; }

TEST(ImageRecord, AFailedCopyIsNotKeptInTheList)
{
  // Where a copy fails half-way the list ends before it and the call reports the failure,
  // instead of keeping a partly filled record.
  Brin_Image** list = Make_List({1});
  Conv_Copy_Header_Hook = Refuse_Copy;
  // Growing from one record to three needs two copies, and the first already fails. The check is
  // non-fatal so that the hook is put back on the next line whatever the result.
  EXPECT_EQ(Brin_Image_Header_Adjust_NbSlices(&list, 3), 0);
  // The hook is global; left in place it would make header copies in later tests fail.
  Conv_Copy_Header_Hook = nullptr;
  EXPECT_NE(list[0], nullptr);
  // The entry for the failed copy must be null again, so that it ends the list and the release
  // below stops after the first record.
  EXPECT_EQ(list[1], nullptr);
  Brin_Image_Header_Free_List(nullptr, list);
}

}  // namespace
