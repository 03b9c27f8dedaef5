/*
 * Puts the library's shared state back by running its parts' resets in turn, then zeroes the
 * keep-private switch directly.
 */
#include "NEMA_Reset.h"

#include "NEMA_Dictionary.h"
#include "NEMA_Read_Data.h"
#include "NEMA_Read_IOD.h"
#include "NEMA_Tag_Copy.h"
#include "NEMA_Tag_Parse.h"
#include "conv_name_fct.h"
#include "conv_time_fct.h"

void DICOM_Reset(void)
{
  DICOM_Module_Reset();
  DICOM_Attribute_Parse_Reset();
  DICOM_Read_Data_Reset();
  DICOM_Dictionary_Reset();
  Brin_Date_Time_Reset();
  Brin_Name_Reset();
  DICOM_Keep_Private = 0;
}
