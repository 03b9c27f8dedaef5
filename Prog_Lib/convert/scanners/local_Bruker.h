// Bruker MR image series (format 9): the pixel file "2dseq" of a processed-data folder with the
// parameter files around it, "reco", "d3proc" and "procs" beside it, "imnd" and "acqp" two
// folders up and "subject" three up. Every parameter file is a JCAMP-DX text of "##$name=value"
// records; each parameter is offered to the five key handlers, which fill the series' records
// (one per frame of 2dseq) and set their number.
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_image.h"
#include "conv_header_text.h"
#include "utility_input.h"
#include "win_types.h"

// Bytes of the joined lines of an array value, its terminating NUL included.
constexpr size_t BRUKER_ARRAY_TEXT_SIZE = 4096;
// Numbers a number list holds.
constexpr int BRUKER_FLOAT_LIST_SIZE = 1000;

// The joined lines of the last array or string value; valid until the next one is parsed.
extern char Bruker_Array_Text[BRUKER_ARRAY_TEXT_SIZE];
// The numbers Parse_Float_List read last.
extern float Bruker_Float_List[BRUKER_FLOAT_LIST_SIZE];
// Degrees of the slice angle ("imnd_slice_angle_eq"); kept from one series to the next.
extern float Bruker_Slice_Angle;
// Bytes of the series' 2dseq file while a series is read (0 when unknown): a resize never makes
// more records than it holds frames.
extern uint64_t Bruker_Pixel_File_Size;

// The list reader: the list holds the dispatcher's one fresh record. The list of one record per
// frame, each with its pixels read; NULL (every record and the list freed) on failure, and for a
// memory block, which has no folder to find the parameter files in.
Brin_Image** Bruker_Read_Header(HWND owner, Brin_Image** head_list);

// The image entry: every Bruker record already holds its pixels. 1.
int Bruker_Read_Image(HWND owner, Brin_Image* ima);

// Reads one parameter file from the cursor to its end, offering every parameter to the handlers,
// which may replace *list. 1.
int Bruker_Read_Header_2(HWND owner, Conv_Input* in, Brin_Image*** list);

// Takes one record's line apart: the item count (0 for a comment or a line that carries nothing,
// 1 for a scalar, the product of the sizes of an array, whose lines it gathers from text into
// Bruker_Array_Text). *name points at the line, *value into it or at Bruker_Array_Text.
int Bruker_Parse_Line(HWND owner, Header_Text* text, char* line, char** name, char** value);

// n numbers read from text, cut in place at single blanks (an empty piece reads 0.0); at most
// BRUKER_FLOAT_LIST_SIZE. Returns Bruker_Float_List.
float* Parse_Float_List(int n, char* text);

// The number of record i in a list of n numbers read by Parse_Float_List (i modulo n, within the
// numbers the list holds).
float Bruker_Float_At(int i, int n);

// out := a + b over all four components.
Vect4& Vector_Add(Vect4& out, const Vect4& a, const Vect4& b);

// Offers a parameter to the five handlers in their order (subject, imnd, acqp, reco, d3proc),
// each with its own copy of the value.
void Bruker_Offer_Parameter(Brin_Image*** list, int count, const char* key, const char* value);

// ---- what the handlers share -----------------------------------------------------------------

// The key handlers: (list, item count, key lower-cased without "##$", writable value).
int Bruker_Parse_Subject(Brin_Image*** list, int count, const char* key, char* value);
int Bruker_Parse_Imnd(Brin_Image*** list, int count, const char* key, char* value);
int Bruker_Parse_Acqp(Brin_Image*** list, int count, const char* key, char* value);
int Bruker_Parse_Reco(Brin_Image*** list, int count, const char* key, char* value);
int Bruker_Parse_D3proc(Brin_Image*** list, int count, const char* key, char* value);

// Records in a list.
int Bruker_Count(Brin_Image** list);

// Resizes the list to n records (Brin_Image_Header_Adjust_NbSlices). A count of 0 or less is
// ignored; a count beyond the frames 2dseq holds at the first record's frame size is cut there;
// without a frame size no series is given more than 65,535 records. 1, or 0 when the resize was
// ignored or failed.
int Bruker_Resize(Brin_Image*** list, int n);

// A text for a record whose field is unset: the value loses its surrounding blanks and brackets
// strips times (in place: the shared text loses as much again for every record that takes it),
// then a copy goes to *field unless nothing is left. 1, or 0 after the strdup pair naming var
// (source and line: the caller's).
int Bruker_Copy_Stripped(char** field, char* value, int strips, const char* var,
                         const char* source, int line);

// A text key: for every record whose field is unset, the value stripped three times and copied.
struct Bruker_Text_Key {
  const char* key;
  char** (*field)(Brin_Image* ima);
  const char* var;     // the field in allocation messages
  const char* source;  // the handler's file and the row's line, for the same messages
  int line;
};
#define BRUKER_TEXT_FIELD(member) \
  [](Brin_Image* ima) -> char** { return &ima->member; }, "ima->" #member, __FILE__, __LINE__

// Applies a text key to every record. 1, or 0 after a failed copy (later records not processed).
int Bruker_Copy_Text_Key(Brin_Image** list, const Bruker_Text_Key& text, char* value);

// A handler's table keys: its text keys and the keys it knows and ignores. True when key is one
// of them, with the text key's result (1, or 0 after a failed copy) in *result.
bool Bruker_Table_Key(Brin_Image** list, const Bruker_Text_Key* texts, size_t text_count,
                      const char* const* ignored, size_t ignored_count, const char* key,
                      char* value, int* result);
template <size_t T, size_t I>
bool Bruker_Table_Key(Brin_Image** list, const Bruker_Text_Key (&texts)[T],
                      const char* const (&ignored)[I], const char* key, char* value, int* result)
{
  return Bruker_Table_Key(list, texts, T, ignored, I, key, value, result);
}

// A value's integer as atoi reads it, clamped to an int.
int32_t Bruker_Int(const char* value);

// The exact rule: the count's numbers of value, record i taking number i (modulo the count), only
// when the list holds exactly that many records.
template <typename Set>
void Bruker_Exact(Brin_Image** list, int count, char* value, Set set)
{
  if (count <= 0 || Bruker_Count(list) != count)
    return;
  Parse_Float_List(count, value);
  for (int i = 0; list[i] != nullptr; ++i)
    set(list[i], Bruker_Float_At(i, count));
}

// The resize rule: the list first resized to the count, then record i takes number i (modulo the
// count). A resize that is ignored leaves the key without effect.
template <typename Set>
void Bruker_Resized(Brin_Image*** list, int count, char* value, Set set)
{
  if (!Bruker_Resize(list, count))
    return;
  Parse_Float_List(count, value);
  for (int i = 0; (*list)[i] != nullptr; ++i)
    set((*list)[i], Bruker_Float_At(i, count));
}

// The origin of a record at a signed offset along its normal ((0, 0, 1) when the normal is
// shorter than 0.1).
void Bruker_Slice_Offset(Brin_Image* ima, float offset);

// A length over the record's slices (thickness, spacing): *field := value / z; a record without
// slices keeps its field.
void Bruker_Per_Slice(const Brin_Image* ima, float* field, float value);

void Bruker_Register(void);

// No slice angle, no 2dseq size (tests).
void Bruker_Reset(void);
