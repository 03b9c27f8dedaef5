// Group 0002 (file meta information): the transfer syntax, which decides how the rest of the
// data set is read, and the writer whose item lengths need the element reader's repair.
#include "NEMA_Parse_Groups.h"
#include "NEMA_Transfer_Syntax.h"
#include "utility_message.h"

Brin_Image** NEMA_Parse_0002(HWND ctx, DICOM_Sequence_Root* /*root*/, DICOM_Attribute* node,
                             Brin_Image** list)
{
  Brin_Image* ima = list[0];
  if (node->element == 0x0010) {
    const char* uid = NEMA_Parse_First_Str(ctx, node, 0);
    if (uid != nullptr && NEMA_Transfer_Syntax(ctx, ima, uid) != 0)
      NEMA_Parse_Mark(node, DICOM_FLAG_USED);
  } else if (node->element == 0x0013) {
    const char* name = NEMA_Parse_First_Str(ctx, node, 0);
    if (name == nullptr)
      return list;
    if (strncmp(name, "ROGAN_DICOM_LIB", 15) == 0) {
      Util_Message(ctx, Msg_Level_Warning,
                   MSG_WARNING_HEAD "Ge ROGAN LIB, Potential image size bug");
      ima->NEMA_transfert |= 0x30;
    }
    NEMA_Parse_Mark(node, DICOM_FLAG_USED);
  }
  return list;
}
