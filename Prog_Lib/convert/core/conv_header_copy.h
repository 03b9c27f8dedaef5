// Deep copy and free of image records, the free of a record's pixels and of a list, the resizing
// of a list, and the registry of the format-private storage kinds.
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// ---- format-private storage ----------------------------------------------------------------
// A reader that hangs storage on g2.storage sets g2.storage_kind and registers, once, the copy
// and free of that kind. The record's copy calls the copy of the source's kind (the target then
// carries the same kind); the record's free calls the free of its kind. A kind without
// registered functions is neither copied nor freed.

// Gives target its own copy of source's storage: 1, or 0 after the allocation-failure pair.
typedef int (*Brin_Storage_Copy_Fct)(HWND owner, Brin_Image* target, Brin_Image* source);
// Releases the record's storage and clears g2.storage.
typedef void (*Brin_Storage_Free_Fct)(HWND owner, Brin_Image* ima);

// 0 for a kind outside 1 to STORAGE_KIND_COUNT - 1.
int Brin_Storage_Register(uint8_t kind, Brin_Storage_Copy_Fct copy_fct, Brin_Storage_Free_Fct free_fct);
// Empties the storage registry (tests).
void Brin_Storage_Reset(void);

// Optional process-wide hooks, NULL unless set: the copy returns the hook's result in place of 1,
// the free calls the hook just before it releases the record.
extern int (*Conv_Copy_Header_Hook)(HWND owner, Brin_Image* target, Brin_Image* source);
extern void (*Conv_Free_Header_Hook)(HWND owner, Brin_Image* ima);

// ---- records and lists ---------------------------------------------------------------------

// Copies everything source owns into target (as a rule a fresh record) except the pixels, the
// borrowed module template and the tail fields; a memory input's block is shared, never copied.
// 1, or 0 after the first allocation failure (target is then partly filled; the caller frees it).
int Brin_Image_Copy_Header(HWND owner, Brin_Image* target, Brin_Image* source);

// Replaces *field with an owned copy of text; NULL or an empty text leaves it. 1, or 0 after the
// strdup pair naming var.
int Brin_Image_Set_Text(HWND owner, char** field, const char* text, const char* var);

// Frees the record and everything it owns; a memory input's block is left to its caller.
void Brin_Image_Free_Header(HWND owner, Brin_Image* ima);

// Frees every record of a non-NULL list in order, then the array.
void Brin_Image_Header_Free_List(HWND owner, Brin_Image** list);

// Frees the pixels alone and clears data and data_size.
void Brin_Image_Free_Data(HWND owner, Brin_Image* ima);

// Resizes *ima_list to n records (new records are copies of the first, records from n on are
// freed); n, or 0 after an allocation failure. Messages go to Main_Hwnd.
int Brin_Image_Header_Adjust_NbSlices(Brin_Image*** ima_list, int n);

// Makes *ima_list hold exactly n records, whatever their slices and frames: new records are
// copies of the first, records from n on are freed (n 0 frees them all). The list may move, so a
// reader holds its current record as an index. n, or 0 after an allocation failure (the list
// then holds the records made so far). A reader bounds n by what its input can describe before
// it asks.
int Brin_Image_Header_Resize_List(Brin_Image*** ima_list, int n);

// Appends a copy of the first record to a list of count records that grows one record at a time,
// as a reader meets its images: the array, of *room entries (the NULL included; count + 1 is
// always right to start from), grows by half its size when full, so that n appends neither walk
// the list nor move it more than a few dozen times. The new record, or NULL after an allocation
// failure (the list then still holds its count records). The list may move.
Brin_Image* Brin_Image_Header_Append_Copy(Brin_Image*** ima_list, int count, int* room);

// ---- owned vectors -------------------------------------------------------------------------
// Readers allocate the record's vectors through these, so that the stored length always matches
// what was allocated. Each frees the former vector, allocates count elements zero-filled, and
// stores the count; count 0 leaves the vector NULL. 0 after the calloc failure pair naming var.
int Brin_Image_Alloc_Vector(HWND owner, void** vector, uint32_t* length, uint32_t count,
                            size_t element_size, const char* var);

template <typename T>
int Brin_Image_Alloc_Vector(HWND owner, T** vector, uint32_t* length, uint32_t count,
                            const char* var)
{
  void* raw = *vector;
  int result = Brin_Image_Alloc_Vector(owner, &raw, length, count, sizeof(T), var);
  *vector = static_cast<T*>(raw);
  return result;
}

// Resizes a counted vector to count entries, keeping the entries it holds: new entries are
// zero-filled, shrinking drops the last ones (plain values only), count 0 frees it. For vectors
// that grow entry by entry as a reader meets them. 1, or 0 after the realloc pair naming var
// with the caller's source and line (the vector is then unchanged).
int Brin_Image_Resize_Vector_Bytes(HWND owner, void** vector, uint32_t* length, uint32_t count,
                                   size_t element_size, const char* var, const char* source,
                                   int line);

template <typename T>
int Brin_Image_Resize_Vector(HWND owner, T** vector, uint32_t* length, uint32_t count,
                             const char* var, const char* source, int line)
{
  void* raw = *vector;
  int result = Brin_Image_Resize_Vector_Bytes(owner, &raw, length, count, sizeof(T), var, source,
                                              line);
  *vector = static_cast<T*>(raw);
  return result;
}

// The same for a vector of owned texts: the texts of the former vector (length of them) are freed
// with it, and the new vector holds count NULL texts.
int Brin_Image_Alloc_Text_Vector(HWND owner, char*** vector, uint32_t* length, uint32_t count,
                                 const char* var);
