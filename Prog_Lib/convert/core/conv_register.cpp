// Registration of every reader of the library, and the library's reset entry.
#include "conv_register.h"

#include "NEMA_Compression_Vendor.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "conv_rules.h"
#include "local_JPEG.h"

namespace {
bool Registered = false;
}  // namespace

void Brin_Convert_Register_All(void)
{
  if (Registered)
    return;
  Registered = true;
  NEMA_Vendor_Register();
  JPEG_Register_Formats();
}

void Brin_Convert_Reset(void)
{
  Brin_Image_Header_Read_Reset();
  Brin_Format_Reset();
  Brin_Storage_Reset();
  Stream_Cursor_Ring_Reset();
  Rules_Reset();
  Format_Note_Given = 0;
  Registered = false;
}
