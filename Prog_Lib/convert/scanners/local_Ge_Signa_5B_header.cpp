// The Signa 5B block readers: the 5.x blocks' fields a few bytes further on, read by tables of
// rows with the 5.x code tables and setters (local_Ge_Signa_5_header.h). Where 5B differs: the
// dump dates show the local time of the count, the series' scan type and the image's plane type
// replace scan_type instead of adding to it, and the CT part is shorter.
#include "local_Ge_Signa_5B_header.h"

#include <cstring>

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

const Field_Row Exam_Head_Rows[] = {
    FIELD_DUMP_AT(0, FIELD_TEXT, 4, "Suite ID:", "%-4.4s"),
    FIELD_DUMP_AT(6, FIELD_I8, 0, "Disk ID:", "%d"),
    FIELD_AT(8, FIELD_I16, "Exam number:", "%-hu", FIELD_OVERWRITE, g1.study_num),
    GE_TEXT(10, 33, "Hospital:", "%-33.33s", g3.hospital_name),
};
const Field_Row Exam_CT_Rows[] = {
    GE_CODE_DUMP(46, GE_Detector_Types, "Detector Type:"),
    FIELD_DUMP_AT(48, FIELD_I32, 0, "Number of cells in det:", "%-d"),
    FIELD_DUMP_AT(52, FIELD_IEEE, 0, "Cell number at Theta:", "%.2f"),
    FIELD_DUMP_AT(56, FIELD_IEEE, 0, "Cell spacing:", "%.2f"),
    FIELD_DUMP_AT(60, FIELD_IEEE, 0, "Distance source-detect.:", "%.2f"),
    FIELD_DUMP_AT(64, FIELD_IEEE, 0, "Distance source-iso:", "%.2f"),
};
const Field_Row Exam_MR_Rows[] = {
    GE_OWN(82, FIELD_I32, 0, "Magnet Strength:", "%.2f Tesla", GE_Set_Magnet),
};
const Field_Row Exam_Rows[] = {
    GE_CODE_DUMP(68, GE_Tube_Types, "Tube Type:"),
    GE_CODE_DUMP(70, GE_DAS_Types, "DAS Type:"),
    GE_TEXT(88, 13, "Patient ID:", "%-13.13s", g3.patient_ID),
    FIELD_TEXT_AT(101, 25, "Patient Name:", "%-25.25s", FIELD_OVERWRITE, g3.patient_name),
    GE_OWN(126, FIELD_U32, 0, "Patient age:", nullptr, GE_Set_Age),
    FIELD_CODE_AT(130, FIELD_U16, GE_Patient_Sexes, "Patient sex:", "%s", FIELD_OVERWRITE,
                  g3.patient_sex),
    FIELD_AT(132, FIELD_IEEE, "Patient weight:", "%.2f", FIELD_OVERWRITE, g3.patient_weight),
    GE_CODE_DUMP(136, GE_Trauma_Flags, "Trauma Flag:"),
    GE_OWN(138, FIELD_TEXT, 61, "Patient History:", "          %-61.61s", GE_Dump_History),
    FIELD_DUMP_AT(199, FIELD_TEXT, 13, "Requisition Number:", "%-13.13s"),
    GE_OWN(212, FIELD_I32, 0, "Exam date:", "%s", Set_Study_Date),
    FIELD_TEXT_AT(216, 33, "Referring Physician:", "%-33.33s", FIELD_OVERWRITE, g3.physician),
    FIELD_TEXT_AT(249, 33, "Diagnostic/Radiologist:", "%-33.33s", FIELD_OVERWRITE,
                  g3.radiologist),
    FIELD_TEXT_AT(282, 4, "Operator:", "%-4.4s", FIELD_OVERWRITE, g3.operator_name),
    GE_TEXT(286, 23, "Exam Description:", "%-23.23s", g1.study_comment),
    FIELD_SET_AT(309, FIELD_TEXT, 3, "Exam Type:", "%-3.3s", GE_Set_Modality, nullptr),
    GE_CODE_DUMP(312, GE_Exam_Formats, "Exam Format:"),
    FIELD_DUMP_AT(328, FIELD_TEXT, 9, "Creator Suite and Host:", "%-9.9s"),
    GE_OWN(338, FIELD_I32, 0, "Last Change:", "%s", GE_Dump_Date_Row),
    FIELD_DUMP_AT(364, FIELD_TEXT, 2, "Advantage Version (cre):", "%-2.2s"),
    FIELD_DUMP_AT(366, FIELD_TEXT, 2, "Advantage Version (cur):", "%-2.2s"),
};

const Field_Row Serie_Rows[] = {
    FIELD_DUMP_AT(0, FIELD_TEXT, 4, "Serie ID:", "%-4.4s"),
    FIELD_AT(10, FIELD_I16, "Serie number:", "%-d", FIELD_OVERWRITE, g1.series_num),
    GE_TEXT(20, 30, "Serie descript:", "%-30.30s", g1.series_comment),
    GE_CODE_DUMP(68, GE_Serie_Types, "Serie Type:"),
    FIELD_DUMP_AT(50, FIELD_TEXT, 9, "Primary Receiver Suite:", "%-9.9s"),
    FIELD_DUMP_AT(59, FIELD_TEXT, 9, "Archive Suite:", "%-9.9s"),
    GE_CODE_SET(74, GE_Scan_Types, "Scan Type:", Set_Scan_Type),
    // The codes are the low halves of 32-bit fields.
    GE_CODE_SET(78, GE_Patient_Positions, "Patient Position:", GE_Set_Position),
    GE_CODE_SET(82, GE_Patient_Entries, "Patient Entry:", GE_Set_Entry),
    GE_TEXT(86, 3, "Anatomical ref:", "%-3.3s", g4.anatomical_reference),
    GE_TEXT(94, 25, "Scan protocol:", "%-25.25s", g3.comments[0]),
};

#define WITH(dump, row) Field_Row_With_Dump(row, dump)

const Field_Row Image_Rows[] = {
    WITH(GE_Image_Dump_23, FIELD_DUMP_AT(0, FIELD_TEXT, 4, "Image ID:", "%-4.4s")),
    WITH(GE_Image_Dump_23,
         FIELD_AT(12, FIELD_I16, "Image number:", "%-3d", FIELD_OVERWRITE, g1.image_num)),
    WITH(GE_Image_Dump_28, GE_OWN(20, FIELD_I32, 0, "Image date:", "%s", GE_Set_Image_Date)),
    GE_OWN(24, FIELD_IEEE, 0, "Duration of scan:", "%-.2f (sec)", GE_Set_Scan_Time),
    FIELD_AT(28, FIELD_IEEE, "Image thickness:", "%-.2f (mm)", FIELD_OVERWRITE, g1.thick.z),
    FIELD_AT(32, FIELD_I16, "Image mat size x:", "%-4d", FIELD_UNSET_ONLY, x),
    FIELD_AT(34, FIELD_I16, "Image mat size y:", "%-4d", FIELD_UNSET_ONLY, y),
    FIELD_DUMP_AT(36, FIELD_IEEE, 0, "Display FOV X:", "%-10.2f (mm)"),
    FIELD_DUMP_AT(40, FIELD_IEEE, 0, "Display FOV Y (if different):", "%-10.2f (mm)"),
    FIELD_DUMP_AT(44, FIELD_IEEE, 0, "Image dim x:", "%-10.2f (mm)"),
    FIELD_DUMP_AT(48, FIELD_IEEE, 0, "Image dim y:", "%-10.2f (mm)"),
    FIELD_AT(52, FIELD_IEEE, "Pixel size x:", "%-10.5f (mm)", FIELD_OVERWRITE, g1.inc.x),
    FIELD_AT(56, FIELD_IEEE, "Pixel size y:", "%-10.5f (mm)", FIELD_OVERWRITE, g1.inc.y),
    FIELD_DUMP_AT(60, FIELD_TEXT, 14, "Pixel Data ID:", "%-14.14s"),
    FIELD_DUMP_AT(74, FIELD_TEXT, 17, "IV Contrast Agent:", "%-17.17s"),
    FIELD_DUMP_AT(89, FIELD_TEXT, 17, "Oral Contrast Agent:", "%-17.17s"),
    WITH(GE_Image_Dump_30, GE_CODE_SET(108, GE_Contrast_Modes, "Image Contrast Mode:",
                                       GE_Copy_Contrast)),
    FIELD_DUMP_AT(110, FIELD_I16, 0, "Series from wich prescribed:", "%-d"),
    FIELD_DUMP_AT(112, FIELD_I16, 0, "Image from which prescribed:", "%-d"),
    FIELD_DUMP_AT(114, FIELD_I16, 0, "Screen Format (8/16 bit):", "%-d (bits)"),
    GE_OWN(116, FIELD_I16, 0, "Plane Type:", "%s", Set_Plane_Type),
    FIELD_SET_AT(118, FIELD_IEEE, 0, "Spacing between scans:", "%-.2f (mm?)", GE_Set_Spacing,
                 nullptr),
    GE_CODE_SET(124, GE_Scout_Types, "Scout Type (AP/Lateral):", GE_Add_Scout_Type),
    FIELD_DUMP_AT(128, FIELD_U8, 0, "RAS letter of image location:", "%c"),
    FIELD_AT(130, FIELD_IEEE, "Image location:", "%-.2f", FIELD_OVERWRITE, g4.table_position),
    WITH(GE_Image_Dump_30,
         FIELD_DUMP_AT(136, FIELD_IEEE, 0, "Center R coord of plane image:", "%8.2f")),
    WITH(GE_Image_Dump_30,
         FIELD_DUMP_AT(140, FIELD_IEEE, 0, "Center A coord of plane image:", "%8.2f")),
    WITH(GE_Image_Dump_30,
         FIELD_DUMP_AT(144, FIELD_IEEE, 0, "Center S coord of plane image:", "%8.2f")),
    FIELD_DUMP_AT(148, FIELD_IEEE, 0, "Normal R coord:", "%-.2f"),
    FIELD_DUMP_AT(152, FIELD_IEEE, 0, "Normal A coord:", "%-.2f"),
    FIELD_DUMP_AT(156, FIELD_IEEE, 0, "Normal S coord:", "%-.2f"),
    FIELD_DUMP_AT(160, FIELD_IEEE, 0, "R Coord of Top LH Corner:", "%8.2f"),
    FIELD_DUMP_AT(164, FIELD_IEEE, 0, "A Coord of Top LH Corner:", "%8.2f"),
    FIELD_DUMP_AT(168, FIELD_IEEE, 0, "S Coord of Top LH Corner:", "%8.2f"),
    FIELD_DUMP_AT(172, FIELD_IEEE, 0, "R Coord of Top RH Corner:", "%8.2f"),
    FIELD_DUMP_AT(176, FIELD_IEEE, 0, "A Coord of Top RH Corner:", "%8.2f"),
    FIELD_DUMP_AT(180, FIELD_IEEE, 0, "S Coord of Top RH Corner:", "%8.2f"),
    FIELD_DUMP_AT(184, FIELD_IEEE, 0, "R Coord of Bottom RH Corner:", "%8.2f"),
    FIELD_DUMP_AT(188, FIELD_IEEE, 0, "A Coord of Bottom RH Corner:", "%8.2f"),
    FIELD_DUMP_AT(192, FIELD_IEEE, 0, "S Coord of Bottom RH Corner:", "%8.2f"),
    FIELD_DUMP_AT(196, FIELD_TEXT, 4, "S Foreign Image Revision:", "%-4.4s"),
};
constexpr uint32_t Image_Corners = 160;

#undef WITH

// The tube voltage is the generator setting the dump shows.
const Field_Row Image_CT_Rows[] = {
    FIELD_DUMP_AT(200, FIELD_IEEE, 0, "Scout start:", "%-10.2f"),
    FIELD_DUMP_AT(204, FIELD_IEEE, 0, "Scout end:", "%-10.2f"),
    FIELD_DUMP_AT(208, FIELD_IEEE, 0, "Table speed:", "%-10.2f"),
    FIELD_AT(212, FIELD_IEEE, "Table height:", "%-10.2f", FIELD_OVERWRITE, g4.table_height),
    FIELD_AT(224, FIELD_I32, "Generator setting:", "%-d (KVolt)", FIELD_OVERWRITE, g4.kvp),
    FIELD_AT(228, FIELD_I32, "Generator setting:", "%-d (MAmp)", FIELD_OVERWRITE,
             g4.tube_current),
    FIELD_AT(232, FIELD_IEEE, "Gantry Tilt:", "%-.2f (deg)", FIELD_OVERWRITE, g4.gantry_tilt),
    FIELD_DUMP_AT(236, FIELD_I32, 0, "Azimuth:", "%-d (deg)"),
};

const Field_Row Image_MR_Rows[] = {
    FIELD_SET_AT(200, FIELD_I32, 0, "Repetition time:  (TR)", "%-d (usec)", GE_MILLI(g4.mr.TR),
                 nullptr),
    FIELD_SET_AT(204, FIELD_I32, 0, "Invertion time:   (TI)", "%-d (usec)", GE_MILLI(g4.mr.TI),
                 nullptr),
    FIELD_SET_AT(208, FIELD_I32, 0, "Echo time:        (TE)", "%-d (usec)", GE_MILLI(g4.mr.TE),
                 nullptr),
    FIELD_DUMP_AT(212, FIELD_I32, 0, "Second Echo time: (TE2)", "%-d (usec)"),
    FIELD_AT(216, FIELD_I16, "number of echos:", "%-d", FIELD_OVERWRITE, g4.mr.echo_train),
    FIELD_AT(218, FIELD_I16, "Echo number:", "%-d", FIELD_OVERWRITE, g4.mr.echo_num),
    FIELD_DUMP_AT(220, FIELD_IEEE, 0, "Table Delta:", "%-.2f"),
    FIELD_DUMP_AT(224, FIELD_IEEE, 0, "Number of Excitations:", "%-.2f"),
    GE_CODE_DUMP(228, GE_Continuous_Flags, "Continuous Slices Flag:"),
};

}  // namespace

int GE_SIGNA_5B_Header_Exam(HWND ctx, const unsigned char* block, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_5B_Header_Exam()");
  GE_Dump_Title(ctx, "------ GE Signa_5 Exam header ------");
  const uint32_t bytes = GE_SIGNA_5B_EXAM_BYTES;
  if (!GE_Read_Rows(ctx, ima, Exam_Head_Rows, block, bytes, GE_Dump_24))
    return 0;
  // The exam type (read again below) says which rows follow the hospital.
  const bool ct = memcmp(block + 309, "CT", 2) == 0;
  const int by_type = ct ? GE_Read_Rows(ctx, ima, Exam_CT_Rows, block, bytes, GE_Dump_24)
                         : GE_Read_Rows(ctx, ima, Exam_MR_Rows, block, bytes, GE_Dump_24);
  return by_type && GE_Read_Rows(ctx, ima, Exam_Rows, block, bytes, GE_Dump_24);
}

int GE_SIGNA_5B_Header_Serie(HWND ctx, const unsigned char* block, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_5B_Header_Serie()");
  GE_Dump_Title(ctx, "------ GE Signa_5 Serie header ------");
  return GE_Read_Rows(ctx, ima, Serie_Rows, block, GE_SIGNA_5B_SERIES_BYTES, GE_Dump_23);
}

int GE_SIGNA_5B_Header_Image(HWND ctx, const unsigned char* block, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_5B_Header_Image()");
  return GE_Read_Image(ctx, block, ima, Image_Rows, Image_Corners, GE_SIGNA_5B_Header_Image_CT,
                       GE_SIGNA_5B_Header_Image_MR);
}

int GE_SIGNA_5B_Header_Image_CT(HWND ctx, const unsigned char* block, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_5B_Header_Image_CT()");
  GE_Dump_Title(ctx, "------ GE Signa_5 Image header (CT data) ------");
  return GE_Read_Rows(ctx, ima, Image_CT_Rows, block, GE_SIGNA_5B_IMAGE_CT_BYTES, GE_Image_Dump);
}

int GE_SIGNA_5B_Header_Image_MR(HWND ctx, const unsigned char* block, Brin_Image* ima)
{
  Util_Message(ctx, MSG_TRACE_3, "in GE_SIGNA_5B_Header_Image_MR()");
  GE_Dump_Title(ctx, "------ GE Signa_5 Image header (MR data) ------");
  return GE_Read_Rows(ctx, ima, Image_MR_Rows, block, GE_SIGNA_5B_IMAGE_MR_BYTES, GE_Image_Dump);
}
