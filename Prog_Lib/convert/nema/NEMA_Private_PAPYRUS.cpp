// Papyrus 3.0 files: one data set holding a sequence of images, each item the attributes of one
// image record.
#include <cstdlib>

#include "NEMA_Private.h"
#include "NEMA_Read_Data.h"
#include "NEMA_Tag_Copy.h"
#include "NEMA_Tag_Print.h"
#include "conv_header_copy.h"
#include "utility_message.h"

namespace {

// Bytes of one item header: no image of the sequence can take less.
constexpr uint64_t Item_Header_Size = 8;
// Records kept when the size of the input is not known.
constexpr int32_t Unknown_Size_Limit = 65535;

// The largest image count the input can hold.
int32_t Image_Count_Limit()
{
  uint64_t bytes = NEMA_Private_Input_Size();
  if (bytes == 0)
    return Unknown_Size_Limit;
  uint64_t limit = bytes / Item_Header_Size;
  return limit < static_cast<uint64_t>(Unknown_Size_Limit) ? static_cast<int32_t>(limit) + 1
                                                           : Unknown_Size_Limit;
}

Brin_Image** Parse_Image_Count(HWND ctx, DICOM_Attribute* node, Brin_Image** list)
{
  int32_t n = 0;
  if (!NEMA_Private_Int(ctx, node, 0, &n) || n < 1)
    return list;
  int32_t limit = Image_Count_Limit();
  if (n > limit) {
    Util_Message(ctx, Msg_Level_Warning,
                 "WARNING: (%04X,%04X) %d images do not fit in the file: %d kept", node->group,
                 node->element, n, limit);
    n = limit;
  }
  Brin_Image_Header_Adjust_NbSlices(&list, n);
  NEMA_Private_Take(node);
  return list;
}

void Print_Record(HWND ctx, Brin_Image* ima, int i)
{
  static const char Rule[] =
      "---------------------------------------------------------------------------";
  Util_Message(ctx, MSG_TRACE, "%s", Rule);
  Util_Message(ctx, MSG_TRACE, "-----                         Papyrus[%d]                        ----- ",
               i);
  Util_Message(ctx, MSG_TRACE, "%s", Rule);
  DICOM_Sequence_Root top;
  DICOM_Attribute_Sequence_Reset(ctx, &top);
  DICOM_Attribute_Plumet(ctx, &top, ima->dicom_list, MSG_TRACE);
}

// Parses a record's own attribute list into that record alone.
bool Parse_Record(HWND ctx, Brin_Image** slot)
{
  auto* own = static_cast<Brin_Image**>(calloc(2, sizeof(Brin_Image*)));
  if (own == nullptr) {
    BRIN_CALLOC_ERROR(ctx, "ima_list", 2, sizeof(Brin_Image*));
    return false;
  }
  own[0] = *slot;
  DICOM_Sequence_Root top;
  DICOM_Attribute_Sequence_Reset(ctx, &top);
  Brin_Image** result = DICOM_Attribute_Parse(ctx, &top, (*slot)->dicom_list, own);
  if (result == nullptr)
    return false;  // the list is the failed parser's to keep or free
  *slot = result[0];
  // Records a parser appended here have no place in the Papyrus list.
  for (int k = 1; result[k] != nullptr; ++k)
    Brin_Image_Free_Header(ctx, result[k]);
  free(result);
  return true;
}

Brin_Image** Parse_Images(HWND ctx, DICOM_Attribute* node, Brin_Image** list)
{
  if (DICOM_Attribute_Item_Count(node) <= 0) {
    Util_Message(ctx, Msg_Level_Error, "ERROR: Unable to find image in Papyrus stream");
    return list;
  }
  DICOM_Sequence_Root top;
  for (int32_t i = 0; list[i] != nullptr && i < DICOM_Attribute_Item_Count(node); ++i) {
    DICOM_Attribute_Sequence_Reset(ctx, &top);
    if (DICOM_Attribute_Items(node)[i] == nullptr)
      continue;
    DICOM_Attribute_Delete(ctx, &top, &DICOM_Attribute_Items(node)[i], 0xFFFE, 0xFFFF);
    DICOM_Attribute_Sequence_Reset(ctx, &top);
    DICOM_Attribute_Copy(ctx, &top, &list[i]->dicom_list, DICOM_Attribute_Items(node)[i]);
  }
  // node belongs to the first record's list and goes with it below.
  static const uint16_t Consumed[] = {0x1010, 0x1015, 0x1050};
  for (int i = 0; list[i] != nullptr; ++i)
    for (uint16_t element : Consumed) {
      DICOM_Attribute_Sequence_Reset(ctx, &top);
      if (list[i]->dicom_list != nullptr)
        DICOM_Attribute_Delete(ctx, &top, &list[i]->dicom_list, 0x0041, element);
    }
  for (int i = 0; list[i] != nullptr; ++i) {
    if (TRACE_MODE > 0)
      Print_Record(ctx, list[i], i);
    if (!Parse_Record(ctx, &list[i]))
      return nullptr;
  }
  return list;
}

}  // namespace

Brin_Image** Private_Parse_PAPYRUS_3(HWND ctx, DICOM_Sequence_Root*, DICOM_Attribute* node,
                                     Brin_Image** list)
{
  NEMA_Private_Trace(ctx, "Private_Parse_PAPYRUS_3", node);
  if (node->group != 0x0041)
    return list;
  if (node->element == 0x1015)
    return Parse_Image_Count(ctx, node, list);
  if (node->element == 0x1050)
    return Parse_Images(ctx, node, list);
  return list;
}
