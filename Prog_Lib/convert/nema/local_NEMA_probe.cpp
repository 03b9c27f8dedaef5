// The NEMA-family probe: the preamble's "DICM", else the first data element found by trying
// start offsets and byte orders, then the recognition code and the manufacturer of group 0008.
#include "local_NEMA_probe.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "conv_format.h"
#include "utility_message.h"

namespace {

constexpr uint32_t Trial_Offsets[NEMA_OFFSET_TRIALS] = {0, 9, 24, 64, 256, 512, 1024};
constexpr int Trial_Count = NEMA_OFFSET_TRIALS * 4;
constexpr int IMFR_First_Trial = 24;  // offset 1024, little-endian
constexpr uint32_t Match_Length_Max = 127;
constexpr uint32_t Confirm_Length_Max = 10240;
constexpr int Confirm_Elements = 10;
constexpr uint32_t Leading_Length_Max = 512;  // a longer element before group 0008 ends the scan
constexpr uint64_t Element_Header_Size = 8;
constexpr uint16_t Group_Identifying = 0x0008;
constexpr uint32_t Toshiba_Data_Set_Offset = 64;

struct Element {
  uint16_t group = 0;
  uint16_t element = 0;
  uint16_t VR = 0;
  uint32_t length = 0;
};

// The probe reads what it cannot know to be NEMA data: the library's warnings about it would
// only be noise, so they stay silent while it reads and their level comes back on every way out.
class Warning_Silence {
 public:
  Warning_Silence() : saved_(Msg_Level_Warning) { Msg_Level_Warning = 0; }
  ~Warning_Silence() { Msg_Level_Warning = saved_; }
  Warning_Silence(const Warning_Silence&) = delete;
  Warning_Silence& operator=(const Warning_Silence&) = delete;

 private:
  int32_t saved_;
};

// A source over a copy of the caller's cursor: a memory block's position stays the caller's, a
// file's descriptor is shared and moved; the probe never closes it.
void Source_Over(NEMA_Source* source, const Conv_Input* in)
{
  source->input = *in;
  source->position = Conv_Input_Tell(in);
  source->window_start = 0;
  source->window_size = 0;
}

// One element header. Data that ends before a whole header is simply no match: the probe reads
// inputs of every kind, and the end of one is no error worth a message.
int Read_Element(HWND ctx, NEMA_Source* source, uint8_t mode, Element* e)
{
  if (NEMA_Remaining(source) < Element_Header_Size)
    return 0;
  e->length = 0;
  return NEMA_Get_Data_Element(ctx, source, mode, &e->group, &e->element, &e->VR, &e->length, 0);
}

bool Is_Null(const Element& e)
{
  return e.group == 0 && e.element == 0 && e.length == 0;
}

// Skips a value whose length the data must hold; an undefined length skips nothing.
int Skip_Value(HWND ctx, NEMA_Source* source, uint32_t length)
{
  if (length == NEMA_UNDEFINED_LENGTH)
    return 1;
  if (length > NEMA_Remaining(source))
    return 0;
  return NEMA_Skip(ctx, source, length);
}

// A text value of the element's own length, refused before anything is allocated when the data
// cannot hold it (an undefined length included).
int Read_Text(HWND ctx, NEMA_Source* source, uint8_t mode, uint32_t length, std::string* text)
{
  if (length == NEMA_UNDEFINED_LENGTH || length > NEMA_Remaining(source))
    return 0;
  char* value = NEMA_Read_String(ctx, source, mode, length);
  if (value == nullptr)
    return 0;
  *text = value;
  free(value);
  return 1;
}

bool Starts_With(const std::string& text, const char* prefix)
{
  return strncmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

// Ten elements in a row from offset, each with a plausible length: 1 confirms the trial, 0
// rejects it, -1 (an element that cannot be read) ends the search.
int Confirm_Trial(HWND ctx, NEMA_Source* source, uint32_t offset, uint8_t mode)
{
  if (!NEMA_Seek(ctx, source, offset))
    return -1;
  for (int i = 0; i < Confirm_Elements; ++i) {
    Element e;
    if (!Read_Element(ctx, source, mode, &e))
      return -1;
    // An undefined length (a sequence) is no size: its items follow as elements.
    if (Is_Null(e) || (e.length > Confirm_Length_Max && e.length != NEMA_UNDEFINED_LENGTH))
      return 0;
    if (i + 1 < Confirm_Elements && !Skip_Value(ctx, source, e.length))
      return 0;
  }
  return 1;
}

// The format by the recognition code of group 0008, and the vendor variants by its
// manufacturer; 0 when the group is missing or one of its values cannot be read.
uint16_t Scan_Identifying_Group(HWND ctx, NEMA_Source* source, uint32_t offset, uint8_t mode)
{
  if (!NEMA_Seek(ctx, source, offset))
    return 0;
  uint16_t format = FORMAT_DICOM;
  int count = 0;
  std::string manufacturer;
  for (;;) {
    Element e;
    if (!Read_Element(ctx, source, mode, &e))
      return 0;
    if (e.group < Group_Identifying) {
      if (e.length >= Leading_Length_Max)
        break;
      if (!Skip_Value(ctx, source, e.length))
        return 0;
      continue;
    }
    if (e.group > Group_Identifying)
      break;
    ++count;
    if (e.element == 0x0010) {
      std::string code;
      if (!Read_Text(ctx, source, mode, e.length, &code))
        return 0;
      if (Starts_With(code, "ACR-NEMA 1.0") || Starts_With(code, "ACRNEMA 10"))
        format = FORMAT_NEMA_1;
      else if (Starts_With(code, "ACR-NEMA 2.0"))
        format = FORMAT_NEMA_2;
    } else if (e.element == 0x0070) {
      if (!Read_Text(ctx, source, mode, e.length, &manufacturer))
        return 0;
    } else if (e.element == 0x0000 && e.length == 4) {
      uint32_t group_length = 0;
      if (!NEMA_Read_Long(ctx, source, mode, 4, &group_length))
        return 0;
    } else if (!Skip_Value(ctx, source, e.length)) {
      return 0;
    }
  }
  if (count == 0)
    return 0;
  if ((format == FORMAT_NEMA_1 || format == FORMAT_NEMA_2) &&
      (Starts_With(manufacturer, "SIEMENS") || Starts_With(manufacturer, "Philips")))
    format = FORMAT_SPI;
  if (format == FORMAT_NEMA_1 && Starts_With(manufacturer, "TOSHIBA_MEC") &&
      offset == Toshiba_Data_Set_Offset)
    format = FORMAT_TOSHIBA_NEMA_NM;
  return format;
}

}  // namespace

int NEMA_Get_Offset(HWND ctx, NEMA_Source* source, uint32_t* offset, uint8_t* mode)
{
  Util_Message(ctx, MSG_TRACE_1, "in NEMA_Get_Format()");
  unsigned char first[4];
  if (!NEMA_Seek(ctx, source, 0) || !NEMA_Read_Bytes(ctx, source, 0, sizeof first, first))
    return 0;
  int trial = memcmp(first, "IMFR", 4) == 0 ? IMFR_First_Trial : 0;
  for (; trial < Trial_Count; ++trial) {
    uint32_t at = Trial_Offsets[trial / 4];
    uint8_t trial_mode = static_cast<uint8_t>(trial % 4);
    if (at > NEMA_Size(source) || !NEMA_Seek(ctx, source, at))
      continue;
    Util_Message(ctx, MSG_TRACE_1, "--> try: IMPLICIT_VR | %s, skip=%d",
                 (trial_mode & NEMA_MODE_BIG_ENDIAN) ? "BIG_ENDIAN" : "LITTLE_ENDIAN",
                 static_cast<int>(at));
    Element e;
    if (!Read_Element(ctx, source, trial_mode, &e) || Is_Null(e) ||
        e.group > Group_Identifying || e.length > Match_Length_Max)
      continue;
    Util_Message(ctx, MSG_TRACE_1, "--> found a match!");
    int confirmed = Confirm_Trial(ctx, source, at, trial_mode);
    if (confirmed < 0) {
      Util_Message(ctx, MSG_TRACE_1, "--> Ouch! we failed!!!");
      return 0;
    }
    if (confirmed == 0) {
      Util_Message(ctx, MSG_TRACE_1, "--> false alert :o(");
      continue;
    }
    *offset = at;
    *mode = trial_mode;
    return 1;
  }
  return 0;
}

uint16_t NEMA_Get_Format(HWND ctx, Conv_Input* in)
{
  Util_Message(ctx, MSG_TRACE_3, "in NEMA_Get_Format()");
  NEMA_Source source;
  Source_Over(&source, in);
  for (uint32_t at : {128u, 256u}) {
    unsigned char magic[4];
    if (!NEMA_Seek(ctx, &source, at) || !NEMA_Read_Bytes(ctx, &source, 0, sizeof magic, magic))
      return 0;
    if (memcmp(magic, "DICM", 4) == 0)
      return FORMAT_DICOM_FILE;
  }
  uint16_t format = 0;
  uint32_t offset = 0;
  uint8_t mode = 0;
  {
    Warning_Silence silence;
    if (!NEMA_Get_Offset(ctx, &source, &offset, &mode))
      return 0;
    Util_Message(ctx, MSG_TRACE_3, "after NEMA_Get_Offset()");
    Util_Message(ctx, MSG_TRACE_3, "after NEMA_Get_Offset()");
    format = Scan_Identifying_Group(ctx, &source, offset, mode);
  }
  if (format != 0)
    Util_Message(ctx, MSG_TRACE_3, "--> nema format: %d", format);
  return format;
}
