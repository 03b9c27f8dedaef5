// The header dispatcher and the image key.
#include "conv_header_read.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_postproc.h"
#include "conv_input.h"
#include "conv_rules.h"
#include "utility_message.h"
#include "utility_string.h"

char* Conv_List_File_Name = nullptr;
int8_t Header_Dump_Level = 0;

namespace {

#define HEADER_ERROR "    " STYLE_EMPH_ON STYLE_RED "ERROR:" STYLE_BLACK " "
#define HEADER_WARNING "    " STYLE_EMPH_ON STYLE_YELLOW "WARNING:" STYLE_BLACK " "

// The byte-swapped copies of format-46 inputs that successful reads left as their records'
// memory input: a record never frees a memory input, so they stay until the reset.
std::vector<unsigned char*> Swapped_Inputs;

// Whether a format's multi-part note has been given, by format number: numbers outside the
// table share the first place.
uint8_t Multi_Part_Noted[BRIN_FORMAT_MAX + 1] = {};

size_t List_Length(Brin_Image** list)
{
  size_t n = 0;
  while (list[n] != nullptr)
    ++n;
  return n;
}

// A duplicate of text, NULL for NULL or an empty text; false after the strdup pair naming var.
bool Copy_Text(HWND ctx, char** target, const char* text, const char* var)
{
  *target = nullptr;
  if (text == nullptr || text[0] == '\0')
    return true;
  *target = strdup(text);
  if (*target == nullptr) {
    BRIN_STRDUP_ERROR(ctx, var);
    return false;
  }
  return true;
}

// A two-pointer list holding one new record with the defaults of every header read.
Brin_Image** New_List(HWND ctx, const char* list_var, const char* record_var)
{
  Brin_Image** list = static_cast<Brin_Image**>(calloc(2, sizeof(Brin_Image*)));
  if (list == nullptr) {
    BRIN_CALLOC_ERROR(ctx, list_var, 2, sizeof(Brin_Image*));
    return nullptr;
  }
  list[0] = Brin_Image_New(ctx, record_var);
  if (list[0] == nullptr) {
    free(list);
    return nullptr;
  }
  return list;
}

bool Set_File_Input(HWND ctx, Brin_Image* head, const char* file_name)
{
  uint64_t size = 0;
  // The record holds 32 bits; the readers' input cursor still sees the real size.
  if (file_name != nullptr && Conv_Input_File_Size(file_name, &size))
    head->file_size = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
  char folder[UTIL_PATH_SIZE], base[UTIL_PATH_SIZE], extension[UTIL_PATH_SIZE];
  Util_Split_Path(file_name != nullptr ? file_name : "", folder, base, extension);
  head->input_type = INPUT_FILE;
  return Copy_Text(ctx, &head->path, folder, "head->path") &&
         Copy_Text(ctx, &head->name, base, "head->name") &&
         Copy_Text(ctx, &head->ext, extension, "head->ext") &&
         Copy_Text(ctx, &head->input, file_name, "head->input") &&
         Copy_Text(ctx, &head->file_data, head->input, "head->file_data");
}

bool Set_Memory_Input(HWND ctx, Brin_Image* head, uint32_t stream_length, const void* input)
{
  head->input_type = INPUT_MEMORY;
  head->file_size = stream_length;
  head->input = static_cast<char*>(const_cast<void*>(input));
  return Copy_Text(ctx, &head->file_data, "from stream", "head->file_data");
}

FILE* Open_List_File(const char* input)
{
  if (Conv_List_File_Name == nullptr)
    return nullptr;
  FILE* list_file = fopen(Conv_List_File_Name, "w");
  if (list_file != nullptr)
    fprintf(list_file, "%s\n", input != nullptr ? input : "");
  return list_file;
}

// The record of a further data set: the defaults of every record, the input of the first
// record, and the byte order in which a Part 10 data set starts.
Brin_Image** New_Further_List(HWND ctx, const Brin_Image* first, uint32_t offset)
{
  Brin_Image** list = New_List(ctx, "head_list2", "head_list2[0]");
  if (list == nullptr)
    return nullptr;
  Brin_Image* ima = list[0];
  ima->format = first->format;
  ima->NEMA_transfert = 8;
  ima->g2.pix_swap = 0;
  ima->flags |= FLAG_BYTE_ORDER_TRUSTED | (first->flags & FLAG_SIGN_AND_ORDER_STATED);
  ima->g2.pix_store = 8;
  ima->file_size = first->file_size;
  ima->input_type = first->input_type;
  ima->header_offset = offset;
  bool copied = true;
  if (first->input_type == INPUT_MEMORY)
    ima->input = first->input;
  else
    copied = Copy_Text(ctx, &ima->input, first->input, "head_list2[0]->input");
  copied = copied && Copy_Text(ctx, &ima->path, first->path, "head_list2[0]->path") &&
           Copy_Text(ctx, &ima->name, first->name, "head_list2[0]->name") &&
           Copy_Text(ctx, &ima->ext, first->ext, "head_list2[0]->ext") &&
           Copy_Text(ctx, &ima->file_data, first->file_data, "head_list2[0]->file_data");
  if (!copied) {
    Brin_Image_Header_Free_List(ctx, list);
    return nullptr;
  }
  return list;
}

// Moves the records of further onto the end of list; the grown list, or NULL after the
// allocation failure (both lists then freed).
Brin_Image** Append_List(HWND ctx, Brin_Image** list, Brin_Image** further)
{
  size_t n = List_Length(list), m = List_Length(further);
  Brin_Image** grown =
      static_cast<Brin_Image**>(realloc(list, (n + m + 1) * sizeof(Brin_Image*)));
  if (grown == nullptr) {
    BRIN_REALLOC_ERROR(ctx, "head_list", n + m + 1, sizeof(Brin_Image*));
    Brin_Image_Header_Free_List(ctx, list);
    Brin_Image_Header_Free_List(ctx, further);
    return nullptr;
  }
  memcpy(grown + n, further, (m + 1) * sizeof(Brin_Image*));
  free(further);
  return grown;
}

// Reads every further Part 10 data set that the record read last announces. A data set that
// fails ends the loop with the records read so far, after a warning. An offset that does not
// lie beyond the data set just read, inside the input, would read the same bytes again and
// again, so it ends the loop too.
Brin_Image** Read_Further_Data_Sets(HWND ctx, Brin_Image** list, Brin_List_Reader_Fct reader)
{
  for (;;) {
    if (list[0] == nullptr)
      return list;
    Brin_Image* last = list[List_Length(list) - 1];
    uint32_t offset = last->next_header_offset;
    if (offset == 0)
      return list;
    if (offset <= last->header_offset || offset >= list[0]->file_size) {
      Util_Message(ctx, Msg_Level_Warning,
                   HEADER_WARNING "Further data set outside the input (offset:" STYLE_BLUE
                                  "%u" STYLE_BLACK ")",
                   offset);
      return list;
    }
    Brin_Image** further = New_Further_List(ctx, list[0], offset);
    if (further == nullptr) {
      Brin_Image_Header_Free_List(ctx, list);
      return nullptr;
    }
    further = reader(ctx, further);
    if (further == nullptr) {
      Util_Message(ctx, Msg_Level_Warning,
                   HEADER_WARNING "Unable to read the data set at offset " STYLE_BLUE
                                  "%u" STYLE_BLACK ": the images before it are kept",
                   offset);
      return list;
    }
    list = Append_List(ctx, list, further);
    if (list == nullptr)
      return nullptr;
  }
}

// Swaps the bytes of every 16-bit word of the whole input into a new block and makes it the
// record's memory input. An odd last byte has no partner and is kept as it stands.
unsigned char* Load_Swapped_Input(HWND ctx, Brin_Image* ima)
{
  Conv_Input in;
  if (!Conv_Input_Open_Record(ctx, &in, ima, nullptr, MSG_WARNING))
    return nullptr;
  unsigned char* buf = Conv_Input_Read_Buffer(ctx, &in, ima->file_size, "buf");
  Conv_Input_Close(&in);
  if (buf == nullptr)
    return nullptr;
  size_t size = ima->file_size;
  unsigned char* swap = static_cast<unsigned char*>(malloc(size > 0 ? size : 1));
  if (swap == nullptr) {
    BRIN_MALLOC_ERROR(ctx, "swap", size, 1);
    free(buf);
    return nullptr;
  }
  for (size_t i = 0; i + 1 < size; i += 2) {
    swap[i] = buf[i + 1];
    swap[i + 1] = buf[i];
  }
  if (size % 2 != 0)
    swap[size - 1] = buf[size - 1];
  free(buf);
  if (ima->input_type == INPUT_FILE)
    free(ima->input);
  ima->input = reinterpret_cast<char*>(swap);
  ima->input_type = INPUT_MEMORY;
  return swap;
}

Brin_Image** Read_Swapped(HWND ctx, Brin_Image** list, Brin_List_Reader_Fct reader)
{
  unsigned char* swap = Load_Swapped_Input(ctx, list[0]);
  if (swap == nullptr) {
    Brin_Image_Header_Free_List(ctx, list);
    return nullptr;
  }
  list = reader(ctx, list);
  if (list == nullptr)
    free(swap);
  else
    Swapped_Inputs.push_back(swap);
  return list;
}

void Report_Unsupported(HWND ctx, const Brin_Image* head)
{
  Util_Message(ctx, Msg_Level_Error,
               HEADER_ERROR "Unsupported image type ! (format=" STYLE_BLUE "%s" STYLE_BLACK ")",
               Brin_Image_Format_Name(head->format));
  if (head->name != nullptr)
    Util_Message(ctx, Msg_Level_Error, "    " STYLE_EMPH_ON "\t\t file: " STYLE_BLUE "%s",
                 head->name);
}

// Calls the format's reader. NULL when the format has no reader or the read failed; the list
// is then released.
Brin_Image** Dispatch(HWND ctx, Brin_Image** list)
{
  const Brin_Format_Entry* entry = Brin_Format_Get_Entry(list[0]->format);
  const Brin_Header_Kind kind = entry->header_kind;
  const bool list_kind = kind != HEADER_KIND_NONE && kind != HEADER_KIND_SINGLE;
  if ((kind == HEADER_KIND_SINGLE && entry->header_reader == nullptr) ||
      (list_kind && entry->list_reader == nullptr) || kind == HEADER_KIND_NONE) {
    Report_Unsupported(ctx, list[0]);
    Brin_Image_Header_Free_List(ctx, list);
    return nullptr;
  }
  if (kind == HEADER_KIND_SINGLE) {
    if (entry->header_reader(ctx, list[0]) == 0) {
      Brin_Image_Header_Free_List(ctx, list);
      return nullptr;
    }
    return list;
  }
  if (kind == HEADER_KIND_NEMA_SWAPPED)
    return Read_Swapped(ctx, list, entry->list_reader);
  list = entry->list_reader(ctx, list);
  if (list != nullptr && kind == HEADER_KIND_NEMA_REREAD)
    list = Read_Further_Data_Sets(ctx, list, entry->list_reader);
  return list;
}

// Every record of a read list has a size on all four axes: one without is reported (the first
// only) and dropped, so that a list reader that met one bad record among good ones, or a
// further data set without an image, keeps the images it read. False when no record is left.
bool Keep_Sized_Records(HWND ctx, Brin_Image** list)
{
  size_t kept = 0;
  bool reported = false;
  for (size_t i = 0; list[i] != nullptr; ++i) {
    Brin_Image* ima = list[i];
    if (Brin_Image_Has_Size(ima)) {
      list[kept++] = ima;
      continue;
    }
    if (!reported) {
      Util_Message(ctx, Msg_Level_Error,
                   HEADER_ERROR "Invalid image resolution (x:" STYLE_BLUE "%d" STYLE_BLACK
                                ",y:" STYLE_BLUE "%d" STYLE_BLACK ",z:" STYLE_BLUE
                                "%d" STYLE_BLACK ",t:" STYLE_BLUE "%d" STYLE_BLACK ")",
                   ima->x, ima->y, ima->z, ima->t);
      reported = true;
    }
    Brin_Image_Free_Header(ctx, ima);
  }
  list[kept] = nullptr;
  return kept > 0;
}

// The list file is the dispatcher's: no record keeps the stream once the read is over.
void Close_List_File(Brin_Image** list, FILE* list_file)
{
  if (list_file == nullptr)
    return;
  if (list != nullptr) {
    const Brin_Image* first = list[0];
    if (first != nullptr && first->input_type == INPUT_FILE && first->file_data != nullptr &&
        (first->input == nullptr || strcmp(first->file_data, first->input) != 0))
      fprintf(list_file, "%s\n", first->file_data);
    for (Brin_Image** entry = list; *entry != nullptr; ++entry)
      if ((*entry)->list_file == list_file)
        (*entry)->list_file = nullptr;
  }
  fclose(list_file);
}

bool Post_Process(HWND ctx, Brin_Image** list)
{
  for (Brin_Image** entry = list; *entry != nullptr; ++entry) {
    if (!Image_Header_PostProc(ctx, *entry))
      return false;
    Header_Read_Later_Record = 1;
  }
  return true;
}

void Number_Records(Brin_Image** list)
{
  for (Brin_Image** entry = list; *entry != nullptr; ++entry)
    if ((*entry)->key == 0)
      (*entry)->key = Brin_Image_Key(*entry);
  if (list[0] != nullptr && list[1] != nullptr)
    for (uint32_t i = 0; list[i] != nullptr; ++i)
      list[i]->list_index = i + 1;
}

// Adds each byte of text shifted by its position plus base, modulo 28, as the key spreads a
// text over 28 bits.
uint32_t Text_Sum(const char* text, unsigned base)
{
  uint32_t sum = 0;
  for (size_t i = strlen(text); i-- > 0;)
    sum += static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << ((i + base) % 28);
  return sum;
}

// The low 32 bits of the value in hundredths; 0 for NaN or a product outside 64-bit range (the
// not-set marker among them), whose conversion would be undefined.
uint32_t Hundredths(float value)
{
  double product = static_cast<double>(value) * 100.0;
  if (!(product >= -9223372036854775808.0 && product < 9223372036854775808.0))
    return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(product)));
}

}  // namespace

void Brin_Multi_Part_Note(HWND ctx, uint16_t format)
{
  uint8_t& given = Multi_Part_Noted[format <= BRIN_FORMAT_MAX ? format : 0];
  if (given)
    return;
  given = 1;
  Util_Message(ctx, Msg_Level_Warning, MSG_WARNING_HEAD "Multi-part file format!");
  Util_Message(ctx, Msg_Level_Warning, "    " STYLE_EMPH_ON " All the files should first be saved");
  Util_Message(ctx, Msg_Level_Warning, "    " STYLE_EMPH_ON " in \"Native\" format, then converted");
  Util_Message(ctx, Msg_Level_Warning, "    " STYLE_EMPH_ON " to DICOM.");
}

void Brin_Multi_Part_Note_Reset(void)
{
  memset(Multi_Part_Noted, 0, sizeof Multi_Part_Noted);
}

bool Brin_Image_Has_Size(const Brin_Image* ima)
{
  return ima->x != 0 && ima->y != 0 && ima->z != 0 && ima->t != 0;
}

uint32_t Brin_Image_Key(const Brin_Image* ima)
{
  uint32_t key = static_cast<uint32_t>(ima->format) << 24;
  const char* patient_name = Brin_Name_To_Str(&ima->g3.patient_name);
  if (patient_name != nullptr)
    key += Text_Sum(patient_name, 16);
  if (ima->g3.patient_ID != nullptr)
    key += Text_Sum(ima->g3.patient_ID, 0);
  const Brin_Image_G1& g1 = ima->g1;
  key += g1.study_num + g1.series_num;
  key += g1.acquisition_num > g1.temporal_pos ? g1.acquisition_num : g1.temporal_pos;
  key += g1.image_num + g1.image_order;
  key += Hundredths(g1.org.x) + Hundredths(g1.org.y) + Hundredths(g1.org.z) +
         Hundredths(g1.org.w);
  return key != 0 ? key : 1;
}

Brin_Image** Brin_Image_Header_Read(HWND ctx, uint32_t stream_length, const void* input,
                                    uint16_t format)
{
  Util_Message(ctx, MSG_TRACE_1, "in Brin_Image_Header_Read(stream:%d)",
               static_cast<int>(stream_length));
  Header_Read_Later_Record = 0;

  Brin_Image** list = New_List(ctx, "head_list", "head_list[0]");
  if (list == nullptr)
    return nullptr;
  Brin_Image* head = list[0];
  const char* file_name = static_cast<const char*>(input);
  bool ready = stream_length == 0 ? Set_File_Input(ctx, head, file_name)
                                  : Set_Memory_Input(ctx, head, stream_length, input);
  if (!ready) {
    Brin_Image_Header_Free_List(ctx, list);
    return nullptr;
  }
  FILE* list_file = stream_length == 0 ? Open_List_File(head->input) : nullptr;
  head->list_file = list_file;

  head->format = format != 0 ? format : Brin_Image_Format_Get(ctx, stream_length, input);
  list = Dispatch(ctx, list);
  if (list != nullptr && !Keep_Sized_Records(ctx, list)) {
    Brin_Image_Header_Free_List(ctx, list);
    list = nullptr;
  }
  if (list != nullptr && list[0]->input_type == INPUT_FILE) {
    uint64_t size = 0;
    if (list[0]->input == nullptr || !Conv_Input_File_Size(list[0]->input, &size))
      Util_Message(ctx, Msg_Level_Error,
                   HEADER_ERROR "Func \"stat\" failed in Brin_Image_Header_Read()");
  }
  Close_List_File(list, list_file);
  if (list == nullptr)
    return nullptr;

  if (!Post_Process(ctx, list)) {
    Brin_Image_Header_Free_List(ctx, list);
    return nullptr;
  }
  Number_Records(list);
  return list;
}

void Brin_Image_Header_Read_Reset(void)
{
  for (unsigned char* swap : Swapped_Inputs)
    free(swap);
  Swapped_Inputs.clear();
  Header_Read_Later_Record = 0;
  Header_Dump_Level = 0;
  Conv_List_File_Name = nullptr;
}
