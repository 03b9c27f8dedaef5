// The TIFF family's tag reader: the tags of the first image directory into the record, their
// dump, and the mappings of the DEFF and DSR private records onto the record
// (local_TIFF_header_DEFF.cpp, local_TIFF_header_DSR.cpp).
#pragma once
#include <cstdint>
#include <string>

#include "conv_field_table.h"
#include "conv_image.h"
#include "local_TIFF_private.h"
#include "utility_input.h"
#include "win_types.h"

// Reads the tags of the open TIFF file hung on ima->g2.storage (a Brin_TIFF of kind
// STORAGE_TIFF): size, pixel description, position and spacing in millimetres, patient name,
// first comment, maker, model, image date and time; prints every tag the directory holds at
// Header_Dump_Level; runs the DSR mapping, then the DEFF mapping; lets the tags decide the
// pixel description last. descriptor is not used. 1, or 0 after an allocation failure (or
// when ima holds no TIFF handle).
int TIFF_Read_Header_2(HWND owner, int descriptor, Brin_Image* ima);

// ---- DEFF -----------------------------------------------------------------------------------

// Maps the DEFF record onto ima (format, patient, protocol, maker, the calibration regions),
// prints the DEFF dump, then reads "ARCHIVEQ.DB" of the parent of the image's folder when there
// is one (found in any letter case). 1, or 0 after an allocation failure (the dump and the
// database are then skipped) or when the database exists but cannot be opened.
int TIFF_Read_DEFF(HWND owner, Brin_Image* ima, DEFF_Record* deff);

// Reads an opened archive database: the records of the image's patient count the series, and
// the record of the image's file name gives the series comment, the study ID and the series
// number. Every fault of its structure ends the reading with one warning at
// Msg_Level_Warning; what was taken stays.
void TIFF_Read_DEFF_DB(Conv_Input* in, Brin_Image* ima, HWND owner);

// ---- DSR ------------------------------------------------------------------------------------

// Maps the DSR record onto ima (format, frame times, patient, protocol texts, the calibration
// regions) and prints the DSR dump with its measurement block. 1, or 0 after an allocation
// failure (the mapping stops there; what was set stays).
int TIFF_Read_DSR(HWND owner, Brin_Image* ima, DSR_Record* dsr);

// The calibration block (length bytes) as the record's ultrasound regions, printed as read.
// Nothing is read outside the block: a count larger than the block can hold is bounded by it,
// and the reading ends at the block's end. 1, or 0 when the regions cannot be allocated.
int TIFF_DSR_Calibration_Regions(Brin_Image* ima, const uint8_t* block, uint32_t length);

// Prints the measurement block (length bytes); nothing is stored and nothing is read outside it.
void TIFF_DSR_Print_Measurements(const uint8_t* block, uint32_t length);

// The name of a physical-unit code of the measurements, or NULL.
const char* TIFF_US_Unit_Name(uint16_t unit);

// ---- the dump lines of the tag reader and the mappings -----------------------------------------

// One line at Header_Dump_Level: "(tag) ", the label padded to the value column, the value
// (printed as text). tag NULL: a line that continues a group, two tabs in place of the tag.
void TIFF_Dump_Line(HWND owner, const char* tag, const char* label, const std::string& value);

// The lines of one tag: the first printed carries the tag, the later ones continue it.
struct TIFF_Dump_Group {
  HWND owner;
  const char* tag;  // "(33783)"
  bool started;
  void line(const char* label, const std::string& value)
  {
    TIFF_Dump_Line(owner, started ? nullptr : tag, label, value);
    started = true;
  }
};

// printf into a string (at most 511 characters).
std::string TIFF_Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text of code in codes, or other when the table has no such code.
const char* TIFF_Code_Name(const Field_Codes& codes, int64_t code, const char* other);

// Replaces *field with an owned copy of text, NULL for a NULL or empty text: 1, or 0 after the
// strdup pair naming var.
int TIFF_Replace_Text(HWND owner, char** field, const char* text, const char* var);
