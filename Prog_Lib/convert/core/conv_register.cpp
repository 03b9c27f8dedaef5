// The library's reset entry and the list of the readers' own resets.
#include "conv_register.h"

#include <vector>

#include "conv_field_watch.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_postproc.h"
#include "conv_header_read.h"
#include "conv_image_bounds.h"
#include "conv_image_coherence.h"
#include "conv_image_postproc.h"
#include "conv_image_read.h"
#include "conv_input.h"
#include "conv_rules.h"

namespace {

// Kept across the library's reset: a reader's state outlives the format table it registered
// into, so its reset must still run after the table was emptied.
std::vector<void (*)(void)>& Reader_Resets()
{
  static std::vector<void (*)(void)> resets;
  return resets;
}

}  // namespace

void Brin_Convert_Register_Reset(void (*reset)(void))
{
  for (void (*known)(void) : Reader_Resets())
    if (known == reset)
      return;
  Reader_Resets().push_back(reset);
}

void Brin_Convert_Reset(void)
{
  for (void (*reset)(void) : Reader_Resets())
    reset();
  Brin_Image_Header_Read_Reset();
  Brin_Multi_Part_Note_Reset();
  Brin_Format_Reset();
  Brin_Storage_Reset();
  Image_Set_Max_Bytes(0);
  Rules_Reset();
  Image_PostProc_Reset();
  Image_Set_Palette_Index_Mode(1);
  Format_Note_Given = 0;
  Table_Position_Sign = 1;
  Float_Range_Span = FLOAT_RANGE_SPAN_START;
  Header_PostProc_Hook = nullptr;
  Field_Rows_Watch = nullptr;
  Image_PreProc_Hook = nullptr;
  Conv_Copy_Header_Hook = nullptr;
  Conv_Free_Header_Hook = nullptr;
  Conv_Read_File_Hook = nullptr;
  Conv_Free_File_Hook = nullptr;
}
