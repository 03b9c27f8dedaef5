// The registration of every reader of the library: the one list that names them, outside the
// core, which reaches the readers only through what they registered.
#include "conv_register.h"

#include "NEMA_Compression_Vendor.h"
#include "NEMA_Read_Image.h"
#include "local_ADAC.h"
#include "local_ATL_Image.h"
#include "local_Analyze.h"
#include "local_Bruker.h"
#include "local_Camtronics_XA.h"
#include "local_Dichte_pQCT.h"
#include "local_Elscint.h"
#include "local_Elscint_Esteen.h"
#include "local_Fonar.h"
#include "local_Ge_CT9800.h"
#include "local_Ge_GEMS_PET.h"
#include "local_Ge_Pace.h"
#include "local_Ge_Signa_3.h"
#include "local_Ge_Signa_5.h"
#include "local_Ge_Sytec.h"
#include "local_IGB.h"
#include "local_Imatron.h"
#include "local_Interfile.h"
#include "local_JPEG.h"
#include "local_KretzFile.h"
#include "local_Lead.h"
#include "local_Materialise.h"
#include "local_Medison.h"
#include "local_NEMA.h"
#include "local_Optimed.h"
#include "local_Pegasus.h"
#include "local_Philips_HDL1.h"
#include "local_Philips_JUSTFF.h"
#include "local_Philips_MRH1.h"
#include "local_Picker_IIF.h"
#include "local_Picker_IQ.h"
#include "local_Raw.h"
#include "local_SMIS.h"
#include "local_Shimadzu_MR.h"
#include "local_Shimadzu_SCT.h"
#include "local_Siemens_ECAT.h"
#include "local_Siemens_Raw_A.h"
#include "local_Siemens_Raw_B.h"
#include "local_Siemens_Raw_C.h"
#include "local_Siemens_Raw_D.h"
#include "local_Siemens_Raw_E.h"
#include "local_Siemens_Raw_F.h"
#include "local_TAR.h"
#include "local_TIFF.h"
#include "local_Toshiba_NM.h"
#include "local_Toshiba_PD.h"
#include "local_Toshiba_VF.h"
#include "local_Varian.h"
#include "local_lumisys.h"

namespace {
// Fills the core's format table with the library's readers, once until the next reset.
// Brin_Convert_Register_All returns at once while the flag is set; otherwise it sets the flag,
// gives the core the callback that clears it, and runs the registrations one after another. After
// a reset the callback has cleared the flag, so the next call goes through the whole list again.
// The flag is the state that ties these two functions together.
bool Registered = false;

// The library's reset empties the format table: the next registration fills it again.
void Forget_Registration(void)
{
  Registered = false;
}

}  // namespace

void Brin_Convert_Register_All(void)
{
  if (Registered)
    return;
  // The flag goes up before the registrations run, so a call made from inside one of them returns
  // at the check above instead of starting the list again.
  Registered = true;
  // Without this callback the flag would stay true after a reset had emptied the table, and later
  // calls would return without putting the readers back.
  Brin_Convert_Register_Reset(Forget_Registration);
  // A new reader needs its header included above and its call added to this list. The calls run
  // from top to bottom, so moving a line changes the order in which the readers register.
  NEMA_Register_Reader();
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
  Fonar_Register();
  GE_GEMS_PET_Register();
  Picker_IIF_Register();
  ADAC_Register();
  Elscint_Esteen_Register();
  GE_SIGNA_3_Register();
  GE_Sytec_Register();
  Imatron_Register();
  Interfile_Register();
  KretzFile_Register();
  Medison_Register();
  Philips_JUSTFF_Register();
  Shimadzu_MR_Register();
  Siemens_ECAT_Register();
  Siemens_NUMARIS_1_Register();
  Siemens_NUMARIS_2_Register();
  Siemens_SomatomPlus_Register();
  Siemens_SomatomPlus4_Register();
  Siemens_Vision_Register();
  SMIS_Register();
  Toshiba_NM_Register();
  Toshiba_PD_Register();
  Toshiba_VF_Register();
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
