// GE GEMS PET exports: the whole input read once and walked line by line. The dictionary names
// each record type's fields; patient, exam, scan and image set records fill the first record
// through key rows, frame and image records fill the reader's own tables, and every filled image
// slot becomes a copy of the first record with its frame's and image's fields.
#include "local_Ge_GEMS_PET.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "NEMA_Tag_Add.h"
#include "NEMA_Tag_Attribute.h"
#include "NEMA_Tag_Cleanup.h"
#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "conv_time_fct.h"
#include "utility_byte_order.h"
#include "utility_input.h"
#include "utility_message.h"

namespace {

constexpr int Header_Lines = 8;
// The shortest line that fills an image slot, "image|1" and its line feed: the frames together
// cannot have more slots than the export has room for such lines.
constexpr size_t Shortest_Image_Line = 8;
// The date and time rule looks for the blank between them among a value's first characters.
constexpr size_t Date_Time_Reach = 12;
// A repeated frame or image record is dumped one level lower, but never below this level.
constexpr int8_t Lowest_Repeat_Level = 10;

// One image record, and the slot of a frame it fills (marker 0: an empty slot).
struct GEMS_PET_Image {
  char image_id[GEMS_PET_ID_ROOM];
  char image_set_id[GEMS_PET_ID_ROOM];
  char frame_id[GEMS_PET_ID_ROOM];
  int64_t slice_number;
  int32_t marker;  // image_time + 1
  uint16_t width, height, depth;
  float thickness, pixel_width, pixel_height, location;
  float patient_l, patient_p, patient_s;
  uint32_t data_offset;
  int32_t blob;
  float scale_factor, min_pixel_value, max_pixel_value;
  int32_t total_counts;
  float duration;
  int32_t compression;
  char datetime[GEMS_PET_ID_ROOM];  // the date and time rule applies when the record is made
};

struct GEMS_PET_Frame {
  char frame_id[GEMS_PET_ID_ROOM];
  float table_height, table_z_position, start_location, duration;
  int64_t slice_count;  // slots in use of the table
  int filled;           // counted once the walk is over
  int32_t last_marker;
  char acq_start[GEMS_PET_ID_ROOM];
  GEMS_PET_Image* slots;
};

// A record type of the dictionary: its name, then its field names (NULL for an empty one).
struct GEMS_PET_Group {
  std::vector<const char*> names;
};

// The export read in progress. One header read runs at a time.
struct GEMS_PET_Parse {
  size_t size = 0;
  std::vector<GEMS_PET_Group> groups;
  GEMS_PET_Frame frames[GEMS_PET_MAX_FRAMES] = {};
  int nb_frames = 0;
  int64_t slots_made = 0;           // slots of all the frames' tables
  GEMS_PET_Frame* frame = nullptr;  // the frame record being read
  GEMS_PET_Image image = {};        // the image record being read
  int attached = 0;
  unsigned cosines = 0;             // bits of the image set cosines the record gave
  int64_t blob_length = 0;
  int32_t blob_number = 0;
  int last_frame = -1, last_slot = -1;  // the image the previous record line attached

  GEMS_PET_Parse() = default;
  GEMS_PET_Parse(const GEMS_PET_Parse&) = delete;
  GEMS_PET_Parse& operator=(const GEMS_PET_Parse&) = delete;
  ~GEMS_PET_Parse()
  {
    for (GEMS_PET_Frame& frame : frames)
      free(frame.slots);
  }
};
GEMS_PET_Parse* Parse = nullptr;

// Header_Dump_Level as the read found it, put back however the read ends.
struct Dump_Level_Kept {
  int8_t level = Header_Dump_Level;
  Dump_Level_Kept() = default;
  Dump_Level_Kept(const Dump_Level_Kept&) = delete;
  Dump_Level_Kept& operator=(const Dump_Level_Kept&) = delete;
  ~Dump_Level_Kept() { Header_Dump_Level = level; }
};

// The input's lines, each ended in place by a NUL where its line feed stood.
struct Line_Walk {
  char* bytes;
  size_t size;
  size_t position;
};

bool Next_Line(Line_Walk* walk, char** line)
{
  if (walk->position >= walk->size)
    return false;
  char* start = walk->bytes + walk->position;
  const size_t left = walk->size - walk->position;
  char* feed = static_cast<char*>(memchr(start, '\n', left));
  // The NUL after the bytes ends a last line without its line feed.
  const size_t length = feed != nullptr ? static_cast<size_t>(feed - start) : left;
  start[length] = '\0';
  walk->position += feed != nullptr ? length + 1 : length;
  *line = start;
  return true;
}

void Copy_Id(char* target, const char* text)
{
  const size_t length = strnlen(text, GEMS_PET_ID_ROOM - 1);
  memcpy(target, text, length);
  target[length] = '\0';
}

int32_t Int32_Of(int64_t value) { return Util_Saturate_Int32(static_cast<double>(value)); }

// The date from the whole value, the time from after the first blank among its first
// characters (inside the value only); no blank, no time.
void Set_Date_Time(Brin_Date* date, Brin_Time* time, const char* text)
{
  Brin_Date_Set_From_Str(date, text, "yyyy-mm-dd");
  const void* blank = memchr(text, ' ', strnlen(text, Date_Time_Reach));
  if (blank != nullptr)
    Brin_Time_Set_From_Str(time, static_cast<const char*>(blank) + 1, "hh:mm:ss");
}

void Add_UID(HWND ctx, Brin_Image* ima, uint16_t element, const char* uid)
{
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(ctx, &root);
  DICOM_Attribute* head =
      DICOM_Attribute_Add(ctx, &root, &ima->dicom_list, 0x0020, element, VR_UI, 1, uid);
  if (head != nullptr)
    ima->dicom_list = head;
}

// ---- keys of the first record --------------------------------------------------------------

int Set_Study_UID(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (!value.empty)
    Add_UID(ctx, ima, 0x000D, value.text);
  return 1;
}

int Set_Study_Date_Time(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  Set_Date_Time(&ima->g1.study_date, &ima->g1.study_time, value.text);
  return 1;
}

int Set_Series_Date_Time(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  Set_Date_Time(&ima->g1.series_date, &ima->g1.series_time, value.text);
  return 1;
}

// Centimetres of the file made metres.
int Set_Patient_Height(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (!value.empty)
    ima->g3.patient_height = Util_Saturate_Float(value.real / 100.0);
  return 1;
}

int Set_Landmark(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  if (value.empty || ima->g4.anatomical_location != nullptr)
    return 1;
  std::string code(value.text);
  DICOM_Str_To_CS(&code[0]);
  return Field_Copy_Text(ctx, &ima->g4.anatomical_location, code.c_str(), row);
}

// The series number is the number after the identifier's last '.' (from its second character
// when it has none).
int Set_Series_UID(HWND ctx, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (value.empty)
    return 1;
  Add_UID(ctx, ima, 0x000E, value.text);
  Add_UID(ctx, ima, 0x0052, value.text);
  const char* dot = strrchr(value.text, '.');
  const char* number = dot != nullptr ? dot + 1 : value.text + 1;
  ima->g1.series_num = static_cast<uint32_t>(Int32_Of(Field_Text_Integer(number)));
  return 1;
}

// Centimetres of the file made millimetres.
#define TIMES_TEN(key, member)                                                              \
  FIELD_KEY_SET(key, ([](HWND, Brin_Image* ima, const Field_Row&, const Field_Value& v) {   \
                  ima->member = Util_Saturate_Float(v.real * 10.0);                         \
                  return 1;                                                                  \
                }),                                                                          \
                nullptr)
// A direction cosine of the image set; the cosines the record gives a value are counted by
// their bits.
#define COSINE(key, member, bit)                                                            \
  FIELD_KEY_SET(key, ([](HWND, Brin_Image* ima, const Field_Row&, const Field_Value& v) {   \
                  ima->g1.member = Util_Saturate_Float(v.real);                             \
                  if (!v.empty)                                                              \
                    Parse->cosines |= (bit);                                                 \
                  return 1;                                                                  \
                }),                                                                          \
                nullptr)
constexpr unsigned All_Cosines = 0x3F;

const Field_Row Patient_Keys[] = {
    FIELD_KEY("patient_name", FIELD_TEXT, FIELD_EMPTY_SKIPS, g3.patient_name),
    FIELD_KEY_ONCE("patient_identifier", g3.patient_ID),
    FIELD_KEY_DATE("birthdate", "yyyy-mm-dd", FIELD_EMPTY_SKIPS, g3.patient_birth_date),
    FIELD_KEY_SET_AS("sex", FIELD_TEXT, FIELD_EMPTY_SKIPS, Field_Set_Sex_One_Female, nullptr),
};

const Field_Row Exam_Keys[] = {
    FIELD_KEY_SET("exam_id", Set_Study_UID, nullptr),
    FIELD_KEY_ONCE("exam_desc", g1.study_comment),
    FIELD_KEY_SET("exam_datetime", Set_Study_Date_Time, nullptr),
    FIELD_KEY_ONCE("scanner_desc", g4.model),
    FIELD_KEY_ONCE("manufacturer", g4.manufacturer),
    FIELD_KEY_ONCE("software_version", g4.software_version),
    FIELD_KEY_ONCE("hospital_name", g3.hospital_name),
    FIELD_KEY("operator", FIELD_TEXT, FIELD_EMPTY_SKIPS, g3.operator_name),
    FIELD_KEY("ref_physician", FIELD_TEXT, FIELD_EMPTY_SKIPS, g3.referring_physician),
    FIELD_KEY("diagnostician", FIELD_TEXT, FIELD_EMPTY_SKIPS, g3.radiologist),
    FIELD_KEY_ONCE("patient_id", g1.study_ID),
    FIELD_KEY_ONCE("patient_history", g3.patient_history),
    FIELD_KEY_SET("patient_ht", Set_Patient_Height, nullptr),
    FIELD_KEY("patient_wt", FIELD_TEXT, FIELD_EMPTY_SKIPS, g3.patient_weight),
};

const Field_Row Scan_Keys[] = {
    FIELD_KEY_SET("scan_datetime", Set_Series_Date_Time, nullptr),
    FIELD_KEY_VALUE("gantry_tilt_angle", g4.gantry_tilt),
    TIMES_TEN("scan_fov", g4.scan_diameter),
    FIELD_KEY_SET("landmark_name", Set_Landmark, "ima->g4.anatomical_location"),
    FIELD_KEY_ONCE("tracer_name", g4.nm.radiopharmaceutical.original_name),
    FIELD_KEY_ONCE("radionuclide_name", g4.nm.radionuclide.original_name),
    // Whichever of the two comes later in the dictionary line wins.
    FIELD_KEY_VALUE("tracer_activity", g4.nm.total_dose),
    FIELD_KEY_VALUE("post_inj_activity", g4.nm.total_dose),
    FIELD_KEY_VALUE("pre_inj_volume", g4.nm.radiopharmaceutical_volume),
    FIELD_KEY_VALUE("half_life", g4.nm.half_life),
    FIELD_KEY_VALUE("positron_fraction", g4.nm.positron_fraction),
};

const Field_Row Imageset_Keys[] = {
    FIELD_KEY_SET("image_set_id", Set_Series_UID, nullptr),
    FIELD_KEY_ONCE("is_description", g1.series_comment),
    COSINE("patient_row_cos_l", dir_h.x, 0x01),
    COSINE("patient_row_cos_p", dir_h.y, 0x02),
    COSINE("patient_row_cos_s", dir_h.z, 0x04),
    COSINE("patient_col_cos_l", dir_v.x, 0x08),
    COSINE("patient_col_cos_p", dir_v.y, 0x10),
    COSINE("patient_col_cos_s", dir_v.z, 0x20),
    TIMES_TEN("ir_recon_fov", g4.recon_diameter),
};

// ---- keys of the frame and image records -----------------------------------------------------
// These fill the reader's own tables: the record given to their setters is not theirs.

#define OWN_KEY(key, target, statement)                                                     \
  FIELD_KEY_SET(key, ([](HWND, Brin_Image*, const Field_Row&, const Field_Value& v) {       \
                  auto& t = (target);                                                        \
                  statement;                                                                 \
                  return 1;                                                                  \
                }),                                                                          \
                nullptr)
#define FRAME_KEY(key, statement) OWN_KEY(key, *Parse->frame, statement)
#define IMAGE_KEY(key, statement) OWN_KEY(key, Parse->image, statement)
#define IMAGE_FLOAT(key, member) IMAGE_KEY(key, t.member = Util_Saturate_Float(v.real))
#define IMAGE_U16(key, member) \
  IMAGE_KEY(key, t.member = static_cast<uint16_t>(static_cast<uint64_t>(v.integer)))

const Field_Row Frame_Keys[] = {
    FRAME_KEY("frame_id", Copy_Id(t.frame_id, v.text)),
    FRAME_KEY("table_height", t.table_height = Util_Saturate_Float(v.real)),
    FRAME_KEY("table_z_position", t.table_z_position = Util_Saturate_Float(v.real)),
    FRAME_KEY("slice_count", t.slice_count = v.integer),
    FRAME_KEY("start_location", t.start_location = Util_Saturate_Float(v.real)),
    FRAME_KEY("acq_start", Copy_Id(t.acq_start, v.text)),
    FRAME_KEY("acq_duration", t.duration = Util_Saturate_Float(v.real * 1000.0)),
};

// The blob number of a value such as "blob17": the number after its first four characters.
int32_t Blob_Number_Of(const char* text)
{
  return strnlen(text, 4) < 4 ? 0 : Int32_Of(Field_Text_Integer(text + 4));
}

const Field_Row Image_Keys[] = {
    IMAGE_KEY("image_id", Copy_Id(t.image_id, v.text)),
    IMAGE_KEY("image_set_id", Copy_Id(t.image_set_id, v.text)),
    IMAGE_KEY("frame_id", Copy_Id(t.frame_id, v.text)),
    IMAGE_KEY("slice_number", t.slice_number = v.integer),
    IMAGE_U16("image_array_width", width),
    IMAGE_U16("image_array_height", height),
    IMAGE_U16("image_depth", depth),
    IMAGE_FLOAT("image_location", location),
    IMAGE_FLOAT("image_thickness", thickness),
    IMAGE_FLOAT("pixel_width", pixel_width),
    IMAGE_FLOAT("pixel_height", pixel_height),
    IMAGE_KEY("image_time", t.marker = Util_Saturate_Int32(static_cast<double>(v.integer) + 1.0)),
    IMAGE_KEY("image_datetime", Copy_Id(t.datetime, v.text)),
    IMAGE_KEY("image_pixels", t.blob = Blob_Number_Of(v.text)),
    IMAGE_FLOAT("patient_l", patient_l),
    IMAGE_FLOAT("patient_p", patient_p),
    IMAGE_FLOAT("patient_s", patient_s),
    IMAGE_FLOAT("scale_factor", scale_factor),
    IMAGE_FLOAT("max_pixel_value", max_pixel_value),
    IMAGE_FLOAT("min_pixel_value", min_pixel_value),
    IMAGE_FLOAT("image_duration", duration),
    IMAGE_KEY("total_counts", t.total_counts = Util_Saturate_Int32(v.real)),
    IMAGE_KEY("compression", t.compression = Int32_Of(v.integer)),
};

// ---- records ---------------------------------------------------------------------------------

enum Group_Kind { GROUP_PATIENT, GROUP_EXAM, GROUP_SCAN, GROUP_FRAME, GROUP_IMAGESET, GROUP_IMAGE,
                  GROUP_ROI, GROUP_OTHER };

struct Group_Handling {
  const char* name;
  Group_Kind kind;
  Field_Table keys;
};
const Group_Handling Handlings[] = {
    {"patient", GROUP_PATIENT, Patient_Keys},
    {"exam", GROUP_EXAM, Exam_Keys},
    {"scan", GROUP_SCAN, Scan_Keys},
    {"frame", GROUP_FRAME, Frame_Keys},
    {"imageset", GROUP_IMAGESET, Imageset_Keys},
    {"image", GROUP_IMAGE, Image_Keys},
    {"roi", GROUP_ROI, {}},
};

const Group_Handling* Handling_Of(const char* name)
{
  for (const Group_Handling& handling : Handlings)
    if (strcmp(handling.name, name) == 0)
      return &handling;
  return nullptr;
}

const GEMS_PET_Group* Find_Group(const char* name)
{
  for (const GEMS_PET_Group& group : Parse->groups)
    if (strcmp(group.names[0], name) == 0)
      return &group;
  return nullptr;
}

void Trace_Fields(HWND ctx, const char* line, const std::vector<char*>& fields)
{
  Util_Message(ctx, MSG_TRACE_3, "-> %s", line);
  for (size_t k = 0; k < fields.size(); ++k)
    Util_Message(ctx, MSG_TRACE_3, "=> [%d] %s", static_cast<int>(k), fields[k]);
}

// Stores the record's values through the type's key rows; a field beyond its dictionary line,
// or without a name there, has no key. 1, or 0 when a store failed (the rest of the record is
// left).
int Apply_Keys(HWND ctx, Brin_Image* ima, const Group_Handling& handling,
               const GEMS_PET_Group& group, const std::vector<char*>& fields)
{
  if (fields.size() > group.names.size())
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "%d fields of a %s record beyond its dictionary line ignored",
                 static_cast<int>(fields.size() - group.names.size()), group.names[0]);
  const size_t count = std::min(fields.size(), group.names.size());
  for (size_t k = 1; k < count; ++k) {
    if (group.names[k] == nullptr)
      continue;
    const Field_Row* row = Field_Find_Key(handling.keys.rows, handling.keys.count, group.names[k]);
    if (row != nullptr && !Field_Key_Store(ctx, ima, *row, fields[k]))
      return 0;
  }
  return 1;
}

// The slots a frame's table may still be given: all the tables together hold no more than the
// export has room for image lines.
int64_t Slots_Left()
{
  return static_cast<int64_t>(Parse->size / Shortest_Image_Line) - Parse->slots_made;
}

// A frame record fills the next frame; its slot table is made for its slice count. 1, or 0 when
// the count refuses the export or the table cannot be made.
int Read_Frame(HWND ctx, Brin_Image* first, const Group_Handling& handling,
               const GEMS_PET_Group& group, const std::vector<char*>& fields)
{
  GE_GEMS_PET_Print_Group(ctx, group.names, fields);
  if (Parse->nb_frames == GEMS_PET_MAX_FRAMES) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "More than %d frames: the frame is ignored", GEMS_PET_MAX_FRAMES);
    return 1;
  }
  GEMS_PET_Frame* frame = &Parse->frames[Parse->nb_frames];
  Parse->frame = frame;
  Apply_Keys(ctx, first, handling, group, fields);
  Parse->frame = nullptr;
  if (frame->slice_count < 0 || frame->slice_count > Slots_Left()) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "Slice count " STYLE_BLUE "%lld" STYLE_BLACK
                                  " of frame %d beyond what the export holds",
                 static_cast<long long>(frame->slice_count), Parse->nb_frames + 1);
    return 0;
  }
  ++Parse->nb_frames;
  Parse->slots_made += frame->slice_count;
  Util_Message(ctx, MSG_TRACE, "slices:%2d  pos:%8.3f  date:%s", static_cast<int>(frame->slice_count),
               static_cast<double>(frame->start_location), frame->acq_start);
  if (frame->slice_count == 0)
    return 1;
  const size_t count = static_cast<size_t>(frame->slice_count);
  frame->slots = static_cast<GEMS_PET_Image*>(calloc(count, sizeof(GEMS_PET_Image)));
  if (frame->slots == nullptr) {
    BRIN_CALLOC_ERROR(ctx, "frame->ima", count, sizeof(GEMS_PET_Image));
    return 0;
  }
  return 1;
}

// Grows a frame's slot table to count slots, the new ones empty. 1, or 0 (reported).
int Grow_Slots(HWND ctx, GEMS_PET_Frame* frame, int64_t count)
{
  const size_t wanted = static_cast<size_t>(count);
  void* grown = realloc(frame->slots, wanted * sizeof(GEMS_PET_Image));
  if (grown == nullptr) {
    BRIN_REALLOC_ERROR(ctx, "frame->ima", wanted, sizeof(GEMS_PET_Image));
    return 0;
  }
  frame->slots = static_cast<GEMS_PET_Image*>(grown);
  const size_t had = static_cast<size_t>(frame->slice_count);
  memset(frame->slots + had, 0, (wanted - had) * sizeof(GEMS_PET_Image));
  Parse->slots_made += count - frame->slice_count;
  frame->slice_count = count;
  return 1;
}

// Copies the image read into the slot of its frame that its slice number names.
void Attach_Image(HWND ctx, int frame_index)
{
  GEMS_PET_Frame* frame = &Parse->frames[frame_index];
  const GEMS_PET_Image& image = Parse->image;
  if (image.slice_number < 1) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "Slice number %lld names no slot of frame %d: image left out",
                 static_cast<long long>(image.slice_number), frame_index + 1);
    return;
  }
  if (image.slice_number > frame->slice_count) {
    Util_Message(ctx, Msg_Level_Warning, MSG_WARNING_HEAD "To many images in frame %d!",
                 frame_index + 1);
    if (image.slice_number - frame->slice_count > Slots_Left() ||
        !Grow_Slots(ctx, frame, image.slice_number))
      return;
  }
  const int slot = static_cast<int>(image.slice_number - 1);
  frame->slots[slot] = image;
  frame->last_marker = image.marker;
  Util_Message(ctx, MSG_TRACE_1, "image[%d], index=%d blob=%d", Parse->attached, image.marker,
               image.blob);
  ++Parse->attached;
  Parse->last_frame = frame_index;
  Parse->last_slot = slot;
}

void Read_Image(HWND ctx, Brin_Image* first, const Group_Handling& handling,
                const GEMS_PET_Group& group, const std::vector<char*>& fields)
{
  Util_Message(ctx, MSG_TRACE, "---------------imageset ---------------");
  GE_GEMS_PET_Print_Group(ctx, group.names, fields);
  Parse->image = GEMS_PET_Image{};
  Apply_Keys(ctx, first, handling, group, fields);
  const GEMS_PET_Image& image = Parse->image;
  Util_Message(ctx, MSG_TRACE, "user_0:%d slice:%2d  pos:%8.3f  date:%s (id_frame:%s id_image:%s)",
               image.marker, static_cast<int>(image.slice_number),
               static_cast<double>(image.patient_s), image.datetime, image.frame_id, image.image_id);
  for (int k = 0; k < Parse->nb_frames; ++k)
    if (strcmp(Parse->frames[k].frame_id, image.frame_id) == 0) {
      Attach_Image(ctx, k);
      return;
    }
  Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "Unable to locate frame/image relationship!");
}

// One record line of a dictionary type. 1, or 0 when it refuses the export.
int Read_Record(HWND ctx, Brin_Image* first, const GEMS_PET_Group& group,
                const std::vector<char*>& fields, int8_t level)
{
  Util_Message(ctx, MSG_TRACE_1, "data for group: %s", group.names[0]);
  Parse->last_frame = Parse->last_slot = -1;
  const Group_Handling* handling = Handling_Of(group.names[0]);
  const Group_Kind kind = handling != nullptr ? handling->kind : GROUP_OTHER;
  const bool repeated = (kind == GROUP_FRAME && Parse->nb_frames > 0) ||
                        (kind == GROUP_IMAGE && Parse->attached > 0);
  // A dump that is off stays off.
  Header_Dump_Level = repeated && level != 0
                          ? std::max<int8_t>(static_cast<int8_t>(level - 1), Lowest_Repeat_Level)
                          : level;
  int result = 1;
  switch (kind) {
    case GROUP_PATIENT:
    case GROUP_EXAM:
    case GROUP_SCAN:
      GE_GEMS_PET_Print_Group(ctx, group.names, fields);
      Apply_Keys(ctx, first, *handling, group, fields);
      break;
    case GROUP_IMAGESET:
      Util_Message(ctx, MSG_TRACE, "---------------imageset ---------------");
      GE_GEMS_PET_Print_Group(ctx, group.names, fields);
      Parse->cosines = 0;
      Apply_Keys(ctx, first, *handling, group, fields);
      if (Parse->cosines == All_Cosines)
        first->flags |= 0x3;
      break;
    case GROUP_FRAME:
      result = Read_Frame(ctx, first, *handling, group, fields);
      break;
    case GROUP_IMAGE:
      Read_Image(ctx, first, *handling, group, fields);
      break;
    case GROUP_ROI:
      Util_Message(ctx, MSG_TRACE, "--------------- roi ---------------");
      GE_GEMS_PET_Print_Group(ctx, group.names, fields);
      break;
    case GROUP_OTHER:
      Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "Unnown group! (=%s)", group.names[0]);
      GE_GEMS_PET_Print_Group(ctx, group.names, fields);
      break;
  }
  Header_Dump_Level = level;
  return result;
}

// A blob's bytes follow the "binary" line: the image the previous record line attached takes
// their offset when it names this blob, and the walk goes on after them and their line feed.
// false when the length given does not fit the bytes left (the walk ends there).
bool Skip_Blob(HWND ctx, Line_Walk* walk)
{
  if (Parse->last_frame >= 0) {
    GEMS_PET_Image& image = Parse->frames[Parse->last_frame].slots[Parse->last_slot];
    if (image.blob == Parse->blob_number)
      image.data_offset = static_cast<uint32_t>(walk->position);
  }
  const size_t left = walk->size - walk->position;
  if (Parse->blob_length < 0 || static_cast<uint64_t>(Parse->blob_length) > left) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "Blob length " STYLE_BLUE "%lld" STYLE_BLACK
                                  " beyond the %llu bytes left: the data end here",
                 static_cast<long long>(Parse->blob_length), static_cast<unsigned long long>(left));
    return false;
  }
  walk->position = std::min(walk->size, walk->position + static_cast<size_t>(Parse->blob_length) + 1);
  return true;
}

enum Line_Result { LINE_DONE, LINE_RECORD, LINE_END };

// A line of a single field: a blob's length (not a letter first), its number ("blob..."), its
// bytes ("binary"), or else a record without fields.
Line_Result Blob_Marker(HWND ctx, Line_Walk* walk, const char* text)
{
  if (!isalpha(static_cast<unsigned char>(text[0]))) {
    Parse->blob_length = Field_Text_Integer(text);
    return LINE_DONE;
  }
  if (strncmp(text, "blob", 4) == 0) {
    Parse->blob_number = Blob_Number_Of(text);
    return LINE_DONE;
  }
  if (strcmp(text, "binary") == 0)
    return Skip_Blob(ctx, walk) ? LINE_DONE : LINE_END;
  return LINE_RECORD;
}

// The dictionary's lines up to an empty one. 1, or 0 when a type name comes twice.
int Read_Dictionary(HWND ctx, Line_Walk* walk)
{
  char* line = nullptr;
  while (Next_Line(walk, &line) && line[0] != '\0') {
    std::vector<char*> fields = GE_GEMS_PET_Split_Line(line);
    Trace_Fields(ctx, line, fields);
    if (Find_Group(fields[0]) != nullptr) {
      Util_Message(ctx, Msg_Level_Error, MSG_ERROR_HEAD "reading dictionary");
      return 0;
    }
    if (Parse->groups.size() == GEMS_PET_MAX_GROUPS) {
      Util_Message(ctx, Msg_Level_Warning,
                   MSG_WARNING_HEAD "More than %d record types: " STYLE_BLUE "%s" STYLE_BLACK
                                    " is ignored",
                   GEMS_PET_MAX_GROUPS, fields[0]);
      continue;
    }
    Util_Message(ctx, MSG_TRACE_1, "New group: %s", fields[0]);
    GEMS_PET_Group group;
    for (char* name : fields)
      group.names.push_back(name[0] != '\0' ? name : nullptr);
    group.names[0] = fields[0];  // the type name, even an empty one
    Parse->groups.push_back(group);
  }
  return 1;
}

// The lines after the dictionary. 1, or 0 when a record refuses the export.
int Read_Data(HWND ctx, Line_Walk* walk, Brin_Image* first)
{
  const int8_t level = Header_Dump_Level;
  char* line = nullptr;
  while (Next_Line(walk, &line)) {
    if (line[0] == '\0')
      continue;
    std::vector<char*> fields = GE_GEMS_PET_Split_Line(line);
    Trace_Fields(ctx, line, fields);
    if (fields.size() == 1) {
      const Line_Result marker = Blob_Marker(ctx, walk, fields[0]);
      if (marker == LINE_END)
        break;
      if (marker == LINE_DONE)
        continue;
    }
    const GEMS_PET_Group* group = Find_Group(fields[0]);
    if (group != nullptr && !Read_Record(ctx, first, *group, fields, level))
      return 0;
  }
  return 1;
}

// Step 5: the frames' slots traced and counted. The number of filled slots.
int Count_Filled(HWND ctx)
{
  Util_Message(ctx, MSG_TRACE, "read %d images in %d frames", Parse->attached, Parse->nb_frames);
  int filled = 0;
  for (int f = 0; f < Parse->nb_frames; ++f) {
    GEMS_PET_Frame& frame = Parse->frames[f];
    Util_Message(ctx, MSG_TRACE, "frame[%d] (%d) -> %d images", f, frame.last_marker,
                 static_cast<int>(frame.slice_count));
    const GEMS_PET_Image* model = nullptr;
    bool warned = false;
    for (int64_t k = 0; k < frame.slice_count; ++k) {
      const GEMS_PET_Image& slot = frame.slots[k];
      if (slot.marker == 0) {
        Util_Message(ctx, MSG_TRACE, "    ima[%d] -> empty", static_cast<int>(k));
        continue;
      }
      Util_Message(ctx, MSG_TRACE,
                   "    ima[%d] -> z:%8.2f (offset:%8d)  min/max: %g %g scale: %g duration:%8.2f tot count:%d",
                   static_cast<int>(k), static_cast<double>(slot.patient_s),
                   static_cast<int>(slot.data_offset), static_cast<double>(slot.min_pixel_value),
                   static_cast<double>(slot.max_pixel_value), static_cast<double>(slot.scale_factor),
                   static_cast<double>(slot.duration), slot.total_counts);
      ++frame.filled;
      if (model == nullptr)
        model = &slot;
      else if (!warned && (slot.width != model->width || slot.height != model->height ||
                           slot.depth != model->depth)) {
        Util_Message(ctx, Msg_Level_Warning, MSG_WARNING_HEAD "Mismatch images in frame %d!", f + 1);
        warned = true;
      }
    }
    filled += frame.filled;
  }
  return filled;
}

// Step 7: a record from its frame and the image of its slot.
void Fill_Record(Brin_Image* ima, const GEMS_PET_Frame& frame, int frame_index, int slot_index,
                 uint32_t first_series)
{
  const GEMS_PET_Image& image = frame.slots[slot_index];
  ima->x = image.width;
  ima->y = image.height;
  ima->z = 1;
  ima->g2.pix_store = image.depth;
  ima->g2.pix_scale = image.scale_factor;
  ima->g2.pix_offset = 0.0f;
  ima->g2.pix_min_image = Util_Saturate_Int32(image.min_pixel_value);
  ima->g2.pix_max_image = Util_Saturate_Int32(image.max_pixel_value);
  ima->g2.compression = static_cast<uint8_t>(image.compression);
  ima->file_offset = image.data_offset;
  ima->g1.org = Vect4{image.patient_l, image.patient_p, image.patient_s, 0.0f};
  ima->g1.inc.x = image.pixel_width;
  ima->g1.inc.y = image.pixel_height;
  ima->g1.thick.z = image.thickness;
  Set_Date_Time(&ima->g1.acquisition_date, &ima->g1.acquisition_time, frame.acq_start);
  Set_Date_Time(&ima->g1.image_date, &ima->g1.image_time, image.datetime);
  ima->g1.series_num = first_series + static_cast<uint32_t>(frame_index);
  ima->g1.acquisition_num = static_cast<uint32_t>(frame_index + 1);
  ima->g1.image_num = static_cast<uint32_t>(slot_index + 1);
  ima->g4.table_height = frame.table_height;
  ima->g4.scan_time = image.duration;
  ima->g4.nm.counts = image.total_counts;
  ima->g4.nm.nb_slices = static_cast<uint16_t>(std::min(frame.filled, int{UINT16_MAX}));
}

// Steps 6 and 7: the first record's counts, then one record per filled slot. 1, or 0 after an
// allocation failure.
int Make_Records(HWND ctx, Brin_Image*** list, int filled)
{
  Brin_Image* first = (*list)[0];
  free(first->g4.nm.image_type_3);
  first->g4.nm.image_type_3 = nullptr;
  if (!Brin_Image_Set_Text(ctx, &first->g4.nm.image_type_3,
                           Parse->nb_frames > 0 ? "WHOLE BODY" : "STATIC",
                           "(*ima_list)[0]->g4.nm.image_type_3"))
    return 0;
  first->g4.nm.nb_detectors = static_cast<uint16_t>(Parse->nb_frames);
  first->g1.nb_acquisitions = static_cast<uint16_t>(Parse->nb_frames);
  first->g1.nb_images_acq = static_cast<uint16_t>(std::min(Parse->attached, int{UINT16_MAX}));
  if (filled == 0) {
    Brin_Image_Header_Resize_List(list, 0);  // the records go; the empty list stays
    return 1;
  }
  if (Brin_Image_Header_Resize_List(list, filled) != filled)
    return 0;
  const uint32_t first_series = (*list)[0]->g1.series_num;
  int n = 0;
  for (int f = 0; f < Parse->nb_frames; ++f) {
    const GEMS_PET_Frame& frame = Parse->frames[f];
    for (int64_t k = 0; k < frame.slice_count; ++k)
      if (frame.slots[k].marker != 0)
        Fill_Record((*list)[n++], frame, f, static_cast<int>(k), first_series);
  }
  return 1;
}

}  // namespace

std::vector<char*> GE_GEMS_PET_Split_Line(char* line)
{
  std::vector<char*> fields{line};
  for (char* bar = strchr(line, '|'); bar != nullptr; bar = strchr(bar + 1, '|')) {
    *bar = '\0';
    if (bar[1] != '\0')
      fields.push_back(bar + 1);
  }
  return fields;
}

void GE_GEMS_PET_Print_Group(HWND ctx, const std::vector<const char*>& names,
                             const std::vector<char*>& fields)
{
  Util_Message(ctx, Header_Dump_Level, STYLE_EMPH_ON "---- ---- Group: %s ---- ----", fields[0]);
  const size_t count = std::min(fields.size(), names.size());
  for (size_t k = 1; k < count; ++k)
    Util_Message(ctx, Header_Dump_Level, STYLE_BLACK "%20s = " STYLE_BLUE "%s",
                 names[k] != nullptr ? names[k] : "", fields[k]);
}

int GE_GEMS_PET_Read_Header_2(HWND ctx, char* bytes, size_t size, Brin_Image*** list)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_GEMS_PET_Read_Header_2()");
  const Dump_Level_Kept kept;
  GEMS_PET_Parse parse;
  parse.size = size;
  Parse = &parse;
  Line_Walk walk = {bytes, size, 0};
  Util_Message(ctx, Header_Dump_Level, STYLE_EMPH_ON "---- ---- Ge GEMS PET ---- ----");
  char* line = nullptr;
  for (int k = 0; k < Header_Lines && Next_Line(&walk, &line); ++k)
    Util_Message(ctx, Header_Dump_Level, "-> %s", line);
  int result = 0;
  if (Read_Dictionary(ctx, &walk) && Read_Data(ctx, &walk, (*list)[0]) &&
      Make_Records(ctx, list, Count_Filled(ctx)))
    result = parse.nb_frames + 1;
  Parse = nullptr;
  return result;
}

Brin_Image** GE_GEMS_PET_Read_Header(HWND ctx, Brin_Image** list)
{
  Util_Message(ctx, MSG_TRACE_2, "in GE_GEMS_PET_Read_Header()");
  Brin_Image* ima = list[0];
  ima->flags |= SLICE_ORG_BOT;
  Field_One_Image(ima, 1, BRIN_MODALITY('P', 'T'));  // big-endian
  ima->g2.pix_sign = 1;
  Conv_Input in;
  if (!Conv_Input_Open_Record(ctx, &in, ima, nullptr, MSG_WARNING))
    return Field_Refuse_List(ctx, list);
  unsigned char* bytes = nullptr;
  if (Conv_Input_Fits_Record(ctx, &in))
    bytes = Conv_Input_Read_Buffer(ctx, &in, static_cast<size_t>(in.size), "data");
  const size_t size = static_cast<size_t>(in.size);
  Conv_Input_Close(&in);
  const int parsed =
      bytes != nullptr && GE_GEMS_PET_Read_Header_2(ctx, reinterpret_cast<char*>(bytes), size, &list);
  free(bytes);
  if (!parsed)
    return Field_Refuse_List(ctx, list);
  return list;
}

void GE_GEMS_PET_Register(void)
{
  Brin_Format_Register_List_Header(FORMAT_GE_GEMS_PET, GE_GEMS_PET_Read_Header);
}
