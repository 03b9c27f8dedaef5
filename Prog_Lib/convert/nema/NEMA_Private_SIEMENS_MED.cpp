// Siemens nuclear-medicine and CT/MR private data: the image kind, the frame offsets and frame
// times of multi-frame files, and the scanner header block of (7003,1010).
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "NEMA_Parse_Groups.h"
#include "NEMA_Private.h"
#include "NEMA_Read_Data.h"
#include "utility_message.h"

// Handles one private attribute per call: the entry function picks a handler by group and element,
// and the handler writes into the first record of the list. Multi-frame data builds up over calls,
// each frame attribute adding an offset and each frame-time attribute adding a time, so the record
// itself carries the state between them. The image type 3 text has to be in place before the
// frames arrive, since it decides which count grows. The two hooks start out null, and until one
// is set its header blocks are not decoded. A handler returns NULL when a step it depends on
// fails, otherwise the list.
Siemens_Header_Decode_Fct Siemens_SomatomPlus_Read_Header_2_Hook = nullptr;
Siemens_Header_Decode_Fct Siemens_NUMARIS_2_Read_Header_2_Hook = nullptr;

namespace {

const char Source_Name[] = "NEMA_Private_SIEMENS_MED.cpp";

Brin_Image** Parse_Image_Kind(HWND ctx, DICOM_Attribute* node, Brin_Image** list)
{
  // Case is ignored in the comparison, but the stored text is the upper-case constant; any other
  // text leaves the field as it was.
  std::string text = NEMA_Private_Text(ctx, node, 0);
  const char* kind = strcasecmp(text.c_str(), "emission") == 0       ? "EMISSION"
                     : strcasecmp(text.c_str(), "transmission") == 0 ? "TRANSMISSION"
                                                                     : nullptr;
  if (kind == nullptr)
    return list;
  if (!NEMA_Parse_Copy_Text(ctx, &list[0]->g4.nm.image_type_4, kind, "ima->g4.nm.image_type_4",
                            Source_Name, __LINE__))
    return nullptr;
  return list;
}

// The block goes to the decoder of the scanner that wrote it, with its length so that a short
// block is never read beyond its end.
void Parse_Header_Block(HWND ctx, DICOM_Attribute* node, Brin_Image* ima)
{
  const unsigned char* block = DICOM_Attribute_Value_Buffer(ctx, node, 0);
  // A length of zero or below becomes 0, so the cast cannot turn a negative length into a huge
  // one.
  uint32_t length = block != nullptr && node->length > 0 ? static_cast<uint32_t>(node->length) : 0;
  // A missing hook or buffer skips only the decoding; the assignments after the call and the final
  // take still happen.
  auto decode = [&](Siemens_Header_Decode_Fct hook) {
    if (hook != nullptr && block != nullptr)
      hook(ctx, ima, block, length);
  };
  if (NEMA_Private_Is(ima->g4.model, "SOMATOM PLUS")) {
    decode(Siemens_SomatomPlus_Read_Header_2_Hook);
  } else if (NEMA_Private_Is(ima->g4.station, "MAGNETOM")) {
    decode(Siemens_NUMARIS_2_Read_Header_2_Hook);
    // Set after the decoder has run, so these two values win over anything it stored in the same
    // fields.
    ima->g2.compression = 0;
    ima->file_offset = 8192;
  } else if (NEMA_Private_Is(ima->g4.station, "SOMATOM HIQ")) {
    decode(Siemens_SomatomPlus_Read_Header_2_Hook);
  } else {
    // An unrecognised scanner leaves before NEMA_Private_Take, unlike the branches above.
    return;
  }
  NEMA_Private_Take(node);
}

Brin_Image** Parse_Frame_Time(HWND ctx, DICOM_Attribute* node, Brin_Image** list)
{
  Brin_Image* ima = list[0];
  int32_t value = 0;
  if (!NEMA_Private_Int(ctx, node, 0, &value))
    return list;
  // The old length is the index of the new entry: with 3 times held, the vector grows to 4 and the
  // value goes to index 3. A null vector counts as empty whatever its length field says.
  uint32_t n = ima->g1.frame_time_vector != nullptr ? ima->g1.frame_time_vector_len : 0;
  if (!Brin_Image_Resize_Vector(ctx, &ima->g1.frame_time_vector, &ima->g1.frame_time_vector_len,
                                n + 1, "ima->g1.frame_time_vector", Source_Name, __LINE__))
    return nullptr;
  ima->g1.frame_time_vector[n] = static_cast<float>(value);
  ++ima->g1.nb_temporal_pos;
  return list;
}

// One more frame of the multi-frame data: the frame counts grow by the image kind, and the
// frame's value position joins the offset table.
Brin_Image** Parse_Frame(HWND ctx, DICOM_Attribute* node, Brin_Image** list)
{
  Brin_Image* ima = list[0];
  Brin_Image_NM& nm = ima->g4.nm;
  // A missing offset table marks the first frame, which leaves z and t unchanged; only later
  // frames raise a count. This must be read before the resize below creates the table.
  bool known = ima->ima_offset_vect != nullptr;
  bool ok = true;
  if (nm.image_type_3 == nullptr) {
    if (known)
      ++ima->z;
  } else if (NEMA_Private_Is(nm.image_type_3, "STATIC")) {
    if (known)
      ++ima->z;
    // The counts are raised before these calls, which work on the record's current z and t. A
    // failure stops the chain and is acted on only at the common check below.
    ok = NEMA_Private_Frames(ctx, ima, NEMA_NM_VECTOR(ima, energy_window_vector), Source_Name, 1) &&
         NEMA_Private_Frames(ctx, ima, NEMA_NM_VECTOR(ima, detector_vector), Source_Name, 0);
    nm.nb_energy_windows = 1;
    nm.nb_detectors = static_cast<uint16_t>(ima->z * ima->t);
  } else if (NEMA_Private_Is(nm.image_type_3, "DYNAMIC")) {
    if (known)
      ++ima->t;
    ok = NEMA_Private_Frames(ctx, ima, NEMA_NM_VECTOR(ima, energy_window_vector), Source_Name, 1) &&
         NEMA_Private_Frames(ctx, ima, NEMA_NM_VECTOR(ima, detector_vector), Source_Name, 1) &&
         NEMA_Private_Frames(ctx, ima, NEMA_NM_VECTOR(ima, phase_vector), Source_Name, 1) &&
         NEMA_Private_Frames(ctx, ima, NEMA_NM_VECTOR(ima, time_slice_vector), Source_Name, 0);
    nm.nb_energy_windows = 1;
    nm.nb_detectors = 1;
    nm.nb_phases = ima->z;
    nm.nb_time_slices = ima->t;
  }
  // For a STATIC record starting at z = 1 and t = 1, the third frame makes z = 3, so the table
  // gets 3 entries and this frame's position goes to index 2.
  uint32_t frames = static_cast<uint32_t>(ima->z) * ima->t;
  if (!ok || !NEMA_Private_Frames_Fit(ctx, ima) ||
      !Brin_Image_Resize_Vector(ctx, &ima->ima_offset_vect, &ima->ima_offset_vect_len, frames,
                                "ima->ima_offset_vect", Source_Name, __LINE__))
    return nullptr;
  // With z or t at 0 there is no last entry, and frames - 1 would wrap to a huge index.
  if (frames > 0)
    ima->ima_offset_vect[frames - 1] = static_cast<uint32_t>(node->value_pos);
  ima->g2.compression = 0;
  return list;
}

}  // namespace

Brin_Image** Private_Parse_SIEMENS_MED(HWND ctx, DICOM_Sequence_Root*, DICOM_Attribute* node,
                                       Brin_Image** list)
{
  NEMA_Private_Trace(ctx, "Private_Parse_SIEMENS_MED", node);
  Brin_Image* ima = list[0];
  if (node->group == 0x0031 && node->element == 0x1020)
    return Parse_Image_Kind(ctx, node, list);
  // Only the low byte is compared, so 0x1070 and 0x1170 both match, whichever private block the
  // writer reserved. The values go to the message log and not into the record.
  if (node->group == 0x0041 && (node->element & 0xFF) == 0x70) {
    const int32_t* values = nullptr;
    uint32_t count = NEMA_Private_Ints(ctx, node, VR_SL, &values);
    for (uint32_t i = 0; i < count; ++i)
      Util_Message(ctx, Msg_Level_Retired, "(%04x,%04x): %d ", node->group, node->element,
                   values[i]);
    return list;
  }
  if (node->group == 0x7003 && node->element == 0x1010) {
    Parse_Header_Block(ctx, node, ima);
    return list;
  }
  if (node->group != 0x7FE3)
    return list;
  // The mask keeps the low six bits, so 0x1017, 0x1057 and 0x10D7 all reach case 0x17.
  switch (node->element & 0x3F) {
    case 0x17: {
      int32_t value = 0;
      // Values add up over repeated attributes: 500 followed by 500 raises the resolution by 1000.
      if (NEMA_Private_Int(ctx, node, 0, &value))
        ima->g1.temporal_resolution += static_cast<float>(value);
      return list;
    }
    case 0x1E:
      return Parse_Frame_Time(ctx, node, list);
    case 0x3F:
      return Parse_Frame(ctx, node, list);
    default:
      return list;
  }
}
