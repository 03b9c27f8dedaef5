// Attributes made by the programs: DICOM_Attribute_Add finds or creates an attribute, encodes
// the values of its argument list by the VR given, marks it as the programs' own and validates
// it. One builder per VR (or VR family) does the encoding.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "NEMA_Tag_Attribute.h"
#include "win_types.h"

// Adds (group, element) with VR at the cursor's position of *list unless it already holds a
// value, and returns the head of the list. nb_arg > 0: that many values follow, one argument
// (or record) each:
//   AT, OB, OW, SS, US, IS, SL, UL  int (AT: group, element pairs)
//   FL, FD                          double (a float argument arrives as one)
//   DS                              const float*
//   DA  Brin_Date   TM  Brin_Time   DT  Brin_Date, Brin_Time   PN  Brin_Name
//   AE, CS, LO, SH, UI, AS, LT, ST, UT  const char* (AS, LT, ST, UT: one text)
//   SQ                              an int of flags OR-ed into the attribute's flags
// nb_arg < 0 is the array form: one pointer to -nb_arg values follows (DT: a Brin_Date and a
// Brin_Time pointer). Arrays hold the values at their stored width: unsigned char (OB),
// uint16_t (OW, US), int16_t (SS), int32_t (SL, UL), int (IS), float (FL, DS), double (FD),
// const char* (texts), Brin_Date, Brin_Time. AT, PN, UI and the single texts have no array form:
// they warn and read -nb_arg values from the argument list.
DICOM_Attribute* DICOM_Attribute_Add(HWND ctx, DICOM_Sequence_Root* root, DICOM_Attribute** list,
                                     uint16_t group, uint16_t element, uint16_t VR, int nb_arg,
                                     ...);

// The builders: (ctx, nb_arg, the values, &length) give a new value buffer (the attribute's
// afterwards; one NUL byte follows the `length` bytes) or NULL.
typedef unsigned char* (*DICOM_Tag_Builder)(HWND ctx, int nb_arg, va_list values,
                                            int32_t* length);
unsigned char* DICOM_Tag_Add_AT(HWND ctx, int nb_arg, va_list values, int32_t* length);
unsigned char* DICOM_Tag_Add_DA(HWND ctx, int nb_arg, va_list values, int32_t* length);
unsigned char* DICOM_Tag_Add_DT(HWND ctx, int nb_arg, va_list values, int32_t* length);
unsigned char* DICOM_Tag_Add_DS(HWND ctx, int nb_arg, va_list values, int32_t* length);
unsigned char* DICOM_Tag_Add_FL(HWND ctx, int nb_arg, va_list values, int32_t* length);
unsigned char* DICOM_Tag_Add_FD(HWND ctx, int nb_arg, va_list values, int32_t* length);
unsigned char* DICOM_Tag_Add_IS(HWND ctx, int nb_arg, va_list values, int32_t* length);
unsigned char* DICOM_Tag_Add_OB(HWND ctx, int nb_arg, va_list values, int32_t* length);
unsigned char* DICOM_Tag_Add_OW(HWND ctx, int nb_arg, va_list values, int32_t* length);
unsigned char* DICOM_Tag_Add_PN(HWND ctx, int nb_arg, va_list values, int32_t* length);
unsigned char* DICOM_Tag_Add_SL(HWND ctx, int nb_arg, va_list values, int32_t* length);
unsigned char* DICOM_Tag_Add_VR_SS(HWND ctx, int nb_arg, va_list values, int32_t* length);
unsigned char* DICOM_Tag_Add_TM(HWND ctx, int nb_arg, va_list values, int32_t* length);
unsigned char* DICOM_Tag_Add_VR_UI(HWND ctx, int nb_arg, va_list values, int32_t* length);
unsigned char* DICOM_Tag_Add_VR_UL(HWND ctx, int nb_arg, va_list values, int32_t* length);
unsigned char* DICOM_Tag_Add_US(HWND ctx, int nb_arg, va_list values, int32_t* length);
unsigned char* DICOM_Tag_Add_VR_SH(HWND ctx, int nb_arg, va_list values, int32_t* length);
unsigned char* DICOM_Tag_Add_UT(HWND ctx, int nb_arg, va_list values, int32_t* length);
