// Toshiba nuclear-medicine private data: the frame description of static, dynamic, gated and
// tomographic acquisitions, given as ranges of frame numbers per phase, time slot or rotation.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "NEMA_Parse_Groups.h"
#include "NEMA_Private.h"
#include "NEMA_Read_Data.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "utility_message.h"

namespace {

const char Source_Name[] = "NEMA_Private_TOSHIBA_MEC_1.cpp";

enum Acquisition_Kind { KIND_OTHER, KIND_WHOLEBODY, KIND_SPECT_ECG, KIND_EQULIB };

Acquisition_Kind Kind(const Brin_Image* ima)
{
  const char* sequence = ima->g4.scanning_sequence;
  if (sequence == nullptr)
    return KIND_OTHER;
  if (strncmp(sequence, "WHOLEBODY", 9) == 0)
    return KIND_WHOLEBODY;
  if (strncmp(sequence, "SPECT ECG", 9) == 0)
    return KIND_SPECT_ECG;
  if (strncmp(sequence, "EQULIB", 6) == 0)
    return KIND_EQULIB;
  return KIND_OTHER;
}

// Frames a to b (1-based, inclusive).
struct Range {
  int32_t a, b;
};

// The ranges of a value list; false, after a warning, when a value is not a range of frames.
// A value without '-' names one frame.
bool Read_Ranges(HWND ctx, DICOM_Attribute* node, std::vector<Range>* ranges)
{
  for (const std::string& value : NEMA_Private_Texts(ctx, node, 0)) {
    std::string text = value;
    for (char& c : text)
      if (c == '-')
        c = ' ';
    Range r{0, 0};
    int got = sscanf(text.c_str(), "%d %d", &r.a, &r.b);
    if (got == 1)
      r.b = r.a;
    if (got < 1 || r.a < 1 || r.b < r.a) {
      Util_Message(ctx, Msg_Level_Warning, "WARNING: tag(%04x,%04x) bad frame range: %s",
                   node->group, node->element, value.c_str());
      return false;
    }
    ranges->push_back(r);
  }
  return !ranges->empty();
}

// Where frame i falls: its range index k and its position in that range (1 for the first).
struct Frame_Place {
  uint32_t k;
  int32_t position;
};

// The place of each frame of the ranges that the record's vectors hold (z * t): a range list
// may name more frames than the file has, and none beyond the vectors is written.
std::vector<Frame_Place> Walk_Frames(const Brin_Image* ima, const std::vector<Range>& ranges)
{
  std::vector<Frame_Place> places;
  int64_t total = ranges.back().b;
  int64_t held = static_cast<int64_t>(ima->z) * ima->t;
  uint32_t k = 0;
  for (int64_t i = 0; i < total && i < held; ++i) {
    while (k + 1 < ranges.size() && i + 1 > ranges[k].b)
      ++k;
    places.push_back({k, static_cast<int32_t>(i - ranges[k].a + 2)});
  }
  return places;
}

// The number of ranges the walk over all frames reaches: up to the first whose b is the total.
uint16_t Ranges_Reached(const std::vector<Range>& ranges)
{
  size_t k = 0;
  while (k + 1 < ranges.size() && ranges[k].b < ranges.back().b)
    ++k;
  return static_cast<uint16_t>(k + 1);
}

// The ranges of a (6B01,xx11) to (xx15) attribute, the place of each frame among them and the
// number of ranges the frames reach.
struct Frame_Ranges {
  std::vector<Range> ranges;
  std::vector<Frame_Place> places;
  uint16_t last = 0;
};

// false when the attribute gives no ranges.
bool Read_Frame_Ranges(HWND ctx, DICOM_Attribute* node, const Brin_Image* ima, Frame_Ranges* read)
{
  if (!Read_Ranges(ctx, node, &read->ranges))
    return false;
  read->places = Walk_Frames(ima, read->ranges);
  read->last = Ranges_Reached(read->ranges);
  return true;
}

// One per-frame vector and what it holds for a frame.
enum Frame_Value { VALUE_ONE, VALUE_RANGE, VALUE_POSITION };
struct Frame_Field {
  uint16_t* Brin_Image_NM::*vector;
  uint32_t Brin_Image_NM::*len;
  const char* var;
  Frame_Value value;
};
#define NM_FIELD(field, value) \
  {&Brin_Image_NM::field, &Brin_Image_NM::field##_len, "ima->g4.nm." #field, value}

// Writes the fields for every frame; the vectors hold z * t entries, and frames beyond them
// are not written. false after the realloc report.
bool Fill_Frames(HWND ctx, Brin_Image* ima, const std::vector<Frame_Place>& places,
                 const Frame_Field* fields, size_t count)
{
  Brin_Image_NM& nm = ima->g4.nm;
  for (size_t f = 0; f < count; ++f) {
    uint16_t** vector = &(nm.*fields[f].vector);
    uint32_t* len = &(nm.*fields[f].len);
    if (!NEMA_Private_Frames(ctx, ima, vector, len, fields[f].var, Source_Name, 1))
      return false;
    for (size_t i = 0; i < places.size() && i < *len; ++i)
      (*vector)[i] = static_cast<uint16_t>(fields[f].value == VALUE_ONE     ? 1
                                           : fields[f].value == VALUE_RANGE ? places[i].k + 1
                                                                            : places[i].position);
  }
  return true;
}

// A new zeroed vector of count entries in place of the former one (NULL for 0).
template <typename T>
bool Alloc(HWND ctx, T** vector, uint32_t* len, const char* var, uint32_t count)
{
  return Brin_Image_Alloc_Vector(ctx, vector, len, count, var) != 0;
}

bool Set_Text(HWND ctx, char** field, const char* text, const char* var)
{
  return NEMA_Parse_Copy_Text(ctx, field, text, var, Source_Name, __LINE__) != 0;
}

// Names the acquisition (image type 3) and writes the fields for every frame, each frame taken
// in the one energy window by the one detector: false after an allocation report.
template <size_t N>
bool Fill_Acquisition(HWND ctx, Brin_Image* ima, const char* type,
                      const std::vector<Frame_Place>& places, const Frame_Field (&fields)[N])
{
  static const Frame_Field One_Window_One_Detector[] = {NM_FIELD(energy_window_vector, VALUE_ONE),
                                                        NM_FIELD(detector_vector, VALUE_ONE)};
  if (!Set_Text(ctx, &ima->g4.nm.image_type_3, type, "ima->g4.nm.image_type_3") ||
      !Fill_Frames(ctx, ima, places, One_Window_One_Detector, 2) ||
      !Fill_Frames(ctx, ima, places, fields, N))
    return false;
  ima->g4.nm.nb_energy_windows = 1;
  ima->g4.nm.nb_detectors = 1;
  return true;
}

// b - a + 1 of each of the first n ranges into a new vector.
bool Frames_Per_Range(HWND ctx, uint16_t** vector, uint32_t* len, const char* var,
                      const std::vector<Range>& ranges, uint32_t n)
{
  if (n > ranges.size())
    n = static_cast<uint32_t>(ranges.size());
  if (!Alloc(ctx, vector, len, var, n))
    return false;
  for (uint32_t j = 0; j < n; ++j)
    (*vector)[j] = static_cast<uint16_t>(ranges[j].b - ranges[j].a + 1);
  return true;
}

Brin_Image** Parse_Raw(HWND ctx, DICOM_Attribute* node, Brin_Image** list)
{
  Brin_Image* ima = list[0];
  NEMA_Private_Take(node);
  if (NEMA_Private_Text(ctx, node, 0).compare(0, 3, "RAW") != 0)
    return list;
  Util_Message(ctx, Msg_Level_Error,
               "ERROR: This is not an image!  This file contains the raw CT data.");
  if (ima->x != 0)
    return list;
  ima->x = 1024;
  ima->y = 1000;
  ima->g2.compression = 1;
  ima->format = FORMAT_ISAC;  // 26, the number these raw files are given
  static const char Raw[] = "RAW DATA (not an image)";
  if (ima->g1.study_comment == nullptr &&
      !Set_Text(ctx, &ima->g1.study_comment, Raw, "ima->g1.study_comment"))
    return nullptr;
  if (ima->g1.series_comment == nullptr &&
      !Set_Text(ctx, &ima->g1.series_comment, Raw, "ima->g1.series_comment"))
    return nullptr;
  return list;
}

Brin_Image** Parse_Frame_Count(HWND ctx, DICOM_Attribute* node, Brin_Image** list)
{
  Brin_Image* ima = list[0];
  Brin_Image_NM& nm = ima->g4.nm;
  int32_t n = 0;
  if (!NEMA_Private_Int(ctx, node, 0, &n))
    return list;
  ima->t = static_cast<uint16_t>(n);
  if (!Set_Text(ctx, &nm.image_type_4, "EMISSION", "ima->g4.nm.image_type_4"))
    return nullptr;
  if (n != 1)
    return list;
  if (!Set_Text(ctx, &nm.image_type_3, Kind(ima) == KIND_WHOLEBODY ? "WHOLE BODY" : "STATIC",
                "ima->g4.nm.image_type_3") ||
      !Alloc(ctx, NEMA_NM_VECTOR(ima, energy_window_vector), 1) ||
      !Alloc(ctx, NEMA_NM_VECTOR(ima, detector_vector), 1))
    return nullptr;
  nm.energy_window_vector[0] = 1;
  nm.detector_vector[0] = 1;
  nm.nb_energy_windows = 1;
  nm.nb_detectors = 1;
  NEMA_Private_Take(node);
  return list;
}

// (6B01,xx11): phases of a dynamic study, or R-R intervals of a gated one.
Brin_Image** Parse_Phase_Ranges(HWND ctx, DICOM_Attribute* node, Brin_Image** list)
{
  Brin_Image* ima = list[0];
  Brin_Image_NM& nm = ima->g4.nm;
  Frame_Ranges read;
  if (!Read_Frame_Ranges(ctx, node, ima, &read))
    return list;
  auto total = static_cast<uint16_t>(read.ranges.back().b);
  Acquisition_Kind kind = Kind(ima);
  if (kind == KIND_SPECT_ECG) {
    nm.nb_time_slots = total;
  } else if (kind == KIND_EQULIB) {
    static const Frame_Field Gated[] = {
        NM_FIELD(RR_interval_vector, VALUE_RANGE), NM_FIELD(time_slot_vector, VALUE_POSITION)};
    if (!Fill_Acquisition(ctx, ima, "GATED", read.places, Gated))
      return nullptr;
    nm.nb_RR_intervals = read.last;
    nm.nb_time_slots = total;
  } else {
    static const Frame_Field Dynamic[] = {
        NM_FIELD(phase_vector, VALUE_RANGE), NM_FIELD(time_slice_vector, VALUE_POSITION)};
    if (!Fill_Acquisition(ctx, ima, "DYNAMIC", read.places, Dynamic) ||
        !Frames_Per_Range(ctx, NEMA_NM_VECTOR(ima, nb_frame_in_phases), read.ranges, read.last))
      return nullptr;
    nm.nb_phases = read.last;
    nm.nb_time_slices = total;
  }
  NEMA_Private_Take(node);
  return list;
}

// (6B01,xx13) and (xx15): rotations of a tomographic study, or time slots of a gated one.
Brin_Image** Parse_Rotation_Ranges(HWND ctx, DICOM_Attribute* node, Brin_Image** list)
{
  Brin_Image* ima = list[0];
  Brin_Image_NM& nm = ima->g4.nm;
  Frame_Ranges read;
  if (!Read_Frame_Ranges(ctx, node, ima, &read))
    return list;
  Alloc(ctx, NEMA_NM_VECTOR(ima, phase_vector), 0);
  Alloc(ctx, NEMA_NM_VECTOR(ima, time_slice_vector), 0);
  if (Kind(ima) == KIND_SPECT_ECG) {
    static const Frame_Field Gated_Tomo[] = {
        NM_FIELD(rotation_vector, VALUE_ONE), NM_FIELD(RR_interval_vector, VALUE_ONE),
        NM_FIELD(time_slot_vector, VALUE_RANGE), NM_FIELD(angular_view_vector, VALUE_POSITION)};
    if (!Fill_Acquisition(ctx, ima, "GATED TOMO", read.places, Gated_Tomo))
      return nullptr;
    nm.nb_rotations = 1;
    nm.nb_RR_intervals = 1;
    nm.nb_time_slots = read.last;
  } else {
    static const Frame_Field Tomo[] = {
        NM_FIELD(rotation_vector, VALUE_RANGE), NM_FIELD(angular_view_vector, VALUE_POSITION)};
    if (!Fill_Acquisition(ctx, ima, "TOMO", read.places, Tomo))
      return nullptr;
    nm.nb_rotations = read.last;
  }
  if (!Frames_Per_Range(ctx, NEMA_NM_VECTOR(ima, nb_frame_in_rotation), read.ranges,
                        nm.nb_rotations))
    return nullptr;
  NEMA_Private_Take(node);
  return list;
}

// (6B01,xx14) and (xx16): the angular step of each rotation, its arc and start angle.
Brin_Image** Parse_Angular_Steps(HWND ctx, DICOM_Attribute* node, Brin_Image** list)
{
  Brin_Image* ima = list[0];
  Brin_Image_NM& nm = ima->g4.nm;
  std::vector<std::string> steps = NEMA_Private_Texts(ctx, node, 0);
  auto count = static_cast<uint32_t>(steps.size());
  uint32_t rotations = nm.nb_rotations;
  // Without the frames of every rotation there is no arc to give.
  bool frames_known = rotations > 0 && nm.nb_frame_in_rotation != nullptr &&
                      nm.nb_frame_in_rotation_len >= rotations;
  if (count < rotations || !frames_known) {
    Util_Message(ctx, Msg_Level_Warning,
                 "WARNING: tag(%04x,%04x) mismatched with the number of rotations in this file!",
                 node->group, node->element);
    return list;
  }
  if (!Alloc(ctx, NEMA_NM_VECTOR(ima, angular_step), rotations) ||
      !Alloc(ctx, NEMA_NM_VECTOR(ima, scan_arc), rotations))
    return nullptr;
  bool full_or_half = false;
  for (uint32_t j = 0; j < rotations; ++j) {
    nm.angular_step[j] = strtof(steps[j].c_str(), nullptr);
    nm.scan_arc[j] = nm.nb_frame_in_rotation[j] * nm.angular_step[j];
    auto arc = static_cast<int32_t>(nm.scan_arc[j] + 0.1f);
    full_or_half = full_or_half || arc == 180 || arc == 360;
  }
  if (full_or_half) {
    if (!Alloc(ctx, NEMA_NM_VECTOR(ima, start_angle), rotations))
      return nullptr;
    for (uint32_t j = 0; j < rotations; ++j) {
      auto arc = static_cast<int32_t>(nm.scan_arc[j] + 0.1f);
      nm.start_angle[j] = arc == 180 ? 225.0f : 0.0f;
      if (arc == 180)
        ima->g4.rotation_dir = 1;
      else if (arc == 360)
        ima->g4.rotation_dir = 2;
    }
  }
  NEMA_Private_Take(node);
  return list;
}

Brin_Image** Parse_Frame_Times(HWND ctx, DICOM_Attribute* node, Brin_Image** list)
{
  Brin_Image* ima = list[0];
  Brin_Image_NM& nm = ima->g4.nm;
  std::vector<std::string> times = NEMA_Private_Texts(ctx, node, 0);
  auto count = static_cast<uint32_t>(times.size());
  if (count == 0)
    return list;
  Acquisition_Kind kind = Kind(ima);
  if (kind == KIND_EQULIB || kind == KIND_SPECT_ECG) {
    float first = strtof(times[0].c_str(), nullptr);
    ima->g1.frame_time = first;
    if (!Alloc(ctx, NEMA_NM_VECTOR(ima, time_slot_time), nm.nb_time_slots))
      return nullptr;
    for (uint32_t i = 0; i < nm.time_slot_time_len; ++i)
      nm.time_slot_time[i] = first;
  } else {
    if (!Alloc(ctx, NEMA_NM_VECTOR(ima, frame_duration), count))
      return nullptr;
    for (uint32_t i = 0; i < count; ++i)
      nm.frame_duration[i] = atoi(times[i].c_str());
  }
  NEMA_Private_Take(node);
  return list;
}

}  // namespace

Brin_Image** Private_Parse_TOSHIBA_MEC_1(HWND ctx, DICOM_Sequence_Root*, DICOM_Attribute* node,
                                         Brin_Image** list)
{
  NEMA_Private_Trace(ctx, "Private_Parse_TOSHIBA_MEC_1", node);
  if (node->group == 0x7FF1 && (node->element & 0xFF) == 0x04)
    return Parse_Raw(ctx, node, list);
  if (node->group != 0x6B01)
    return list;
  switch (node->element & 0xFF) {
    case 0x01:
      return Parse_Frame_Count(ctx, node, list);
    case 0x11:
      return Parse_Phase_Ranges(ctx, node, list);
    case 0x12:
      return Parse_Frame_Times(ctx, node, list);
    case 0x13:
    case 0x15:
      return Parse_Rotation_Ranges(ctx, node, list);
    case 0x14:
    case 0x16:
      return Parse_Angular_Steps(ctx, node, list);
    default:
      return list;
  }
}
