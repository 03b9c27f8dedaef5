// The tar header block: read, checksummed for the trace, and given no image description.
#include "local_TAR.h"

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "conv_input.h"
#include "utility_message.h"

namespace {

constexpr size_t Block_Size = 512;
// The checksum field: 8 bytes at offset 148, summed as eight blanks.
constexpr size_t Sum_Offset = 148;
constexpr size_t Sum_Width = 8;

// The sum is taken only over a block that was read in full. As TAR_Check_Sum returns 1 whatever it
// finds, the read alone decides the result.
int Read_Header_Block(HWND owner, Brin_Image*, Conv_Input* in)
{
  unsigned char header[Block_Size];
  return Conv_Input_Read(owner, in, header, sizeof header) && TAR_Check_Sum(owner, header);
}

}  // namespace

int TAR_Check_Sum(HWND owner, const unsigned char* header)
{
  // The eight blanks are counted here, 8 * 32 = 256, and the loop skips the field's real bytes. A
  // block of zeros therefore sums to 256, traced as 000400 in octal.
  unsigned sum = ' ' * Sum_Width;
  for (size_t i = 0; i < Block_Size; ++i)
    if (i < Sum_Offset || i >= Sum_Offset + Sum_Width)
      sum += header[i];
  // The precision in %8.8s stops the print after the field's eight bytes, which need not end in a
  // zero.
  Util_Message(owner, MSG_TRACE, "chksum = %8.8s /vs/ %06o, %06o",
               reinterpret_cast<const char*>(header + Sum_Offset), sum, sum);
  return 1;
}

Brin_Image** TAR_Read_Header(HWND owner, Brin_Image** list)
{
  Util_Message(owner, MSG_TRACE_2, "in TAR_Read_Header()");
  Brin_Image* ima = list[0];
  Field_One_Image(ima, 1);
  ima->g2.pix_sign = 0;
  ima->flags |= SLICE_ORG_BOT;
  if (!Conv_Input_With_Record(owner, ima, Read_Header_Block)) {
    Brin_Image_Header_Free_List(owner, list);
    return nullptr;
  }
  return list;
}

void TAR_Register(void)
{
  Brin_Format_Register_List_Header(FORMAT_TAR, TAR_Read_Header);
}
