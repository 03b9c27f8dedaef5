// Format numbers with their display names and key words, the table through which the two
// dispatchers reach each format's readers, the library banner, and the DICOM vocabularies
// (image-type words, modality codes, patient age).
#pragma once
#include <cstdint>

#include "conv_image.h"
#include "win_types.h"

// Format numbers stored in the record's format field.
enum Brin_Image_Format : uint16_t {
  FORMAT_NONE = 0,
  FORMAT_UNKNOWN = 1,
  FORMAT_NOT_IMAGE = 2,
  FORMAT_RAW = 4,
  FORMAT_IGB = 5,
  FORMAT_TAR = 6,
  FORMAT_ATL_I = 7,
  FORMAT_BRUKER = 9,
  FORMAT_GE_SIGNA_3 = 10,
  FORMAT_GE_SIGNA_4 = 11,
  FORMAT_GE_SIGNA_5 = 12,
  FORMAT_GE_PACE = 14,
  FORMAT_GE_SYTEC = 15,
  FORMAT_GE_9800 = 16,
  FORMAT_NEMA_1 = 21,
  FORMAT_NEMA_2 = 22,
  FORMAT_DICOM = 23,
  FORMAT_NEMA_COMPRESSED = 24,
  FORMAT_DICOM_FILE = 25,
  FORMAT_ISAC = 26,
  FORMAT_TOSHIBA_NEMA_NM = 28,
  FORMAT_LEAD_OPTICAL = 30,
  FORMAT_LUMISYS = 32,
  FORMAT_LUMISYS_COMPRESSED = 33,
  FORMAT_SIENET = 45,
  FORMAT_SIENET_SWAPPED = 46,
  FORMAT_SIEMENS_NUMARIS_1 = 50,
  FORMAT_SIEMENS_NUMARIS_2 = 51,
  FORMAT_SIEMENS_SOMATOM_PLUS = 52,
  FORMAT_SIEMENS_SOMATOM_PLUS_4 = 53,
  FORMAT_SIEMENS_SOMATOM_AR = 54,
  FORMAT_SIEMENS_SOMATOM_DR = 55,
  FORMAT_SIEMENS_SOMATOM_DR_2 = 56,
  FORMAT_SIEMENS_VISION = 57,
  FORMAT_SPI = 58,
  FORMAT_SPI_COMPRESSED = 60,
  FORMAT_SPI_LEMPEL_ZIV = 61,
  FORMAT_ELSCINT = 62,
  FORMAT_ELSCINT_RICE = 63,
  FORMAT_ELSCINT_ESTEEN = 64,
  FORMAT_HITACHI_MPR = 65,
  FORMAT_TOSHIBA_VF = 67,
  FORMAT_TOSHIBA_PD = 68,
  FORMAT_PHILIPS_HDL1 = 70,
  FORMAT_PHILIPS_MRH1 = 71,
  FORMAT_PHILIPS_JUSTFF = 72,
  FORMAT_PHILIPS_PMSCT = 73,
  FORMAT_SHIMADZU_SCT = 75,
  FORMAT_SHIMADZU_MR = 77,
  FORMAT_PICKER_IQ_PQ = 80,
  FORMAT_PICKER_IIF = 81,
  FORMAT_SMIS = 82,
  FORMAT_FONAR = 84,
  FORMAT_IMATRON = 85,
  FORMAT_DICHTE_PQCT = 86,
  FORMAT_INTERFILE_3_2 = 90,
  FORMAT_INTERFILE_3_3 = 91,
  FORMAT_PEGASUS = 95,
  FORMAT_PAPYRUS_2 = 100,
  FORMAT_PAPYRUS_3_0 = 101,
  FORMAT_PAPYRUS_3_1 = 102,
  FORMAT_ANALYZE = 104,
  FORMAT_ANALYZE_SWAPPED = 105,
  FORMAT_MATERIALISE = 106,
  FORMAT_VARIAN = 108,
  FORMAT_DEFF = 110,
  FORMAT_DSR = 111,
  FORMAT_MEDISON = 112,
  FORMAT_SIEMENS_US = 113,
  FORMAT_KRETZ_FILE = 115,
  FORMAT_CAMTRONICS = 118,
  FORMAT_OPTIMED_XA = 119,
  FORMAT_TIFF = 120,
  FORMAT_TARGA = 121,
  FORMAT_GIF = 122,
  FORMAT_JPEG = 123,
  FORMAT_JPEG_2000_FILE = 124,
  FORMAT_JPEG_2000 = 125,
  FORMAT_GE_GEMS_PET = 130,
  FORMAT_SIEMENS_ECAT = 131,
  FORMAT_ADAC = 132,
};
#define BRIN_FORMAT_MAX 132

// ---- the format table ----------------------------------------------------------------------
// One entry per format number. The display name is fixed here; the readers register their entry
// points into the empty slots (each reader's own registration function, called once before the
// first header read), so that no reader edits this file. The dispatchers call through the slots.

// Header reader of one record: non-zero when the record is filled.
typedef int (*Brin_Header_Reader_Fct)(HWND owner, Brin_Image* ima);
// Header reader of a list: the given list (possibly reallocated and grown) or NULL.
typedef Brin_Image** (*Brin_List_Reader_Fct)(HWND owner, Brin_Image** head_list);
// Pixel reader (called when g2.compression is not 0): above 0 when data holds the pixels.
typedef int (*Brin_Image_Reader_Fct)(HWND owner, Brin_Image* ima);
// Preparation before a pixel read: 1 or 0.
typedef int (*Brin_PreProc_Fct)(HWND owner, Brin_Image* ima);
// Content probe of format detection, over the input from its start: a format number, or 0 when
// the input is none of the probe's formats.
struct Conv_Input;
typedef uint16_t (*Brin_Probe_Fct)(HWND owner, Conv_Input* in);

// How the header dispatcher reads a format's header.
enum Brin_Header_Kind : uint8_t {
  HEADER_KIND_NONE = 0,      // no header reader: the format is unsupported
  HEADER_KIND_SINGLE,        // the single-record reader
  HEADER_KIND_LIST,          // the list reader
  HEADER_KIND_NEMA_REREAD,   // list reader, then further data sets of the same input
  HEADER_KIND_NEMA_SWAPPED,  // list reader over a byte-swapped copy of the whole input
};

// What the image dispatcher does with a compressed record (g2.compression not 0) before its
// pixels are read.
enum Brin_PreProc_Policy : uint8_t {
  // The registered preparation; without one, the record goes to the registered pixel reader;
  // without that, it is refused.
  PREPROC_BY_READERS = 0,
  PREPROC_PASS,    // straight to the pixel reader (or the refusal of a format without one)
  PREPROC_REFUSE,  // refused, naming refused_name when the format has one
};

struct Brin_Format_Entry {
  const char* name;                      // display name, "?" for unlisted numbers
  Brin_Header_Reader_Fct header_reader;  // single-record reader, or NULL
  Brin_List_Reader_Fct list_reader;      // list reader, or NULL
  Brin_Image_Reader_Fct image_reader;    // pixel reader, or NULL
  Brin_PreProc_Fct pre_proc;             // preparation, or NULL
  Brin_Header_Kind header_kind;          // which header reader the dispatcher calls
  Brin_PreProc_Policy pre_proc_policy;   // the preparation of compressed records
  const char* refused_name;              // the kind named when compressed records are refused
  Brin_Probe_Fct probe;                  // content probe of the format's family, or NULL
};

// The entry of a format number; never NULL (numbers outside the table share an empty "?" entry).
const Brin_Format_Entry* Brin_Format_Get_Entry(uint16_t format);

// Fill one slot of a listed format number (1 to BRIN_FORMAT_MAX); 0 for a number outside the
// table. A later registration replaces an earlier one. The first header reader registered for a
// format gives it its header kind (single or list): one of the other kind registered later fills
// its slot, but the dispatcher keeps calling the format's own.
int Brin_Format_Register_Header(uint16_t format, Brin_Header_Reader_Fct reader);
int Brin_Format_Register_List_Header(uint16_t format, Brin_List_Reader_Fct reader);
int Brin_Format_Register_Image(uint16_t format, Brin_Image_Reader_Fct reader);
int Brin_Format_Register_PreProc(uint16_t format, Brin_PreProc_Fct pre_proc);
// The header kind of a format whose list reader is read in one of the NEMA ways.
int Brin_Format_Register_Header_Kind(uint16_t format, Brin_Header_Kind kind);
// The preparation of compressed records where the readers' slots do not tell it; refused_name
// (a static text, or NULL) is the kind a refusal names.
int Brin_Format_Register_PreProc_Policy(uint16_t format, Brin_PreProc_Policy policy,
                                        const char* refused_name);
int Brin_Format_Register_Probe(uint16_t format, Brin_Probe_Fct probe);

// Empties every registered slot (tests).
void Brin_Format_Reset(void);

// ---- names and key words -----------------------------------------------------------------

// Display name of a format number; "?" for every number not listed, never NULL.
const char* Brin_Image_Format_Name(uint16_t format);

// True for DICOM, ACR-NEMA and their vendor variants, whose data sets the NEMA reading driver
// reads: their pixels follow DICOM's rules (colour samples always R, G, B whatever the byte
// order; 1-bit pixels from the least significant bit of each byte).
bool Brin_Format_Is_NEMA_Family(uint16_t format);

// Format number of a key word (blanks and '-' read as '_', case-sensitive), 0 when none matches.
uint16_t Brin_Image_Format_From_Name(const char* name);

// "Brindlecor_Convert (Static) 21.5 (rev-d)" in a static buffer, or NULL when a version is asked
// for and differs from "21.5".
const char* Brin_Convert_Version(const char* version);

// ---- DICOM vocabularies --------------------------------------------------------------------

// The words of the image-type bits ("?" when none); one static buffer, overwritten by the next call.
const char* Image_Type_To_Str(uint8_t bits);
// The bit of one image-type word (its first four characters), or 0.
uint16_t Image_Type_From_Str(const char* word);

// Long name of a modality code; "Unknown" for codes not listed.
const char* Modality_To_Str(uint16_t modality);
// Modality code of a DICOM modality term; retired terms are mapped with a note to Main_Hwnd at
// Msg_Level_Warning; every other term gives OT.
uint16_t Modality_From_Str(const char* term);

// Stores a DICOM age text ("045Y", "006M", "010D") into one of g3.age_years, age_months or
// age_days; the text is lower-cased in place.
void Patient_Age_From_Str(Brin_Image* ima, char* text);
