// The Signa 5B block readers: the 5.x blocks' fields a few bytes further on, read through the
// 5.x rows laid out as 5B has them (GE_Layout, local_Ge_Signa_5_header.h). Where 5B differs
// besides: the dump dates show the local time of the count, the series type is only printed,
// the series' scan type and the image's plane type replace scan_type instead of adding to it,
// and the exam block and the modality parts end earlier.
#include "local_Ge_Signa_5B_header.h"

#include "local_Ge_Signa_5_header.h"

namespace {

// The exam date: stored by the time rule, shown as the dump date of the count.
int Set_Study_Date(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  GE_Set_Date_Time(&ima->g1.study_date, &ima->g1.study_time, value.integer);
  char text[GE_DUMP_DATE_SIZE];
  GE_Dump_Date(value.integer, text);
  GE_Dump_Text(ctx, row, value, text);
  return 1;
}

// The series' scan type sets scan_type: on CT SCOUT or AXIAL (codes 0 and 3 leave it), on other
// modalities 0; a code outside the table leaves it.
int Set_Scan_Type(HWND, Brin_Image* ima, const Field_Row&, const Field_Value& value)
{
  if (value.code == nullptr)
    return 1;
  if (!GE_Is_CT(ima))
    ima->scan_type = 0;
  else if (value.code->code == 1)
    ima->scan_type = SCAN_SCOUT;
  else if (value.code->code == 2)
    ima->scan_type = SCAN_AXIAL;
  return 1;
}

// The plane type replaces the series' bits (0 for a type that names no plane).
int Set_Plane_Type(HWND ctx, Brin_Image* ima, const Field_Row& row, const Field_Value& value)
{
  ima->scan_type = 0;
  return GE_Add_Plane_Type(ctx, ima, row, value);
}

// The 5.x offsets of the rows whose setters differ.
constexpr uint32_t Exam_Date = 208;
constexpr uint32_t Serie_Type = 68;
constexpr uint32_t Scan_Type = 74;
constexpr uint32_t Plane_Type = 114;

// The exam block: two bytes further on from the detector type, four from the patient ID, ten
// from the creator, twelve from the advantage versions; no patient status after them.
constexpr GE_Shift Exam_Shifts[] = {{44, 2}, {84, 4}, {318, 10}, {352, 12}};
const GE_Setter Exam_Setters[] = {{Exam_Date, Set_Study_Date}};
const GE_Layout Exam_Layout = GE_Layout_Of(Exam_Shifts, Exam_Setters, 354);

// The series block: two bytes further on from the anatomical reference.
constexpr GE_Shift Serie_Shifts[] = {{84, 2}};
const GE_Setter Serie_Setters[] = {{Serie_Type, nullptr}, {Scan_Type, Set_Scan_Type}};
const GE_Layout Serie_Layout = GE_Layout_Of(Serie_Shifts, Serie_Setters, GE_ALL_ROWS);

// The image block's common rows: two bytes further on from the image date, four from the RAS
// letter, six from the centre of the plane (the corners with it).
constexpr GE_Shift Image_Shifts[] = {{18, 2}, {124, 4}, {130, 6}};
const GE_Setter Image_Setters[] = {{Plane_Type, Set_Plane_Type}};
const GE_Layout Image_Layout = GE_Layout_Of(Image_Shifts, Image_Setters, GE_ALL_ROWS);

// The modality parts, six bytes further on (CT: eight from the generator settings), up to the
// azimuth (CT) or the continuous slices flag (MR).
constexpr GE_Shift Image_CT_Shifts[] = {{0, 6}, {216, 8}};
const GE_Layout Image_CT_Layout = GE_Layout_Of(Image_CT_Shifts, 228);
constexpr GE_Shift Image_MR_Shifts[] = {{0, 6}};
const GE_Layout Image_MR_Layout = GE_Layout_Of(Image_MR_Shifts, 222);

}  // namespace

int GE_SIGNA_5B_Header_Exam(HWND ctx, const unsigned char* block, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_5B_Header_Exam()");
  return GE_Read_Exam(ctx, block, ima, GE_SIGNA_5B_EXAM_BYTES, &Exam_Layout);
}

int GE_SIGNA_5B_Header_Serie(HWND ctx, const unsigned char* block, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_5B_Header_Serie()");
  return GE_Read_Serie(ctx, block, ima, GE_SIGNA_5B_SERIES_BYTES, &Serie_Layout);
}

int GE_SIGNA_5B_Header_Image(HWND ctx, const unsigned char* block, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_5B_Header_Image()");
  return GE_Read_Image(ctx, block, ima, &Image_Layout, GE_SIGNA_5B_Header_Image_CT,
                       GE_SIGNA_5B_Header_Image_MR);
}

int GE_SIGNA_5B_Header_Image_CT(HWND ctx, const unsigned char* block, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_5B_Header_Image_CT()");
  return GE_Read_Image_CT(ctx, block, ima, GE_SIGNA_5B_IMAGE_CT_BYTES, &Image_CT_Layout);
}

int GE_SIGNA_5B_Header_Image_MR(HWND ctx, const unsigned char* block, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_5B_Header_Image_MR()");
  return GE_Read_Image_MR(ctx, block, ima, GE_SIGNA_5B_IMAGE_MR_BYTES, &Image_MR_Layout);
}
