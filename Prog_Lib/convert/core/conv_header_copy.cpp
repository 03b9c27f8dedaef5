// Deep copy and free of image records and lists. Every owned field of the record is one row of
// Owned_Fields, made from the list of the record's fields (conv_image_fields.inc), which both
// the copy and the free walk, so that the two can never disagree on what a record owns.
#include "conv_header_copy.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "NEMA_Read_Data.h"
#include "NEMA_Tag_Attribute.h"
#include "NEMA_Tag_Copy.h"
#include "utility_message.h"

// Copies and frees image records, and grows or shrinks the NULL-terminated lists that hold them. A
// copy sets the plain members first, then empties the target's owned fields, assigns the groups g1
// to g4 whole, forgets the borrowed pointers and duplicates each owned field; the DICOM list, the
// storage and the optional hook come last. The storage goes through functions registered per kind,
// so a kind must be registered before its records are copied or freed. The list functions build
// new entries as full copies of the first record, and the vector functions at the end keep a
// pointer and its count in step.
int (*Conv_Copy_Header_Hook)(HWND owner, Brin_Image* target, Brin_Image* source) = nullptr;
// Called when the owned fields have been released and set to NULL but the record itself still
// exists. Brin_Image_Free_Header frees the record right after, so the hook must not do that
// itself.
void (*Conv_Free_Header_Hook)(HWND owner, Brin_Image* ima) = nullptr;

namespace {

// ---- storage registry ----------------------------------------------------------------------

struct Storage_Functions {
  // Either function may be NULL. Without a copy function a copied record simply has no storage;
  // without a free function the storage stays where it is.
  Brin_Storage_Copy_Fct copy_fct;
  Brin_Storage_Free_Fct free_fct;
};
// Indexed by storage kind. Static storage starts zeroed, so a kind that was not registered has two
// NULL functions, which the copy and the free below test for.
Storage_Functions Storage_Registry[STORAGE_KIND_COUNT];

// Gives NULL for STORAGE_NONE and for a kind past the table, which keeps a kind read from a record
// from indexing outside it. A result that is not NULL says nothing about registration: its
// functions may still be NULL.
const Storage_Functions* Storage_Of(uint8_t kind)
{
  if (kind == STORAGE_NONE || kind >= STORAGE_KIND_COUNT)
    return nullptr;
  return &Storage_Registry[kind];
}

// ---- the owned fields ----------------------------------------------------------------------

enum Owned_Kind : uint8_t {
  OWN_TEXT,         // char*
  OWN_VECTOR,       // array of element_size bytes per element, count in the length field
  OWN_TEXT_VECTOR,  // array of char*, each text owned, count in the length field
  OWN_DATE,         // Brin_Date
  OWN_TIME,         // Brin_Time
  OWN_NAME,         // Brin_Name
  OWN_CODE,         // Code_Item
};

// Places are kept as offsets from the start of the record, not as pointers, so one row serves the
// source and the target alike.
struct Owned_Field {
  Owned_Kind kind;
  size_t offset;
  size_t length_offset;  // vectors only
  uint8_t length_size;   // 2 or 4 bytes; vectors only
  size_t element_size;   // vectors only
  const char* var;       // the target field as the allocation messages name it
};

// The field argument may be a nested name: it is pasted after "target->" for the messages and
// handed whole to offsetof.
#define FIELD_AT(field) offsetof(Brin_Image, field)
#define PLAIN_ROW(kind, field) {kind, FIELD_AT(field), 0, 0, 0, "target->" #field},
// sizeof does not evaluate declval, so the width of the count member is found without a record: 2
// for a uint16_t, 4 for a uint32_t. Length_Of and Keep_Length_Honest choose their access by it.
#define COUNTED_ROW(kind, field, length, element_size)                               \
  {kind, FIELD_AT(field), FIELD_AT(length),                                          \
   static_cast<uint8_t>(sizeof(std::declval<Brin_Image&>().length)), element_size,  \
   "target->" #field},

// Every owned field of the list of the record's fields, in its order.
const Owned_Field Owned_Fields[] = {
#define BRIN_TEXT(field) PLAIN_ROW(OWN_TEXT, field)
#define BRIN_DATE(field) PLAIN_ROW(OWN_DATE, field)
#define BRIN_TIME(field) PLAIN_ROW(OWN_TIME, field)
#define BRIN_NAME(field) PLAIN_ROW(OWN_NAME, field)
#define BRIN_CODE(field) PLAIN_ROW(OWN_CODE, field)
#define BRIN_VECTOR(field, length) \
  COUNTED_ROW(OWN_VECTOR, field, length, sizeof(*std::declval<Brin_Image&>().field))
#define BRIN_TEXT_VECTOR(field, length) COUNTED_ROW(OWN_TEXT_VECTOR, field, length, sizeof(char*))
#include "conv_image_fields.inc"
};

// Nothing checks T against the field. The caller picks it from the kind of the row, and a wrong
// pair reads or writes the bytes of neighbouring members.
template <typename T>
T* At(Brin_Image* ima, size_t offset)
{
  return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(ima) + offset);
}

// Widens both count widths to 32 bits. Meant for the two vector kinds: the other rows have
// length_offset 0, which is no count.
uint32_t Length_Of(Brin_Image* ima, const Owned_Field& row)
{
  if (row.length_size == sizeof(uint16_t))
    return *At<uint16_t>(ima, row.length_offset);
  return *At<uint32_t>(ima, row.length_offset);
}

// A vector that was not copied (NULL in the source) must not keep the source's count.
int Keep_Length_Honest(Brin_Image* ima, const Owned_Field& row)
{
  // The vector copies do not write the count; it came over with the plain members. With a source
  // count of 7 and a NULL vector, the target would claim 7 elements it does not have, so the count
  // goes back to 0 here.
  if (*At<void*>(ima, row.offset) != nullptr)
    return 1;
  if (row.length_size == sizeof(uint16_t))
    *At<uint16_t>(ima, row.length_offset) = 0;
  else
    *At<uint32_t>(ima, row.length_offset) = 0;
  // The result is 1 on both paths, so Copy_Field can chain this after a copy with && and still
  // return the result of the copy.
  return 1;
}

// length must be the count the array was made with. Entries may be NULL, as free ignores them, so
// an array filled only in part can be released here too.
void Free_Text_Vector(char*** vector, uint32_t length)
{
  if (*vector == nullptr)
    return;
  for (uint32_t i = 0; i < length; ++i)
    free((*vector)[i]);
  free(*vector);
  *vector = nullptr;
}

void Free_Code_Item(Code_Item* item)
{
  char** texts[] = {&item->code_value, &item->coding_scheme, &item->code_meaning,
                    &item->original_name};
  for (char** text : texts) {
    free(*text);
    *text = nullptr;
  }
}

// Releases one field and leaves its pointer NULL, so a second pass finds nothing to free. The
// count is not reset, and for a text vector it must still be the old one when this runs, as it
// bounds the loop over the texts.
void Free_Field(Brin_Image* ima, const Owned_Field& row)
{
  switch (row.kind) {
    case OWN_TEXT:
    case OWN_VECTOR: {
      void** pointer = At<void*>(ima, row.offset);
      free(*pointer);
      *pointer = nullptr;
      break;
    }
    case OWN_TEXT_VECTOR:
      Free_Text_Vector(At<char**>(ima, row.offset), Length_Of(ima, row));
      break;
    case OWN_DATE:
      Brin_Date_Free(At<Brin_Date>(ima, row.offset));
      break;
    case OWN_TIME:
      Brin_Time_Free(At<Brin_Time>(ima, row.offset));
      break;
    case OWN_NAME:
      Brin_Name_Free(At<Brin_Name>(ima, row.offset));
      break;
    case OWN_CODE:
      Free_Code_Item(At<Code_Item>(ima, row.offset));
      break;
  }
}

// After the groups have been copied member by member, the target's pointers are the source's:
// forget them (without freeing) before each is duplicated.
void Detach_Field(Brin_Image* ima, const Owned_Field& row)
{
  switch (row.kind) {
    case OWN_TEXT:
    case OWN_VECTOR:
    case OWN_TEXT_VECTOR:
      *At<void*>(ima, row.offset) = nullptr;
      break;
    // An empty value is assigned instead of calling Brin_Date_Free: the pointers inside still
    // belong to the source, and freeing them would take them from under it. The same holds for the
    // time, name and code cases.
    case OWN_DATE:
      *At<Brin_Date>(ima, row.offset) = Brin_Date{};
      break;
    case OWN_TIME:
      *At<Brin_Time>(ima, row.offset) = Brin_Time{};
      break;
    case OWN_NAME:
      *At<Brin_Name>(ima, row.offset) = Brin_Name{};
      break;
    case OWN_CODE:
      *At<Code_Item>(ima, row.offset) = Code_Item{};
      break;
  }
}

// A non-empty source text replaces the target's; an empty or NULL one leaves it.
int Copy_Text(HWND owner, char** target, const char* source, const char* var)
{
  if (source == nullptr || source[0] == '\0')
    return 1;
  // The duplicate is made before the old text is released, so a failed allocation leaves the
  // target as it was.
  char* copy = strdup(source);
  if (copy == nullptr) {
    BRIN_STRDUP_ERROR(owner, var);
    return 0;
  }
  free(*target);
  *target = copy;
  return 1;
}

// Stops at the first text that fails. Those copied before it already belong to the target and go
// when the target is freed.
int Copy_Code_Item(HWND owner, Code_Item* target, const Code_Item* source, const char* var)
{
  // The order in which the texts are copied, as the messages report them.
  return Copy_Text(owner, &target->code_meaning, source->code_meaning, var) &&
         Copy_Text(owner, &target->code_value, source->code_value, var) &&
         Copy_Text(owner, &target->coding_scheme, source->coding_scheme, var) &&
         Copy_Text(owner, &target->original_name, source->original_name, var);
}

// Copies the elements byte for byte, so it suits only elements that own nothing themselves; arrays
// of texts go through Copy_Text_Vector. A NULL or empty source counts as success and leaves the
// target alone, which after Detach_Field means NULL.
int Copy_Vector(HWND owner, void** target, const void* source, uint32_t length,
                size_t element_size, const char* var)
{
  if (source == nullptr || length == 0)
    return 1;
  void* copy = malloc(static_cast<size_t>(length) * element_size);
  if (copy == nullptr) {
    BRIN_MALLOC_ERROR(owner, var, length, element_size);
    return 0;
  }
  memcpy(copy, source, static_cast<size_t>(length) * element_size);
  free(*target);
  *target = copy;
  return 1;
}

// Unlike Copy_Vector this does not free the old target, so the field must be NULL on entry, as
// Detach_Field leaves it.
int Copy_Text_Vector(HWND owner, char*** target, char* const* source, uint32_t length,
                     const char* var)
{
  if (source == nullptr || length == 0)
    return 1;
  // The zeroed array matters twice: Copy_Text frees what an entry held before, and it skips empty
  // texts. A source of "A", "", "B" therefore becomes "A", NULL, "B", with the count still 3.
  char** copy = static_cast<char**>(calloc(length, sizeof(char*)));
  if (copy == nullptr) {
    BRIN_CALLOC_ERROR(owner, var, length, sizeof(char*));
    return 0;
  }
  *target = copy;  // owned by the target from here, so a failure below leaks nothing
  for (uint32_t i = 0; i < length; ++i)
    if (!Copy_Text(owner, &copy[i], source[i], var))
      return 0;
  return 1;
}

// The count is read from the source, and the result is 1 or 0 as for the copy functions it calls.
// The date, time and name copies get no owner and no field name.
int Copy_Field(HWND owner, Brin_Image* target, Brin_Image* source, const Owned_Field& row)
{
  switch (row.kind) {
    case OWN_TEXT:
      return Copy_Text(owner, At<char*>(target, row.offset), *At<char*>(source, row.offset),
                       row.var);
    case OWN_VECTOR:
      return Copy_Vector(owner, At<void*>(target, row.offset), *At<void*>(source, row.offset),
                         Length_Of(source, row), row.element_size, row.var) &&
             Keep_Length_Honest(target, row);
    case OWN_TEXT_VECTOR:
      return Copy_Text_Vector(owner, At<char**>(target, row.offset),
                              *At<char**>(source, row.offset), Length_Of(source, row), row.var) &&
             Keep_Length_Honest(target, row);
    case OWN_DATE:
      return Brin_Date_Copy(At<Brin_Date>(target, row.offset), At<Brin_Date>(source, row.offset));
    case OWN_TIME:
      return Brin_Time_Copy(At<Brin_Time>(target, row.offset), At<Brin_Time>(source, row.offset));
    case OWN_NAME:
      return Brin_Name_Copy(At<Brin_Name>(target, row.offset), At<Brin_Name>(source, row.offset));
    case OWN_CODE:
      return Copy_Code_Item(owner, At<Code_Item>(target, row.offset),
                            At<Code_Item>(source, row.offset), row.var);
  }
  // Reached only for a kind outside the enum, which counts as a failed copy.
  return 0;
}

// The kind goes back to STORAGE_NONE only once the storage pointer is NULL, so a registered free
// function has to clear g2.storage itself.
void Free_Storage(HWND owner, Brin_Image* ima)
{
  const Storage_Functions* functions = Storage_Of(ima->g2.storage_kind);
  if (functions != nullptr && functions->free_fct != nullptr)
    functions->free_fct(owner, ima);
  // Storage of a kind nobody registered is not ours to interpret: it is left as the reader
  // left it.
  if (ima->g2.storage == nullptr)
    ima->g2.storage_kind = STORAGE_NONE;
}

int Copy_Storage(HWND owner, Brin_Image* target, Brin_Image* source)
{
  target->g2.storage = nullptr;
  target->g2.storage_kind = STORAGE_NONE;
  const Storage_Functions* functions = Storage_Of(source->g2.storage_kind);
  if (functions == nullptr || functions->copy_fct == nullptr)
    return 1;
  // The kind is set before the call, so the copy function sees it in the target, and if it fails
  // half-way a later Free_Storage still finds the matching free function.
  target->g2.storage_kind = source->g2.storage_kind;
  return functions->copy_fct(owner, target, source);
}

// Assigned one by one, as a whole-record assignment would also overwrite the target's owned
// pointers. This replaces input_type, so the caller must have saved the old one; nb_bytes_read is
// left for the end of the copy.
void Copy_Top_Scalars(Brin_Image* target, const Brin_Image* source)
{
  target->key = source->key;
  target->checksum = source->checksum;
  target->NEMA_transfert = source->NEMA_transfert;
  target->header_offset = source->header_offset;
  target->input_type = source->input_type;
  target->flags = source->flags;
  target->format = source->format;
  target->modality = source->modality;
  target->scan_type = source->scan_type;
  target->x = source->x;
  target->y = source->y;
  target->z = source->z;
  target->t = source->t;
  target->list_index = source->list_index;
  target->image_offset = source->image_offset;
  target->file_size = source->file_size;
  target->file_offset = source->file_offset;
  target->ima_offset_vect_len = source->ima_offset_vect_len;
  target->icon_len = source->icon_len;
}

// target_kind is the target's input type from before Copy_Top_Scalars. By now target->input_type
// is already the source's and can no longer tell whether the old input was the target's to free.
int Copy_Input(HWND owner, Brin_Image* target, Brin_Image* source, uint8_t target_kind)
{
  if (source->input_type == INPUT_MEMORY) {
    // The caller's block is shared, never duplicated, and never owned by either record.
    if (target_kind != INPUT_MEMORY)
      free(target->input);
    target->input = source->input;
    return 1;
  }
  if (target_kind == INPUT_MEMORY)
    target->input = nullptr;  // the old block was never the target's to free
  return Copy_Text(owner, &target->input, source->input, "target->input");
}

// A source without a list leaves the target's as it is. The root is a local, reset before use,
// that serves this one copy.
int Copy_Dicom_List(HWND owner, Brin_Image* target, Brin_Image* source)
{
  if (source->dicom_list == nullptr)
    return 1;
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(owner, &root);
  return DICOM_Attribute_Copy(owner, &root, &target->dicom_list, source->dicom_list);
}

void Free_Dicom_List(HWND owner, Brin_Image* ima)
{
  if (ima->dicom_list == nullptr)
    return;
  // A node allocated later at a freed node's address must not inherit its tie to the input.
  DICOM_Read_Source_Release(ima->dicom_list);
  DICOM_Sequence_Root root;
  DICOM_Attribute_Sequence_Reset(owner, &root);
  DICOM_Attribute_Delete(owner, &root, &ima->dicom_list, 0xFFFF, 0xFFFF);
  ima->dicom_list = nullptr;
}

void Free_Pointer(char** text)
{
  free(*text);
  *text = nullptr;
}

}  // namespace

// ---- storage registry ----------------------------------------------------------------------

int Brin_Storage_Register(uint8_t kind, Brin_Storage_Copy_Fct copy_fct, Brin_Storage_Free_Fct free_fct)
{
  // Refuses STORAGE_NONE and kinds past the table with 0. Registering a kind again replaces both
  // of its functions.
  if (Storage_Of(kind) == nullptr)
    return 0;
  Storage_Registry[kind] = {copy_fct, free_fct};
  return 1;
}

// Afterwards copies come out without storage, and Free_Storage leaves existing storage in place,
// until the kinds are registered again.
void Brin_Storage_Reset(void)
{
  for (Storage_Functions& functions : Storage_Registry)
    functions = {nullptr, nullptr};
}

// ---- copy ----------------------------------------------------------------------------------

int Brin_Image_Set_Text(HWND owner, char** field, const char* text, const char* var)
{
  // An empty or NULL text is a success that changes nothing, so this cannot be used to clear a
  // field.
  return Copy_Text(owner, field, text, var);
}

int Brin_Image_Copy_Header(HWND owner, Brin_Image* target, Brin_Image* source)
{
  Util_Message(owner, MSG_TRACE_3, "in Brin_Image_Copy_Header()");
  // A record copied onto itself counts as done and gives 1; going on would free the very fields
  // about to be read. A NULL on either side gives 0.
  if (target == nullptr || source == nullptr || target == source)
    return target != nullptr && source != nullptr;

  // Must be read before Copy_Top_Scalars overwrites it, as Copy_Input decides by it whether the
  // old input may be freed.
  uint8_t target_kind = target->input_type;
  Copy_Top_Scalars(target, source);
  const char* top_var[] = {"target->path", "target->name", "target->ext", "target->file_data",
                           "target->file_TAG"};
  // These texts are outside the groups, so the target's pointers are still its own and Copy_Text
  // can free them. Where the source's text is empty, the target keeps its old one.
  char** top_target[] = {&target->path, &target->name, &target->ext, &target->file_data,
                         &target->file_TAG};
  char* top_source[] = {source->path, source->name, source->ext, source->file_data,
                        source->file_TAG};
  for (size_t i = 0; i < sizeof top_var / sizeof top_var[0]; ++i)
    if (!Copy_Text(owner, top_target[i], top_source[i], top_var[i]))
      return 0;
  if (!Copy_Input(owner, target, source, target_kind))
    return 0;

  // The groups are copied member by member, then every owned field is made the target's own.
  for (const Owned_Field& row : Owned_Fields)
    Free_Field(target, row);
  // The target's own fields and storage have to go before the groups are assigned: the assignments
  // overwrite the pointers, and the counts and storage kind needed to free them.
  Free_Storage(owner, target);
  target->g1 = source->g1;
  target->g2 = source->g2;
  target->g3 = source->g3;
  target->g4 = source->g4;
  // The group assignment brought over the source's storage pointer. Left there, freeing the target
  // would release storage the source still uses.
  target->g2.storage = nullptr;
  target->g2.storage_kind = STORAGE_NONE;
  for (const Owned_Field& row : Owned_Fields)
    Detach_Field(target, row);
  // If a row fails, the rows after it are still NULL from Detach_Field, so Brin_Image_Free_Header
  // can be run on the half-copied target, as New_Copy_Of does.
  for (const Owned_Field& row : Owned_Fields)
    if (!Copy_Field(owner, target, source, row))
      return 0;
  if (!Copy_Dicom_List(owner, target, source))
    return 0;
  if (!Copy_Storage(owner, target, source))
    return 0;

  // With a hook set, its answer becomes the result of the whole copy, and the assignment of
  // nb_bytes_read below is not reached.
  if (Conv_Copy_Header_Hook != nullptr)
    return Conv_Copy_Header_Hook(owner, target, source);
  target->nb_bytes_read = source->nb_bytes_read;
  return 1;
}

// ---- free ----------------------------------------------------------------------------------

void Brin_Image_Free_Header(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_3, "in Brin_Image_Free_Header()");
  if (ima == nullptr)
    return;
  for (const Owned_Field& row : Owned_Fields)
    Free_Field(ima, row);
  // The storage free may hand a memory block back to input (a temporary file copy ends), so it
  // runs before input is looked at.
  Free_Storage(owner, ima);
  Free_Pointer(&ima->path);
  Free_Pointer(&ima->name);
  Free_Pointer(&ima->file_TAG);
  Free_Pointer(&ima->file_data);
  Free_Pointer(&ima->ext);
  Free_Dicom_List(owner, ima);
  // A memory block belongs to the caller and is only forgotten; a file name is the record's own
  // text and is freed.
  if (ima->input_type != INPUT_MEMORY)
    Free_Pointer(&ima->input);
  ima->input = nullptr;
  Brin_Image_Set_Data(ima, nullptr, 0);
  if (Conv_Free_Header_Hook != nullptr)
    Conv_Free_Header_Hook(owner, ima);
  free(ima);
}

// Frees the records up to the NULL entry, then the array itself. The list comes by value, so the
// caller's pointer is stale afterwards.
void Brin_Image_Header_Free_List(HWND owner, Brin_Image** list)
{
  if (list == nullptr)
    return;
  for (Brin_Image** entry = list; *entry != nullptr; ++entry)
    Brin_Image_Free_Header(owner, *entry);
  free(list);
}

void Brin_Image_Free_Data(HWND owner, Brin_Image* ima)
{
  (void)owner;
  if (ima != nullptr)
    Brin_Image_Set_Data(ima, nullptr, 0);
}

// ---- lists ---------------------------------------------------------------------------------

int Brin_Image_Header_Adjust_NbSlices(Brin_Image*** ima_list, int n)
{
  // n is the number of slices wanted. One record with z 10 and t 3 holds 30, so n 30 leaves the
  // list untouched; two records of one slice each with n 5 go on to Brin_Image_Header_Resize_List,
  // which makes 5 records.
  if (ima_list == nullptr || *ima_list == nullptr || n < 0)
    return 0;
  Brin_Image** list = *ima_list;
  int count = 0;
  uint64_t slices = 0;
  for (; list[count] != nullptr; ++count)
    slices += static_cast<uint64_t>(list[count]->z) * list[count]->t;
  Util_Message(Main_Hwnd, MSG_TRACE, "Brin_Image_Header_Adjust_NbSlices() -> from:%d to:%d slices",
               count, n);
  if (slices == static_cast<uint64_t>(n))
    return n;
  return Brin_Image_Header_Resize_List(ima_list, n);
}

namespace {

// A new record copied from first; NULL after an allocation failure (a copy that failed half-way
// is freed, not kept).
Brin_Image* New_Copy_Of(Brin_Image* first)
{
  Brin_Image* copy = Brin_Image_New(Main_Hwnd, "(*ima_list)[k]");
  if (copy != nullptr && !Brin_Image_Copy_Header(Main_Hwnd, copy, first)) {
    Brin_Image_Free_Header(Main_Hwnd, copy);
    copy = nullptr;
  }
  return copy;
}

}  // namespace

// Makes the list exactly n records long and returns n, or 0 on failure. Growing from 2 to 5
// allocates 6 pointers and fills entries 2, 3 and 4 with copies of record 0; shrinking from 5 to 2
// frees those three. The array may move, so pointers to it held elsewhere become stale.
int Brin_Image_Header_Resize_List(Brin_Image*** ima_list, int n)
{
  if (ima_list == nullptr || *ima_list == nullptr || n < 0)
    return 0;
  Brin_Image** list = *ima_list;
  int count = 0;
  while (list[count] != nullptr)
    ++count;

  if (count < n) {
    if (count == 0)
      return 0;  // no first record to copy from
    Brin_Image** grown =
        static_cast<Brin_Image**>(realloc(list, (static_cast<size_t>(n) + 1) * sizeof(Brin_Image*)));
    // A failed realloc leaves the old array valid, and *ima_list still points to it.
    if (grown == nullptr) {
      BRIN_REALLOC_ERROR(Main_Hwnd, "(*ima_list)", static_cast<size_t>(n) + 1, sizeof(Brin_Image*));
      return 0;
    }
    *ima_list = grown;
    for (int k = count; k < n; ++k) {
      // A copy that failed is not kept: the list ends before it and the call fails.
      Brin_Image* copy = New_Copy_Of(grown[0]);
      // Stored before the test, so a NULL copy ends the list at k and the records made so far stay
      // reachable.
      grown[k] = copy;
      if (copy == nullptr)
        return 0;
      grown[k + 1] = nullptr;
    }
    grown[n] = nullptr;
    return n;
  }

  if (n < count) {
    for (int k = n; k < count; ++k) {
      Brin_Image_Free_Header(Main_Hwnd, list[k]);
      list[k] = nullptr;
    }
    // Shrinking cannot lose the records kept: when realloc fails the larger array stays valid.
    Brin_Image** shrunk =
        static_cast<Brin_Image**>(realloc(list, (static_cast<size_t>(n) + 1) * sizeof(Brin_Image*)));
    if (shrunk != nullptr)
      *ima_list = shrunk;
    (*ima_list)[n] = nullptr;
  }
  return n;
}

// count must be the number of records now in the list, and *room the number of pointers its array
// can hold; neither is checked against the list. The new record is returned but stays owned by the
// list.
Brin_Image* Brin_Image_Header_Append_Copy(Brin_Image*** ima_list, int count, int* room)
{
  // With count at most INT_MAX - 2, count + 2 below cannot overflow an int.
  if (ima_list == nullptr || *ima_list == nullptr || count < 1 || count >= INT_MAX - 1)
    return nullptr;
  // Two more than count: the new record and the closing NULL. With count 4 and room 5, 6 do not
  // fit, so the array grows to 6 + 3 = 9 pointers and the next three appends need no realloc.
  if (count + 2 > *room) {
    size_t grown_room = static_cast<size_t>(count) + 2;
    grown_room += grown_room / 2;
    Brin_Image** grown =
        static_cast<Brin_Image**>(realloc(*ima_list, grown_room * sizeof(Brin_Image*)));
    if (grown == nullptr) {
      BRIN_REALLOC_ERROR(Main_Hwnd, "(*ima_list)", grown_room, sizeof(Brin_Image*));
      return nullptr;
    }
    *ima_list = grown;
    *room = grown_room > INT_MAX ? INT_MAX : static_cast<int>(grown_room);
  }
  Brin_Image** list = *ima_list;
  Brin_Image* copy = New_Copy_Of(list[0]);
  // The list still ends where it did, as nothing has been written to it yet; only the array may
  // have moved and *room grown.
  if (copy == nullptr)
    return nullptr;
  list[count] = copy;
  list[count + 1] = nullptr;
  return copy;
}

// ---- owned vectors -------------------------------------------------------------------------

int Brin_Image_Alloc_Vector(HWND owner, void** vector, uint32_t* length, uint32_t count,
                            size_t element_size, const char* var)
{
  // The old contents go first, so after a failed allocation the vector is empty with length 0, not
  // the old one. Elements that own memory must be released before the call, as
  // Brin_Image_Alloc_Text_Vector does.
  free(*vector);
  *vector = nullptr;
  *length = 0;
  if (count == 0)
    return 1;
  *vector = calloc(count, element_size);
  if (*vector == nullptr) {
    BRIN_CALLOC_ERROR(owner, var, count, element_size);
    return 0;
  }
  *length = count;
  return 1;
}

// Keeps the elements that fit and zeroes those added; a count of 0 frees the vector. On failure
// the vector and its length stay as they were. source and line are passed on to the allocation
// message.
int Brin_Image_Resize_Vector_Bytes(HWND owner, void** vector, uint32_t* length, uint32_t count,
                                   size_t element_size, const char* var, const char* source,
                                   int line)
{
  if (count == 0) {
    free(*vector);
    *vector = nullptr;
    *length = 0;
    return 1;
  }
  // A NULL vector has no old elements whatever its length says, so all of the new block gets
  // zeroed.
  uint32_t old = *vector != nullptr ? *length : 0;
  void* grown = realloc(*vector, static_cast<size_t>(count) * element_size);
  if (grown == nullptr) {
    Util_Alloc_Error(owner, line, source, "realloc", var, count, element_size);
    return 0;
  }
  // Going from 3 to 5 elements of 4 bytes clears 8 bytes from byte 12 on. The test also keeps
  // count - old from wrapping round when the vector shrinks.
  if (count > old)
    memset(static_cast<unsigned char*>(grown) + static_cast<size_t>(old) * element_size, 0,
           static_cast<size_t>(count - old) * element_size);
  *vector = grown;
  *length = count;
  return 1;
}

int Brin_Image_Alloc_Text_Vector(HWND owner, char*** vector, uint32_t* length, uint32_t count,
                                 const char* var)
{
  // The texts have to be freed with the old length, before it is reset; Brin_Image_Alloc_Vector
  // would release the array alone.
  Free_Text_Vector(vector, *length);
  *length = 0;
  return Brin_Image_Alloc_Vector(owner, vector, length, count, var);
}
