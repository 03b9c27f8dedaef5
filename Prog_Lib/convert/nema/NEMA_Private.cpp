// Registration of the vendor private parsers and the value reads they share.
#include "NEMA_Private.h"

#include <sys/stat.h>

#include <cstring>

#include "NEMA_Parse_Groups.h"
#include "NEMA_Read_Data.h"
#include "utility_message.h"

// The process-wide state of two parsers, each kept in its own file.
void GEMS_US_Reset(void);
void ELSCINT_Reset(void);

namespace {

struct Creator_Entry {
  const char* creator;
  NEMA_Parse_Fct parser;
};

// Each creator text is the key its parser is registered under, so a changed character or blank
// here makes a different key.
const Creator_Entry Creators[] = {
    {"GEMS_Ultrasound", Private_Parse_GEMS_Ultrasound},
    {"Philips US Imaging DD 017", Private_Parse_Philips_US_Imaging_DD_017},
    {"Philips US Imaging DD 033", Private_Parse_Philips_US_Imaging_DD_033},
    {"Philips US Imaging DD 036", Private_Parse_Philips_US_Imaging_DD_036},
    {"SIENET", Private_Parse_SIENET},
    {"SIEMENS CM VA0", Private_Parse_SIEMENS_CM_VA0},
    {"TOSHIBA_MEC_CT_1.0", Private_Parse_TOSHIBA_MEC_CT},
    {"PHILIPS MR", Private_Parse_PHILIPS_MR},
    {"PAPYRUS 3.0", Private_Parse_PAPYRUS_3},
    {"ISI", Private_Parse_ISI},
    {"Fischer Imaging", Private_Parse_FISCHER},
    {"ELSCINT1", Private_Parse_ELSCINT1},
    {"AMICAS0", Private_Parse_AMICAS0},
    {"SIEMENS MED", Private_Parse_SIEMENS_MED},
    {"TOSHIBA_MEC_1.0", Private_Parse_TOSHIBA_MEC_1},
};

}  // namespace

void NEMA_Register_Private_Parsers(void)
{
  // Unlike the group registration, this loop has no early exit: each entry is handed to the
  // registry.
  for (const Creator_Entry& entry : Creators)
    DICOM_Attribute_Parse_Add_Private(entry.creator, entry.parser);
}

void NEMA_Register_SPI_Parsers(void)
{
  // These parsers are keyed by group number instead of by creator text.
  DICOM_Attribute_Parse_Add_SPI(0x1000, SIEMENS_Group_1000);
  DICOM_Attribute_Parse_Add_SPI(0x7F00, SPI_Group_7F00);
}

void NEMA_Private_Reset(void)
{
  // This must run before the scanner readers register: a later call would wipe the hooks they have
  // just set.
  GEMS_US_Reset();
  ELSCINT_Reset();
  // The scanner readers' registration sets them again.
  Siemens_SomatomPlus_Read_Header_2_Hook = nullptr;
  Siemens_NUMARIS_2_Read_Header_2_Hook = nullptr;
}

void NEMA_Private_Trace(HWND ctx, const char* parser, const DICOM_Attribute* node)
{
  Util_Message(ctx, MSG_TRACE_4, "in %s(%04x,%04x)", parser, node->group, node->element);
}

uint32_t NEMA_Private_Ints(HWND ctx, DICOM_Attribute* node, uint16_t VR, const int32_t** values)
{
  *values = DICOM_Attribute_Value_Int(ctx, node, VR);
  // A null list is reported as a count of 0, and a list may also come with a count of 0. Callers
  // therefore test the count before reading values[0].
  if (*values == nullptr)
    return 0;
  return node->vm;
}

uint32_t NEMA_Private_Floats(HWND ctx, DICOM_Attribute* node, uint16_t VR, const float** values)
{
  *values = DICOM_Attribute_Value_Float(ctx, node, VR);
  if (*values == nullptr)
    return 0;
  return node->vm;
}

int NEMA_Private_Int(HWND ctx, DICOM_Attribute* node, uint16_t VR, int32_t* value)
{
  const int32_t* values = nullptr;
  // Without a value *value is left as it was, so a default set by the caller survives.
  if (NEMA_Private_Ints(ctx, node, VR, &values) == 0)
    return 0;
  *value = values[0];
  return 1;
}

int NEMA_Private_Float(HWND ctx, DICOM_Attribute* node, uint16_t VR, float* value)
{
  const float* values = nullptr;
  if (NEMA_Private_Floats(ctx, node, VR, &values) == 0)
    return 0;
  *value = values[0];
  return 1;
}

void NEMA_Private_Warn_3D(HWND ctx, int lines)
{
  static const char* const Lines[] = {
      "WARNING: The 3D dataset will not be saved in a",
      "proper DICOM 3D Ultrasound Volume format!",
      "We will us a \"Second Capture\" UID instead.",
      "WARNING: Be aware that the voxels will probably",
      "be in a cylindrical or spherical space.",
  };
  // lines selects how much of the text is shown: 3 gives the part about the format and the UID, 5
  // adds the remark on the voxel space. Larger numbers stop at 5, and 0 or less prints nothing.
  for (int i = 0; i < lines && i < 5; ++i)
    Util_Message(ctx, Msg_Level_Warning, "%s", Lines[i]);
}

int NEMA_Private_Frames(HWND ctx, const Brin_Image* ima, uint16_t** vector, uint32_t* len,
                        const char* var, const char* source, uint16_t value)
{
  uint32_t frames = static_cast<uint32_t>(ima->z) * ima->t;
  // The check comes before the resize, so a frame count too large for the input is refused before
  // memory is requested for it. A return of 0 covers both this refusal and a failed resize.
  if (!NEMA_Private_Frames_Fit(ctx, ima))
    return 0;
  if (!Brin_Image_Resize_Vector(ctx, vector, len, frames, var, source, __LINE__))
    return 0;
  // A value of 0 asks for numbering from 1: three frames give 1, 2, 3, while a value of 5 gives 5,
  // 5, 5.
  for (uint32_t i = 0; i < frames; ++i)
    (*vector)[i] = value != 0 ? value : static_cast<uint16_t>(i + 1);
  return 1;
}

namespace {

std::string Trimmed(const char* text)
{
  std::string value = text != nullptr ? text : "";
  size_t first = value.find_first_not_of(' ');
  // A text that is empty or all blanks has no first character to keep; substr would throw if given
  // npos as its start.
  if (first == std::string::npos)
    return "";
  size_t last = value.find_last_not_of(' ');
  // For "  AB " first is 2 and last is 3, so two characters are kept. Only spaces are trimmed, not
  // tabs.
  return value.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::string> NEMA_Private_Texts(HWND ctx, DICOM_Attribute* node, uint16_t VR)
{
  std::vector<std::string> values;
  char** texts = DICOM_Attribute_Value_Str(ctx, node, VR);
  if (texts == nullptr)
    return values;
  for (uint32_t i = 0; i < node->vm; ++i)
    values.push_back(Trimmed(texts[i]));
  // Empty values are dropped only at the end: "A", "", "B", "" becomes three values, so those that
  // remain keep their position in the attribute.
  while (!values.empty() && values.back().empty())
    values.pop_back();
  return values;
}

std::string NEMA_Private_Text(HWND ctx, DICOM_Attribute* node, uint16_t VR)
{
  std::vector<std::string> values = NEMA_Private_Texts(ctx, node, VR);
  // An empty result means either no values at all or an empty first value followed by others.
  return values.empty() ? std::string() : values[0];
}

bool NEMA_Private_Is(const char* field, const char* text)
{
  // Only field is trimmed, so text must be given without outer blanks to match. A null field
  // matches nothing, not even an empty text.
  return field != nullptr && Trimmed(field) == text;
}

uint64_t NEMA_Private_Input_Size(void)
{
  uint8_t kind = 0;
  uint32_t size = 0;
  const void* source = DICOM_Read_Source_Get(&kind, &size);
  if (source == nullptr)
    return 0;
  struct stat st;
  // For a file the source is its path, and the size on disk is used, which may exceed 32 bits. If
  // stat fails, the size given by the reader is returned instead.
  if (kind == INPUT_FILE && stat(static_cast<const char*>(source), &st) == 0)
    return static_cast<uint64_t>(st.st_size);
  return size;
}

bool NEMA_Private_Frames_Fit(HWND ctx, const Brin_Image* ima)
{
  // Widening before the multiplication keeps large products from being cut to 32 bits.
  uint64_t frames = static_cast<uint64_t>(ima->z) * ima->t;
  uint64_t size = NEMA_Private_Input_Size();
  // The bound is one input byte per frame: 1000 slices at 500 times make 500000 frames, refused
  // for an input of 200000 bytes. A size of 0 means unknown and lets any count pass.
  if (size == 0 || frames <= size)
    return true;
  Util_Message(ctx, Msg_Level_Warning, "WARNING: %llu frames do not fit in a file of %llu bytes",
               static_cast<unsigned long long>(frames), static_cast<unsigned long long>(size));
  return false;
}
