// Registers the readers of the second scanner family, one call per reader.
#include "scanners_II_register.h"
#include "local_Fonar.h"
#include "local_Ge_GEMS_PET.h"
#include "local_Picker_IIF.h"

#include "local_ADAC.h"
#include "local_Elscint_Esteen.h"
#include "local_Ge_Signa_3.h"
#include "local_Ge_Sytec.h"
#include "local_Imatron.h"
#include "local_Interfile.h"
#include "local_KretzFile.h"
#include "local_Medison.h"
#include "local_Philips_JUSTFF.h"
#include "local_Shimadzu_MR.h"
#include "local_SMIS.h"
#include "local_Siemens_ECAT.h"
#include "local_Siemens_Raw_A.h"
#include "local_Siemens_Raw_B.h"
#include "local_Siemens_Raw_C.h"
#include "local_Siemens_Raw_D.h"
#include "local_Siemens_Raw_E.h"
#include "local_Toshiba_NM.h"
#include "local_Toshiba_PD.h"
#include "local_Toshiba_VF.h"

// Calls the registration function of one reader after another, with no arguments, conditions or
// state kept here. A reader joins the family by having its header included above and its call
// added to this list; without the call, this function leaves it out.
void Scanners_II_Register(void)
{
  Fonar_Register();
  GE_GEMS_PET_Register();
  Picker_IIF_Register();
  // From here on the calls run alphabetically, ignoring case; the three above stand apart, as
  // their includes do.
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
  // The five calls from here to Siemens_Vision_Register match no header by name; the includes that
  // remain for them are local_Siemens_Raw_A.h to local_Siemens_Raw_E.h.
  Siemens_NUMARIS_1_Register();
  Siemens_NUMARIS_2_Register();
  Siemens_SomatomPlus_Register();
  Siemens_SomatomPlus4_Register();
  Siemens_Vision_Register();
  SMIS_Register();
  Toshiba_NM_Register();
  Toshiba_PD_Register();
  Toshiba_VF_Register();
}
