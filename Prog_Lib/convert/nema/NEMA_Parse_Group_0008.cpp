// Group 0008 (identification): image type, modality, dates and times, descriptions, the people
// and equipment, and the vendor variants that change how the rest of the data set is read.
#include <strings.h>

#include <string>

#include "NEMA_Parse_Groups.h"
#include "NEMA_Read_Data.h"
#include "conv_format.h"
#include "utility_message.h"

namespace {

// Fills an image record from the identification elements of a data set. Elements whose value goes
// straight to a field are described by the Rows table; those that need a decision go through
// Parse_Other, which switches on the element number and uses a helper or a short rule of its own.
// The rules share state through the image: a modality found from the SOP class is not replaced by
// the modality element, and vendor bits already set are respected by the manufacturer rule. A
// helper that can allocate returns 0 on failure, and Parse_Other passes that on, while absent
// values are simply skipped.
const char Source_Name[] = "NEMA_Parse_Group_0008";

// The longest joined Image Type text kept.
constexpr size_t Image_Type_Max = 255;

// Elements 0x1030 and 0x103E have two rows each, so one value lands both in the study or series
// comment and in the general comments. Such rows must stay next to each other.
constexpr NEMA_Parse_Row Rows[] = {
    NEMA_ROW(0x0020, PARSE_DATE, g1.study_date),
    NEMA_ROW(0x0021, PARSE_DATE, g1.series_date),
    NEMA_ROW(0x0022, PARSE_DATE, g1.acquisition_date),
    NEMA_ROW(0x0023, PARSE_DATE, g1.image_date),
    NEMA_ROW(0x0030, PARSE_TIME, g1.study_time),
    NEMA_ROW(0x0031, PARSE_TIME, g1.series_time),
    NEMA_ROW(0x0032, PARSE_TIME, g1.acquisition_time),
    NEMA_ROW(0x0033, PARSE_TIME, g1.image_time),
    NEMA_ROW(0x0050, PARSE_TEXT, g1.accession_num),
    NEMA_ROW(0x0080, PARSE_TEXT, g3.hospital_name),
    NEMA_ROW(0x0090, PARSE_NAME, g3.referring_physician),
    NEMA_ROW(0x0094, PARSE_TEXT, g3.referring_physician_phone),
    NEMA_ROW(0x1010, PARSE_TEXT, g4.station),
    NEMA_ROW(0x1030, PARSE_TEXT, g1.study_comment),
    NEMA_ROW(0x1030, PARSE_TEXT, g3.comments[0]),
    NEMA_ROW(0x103E, PARSE_TEXT, g1.series_comment),
    NEMA_ROW(0x103E, PARSE_TEXT, g3.comments[1]),
    NEMA_ROW(0x1050, PARSE_NAME, g3.physician),
    NEMA_ROW(0x1060, PARSE_NAME, g3.radiologist),
    NEMA_ROW(0x1070, PARSE_NAME, g3.operator_name),
    NEMA_ROW(0x1080, PARSE_TEXT, g3.diagnostic),
    NEMA_ROW(0x1090, PARSE_TEXT, g4.model),
    NEMA_ROW(0x9205, PARSE_MARK, g4),
};
static_assert(NEMA_Parse_Rows_Sorted(Rows), "the rows are searched by element");

// The UIDs are compared whole, so a longer UID that begins with a listed one, such as the second
// CT entry, needs an entry of its own.
struct SOP_Class {
  const char* uid;
  uint16_t modality;
};

const SOP_Class SOP_Classes[] = {
    {"1.2.840.10008.5.1.4.1.1.1", BRIN_MODALITY('C', 'R')},
    {"1.2.840.10008.5.1.4.1.1.2", BRIN_MODALITY('C', 'T')},
    {"1.2.840.10008.5.1.4.1.1.2.1", BRIN_MODALITY('C', 'T')},
    {"1.2.840.10008.5.1.4.1.1.3.1", BRIN_MODALITY('U', 'S')},
    {"1.2.840.10008.5.1.4.1.1.6.1", BRIN_MODALITY('U', 'S')},
    {"1.2.840.10008.5.1.4.1.1.6.2", BRIN_MODALITY('U', 'S')},
    {"1.2.840.10008.5.1.4.1.1.4", BRIN_MODALITY('M', 'R')},
    {"1.2.840.10008.5.1.4.1.1.4.1", BRIN_MODALITY('M', 'R')},
    {"1.2.840.10008.5.1.4.1.1.7", BRIN_MODALITY('S', 'C')},
    {"1.2.840.10008.5.1.4.1.1.20", BRIN_MODALITY('N', 'M')},
    {"1.2.840.10008.5.1.4.1.1.128", BRIN_MODALITY('P', 'T')},
};

// The stored number is the position plus one, DV giving 1 and SYN giving 8, so a new code belongs
// at the end: inserting one earlier would renumber those after it.
const char* const Conversion_Types[] = {"DV", "DI", "DF", "WSD", "SD", "SI", "DRW", "SYN"};

// Code values of (0008,0100) by prefix, tested in this order: the patient rotation or
// orientation each sets.
struct Code_Rule {
  const char* prefix;
  // Must equal the length of prefix, since it bounds the comparison; characters of the value
  // beyond it are ignored.
  size_t length;
  uint8_t rotation;
  uint8_t orientation;
};

const Code_Rule Code_Rules[] = {
    {"F-10310", 7, 2, 0},    {"F-10340", 7, 2, 0}, {"F-10317", 7, 4, 0},
    {"F-10319", 7, 3, 0},    {"F-10470", 7, 0, 0x10}, {"G-5190", 6, 0, 0x10},
    {"F-10480", 7, 0, 0x20}, {"G-5191", 6, 0, 0x20},
};

// The values joined with backslashes, cut at Image_Type_Max characters.
std::string Join_Values(char* const* values, uint32_t count)
{
  std::string joined;
  for (uint32_t i = 0; i < count; ++i) {
    // The separator goes in before the null test, so a missing value keeps its place: A, null, C
    // becomes A, two backslashes, C.
    if (i > 0)
      joined += '\\';
    if (values[i] != nullptr)
      joined += values[i];
  }
  if (joined.size() > Image_Type_Max)
    joined.resize(Image_Type_Max);
  return joined;
}

int Parse_Image_Type(HWND ctx, DICOM_Attribute* node, Brin_Image* ima)
{
  // The first Image Type stored wins; a later one changes neither the text nor the scan type.
  if (ima->DICOM_type != nullptr)
    return 1;
  char** values = DICOM_Attribute_Value_Str(ctx, node, 0);
  if (values == nullptr || node->vm == 0)
    return 1;
  uint32_t count = node->vm;
  std::string joined = Join_Values(values, count);
  if (!NEMA_Parse_Copy_Text(ctx, &ima->DICOM_type, joined.c_str(), "ima->DICOM_type",
                            Source_Name, __LINE__))
    return 0;
  if (count > 2 && !NEMA_Parse_Copy_Text(ctx, &ima->g4.nm.image_type_3, values[2],
                                         "ima->g4.nm.image_type_3", Source_Name, __LINE__))
    return 0;
  if (count > 3 && !NEMA_Parse_Copy_Text(ctx, &ima->g4.nm.image_type_4, values[3],
                                         "ima->g4.nm.image_type_4", Source_Name, __LINE__))
    return 0;
  // The search covers the joined text, so the word may stand in any value: ORIGINAL\PRIMARY\AXIAL
  // adds SCAN_AXIAL. When both words occur, only AXIAL counts.
  if (ima->DICOM_type != nullptr && strstr(ima->DICOM_type, "AXIAL") != nullptr)
    ima->scan_type |= SCAN_AXIAL;
  else if (ima->DICOM_type != nullptr && strstr(ima->DICOM_type, "LOCALIZER") != nullptr)
    ima->scan_type |= SCAN_SCOUT;
  NEMA_Parse_Mark(node, DICOM_FLAG_USED);
  return 1;
}

void Parse_SOP_Class(HWND ctx, DICOM_Attribute* node, Brin_Image* ima)
{
  const char* uid = NEMA_Parse_First_Str(ctx, node, 0);
  if (uid == nullptr)
    return;
  // Cleared first so that an unlisted UID leaves 0, which is what lets element 0x0060 supply the
  // modality from its own text.
  ima->modality = 0;
  for (const SOP_Class& sop : SOP_Classes)
    if (strcmp(uid, sop.uid) == 0)
      ima->modality = sop.modality;
  NEMA_Parse_Mark(node, DICOM_FLAG_USED);
}

// Fills vector with count entries: all 1, or 1, 2, ... n when numbered.
int Fill_NM_Vector(HWND ctx, uint16_t** vector, uint32_t* len, uint32_t count, bool numbered,
                   const char* var)
{
  if (!Brin_Image_Resize_Vector(ctx, vector, len, count, var, Source_Name, __LINE__))
    return 0;
  for (uint32_t i = 0; i < *len; ++i)
    (*vector)[i] = static_cast<uint16_t>(numbered ? i + 1 : 1);
  return 1;
}

// Names the acquisition (image type 3) and gives each of its n frames energy window 1 and a
// detector: 1, 2, ... n when the frames are the detectors, else detector 1.
int Name_NM_Frames(HWND ctx, Brin_Image* ima, const char* type, uint32_t n, bool frame_detectors)
{
  Brin_Image_NM& nm = ima->g4.nm;
  // The calls are chained with &&, so the first failure stops the rest and yields 0; the caller
  // then returns before it sets the counts.
  return NEMA_Parse_Copy_Text(ctx, &nm.image_type_3, type, "ima->g4.nm.image_type_3",
                              Source_Name, __LINE__) &&
         Fill_NM_Vector(ctx, &nm.energy_window_vector, &nm.energy_window_vector_len, n, false,
                        "ima->g4.nm.energy_window_vector") &&
         Fill_NM_Vector(ctx, &nm.detector_vector, &nm.detector_vector_len, n, frame_detectors,
                        "ima->g4.nm.detector_vector");
}

// "static" frames are detectors, "dynamic" frames are time slices.
int Parse_Data_Set_Subtype(HWND ctx, DICOM_Attribute* node, Brin_Image* ima)
{
  const char* value = NEMA_Parse_First_Str(ctx, node, 0);
  if (value == nullptr)
    return 1;
  Brin_Image_NM& nm = ima->g4.nm;
  if (strcasecmp(value, "static") == 0) {
    // A single slice with many times is turned round, as the frames count as detectors: z=1, t=64
    // becomes z=64, t=1, giving n=64 and detectors 1 to 64.
    if (ima->z == 1) {
      ima->z = ima->t;
      ima->t = 1;
    }
    uint32_t n = static_cast<uint32_t>(ima->z) * ima->t;
    if (!Name_NM_Frames(ctx, ima, "STATIC", n, true))
      return 0;
    nm.nb_energy_windows = 1;
    nm.nb_detectors = static_cast<uint16_t>(n);
  } else if (strcasecmp(value, "dynamic ") == 0) {
    // The word compared above ends in a blank because DICOM pads text to an even length and
    // dynamic has seven letters. The swap is the reverse of the static one: z=40, t=1 becomes z=1,
    // t=40, giving one phase and time slices 1 to 40.
    if (ima->t == 1) {
      ima->t = ima->z;
      ima->z = 1;
    }
    uint32_t n = static_cast<uint32_t>(ima->z) * ima->t;
    if (!Name_NM_Frames(ctx, ima, "DYNAMIC", n, false) ||
        !Fill_NM_Vector(ctx, &nm.phase_vector, &nm.phase_vector_len, n, false,
                        "ima->g4.nm.phase_vector") ||
        !Fill_NM_Vector(ctx, &nm.time_slice_vector, &nm.time_slice_vector_len, n, true,
                        "ima->g4.nm.time_slice_vector"))
      return 0;
    nm.nb_energy_windows = 1;
    nm.nb_detectors = 1;
    nm.nb_phases = ima->z;
    nm.nb_time_slices = ima->t;
  }
  NEMA_Parse_Mark(node, DICOM_FLAG_USED);
  return 1;
}

void Parse_Conversion_Type(HWND ctx, DICOM_Attribute* node, Brin_Image* ima)
{
  std::string code;
  if (!NEMA_Parse_First_Code(ctx, node, &code))
    return;
  // A code that is not listed leaves the field as it was, yet the element still counts as used.
  for (size_t i = 0; i < sizeof Conversion_Types / sizeof Conversion_Types[0]; ++i)
    if (code == Conversion_Types[i])
      ima->g4.sc.conversion_type = static_cast<uint16_t>(i + 1);
  NEMA_Parse_Mark(node, DICOM_FLAG_USED);
}

int Parse_Manufacturer(HWND ctx, DICOM_Attribute* node, Brin_Image* ima)
{
  int stored = NEMA_Parse_Text(ctx, node, 0, &ima->g4.manufacturer, "ima->g4.manufacturer",
                               Source_Name, __LINE__);
  // Negative means failure and becomes 0; zero means nothing was stored, which is no error and
  // becomes 1.
  if (stored <= 0)
    return stored == 0;
  NEMA_Parse_Mark(node, DICOM_FLAG_USED);
  // Seven characters are enough to match names such as GE MEDICAL SYSTEMS. The vendor bit is set
  // only while the bits of 0xF0 are all clear, so the 0x50 set by element 0x0010 survives.
  if (ima->g4.manufacturer != nullptr && strncmp(ima->g4.manufacturer, "GE MEDI", 7) == 0 &&
      (ima->NEMA_transfert & 0xF0) == 0)
    ima->NEMA_transfert |= 0x10;
  return 1;
}

void Parse_Code_Value(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node,
                      Brin_Image* ima)
{
  // At the top level the code value is ignored; only one inside a sequence can describe the
  // patient.
  if (DICOM_Attribute_Sequence_Depth(ctx, root) <= 0)
    return;
  const char* value = NEMA_Parse_First_Str(ctx, node, 0);
  if (value == nullptr)
    return;
  // The first matching prefix ends the search. A rule with rotation 0 sets the orientation
  // instead: F-10470 sets it to 0x10 and leaves the rotation alone.
  for (const Code_Rule& rule : Code_Rules) {
    if (strncmp(value, rule.prefix, rule.length) != 0)
      continue;
    if (rule.rotation != 0)
      ima->g3.patient_rotation = rule.rotation;
    else
      ima->g3.patient_orientation = rule.orientation;
    return;
  }
}

// Sequences this parser walks itself.
const uint16_t Walked_Sequences[] = {0x2228};

// The elements with a rule of their own; 0 after an allocation failure.
int Parse_Other(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node, Brin_Image* ima)
{
  switch (node->element) {
    case 0x0008:
      return Parse_Image_Type(ctx, node, ima);
    case 0x0010: {
      const char* code = NEMA_Parse_First_Str(ctx, node, 0);
      if (code == nullptr)
        break;
      if (strcmp(code, "ACRNEMA_LIBIDO_1") == 0) {
        ima->NEMA_transfert |= 0x50;
        NEMA_Parse_Mark(node, DICOM_FLAG_USED);
      }
      NEMA_Parse_Mark(node, DICOM_FLAG_RETIRED);
      break;
    }
    case 0x0016:
      Parse_SOP_Class(ctx, node, ima);
      break;
    case 0x0041:
      return Parse_Data_Set_Subtype(ctx, node, ima);
    case 0x0060: {
      const char* term = NEMA_Parse_First_Str(ctx, node, 0);
      if (term == nullptr)
        break;
      // A modality found from the SOP class takes precedence: with the CT image UID already read,
      // a text of MR changes nothing.
      if (ima->modality == 0)
        ima->modality = Modality_From_Str(term);
      NEMA_Parse_Mark(node, DICOM_FLAG_USED);
      break;
    }
    case 0x0064:
      Parse_Conversion_Type(ctx, node, ima);
      break;
    case 0x0070:
      return Parse_Manufacturer(ctx, node, ima);
    case 0x0100:
      Parse_Code_Value(ctx, root, node, ima);
      break;
  }
  return 1;
}

}  // namespace

const NEMA_Group_Rules NEMA_Group_0008 =
    NEMA_Group(Rows, Walked_Sequences, Parse_Other, Source_Name);
