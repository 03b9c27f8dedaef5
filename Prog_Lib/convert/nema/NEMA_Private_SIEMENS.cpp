// Siemens private data of the older PACS writers: SIENET compressed pixels, the study, series
// and image numbers of "SIEMENS CM VA0", and the ISI mark of SIENET images.
#include <cstdlib>
#include <cstring>
#include <string>

#include "NEMA_Private.h"
#include "NEMA_Read_Data.h"
#include "conv_format.h"
#include "utility_message.h"

namespace {

// The integer that starts at character pos (0-based) of text; 0 when the text is shorter.
uint32_t Int_At(const std::string& text, size_t pos)
{
  // Also covers a position just past the last character, as when a text ends in its separator.
  // atoi skips leading blanks and stops at the first other character, so "IMAGE 12" from 5 gives
  // 12.
  if (pos >= text.size())
    return 0;
  return static_cast<uint32_t>(atoi(text.c_str() + pos));
}

// Cuts text at the first c found from pos on and gives the integer after the cut (0 when
// there is no c).
uint32_t Cut_At(std::string* text, char c, size_t pos)
{
  // With "SER3-12", '-' and 2 the cut falls at 4: 12 is returned and the text becomes "SER3". The
  // number is read before the resize, which would drop it.
  size_t cut = pos < text->size() ? text->find(c, pos) : std::string::npos;
  if (cut == std::string::npos)
    return 0;
  uint32_t after = Int_At(*text, cut + 1);
  text->resize(cut);
  return after;
}

bool Starts(const std::string& text, const char* prefix)
{
  return text.compare(0, strlen(prefix), prefix) == 0;
}

// Takes its own copy of the text because Cut_At shortens it. A number of 0 in the record means not
// set, and apart from IMAGE a value fills only such a field, so the first source wins.
void Parse_CM_Value(Brin_Image* ima, std::string text)
{
  Brin_Image_G1& g1 = ima->g1;
  if (Starts(text, "IMAGE")) {
    uint32_t n = Int_At(text, 5);
    // The larger number wins and the one it replaces moves to the acquisition: with image 3,
    // "IMAGE 7" gives acquisition 3 and image 7, while "IMAGE 2" changes nothing.
    if (n > g1.image_num) {
      g1.acquisition_num = g1.image_num;
      g1.image_num = n;
    }
  } else if (Starts(text, "SCAN")) {
    if (g1.study_num == 0)
      g1.study_num = Int_At(text, 4);
  } else if (Starts(text, "SER")) {
    // "SER3-12" offers 3 as the study and 12 as the series.
    uint32_t after = Cut_At(&text, '-', 2);
    if (g1.study_num == 0)
      g1.study_num = Int_At(text, 3);
    if (g1.series_num == 0)
      g1.series_num = after;
  } else if (Starts(text, "STU/IMA")) {
    // Searching from 6 passes over the slash inside the prefix, at 3; in "STU/IMA4/17" the cut
    // falls at 8 and 17 is the image number.
    uint32_t after = Cut_At(&text, '/', 6);
    if (g1.series_num == 0)
      g1.series_num = Int_At(text, 3);
    if (g1.image_num == 0)
      g1.image_num = after;
  }
}

}  // namespace

Brin_Image** Private_Parse_SIENET(HWND ctx, DICOM_Sequence_Root*, DICOM_Attribute* node,
                                  Brin_Image** list)
{
  NEMA_Private_Trace(ctx, "Private_Parse_SIENET", node);
  if (node->group != 0x0099)
    return list;
  Brin_Image* ima = list[0];
  switch (node->element & 0xFF) {
    case 0x01: {
      ima->format = FORMAT_SIENET;
      ima->g2.compression = 1;
      ima->g2.pix_size = 16;
      ima->g2.pix_sign = 0;
      // The VR is set on the attribute itself, so later readers of the node see ST as well.
      node->VR_read = node->VR_dict = VR_ST;
      Util_Message(ctx, Msg_Level_Retired, "(%04x,%04x): %s ", node->group, node->element,
                   NEMA_Private_Text(ctx, node, VR_ST).c_str());
      break;
    }
    case 0x03:
    case 0x05: {
      node->VR_read = node->VR_dict = VR_SL;
      int32_t value = 0;
      if (NEMA_Private_Int(ctx, node, VR_SL, &value))
        Util_Message(ctx, Msg_Level_Retired,
                     (node->element & 0xFF) == 0x03 ? "(%04x,%04x): %d" : "(%04x,%04x): %d ",
                     node->group, node->element, value);
      // 05 alone is marked as taken; 01 and 03 are handled but stay unmarked.
      if ((node->element & 0xFF) == 0x05)
        NEMA_Private_Take(node);
      break;
    }
    default:
      break;
  }
  return list;
}

Brin_Image** Private_Parse_SIEMENS_CM_VA0(HWND ctx, DICOM_Sequence_Root*, DICOM_Attribute* node,
                                          Brin_Image** list)
{
  NEMA_Private_Trace(ctx, "Private_Parse_SIEMENS_CM_VA0", node);
  if (node->group != 0x0051 || node->element != 0x1010)
    return list;
  // One attribute may carry several texts, handled in file order: after "SCAN 4", a following
  // "SER3-12" can set only the series.
  for (const std::string& text : NEMA_Private_Texts(ctx, node, VR_LO))
    Parse_CM_Value(list[0], text);
  return list;
}

Brin_Image** Private_Parse_ISI(HWND ctx, DICOM_Sequence_Root*, DICOM_Attribute* node,
                               Brin_Image** list)
{
  NEMA_Private_Trace(ctx, "Private_Parse_ISI", node);
  if (node->group != 0x0009 || (node->element & 0xFF) != 0x01)
    return list;
  Util_Message(ctx, Msg_Level_Warning, "WARNING: At this time, the SIENET images can not be read!");
  list[0]->g2.compression = 1;
  NEMA_Private_Take(node);
  return list;
}
