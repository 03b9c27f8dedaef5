// Siemens ultrasound TIFF side files: the key=value lines of ".cal" and "study.dat".
#include "local_TIFF_Siemens.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "conv_field_table.h"
#include "conv_format_get.h"
#include "conv_header_read.h"
#include "conv_header_text.h"
#include "conv_name_fct.h"
#include "conv_time_fct.h"
#include "utility_byte_order.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

constexpr int SIEMENS_LINE_LIMIT = 260;  // a line of this many characters without its end is refused
constexpr int SIEMENS_PROBE_TEXT = 180;  // room of the "probe: %s" comment, its NUL included
constexpr int SIEMENS_NAME_PART = 256;  // room of each working name part, its NUL included

// The working state of one file: the selected region and the name parts.
struct Siemens_Call {
  uint32_t region;
  std::string family, given, middle;
};

// Keeps an owned copy of value in *field while the field is still NULL: 1, or 0 after the
// strdup pair naming var.
int Copy_If_Unset(HWND owner, char** field, const char* value, const char* var)
{
  if (*field != nullptr)
    return 1;
  *field = strdup(value);
  if (*field != nullptr)
    return 1;
  BRIN_STRDUP_ERROR(owner, var);
  return 0;
}

// "[B" lines: region k (the first character of the value as a digit) becomes the last one and
// is selected; every region the resize adds, k included, starts cleared.
int Select_Region(HWND owner, Brin_Image* ima, Siemens_Call* call, const char* value)
{
  uint32_t k = (value[0] >= '0' && value[0] <= '9') ? static_cast<uint32_t>(value[0] - '0') : 0;
  Brin_Image_US& us = ima->g4.us;
  US_Region* region =
      static_cast<US_Region*>(realloc(us.region, (k + 1) * sizeof(US_Region)));
  if (region == nullptr) {
    BRIN_REALLOC_ERROR(owner, "ima->g4.us.region", k + 1, sizeof(US_Region));
    free(us.region);  // no regions rather than a count that the array does not hold
    us.region = nullptr;
    us.nb_region = 0;
    return 0;
  }
  uint32_t kept = us.nb_region < k ? us.nb_region : k;
  memset(&region[kept], 0, (k + 1 - kept) * sizeof(US_Region));
  us.region = region;
  us.nb_region = k + 1;
  call->region = k;
  return 1;
}

// ic_*_location: a corner of the selected region, when there is one.
void Set_Location(Brin_Image* ima, const Siemens_Call& call, uint32_t US_Region::*corner,
                  const char* value)
{
  if (ima->g4.us.nb_region == 0 || call.region >= ima->g4.us.nb_region)
    return;
  ima->g4.us.region[call.region].*corner = static_cast<uint32_t>(Field_Text_Integer(value));
}

void Set_Name(Brin_Name* name, const char* value)
{
  if (name->state == 0)
    Make_Brin_Name_From_Str(name, value, 0);
}

// The key's rule; keys are compared without regard to case. 1, or 0 after an allocation
// failure.
int Apply_Key(HWND owner, Brin_Image* ima, Siemens_Call* call, const char* key,
              const char* value)
{
  auto is = [key](const char* name) { return strcasecmp(key, name) == 0; };
  if (is("ex_exam"))
    return Copy_If_Unset(owner, &ima->g1.study_ID, value, "ima->g1.study_ID");
  if (is("ex_date")) {
    if (ima->g1.study_date.state == 0)
      Brin_Date_Set_From_Str(&ima->g1.study_date, value, "yyyymmdd");
    return 1;
  }
  if (is("ex_starttime")) {
    if (ima->g1.study_time.state == 0)
      Brin_Time_Set_From_Str(&ima->g1.study_time, value, "hhmmss");
    return 1;
  }
  if (is("ex_probe")) {
    char comment[SIEMENS_PROBE_TEXT];
    snprintf(comment, sizeof comment, "probe: %s", value);
    return Copy_If_Unset(owner, &ima->g1.series_comment, comment, "ima->g1.series_comment");
  }
  if (is("secondary_capture")) {
    ima->modality = Field_Text_Integer(value) != 0 ? 0x5343 : 0x5553;  // "SC", "US"
    return 1;
  }
  if (is("ex_type"))
    return Copy_If_Unset(owner, &ima->g1.study_comment, value, "ima->g1.study_comment") &&
           Copy_If_Unset(owner, &ima->g4.scan_protocol, value, "ima->g4.scan_protocol");
  if (is("sys_version"))
    return Copy_If_Unset(owner, &ima->g4.software_version, value, "ima->g4.software_version");
  if (is("[B"))
    return Select_Region(owner, ima, call, value);
  if (is("ic_xs_location"))
    Set_Location(ima, *call, &US_Region::min_x0, value);
  else if (is("ic_ys_location"))
    Set_Location(ima, *call, &US_Region::min_y0, value);
  else if (is("ic_xe_location"))
    Set_Location(ima, *call, &US_Region::max_x1, value);
  else if (is("ic_ye_location"))
    Set_Location(ima, *call, &US_Region::max_y1, value);
  else if (is("pa_height"))
    ima->g3.patient_height = Util_Saturate_Float(Field_Text_Real(value));
  else if (is("pa_hospital"))
    return Copy_If_Unset(owner, &ima->g3.hospital_name, value, "ima->g3.hospital_name");
  else if (is("pa_id"))
    return Copy_If_Unset(owner, &ima->g3.patient_ID, value, "ima->g3.patient_ID");
  else if (is("pa_first_name"))
    call->given.assign(value, strnlen(value, SIEMENS_NAME_PART - 1));
  else if (is("pa_middle_name"))
    call->middle.assign(value, strnlen(value, SIEMENS_NAME_PART - 1));
  else if (is("pa_name"))
    call->family.assign(value, strnlen(value, SIEMENS_NAME_PART - 1));
  else if (is("pa_name_64"))
    Set_Name(&ima->g3.patient_name, value);
  else if (is("pa_operator"))
    Set_Name(&ima->g3.operator_name, value);
  else if (is("pa_physician"))
    Set_Name(&ima->g3.physician, value);
  else if (is("pa_sex"))
    ima->g3.patient_sex = static_cast<uint8_t>(value[0]);
  else if (is("pa_weight"))
    ima->g3.patient_weight = Util_Saturate_Float(Field_Text_Real(value));
  return 1;  // the ignored keys (ex_accession, heartrate ...) and every other key
}

// Reads the file whose path is folder + name, when it exists, under its title. 1, or 0 when it
// exists but cannot be opened.
int Read_Side_File(HWND owner, Brin_Image* ima, const char* folder, const char* name,
                   const char* title)
{
  char path[UTIL_PATH_SIZE];
  if (!Brin_Find_Companion(folder, name, path, sizeof path))
    return 1;
  Util_Message(owner, Header_Dump_Level, STYLE_BLACK STYLE_EMPH_ON "%s", title);
  Conv_Input in;
  if (!Conv_Input_Open_File(owner, &in, path, MSG_WARNING))
    return 0;
  TIFF_Siemens_Read_Header_Cal(owner, &in, ima);
  Conv_Input_Close(&in);
  return 1;
}

}  // namespace

int TIFF_Siemens_Read_Header_Cal(HWND owner, Conv_Input* in, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_3, "in TIFF_Siemens_Read_Header_Cal()");
  if (!Copy_If_Unset(owner, &ima->g4.manufacturer, "SIEMENS", "ima->g4.manufacturer"))
    return 0;
  Siemens_Call call{0, "", "", ""};
  Header_Text text;
  Header_Text_Start(&text, owner, in, Header_Text_Key_Words(SIEMENS_LINE_LIMIT));
  do {
    if (!Header_Text_Next_Line(&text))
      return 0;
    if (text.line[0] == '\0')
      break;  // an empty line ends the file
    std::string line(text.line);
    size_t equals = line.find('=');
    std::string key = line.substr(0, equals);
    std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
    Header_Dump_Key(owner, 15, key.c_str(), value.empty() ? "" : " = " STYLE_BLUE,
                    value.c_str(), 0);
    if (!value.empty() && !Apply_Key(owner, ima, &call, key.c_str(), value.c_str()))
      return 0;
  } while (!text.ended);
  if (ima->g3.patient_name.state == 0)
    Brin_Name_Set(&ima->g3.patient_name, call.family.c_str(), call.given.c_str(),
                  call.middle.c_str(), nullptr, nullptr);
  return 1;
}

int TIFF_Siemens_Read_Side_Files(HWND owner, Brin_Image* ima)
{
  if (ima->input_type != INPUT_FILE || ima->name == nullptr)
    return 1;  // a memory block has no folder to look in
  const std::string folder = ima->path != nullptr ? ima->path : "";
  const std::string cal = std::string(ima->name) + ".cal";
  return Read_Side_File(owner, ima, folder.c_str(), cal.c_str(),
                        "----- ----- SIEMENS TIFF \"cal\" Header ----- -----") &&
         Read_Side_File(owner, ima, (folder + "../").c_str(), "study.dat",
                        "----- ----- SIEMENS TIFF \"study.dat\" Header ----- -----");
}
