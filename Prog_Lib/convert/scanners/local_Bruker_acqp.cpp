// The keys of a Bruker scan's "acqp" file: MR timing, coils, contrast, site, slices and nucleus.
// Arrays apply only when they give one number per record (the exact rule).
#include <cstring>

#include "conv_name_fct.h"
#include "conv_time_fct.h"
#include "local_Bruker.h"
#include "utility_string.h"

namespace {

// Each row fills its field only where it is still unset, so a text already stored in a record is
// kept.
const Bruker_Text_Key Text_Keys[] = {
    {"acq_scan_name", BRUKER_TEXT_FIELD(g1.series_comment)},
    {"acq_transmitter_coil", BRUKER_TEXT_FIELD(g4.mr.transmitting_coil)},
    {"acq_receiver_coil", BRUKER_TEXT_FIELD(g4.mr.receiving_coil)},
    {"acq_institution", BRUKER_TEXT_FIELD(g3.hospital_name)},
    {"acq_station", BRUKER_TEXT_FIELD(g4.station)},
    {"nucleus", BRUKER_TEXT_FIELD(g4.mr.imaging_nucleus)},
    {"gs_image_type", BRUKER_TEXT_FIELD(g1.image_comment)},
};

// Keys known and ignored.
const char* const Ignored_Keys[] = {"acq_recov_time",    "acq_slice_sepn_mode", "acq_nb_list_size",
                                    "acq_o1_list_size",  "ni",                  "acq_nr_completed"};

// Only the first two characters are compared, so "None" and "no agent" both count as no contrast.
bool Says_No_Contrast(const char* value)
{
  return strncmp(value, "No", 2) == 0 || strncmp(value, "no", 2) == 0;
}

int Set_Contrast(Brin_Image** list, char* value)
{
  if (Says_No_Contrast(value))
    return 1;
  // The route is set to 1 in every record reached, even one whose contrast text was already there.
  // A failed copy ends the loop, leaving the later records untouched.
  for (int i = 0; list[i] != nullptr; ++i) {
    list[i]->g4.contrast_route = 1;
    if (list[i]->g4.contrast_str == nullptr &&
        !Bruker_Copy_Stripped(&list[i]->g4.contrast_str, value, 3, "ima->g4.contrast_str",
                              __FILE__, __LINE__))
      return 0;
  }
  return 1;
}

}  // namespace

// Nothing here resizes or replaces the list, so the pointer read once from list_ref stays good for
// the whole call.
int Bruker_Parse_Acqp(Brin_Image*** list_ref, int count, const char* key, char* value)
{
  Brin_Image** list = *list_ref;
  int result = 1;
  if (Bruker_Table_Key(list, Text_Keys, Ignored_Keys, key, value, &result))
    return result;

  // Both keys write TE, so when both apply the one offered later wins. With 20 records, 20 echo
  // times are spread one to a record, while a single one (count 1) changes nothing.
  if (strcmp(key, "acq_inter_echo_time") == 0 || strcmp(key, "acq_echo_time") == 0) {
    Bruker_Exact(list, count, value, [](Brin_Image* ima, float v) { ima->g4.mr.TE = v; });
  } else if (strcmp(key, "acq_repetition_time") == 0) {
    Bruker_Exact(list, count, value, [](Brin_Image* ima, float v) { ima->g4.mr.TR = v; });
  } else if (strcmp(key, "acq_inversion_time") == 0) {
    Bruker_Exact(list, count, value, [](Brin_Image* ima, float v) { ima->g4.mr.TI = v; });
  } else if (strcmp(key, "acq_scan_time") == 0) {
    Bruker_Exact(list, count, value, [](Brin_Image* ima, float v) { ima->g4.scan_time = v; });
  } else if (strcmp(key, "acq_contrast_agent") == 0) {
    return Set_Contrast(list, value);
  } else if (strcmp(key, "acq_abs_time") == 0) {
    // One count of seconds gives both date and time, and all records share it whatever the item
    // count.
    const int32_t seconds = Bruker_Int(value);
    for (int i = 0; list[i] != nullptr; ++i) {
      Brin_Date_Set_From_Time(&list[i]->g1.series_date, seconds);
      Brin_Time_Set_From_Time32(&list[i]->g1.series_time, seconds);
    }
  } else if (strcmp(key, "acq_operator") == 0) {
    for (int i = 0; list[i] != nullptr; ++i) {
      Util_Strip_Brackets(value);
      Make_Brin_Name_From_Str(&list[i]->g3.radiologist, value, 0);
    }
  } else if (strcmp(key, "acq_slice_thick") == 0) {
    // The number is divided by the record's slices: 10 over 5 slices stores 2.
    Bruker_Exact(list, count, value,
                 [](Brin_Image* ima, float v) { Bruker_Per_Slice(ima, &ima->g1.thick.z, v); });
  } else if (strcmp(key, "acq_slice_gap") == 0 || strcmp(key, "acq_slice_sepn") == 0) {
    // Zero means unset here, so the first of the two keys to give a nonzero spacing keeps it.
    Bruker_Exact(list, count, value, [](Brin_Image* ima, float v) {
      if (ima->g1.inc.z == 0.0f)
        Bruker_Per_Slice(ima, &ima->g1.inc.z, v);
    });
  } else if (strcmp(key, "acq_slice_offset") == 0) {
    // The offset is applied along the normal the record holds at this moment.
    Bruker_Exact(list, count, value, Bruker_Slice_Offset);
  } else if (strcmp(key, "blip_epi") == 0) {
    // The key's presence is enough; its value is not read.
    for (int i = 0; list[i] != nullptr; ++i)
      list[i]->g2.pix_swap = 1;
  }
  // Unknown keys and arrays of the wrong length also end here, as success.
  return 1;
}
