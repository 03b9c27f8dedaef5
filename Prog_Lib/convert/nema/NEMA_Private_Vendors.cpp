// Private data of Toshiba CT, Fischer, AMICAS and Elscint writers: patient position, where the
// pixels are kept, and the compressed formats these writers use.
#include <cstdio>
#include <cstring>

#include "NEMA_Private.h"
#include "NEMA_Read_Data.h"
#include "NEMA_Transfer_Syntax.h"
#include "conv_format.h"
#include "utility_message.h"

namespace {

// Length of the last (07A1,100A) pixel value: the PMSCT size rule guesses the matrix from it.
int32_t Elscint_Data_Length = 0;

bool Is_One_Of(const DICOM_Attribute* node, const uint32_t* tags, size_t count)
{
  // Group and element join into one key: 0x0011 and 0x1040 give 0x00111040. The cast comes before
  // the shift so that a group of 0x8000 or more does not shift into the sign bit of an int.
  uint32_t tag = static_cast<uint32_t>(node->group) << 16 | node->element;
  for (size_t i = 0; i < count; ++i)
    if (tags[i] == tag)
      return true;
  return false;
}

// The matrix of PMSCT RLE pixels, known only from the size of their value.
uint16_t PMSCT_Side(int32_t length)
{
  // The limits are exclusive: 204800 gives 256 and 204801 gives 512. A length of 0, when no pixel
  // value has been seen, also gives 256.
  if (length > 1024000)
    return 1024;
  if (length > 204800)
    return 512;
  return 256;
}

// Relies on (07A1,100A) having been parsed first, both for the data length and because that
// element sets a format which this one may replace.
void Parse_Elscint_Format(HWND ctx, DICOM_Attribute* node, Brin_Image* ima)
{
  std::string value = NEMA_Private_Text(ctx, node, 0);
  if (value.empty())
    return;
  char text[80];
  // Longer values are cut to 79 characters, which bounds the message and still exceeds the nine
  // characters compared.
  snprintf(text, sizeof text, "%s", value.c_str());
  Util_Message(ctx, MSG_REPORT, "Format: %s", text);
  // Only the first nine characters count, and a shorter text over its own length; an empty
  // text names no format.
  size_t L = strlen(text) < 9 ? strlen(text) : 9;
  // Nine characters leave out the final digit, so PMSCT_RLE2 would match the RLE name as well.
  if (L > 0 && strncmp(text, "PMSCT_RGB1", L) == 0)
    ima->format = FORMAT_PHILIPS_PMSCT;
  if (L > 0 && strncmp(text, "PMSCT_RLE1", L) == 0) {
    ima->format = FORMAT_PHILIPS_PMSCT;
    // The guess is used only when a dimension is still 0, and it then replaces both; a matrix
    // already given is kept.
    if (ima->x == 0 || ima->y == 0)
      ima->x = ima->y = PMSCT_Side(Elscint_Data_Length);
  }
  NEMA_Private_Take(node);
}

}  // namespace

// The length outlives any single record, so without this reset a value from earlier data could
// decide the matrix of a later one.
void ELSCINT_Reset(void)
{
  Elscint_Data_Length = 0;
}

Brin_Image** Private_Parse_TOSHIBA_MEC_CT(HWND ctx, DICOM_Sequence_Root*, DICOM_Attribute* node,
                                          Brin_Image** list)
{
  NEMA_Private_Trace(ctx, "Private_Parse_TOSHIBA_MEC_CT", node);
  if (node->group != 0x0019)
    return list;
  Brin_Image* ima = list[0];
  switch (node->element) {
    // Other texts leave the orientation unchanged, yet the attribute is still taken.
    case 0x1108: {
      std::string text = NEMA_Private_Text(ctx, node, 0);
      if (text == "HF")
        ima->g3.patient_orientation = 0x10;
      else if (text == "FF")
        ima->g3.patient_orientation = 0x20;
      NEMA_Private_Take(node);
      break;
    }
    case 0x110A: {
      static const struct {
        const char* text;
        uint8_t rotation;
      } Rotations[] = {{"PR", 2}, {"SU", 1}, {"DR", 4}, {"DL", 3}};
      // The text must match a table entry exactly; otherwise the rotation keeps its former value.
      std::string text = NEMA_Private_Text(ctx, node, 0);
      for (const auto& r : Rotations)
        if (text == r.text)
          ima->g3.patient_rotation = r.rotation;
      NEMA_Private_Take(node);
      break;
    }
    case 0x110B:
      NEMA_Private_Float(ctx, node, 0, &ima->g4.slice_location);
      NEMA_Private_Take(node);
      break;
    case 0x110C:
      // Only the presence of a value counts, not its content: an empty attribute means axial.
      ima->scan_type = node->length > 0 ? SCAN_SCOUT : SCAN_AXIAL;
      break;
    default:
      break;
  }
  return list;
}

Brin_Image** Private_Parse_FISCHER(HWND ctx, DICOM_Sequence_Root*, DICOM_Attribute* node,
                                   Brin_Image** list)
{
  NEMA_Private_Trace(ctx, "Private_Parse_FISCHER", node);
  static const uint32_t Tags[] = {0x00111040, 0x00211001, 0x00211002,
                                  0x00211003, 0x00211106, 0x00211107};
  if (Is_One_Of(node, Tags, sizeof Tags / sizeof Tags[0])) {
    // The variant bit is added and the other bits stay, so repeated attributes change nothing
    // further.
    list[0]->NEMA_transfert |= NEMA_VARIANT_FISCHER;
    NEMA_Private_Take(node);
  }
  return list;
}

Brin_Image** Private_Parse_AMICAS0(HWND ctx, DICOM_Sequence_Root*, DICOM_Attribute* node,
                                   Brin_Image** list)
{
  NEMA_Private_Trace(ctx, "Private_Parse_AMICAS0", node);
  static const uint32_t Tags[] = {0x00231001, 0x00231101, 0x00231201, 0x00231301};
  if (Is_One_Of(node, Tags, sizeof Tags / sizeof Tags[0])) {
    Brin_Image* ima = list[0];
    // Unlike the Fischer case, this keeps only the transfer mode bits and drops any other variant
    // set before.
    ima->NEMA_transfert =
        static_cast<uint8_t>(NEMA_VARIANT_AMICAS | (ima->NEMA_transfert & NEMA_TRANSFERT_MODE));
    NEMA_Private_Take(node);
  }
  return list;
}

Brin_Image** Private_Parse_ELSCINT1(HWND ctx, DICOM_Sequence_Root*, DICOM_Attribute* node,
                                    Brin_Image** list)
{
  NEMA_Private_Trace(ctx, "Private_Parse_ELSCINT1", node);
  if (node->group != 0x07A1)
    return list;
  Brin_Image* ima = list[0];
  if (node->element == 0x100A) {
    // The offset is where the element starts, not its value, so a reader has to step over the
    // element header.
    ima->file_offset = static_cast<uint32_t>(node->element_pos);
    // Rice is the default for these pixels; a later (07A1,1011) naming a PMSCT format overrides
    // it, while the offset and compression flag remain.
    ima->format = FORMAT_ELSCINT_RICE;
    ima->g2.compression = 1;
    // Kept for Parse_Elscint_Format, which may need it to guess the matrix.
    Elscint_Data_Length = node->length;
    NEMA_Private_Take(node);
  } else if (node->element == 0x1011) {
    Parse_Elscint_Format(ctx, node, ima);
  }
  return list;
}
