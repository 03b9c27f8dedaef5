// Typed value getters of attributes: dates, times, person names, texts, byte buffers, integers
// and floats, each from a ring of 128 result slots that the getter owns (a result stays valid
// for the next 127 calls of the same getter; the caller never frees it). Each getter sets the
// attribute's vm to the number of values it found. Values the header read left in its input
// (longer than DICOM_VALUE_IN_MEMORY bytes) are loaded on demand from the input they came from.
#pragma once
#include <cstddef>
#include <cstdint>

#include "NEMA_Tag_Attribute.h"
#include "conv_name_fct.h"
#include "conv_time_fct.h"
#include "win_types.h"

constexpr int DICOM_VALUE_RING_SIZE = 128;
// Values up to this many bytes are read with the header; longer ones stay in the input.
constexpr int32_t DICOM_VALUE_IN_MEMORY = 1024;

// ---- the read source ---------------------------------------------------------------------------
// The input of the header read in progress: kind 1 (INPUT_FILE) names a file (the name is
// copied), kind 2 (INPUT_MEMORY) a block of size bytes that must outlive the records read from
// it. The NEMA driver sets it before it reads a header. 1, or 0 for an unknown kind.
int DICOM_Read_Source_Set(HWND ctx, uint8_t kind, const void* source, uint32_t size);
// The current source (NULL when none) with its kind and size.
const void* DICOM_Read_Source_Get(uint8_t* kind, uint32_t* size);
// Ties every attribute of list (items included) whose value is still in the input to the
// current source, so that a getter reads it from there whatever has been read since. The driver
// calls it on the list of each record it completes. The number of attributes tied.
int DICOM_Read_Source_Bind(HWND ctx, DICOM_Attribute* list);
// Forgets the ties of the attributes of list (items included). The owner of a list calls it
// before freeing the list, so that a node allocated later at a freed node's address is not
// taken for it.
void DICOM_Read_Source_Release(const DICOM_Attribute* list);

// ---- getters: (ctx, attribute, VR): VR 0 takes the attribute's VR_read, else its VR_dict -------
Brin_Date* DICOM_Attribute_Value_Date(HWND ctx, DICOM_Attribute* tag, uint16_t VR);
Brin_Time* DICOM_Attribute_Value_Time(HWND ctx, DICOM_Attribute* tag, uint16_t VR);
Brin_Name* DICOM_Attribute_Value_Name(HWND ctx, DICOM_Attribute* tag, uint16_t VR);
// One text per value; an empty value of a multi-valued VR is NULL.
char** DICOM_Attribute_Value_Str(HWND ctx, DICOM_Attribute* tag, uint16_t VR);
unsigned char* DICOM_Attribute_Value_Buffer(HWND ctx, DICOM_Attribute* tag, uint16_t VR);
// Text values beyond the 32-bit range are clamped to it.
int32_t* DICOM_Attribute_Value_Int(HWND ctx, DICOM_Attribute* tag, uint16_t VR);
float* DICOM_Attribute_Value_Float(HWND ctx, DICOM_Attribute* tag, uint16_t VR);

// Frees the rings, the read source and the ties (tests).
void DICOM_Read_Data_Reset(void);
