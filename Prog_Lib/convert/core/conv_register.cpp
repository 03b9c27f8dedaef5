// Registration of every reader of the library, and the library's reset entry.
#include "conv_register.h"

#include "NEMA_Compression_Vendor.h"
#include "NEMA_Image_photometric.h"
#include "NEMA_Private.h"
#include "NEMA_Read_Image.h"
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
#include "jpeg.h"
#include "local_ATL_Image.h"
#include "local_Analyze.h"
#include "local_Bruker.h"
#include "local_Elscint.h"
#include "local_Camtronics_XA.h"
#include "local_Dichte_pQCT.h"
#include "local_Elscint_Esteen.h"
#include "local_Ge_CT9800.h"
#include "local_Ge_Pace.h"
#include "local_Ge_Signa_5.h"
#include "local_IGB.h"
#include "local_JPEG.h"
#include "local_JPEG_work.h"
#include "local_Lead.h"
#include "local_Materialise.h"
#include "local_NEMA.h"
#include "local_Optimed.h"
#include "local_Pegasus.h"
#include "local_Picker_IQ.h"
#include "local_Philips_HDL1.h"
#include "local_Philips_MRH1.h"
#include "local_Raw.h"
#include "local_Shimadzu_SCT.h"
#include "local_Siemens_Raw_F.h"
#include "local_TAR.h"
#include "local_TIFF.h"
#include "local_TIFF_image.h"
#include "local_Toshiba_PD.h"
#include "local_Toshiba_VF.h"
#include "local_Varian.h"
#include "local_lumisys.h"
#include "scanners_II_register.h"
#include "local_Fonar.h"
#include "local_Picker_IIF.h"

namespace {
bool Registered = false;

// The NEMA driver leaves the list with its caller when it fails, while the dispatcher hands its
// list over to every list reader: this adapter releases what the driver was given, so that the
// driver keeps to the dispatcher's rule.
Brin_Image** NEMA_Read_Header_Owned(HWND ctx, Brin_Image** list)
{
  Brin_Image** result = NEMA_Read_Header(ctx, list);
  if (result == nullptr)
    Brin_Image_Header_Free_List(ctx, list);
  return result;
}

void Register_NEMA(void)
{
  NEMA_Register_Reader();
  for (uint16_t format = 1; format <= BRIN_FORMAT_MAX; ++format)
    if (Brin_Format_Get_Entry(format)->list_reader == NEMA_Read_Header)
      Brin_Format_Register_List_Header(format, NEMA_Read_Header_Owned);
}
}  // namespace

void Brin_Convert_Register_All(void)
{
  if (Registered)
    return;
  Registered = true;
  Register_NEMA();
  Dichte_pQCT_Register();
  NEMA_Image_Register();
  NEMA_Vendor_Register();
  JPEG_Register_Formats();
  Shimadzu_Register();
  Picker_Register();
  Raw_Register();
  TAR_Register();
  Materialise_Register();
  GE_SIGNA_5_Register();
  Scanners_II_Register();
  Analyze_Register();
  IGB_Register();
  Lumisys_Register();
  Pegasus_Register();
  ATL_Image_Register();
  Lead_Register();
  Optimed_Register();
  Camtronics_Register();
  Varian_Register();
  Bruker_Register();
  Philips_HDL1_Register();
  GE_CT9800_Register();
  GE_PACE_Register();
  Siemens_Somatom_DR_Register();
  Philips_MRH1_Register();
  Elscint_Register();
  TIFF_Register();
}

void Brin_Convert_Reset(void)
{
  Fonar_Multipart_Noted = 0;
  IIF_Series_Step = 1;
  Brin_Image_Header_Read_Reset();
  Dichte_pQCT_Note_Given = 0;
  Brin_Format_Reset();
  Brin_Storage_Reset();
  Image_Set_Max_Bytes(0);
  Rules_Reset();
  Varian_Reset();
  Bruker_Reset();
  JPEG_Lossless_Reset();
  jpeg_reset();
  NEMA_Private_Reset();
  Image_PostProc_Reset();
  Palette_Index_Mode = 1;
  TIFF_Image_Reset();
  Format_Note_Given = 0;
  Optimed_Note_Given = 0;
  Camtronics_Note_Given = 0;
  Esteen_Line_Warnings = 0;
  Esteen_Multipart_Noted = 0;
  Toshiba_VF_Family_Reset();
  Toshiba_VF_Note_Given = 0;
  Toshiba_PD_Note_Given = 0;
  Table_Position_Sign = 1;
  Float_Range_Span = FLOAT_RANGE_SPAN_START;
  Header_PostProc_Hook = nullptr;
  Image_PreProc_Hook = nullptr;
  Conv_Copy_Header_Hook = nullptr;
  Conv_Free_Header_Hook = nullptr;
  Conv_Read_File_Hook = nullptr;
  Conv_Free_File_Hook = nullptr;
  Registered = false;
}
