// Group 5200: the shared and per-frame functional groups of enhanced multi-frame objects are
// walked, so that every group parser sees the values inside them.
#include "NEMA_Parse_Groups.h"
#include "utility_message.h"

Brin_Image** NEMA_Parse_5200(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute* node,
                             Brin_Image** list)
{
  Util_Message(ctx, MSG_TRACE_4, "in NEMA_Parse_5200(%04x,%04x)", node->group, node->element);
  if (node->element == 0x9229 || node->element == 0x9230)
    return NEMA_Parse_Sequence(ctx, root, node, list);
  return list;
}
