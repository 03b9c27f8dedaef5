// Format numbers with their display names, key words and reader slots; the library banner;
// the image-type words, modality codes and patient ages of DICOM.
#include "conv_format.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "utility_message.h"
#include "utility_string.h"

namespace {

// One row of the display names. Rows are placed by their format number and not by position, so
// gaps in the numbering are fine and two numbers may carry the same text, as 104 and 105 do.
struct Format_Name {
  uint16_t format;
  const char* name;
};

const Format_Name Format_Names[] = {
    {1, "Unknown Format"},
    {2, "Not an image"},
    {4, "Raw Image File"},
    {5, "IGB"},
    {6, "TAR"},
    {7, "ATL I"},
    {9, "Bruker"},
    {10, "GE SIGNA-3"},
    {11, "GE SIGNA-4"},
    {12, "GE SIGNA-5"},
    {14, "GE PACE"},
    {15, "GE SYTEC"},
    {16, "GE CT 9800"},
    {21, "NEMA 1"},
    {22, "NEMA 2"},
    {23, "DICOM"},
    {24, "NEMA COMPRESSED"},
    {25, "DICOM FILE"},
    {26, "IS&C"},
    {28, "TOSHIBA NEMA NM"},
    {30, "LEAD Technologies optical scanner"},
    {32, "Lumisys"},
    {33, "Lumisys compressed"},
    {45, "SIEMENS SIENET"},
    {46, "SIEMENS SIENET (byte swapped)"},
    {50, "SIEMENS NUMARIS 1"},
    {51, "SIEMENS NUMARIS 2"},
    {52, "SIEMENS SOMATOM PLUS"},
    {53, "SIEMENS SOMATOM PLUS 4"},
    {54, "SIEMENS SOMATOM AR"},
    {55, "SIEMENS SOMATOM DR"},
    {56, "SIEMENS SOMATOM DR"},
    {57, "SIEMENS VISION"},
    {58, "SPI"},
    {60, "SIEMENS SPI (compressed)"},
    {61, "SIEMENS SPI (compressed with Lempel-Ziv)"},
    {62, "ELSCINT"},
    {63, "ELSCINT DICOM Lossless Rice"},
    {64, "ELSCINT Esteen MR"},
    {65, "Hitachi MPR/AIRIS"},
    {67, "Toshiba VF"},
    {68, "Toshiba PD"},
    {70, "Philips HDL1"},
    {71, "Philips MRH1"},
    {72, "Philips CT Tomoscan (JUSTFF)"},
    {73, "Philips DICOM PMSCT"},
    {75, "SHIMADZU SCT-5000"},
    {77, "SHIMADZU MR"},
    {80, "PICKER IQ/PQ"},
    {81, "Picker IIF"},
    {82, "SMIS NMR"},
    {84, "FONAR"},
    {85, "IMATRON"},
    {86, "pQCT"},
    {90, "INTERFILE 3.2"},
    {91, "INTERFILE 3.3"},
    {95, "PEGASUS"},
    {100, "PAPYRUS 2"},
    {101, "PAPYRUS 3.0"},
    {102, "PAPYRUS 3.1"},
    {104, "Analyze 7.5"},
    {105, "Analyze 7.5"},
    {106, "Materialise"},
    {108, "Varian"},
    {110, "DEFF"},
    {111, "DSR"},
    {112, "MEDISON"},
    {113, "SIEMENS US"},
    {115, "Kretz File"},
    {118, "Camtronics XA"},
    {119, "Optimed XA"},
    {120, "TIFF"},
    {121, "TARGA"},
    {122, "GIF"},
    {123, "JPEG"},
    {124, "JPEG-2000 file box"},
    {125, "JPEG-2000 code stream"},
    {130, "GE GEMS PET"},
    {131, "SIEMENS ECAT"},
    {132, "ADAC"},
};

// Shown for a number that has no row in Format_Names, so a caller that prints a format's name gets
// text in every case.
const char* const Unnamed_Format = "?";

// The table itself: names filled on first use, slots filled by the readers' registration.
Brin_Format_Entry* Format_Table()
{
  // The format number is the index, and the extra element makes BRIN_FORMAT_MAX itself a valid
  // one. Being local to the function, the table is reached only through this call, so the names
  // are in place before a caller can read or register anything.
  static Brin_Format_Entry table[BRIN_FORMAT_MAX + 1];
  static bool named = false;
  if (!named) {
    // Each entry first gets the placeholder, then the known rows overwrite it. The second loop
    // does not check its index, so a number added to Format_Names must not exceed BRIN_FORMAT_MAX.
    for (Brin_Format_Entry& entry : table)
      entry.name = Unnamed_Format;
    for (const Format_Name& row : Format_Names)
      table[row.format].name = row.name;
    named = true;
  }
  return table;
}

// Serves two purposes: it is what Brin_Format_Get_Entry returns for a number beyond the table, and
// it is the blank state that Brin_Format_Reset copies into each entry. The values are positional,
// so they must follow the member order of Brin_Format_Entry.
const Brin_Format_Entry Outside_Entry = {Unnamed_Format, nullptr, nullptr, nullptr, nullptr,
                                         HEADER_KIND_NONE, PREPROC_BY_READERS, nullptr, nullptr};

// Sets one slot of a format's entry; 0 for the unknown format and numbers outside the table,
// whose entries stay without readers.
template <typename Fct>
int Register_Slot(uint16_t format, Fct Brin_Format_Entry::*slot, Fct fct)
{
  if (format < 1 || format > BRIN_FORMAT_MAX)
    return 0;
  // The member pointer selects which slot is written, so one body serves handlers, kinds, policies
  // and names alike. A second registration for the same slot replaces the first.
  Format_Table()[format].*slot = fct;
  return 1;
}

// The first header reader of a format tells how the dispatcher reads it.
int Register_Header_Slot(uint16_t format, Brin_Header_Kind kind)
{
  if (format < 1 || format > BRIN_FORMAT_MAX)
    return 0;
  Brin_Format_Entry& entry = Format_Table()[format];
  // Only an entry still at HEADER_KIND_NONE takes the kind. If a format registers a single reader
  // and later a list reader, both slots are filled but the kind stays HEADER_KIND_SINGLE.
  if (entry.header_kind == HEADER_KIND_NONE)
    entry.header_kind = kind;
  return 1;
}

// Key words in the order they are tried; count is the number of characters compared, so a
// count beyond the word's length asks for the whole name to be that word.
struct Format_Key {
  // Written with '_' or '-' as separator; both sides are folded before they are compared. Letter
  // case is not folded, so it has to match.
  const char* word;
  // A count shorter than the word accepts any ending: "KRETZ_FILE" with 5 matches whatever starts
  // with "KRETZ". A count beyond the length takes in the terminating zero: "TAR" with 4 matches
  // "TAR" but not "TARGA".
  uint8_t count;
  uint16_t format;
};

// The first match wins, so a longer key must stand before a shorter one that is also its
// beginning. "JPEG-2000_FILE" comes before "JPEG-2000", and that before "JPEG"; with "JPEG" first,
// its 4 characters would claim all three. The same holds for "SPI_COMPRESSED" and "SPI", and for
// "ELSCINT_ESTEEN" and "ELSCINT".
const Format_Key Format_Keys[] = {
    {"Unknown", 6, 1},
    {"RAW", 3, 4},
    {"TOSHIBA_NEMA_NM", 15, 28},
    {"NEMA_1", 6, 21},
    {"NEMA_2", 6, 22},
    {"NEMA_COMPRESSED", 10, 24},
    {"DICOM_FILE", 10, 25},
    {"DICOM", 6, 23},
    {"IS&C", 4, 26},
    {"ISAC", 4, 26},
    {"SPI_COMPRESSED", 10, 60},
    {"SPI_LEMPEL_ZIV", 10, 61},
    {"SPI", 3, 58},
    {"SIENET", 6, 45},
    {"ADAC", 4, 132},
    {"ANALYZE", 7, 104},
    {"ATL_I", 5, 7},
    {"BRUKER", 6, 9},
    {"CAMTRONICS", 10, 118},
    {"DICHTE_PQCT", 11, 86},
    {"ELSCINT_ESTEEN", 10, 64},
    {"ELSCINT", 7, 62},
    {"FONAR", 5, 84},
    {"GE_SIGNA_3", 10, 10},
    {"SIGNA_3", 7, 10},
    {"GE_SIGNA_4", 10, 11},
    {"SIGNA_4", 7, 11},
    {"GE_SIGNA_5", 10, 12},
    {"SIGNA_5", 7, 12},
    {"GE_PACE", 7, 14},
    {"PACE", 4, 14},
    {"GE_SYTEC", 8, 15},
    {"SYTEC", 5, 15},
    {"GE_9800", 7, 16},
    {"9800", 4, 16},
    {"GE_GEMS_PET", 10, 130},
    {"GEMS_PET", 7, 130},
    {"HITACHI_MPR", 10, 65},
    {"MPR", 3, 65},
    {"HITACHI_HDL1", 10, 65},
    {"HDL1", 4, 65},
    {"HITACHI_AIRIS", 10, 65},
    {"AIRIS", 5, 65},
    {"IGB", 3, 5},
    {"JPEG-2000_FILE", 12, 124},
    {"JP2", 3, 124},
    {"JPEG-2000", 9, 125},
    {"JPEG", 4, 123},
    {"TARGA", 5, 121},
    {"TIFF", 4, 120},
    {"GIF", 3, 122},
    {"IMATRON", 7, 85},
    {"INTERFILE_3.2", 13, 90},
    {"INTERFILE_3.3", 13, 91},
    {"KRETZ_FILE", 5, 115},
    {"LEAD_OPTICAL", 10, 30},
    {"LUMISYS", 7, 32},
    {"MATERIALISE", 5, 106},
    {"MEDISON", 5, 112},
    {"OPTIMED_XA", 5, 119},
    {"PEGASUS", 7, 95},
    {"PAPYRUS_2", 9, 100},
    {"PAPYRUS_3.0", 11, 101},
    {"PAPYRUS_3.1", 11, 102},
    {"PHILIPS_HDL1", 12, 70},
    {"PHILIPS_JUSTFF", 12, 72},
    {"PHILIPS_MRH1", 12, 71},
    {"PICKER_IQ/PQ", 12, 80},
    {"PICKER_IQ_PQ", 12, 80},
    {"IQ/PQ", 5, 80},
    {"IQ_PQ", 5, 80},
    {"PICKER_NORDSTAR", 15, 81},
    {"PICKER_IIF", 10, 81},
    {"NORDSTAR", 8, 81},
    {"IIF", 3, 81},
    {"SHIMADZU_SCT", 12, 75},
    {"SCT", 3, 75},
    {"SHIMADZU_MR", 11, 77},
    {"SIEMENS_SOMATOM_PLUS_4", 22, 53},
    {"SOMATOM_PLUS_4", 14, 53},
    {"SIEMENS_SOMATOM_PLUS", 20, 52},
    {"SOMATOM_PLUS", 12, 52},
    {"SIEMENS_SOMATOM_AR", 18, 54},
    {"SOMATOM_AR", 10, 54},
    {"SIEMENS_SOMATOM_DR", 18, 55},
    {"SOMATOM_DR", 10, 55},
    {"SIEMENS_NUMARIS_1", 17, 50},
    {"NUMARIS_1", 9, 50},
    {"SIEMENS_NUMARIS_2", 17, 51},
    {"NUMARIS_2", 9, 51},
    {"SIEMENS_VISION", 14, 57},
    {"VISION", 6, 57},
    {"SIEMENS_ECAT", 12, 131},
    {"ECAT", 4, 131},
    {"SIEMENS_US", 10, 113},
    {"TAR", 4, 6},
    {"SMIS", 4, 82},
    {"DEFF", 4, 110},
    {"DSR", 3, 111},
    {"TOSHIBA_FLEXART", 10, 67},
    {"TOSHIBA_EXCELART", 11, 67},
    {"FLEXART", 7, 67},
    {"EXCELART", 7, 67},
    {"TOSHIBA_VF", 10, 67},
    {"TOSHIBA_PD", 10, 68},
    {"VARIAN", 8, 108},
};

// Names and key words compare in one form: blanks and '-' read as '_'.
void Fold_Separators(char* text)
{
  // Works in place and keeps the length, so "SOMATOM PLUS-4" becomes "SOMATOM_PLUS_4". The text
  // must be writable, which rules out passing a string literal.
  for (char* p = text; *p != '\0'; ++p)
    if (*p == ' ' || *p == '-')
      *p = '_';
}

}  // namespace

// ---- the format table ----------------------------------------------------------------------

const Brin_Format_Entry* Brin_Format_Get_Entry(uint16_t format)
{
  // A number beyond the table gets a shared blank entry instead of a null pointer, so callers such
  // as Brin_Image_Format_Name can use the result unchecked.
  if (format > BRIN_FORMAT_MAX)
    return &Outside_Entry;
  // Points into the live table: later registrations, or a reset, show through a pointer obtained
  // earlier.
  return &Format_Table()[format];
}

int Brin_Format_Register_Header(uint16_t format, Brin_Header_Reader_Fct reader)
{
  // The kind is claimed first and the reader stored second. An invalid number fails in the first
  // call, so neither slot is touched and the result is 0.
  return Register_Header_Slot(format, HEADER_KIND_SINGLE) &&
         Register_Slot(format, &Brin_Format_Entry::header_reader, reader);
}

int Brin_Format_Register_List_Header(uint16_t format, Brin_List_Reader_Fct reader)
{
  // Fills a slot separate from the one for single readers. The kind becomes HEADER_KIND_LIST only
  // if no header registration or explicit kind has set it before.
  return Register_Header_Slot(format, HEADER_KIND_LIST) &&
         Register_Slot(format, &Brin_Format_Entry::list_reader, reader);
}

int Brin_Format_Register_Image(uint16_t format, Brin_Image_Reader_Fct reader)
{
  return Register_Slot(format, &Brin_Format_Entry::image_reader, reader);
}

int Brin_Format_Register_PreProc(uint16_t format, Brin_PreProc_Fct pre_proc)
{
  return Register_Slot(format, &Brin_Format_Entry::pre_proc, pre_proc);
}

int Brin_Format_Register_Header_Kind(uint16_t format, Brin_Header_Kind kind)
{
  // Overwrites the kind unconditionally, unlike the header registrations, which leave a kind
  // already set. A call here therefore decides the outcome whether it comes before or after them,
  // unless it sets HEADER_KIND_NONE, which the next header registration replaces.
  return Register_Slot(format, &Brin_Format_Entry::header_kind, kind);
}

int Brin_Format_Register_PreProc_Policy(uint16_t format, Brin_PreProc_Policy policy,
                                        const char* refused_name)
{
  // Only the pointer to the refused name is stored, so the string must live as long as the entry
  // may be read.
  return Register_Slot(format, &Brin_Format_Entry::pre_proc_policy, policy) &&
         Register_Slot(format, &Brin_Format_Entry::refused_name, refused_name);
}

int Brin_Format_Register_Probe(uint16_t format, Brin_Probe_Fct probe)
{
  return Register_Slot(format, &Brin_Format_Entry::probe, probe);
}

void Brin_Format_Reset(void)
{
  Brin_Format_Entry* table = Format_Table();
  for (int format = 0; format <= BRIN_FORMAT_MAX; ++format) {
    // The name is saved around the copy because Format_Table fills the names only once per run.
    // Without this, each format would be called "?" after a reset. The reader slots are not
    // restored, so the readers have to be registered again.
    const char* name = table[format].name;
    table[format] = Outside_Entry;
    table[format].name = name;
  }
}

// ---- names and key words -----------------------------------------------------------------

const char* Brin_Image_Format_Name(uint16_t format)
{
  return Brin_Format_Get_Entry(format)->name;
}

bool Brin_Format_Is_NEMA_Family(uint16_t format)
{
  // Membership is by this list alone, not by number range or name. A new format of the family must
  // be added here; until then it yields false, as does a number outside the table.
  static const uint16_t family[] = {
      FORMAT_NEMA_1,         FORMAT_NEMA_2,        FORMAT_DICOM,           FORMAT_NEMA_COMPRESSED,
      FORMAT_DICOM_FILE,     FORMAT_ISAC,          FORMAT_TOSHIBA_NEMA_NM, FORMAT_SIENET,
      FORMAT_SIENET_SWAPPED, FORMAT_SPI,           FORMAT_SPI_COMPRESSED,  FORMAT_SPI_LEMPEL_ZIV,
      FORMAT_ELSCINT_RICE,   FORMAT_PHILIPS_PMSCT, FORMAT_PAPYRUS_3_0,     FORMAT_PAPYRUS_3_1,
  };
  for (uint16_t member : family)
    if (member == format)
      return true;
  return false;
}

// Turns a typed or stored name into a format number by trying the key words in table order against
// the start of the name. The result is 0 for a null pointer or when no key matches, which differs
// from the 1 given for a name starting with "Unknow".
uint16_t Brin_Image_Format_From_Name(const char* name)
{
  if (name == nullptr)
    return 0;
  char text[256];
  // A private copy, since trimming and folding change the text. Anything past 255 characters is
  // cut off; the longest key compares only 22.
  snprintf(text, sizeof text, "%s", name);
  // Trimming has to come before folding, which would turn outer blanks into '_' and so make them
  // part of the name.
  Util_Trim(text);
  Fold_Separators(text);
  for (const Format_Key& key : Format_Keys) {
    char word[32];
    // The key is folded in a copy because the table holds string literals. The buffer limits a key
    // word to 31 characters.
    snprintf(word, sizeof word, "%s", key.word);
    Fold_Separators(word);
    // For "SOMATOM PLUS 4" the folded text meets the 14-character key first and gives 53. A plain
    // "SOMATOM PLUS" fails there, since its end is reached after 12 characters, and goes on to the
    // 12-character key for 52.
    if (strncmp(text, word, key.count) == 0)
      return key.format;
  }
  return 0;
}

const char* Brin_Convert_Version(const char* version)
{
  static const char* const Version = "21.5";
  static char banner[64];
  // A caller may pass the version it expects and gets null unless the text is exactly the same;
  // "21.50" would not do. Passing null skips the check and just asks for the banner.
  if (version != nullptr && strcmp(version, Version) != 0)
    return nullptr;
  snprintf(banner, sizeof banner, "Brindlecor_Convert (Static) %s (rev-%s)", Version, "d");
  return banner;
}

// ---- image-type words ----------------------------------------------------------------------

namespace {
struct Image_Type_Word {
  // A single bit of the image-type mask, so that several words can be combined in one value.
  uint8_t bit;
  const char* word;
};
// In the order in which they are written.
const Image_Type_Word Image_Type_Words[] = {
    {64, "SCRN SAVE"}, {32, "DERIVED"}, {16, "SCOUT"},  {1, "AXIAL"},
    {4, "CORONAL"},    {2, "SAGITTAL"}, {8, "OBLIQUE"},
};
// The four characters each word is recognised by, in the order they are tried.
const Image_Type_Word Image_Type_Prefixes[] = {
    {64, "SCRN"}, {32, "DERI"}, {16, "SCOU"}, {1, "AXIA"}, {4, "CORO"}, {2, "SAGI"}, {8, "OBLI"},
};
}  // namespace

// Builds the words for all set bits in a static buffer, which the next call overwrites; copy the
// result to keep it. For 33, that is 32 + 1, the text is "DERIVED AXIAL".
const char* Image_Type_To_Str(uint8_t bits)
{
  // All seven words with a blank after each take 55 characters and the terminating zero one more,
  // so 64 is enough for the unchecked strcat calls. A longer or additional word must be counted
  // against this size.
  static char text[64];
  text[0] = '\0';
  for (const Image_Type_Word& entry : Image_Type_Words) {
    if (bits & entry.bit) {
      strcat(text, entry.word);
      strcat(text, " ");
    }
  }
  // Reached for 0 and also for 128, a bit that no word stands for.
  if (text[0] == '\0')
    strcpy(text, "?");
  return Util_Trim(text);
}

uint16_t Image_Type_From_Str(const char* word)
{
  if (word == nullptr)
    return 0;
  // Only the first four characters count and case matters, so "SAGITTAL" and "SAGI" both give 2. A
  // text of several words yields the bit of its first word only; the caller has to split it to
  // collect the others.
  for (const Image_Type_Word& entry : Image_Type_Prefixes)
    if (strncmp(word, entry.word, 4) == 0)
      return entry.bit;
  return 0;
}

// ---- modalities ----------------------------------------------------------------------------

namespace {
struct Modality_Name {
  // Two letters and a terminating zero. The pair is the internal code, which can differ from the
  // DICOM term: "RTIMAGE" is kept as R1 and "ECG" as E1.
  char letters[3];
  const char* name;
};
const Modality_Name Modality_Names[] = {
    {"AU", "Audio"},
    {"BI", "Biomagnetic imaging"},
    {"CD", "Color flow Doppler"},
    {"CR", "Computed Radiography"},
    {"CT", "Computed Tomography"},
    {"DD", "Duplex Doppler"},
    {"DF", "Digital Fluoroscopy"},
    {"DG", "Diaphanography"},
    {"DX", "Digital Radiography"},
    {"E1", "Electrocardiography"},
    {"E2", "Cardiac Electrophysiology"},
    {"ES", "Endoscopy"},
    {"GM", "General Microscopy"},
    {"HC", "Hard Copy"},
    {"HD", "Hemodynamic Waveform"},
    {"I1", "Intravascular Ultrasound"},
    {"IO", "Intra-Oral Radiography"},
    {"LS", "Laser Surface Scan"},
    {"MG", "Mammography"},
    {"MR", "Magnetic Resonance"},
    {"NM", "Nuclear Medecine"},
    {"OT", "Other"},
    {"PH", "Photography"},
    {"PR", "Presentation State"},
    {"PT", "Positron emission tomography (PET)"},
    {"PX", "Panoramic X-Ray"},
    {"R1", "Radiotherapy Image"},
    {"R2", "Radiotherapy Dose"},
    {"R3", "Radiotherapy Structure Set"},
    {"R4", "Radiotherapy Plan"},
    {"R5", "RT Treatment Record"},
    {"RF", "Radio fluoroscopy"},
    {"RG", "Radiographic imaging (conventional film)"},
    {"SC", "Secondary capture"},
    {"SM", "Slide Microscopy"},
    {"SR", "SR Document"},
    {"ST", "Single-photon emission tomography (SPECT)"},
    {"TG", "Thermography"},
    {"US", "Ultrasound"},
    {"XA", "Xray Angiography"},
    {"XC", "External-camera Photography"},
};

// DICOM terms, compared whole and case-sensitively in this order; retired ones carry a note.
struct Modality_Term {
  const char* term;
  // The pair the term is stored as. Each pair used here also has a row in Modality_Names, so that
  // Modality_To_Str can name it; a new pair needs a row in both tables.
  char letters[3];
  bool retired;
};
// Several retired terms share a pair, so the way back is not unique: "CF", "DF" and "VF" all
// become RF, and the original term cannot be recovered from the code.
const Modality_Term Modality_Terms[] = {
    {"CR", "CR", false},       {"CT", "CT", false},       {"MR", "MR", false},
    {"NM", "NM", false},       {"US", "US", false},       {"OT", "OT", false},
    {"BI", "BI", false},       {"CD", "CD", false},       {"DD", "DD", false},
    {"DG", "DG", false},       {"ES", "ES", false},       {"LS", "LS", false},
    {"PT", "PT", false},       {"RG", "RG", false},       {"ST", "ST", false},
    {"TG", "TG", false},       {"XA", "XA", false},       {"RF", "RF", false},
    {"RTIMAGE", "R1", false},  {"RTDOSE", "R2", false},   {"RTSTRUCT", "R3", false},
    {"RTPLAN", "R4", false},   {"RTRECORD", "R5", false}, {"HC", "HC", false},
    {"DX", "DX", false},       {"MG", "MG", false},       {"IO", "IO", false},
    {"PX", "PX", false},       {"GM", "GM", false},       {"SM", "SM", false},
    {"XC", "XC", false},       {"PR", "PR", false},       {"AU", "AU", false},
    {"ECG", "E1", false},      {"EPS", "E2", false},      {"HD", "HD", false},
    {"SR", "SR", false},       {"IVUS", "I1", false},     {"DR", "CR", true},
    {"DS", "XA", true},        {"CF", "RF", true},        {"DF", "RF", true},
    {"VF", "RF", true},        {"AS", "OT", true},        {"CS", "OT", true},
    {"EC", "OT", true},        {"LP", "OT", true},        {"FA", "OT", true},
    {"CP", "OT", true},        {"DM", "OT", true},        {"FS", "OT", true},
    {"MA", "MR", true},        {"MS", "MR", true},        {"SC", "SC", false},
};

uint16_t Pack_Letters(const char* letters)
{
  // The casts keep a character above 127 from being sign-extended before it is packed. Both
  // lookups pack through the same macro, which is what makes their codes comparable.
  return BRIN_MODALITY(static_cast<unsigned char>(letters[0]),
                       static_cast<unsigned char>(letters[1]));
}
}  // namespace

const char* Modality_To_Str(uint16_t modality)
{
  for (const Modality_Name& entry : Modality_Names)
    if (Pack_Letters(entry.letters) == modality)
      return entry.name;
  return "Unknown";
}

// Always gives a usable modality: a null pointer, an unlisted term or one in lower case ends up as
// OT without a message.
uint16_t Modality_From_Str(const char* term)
{
  if (term != nullptr) {
    for (const Modality_Term& entry : Modality_Terms) {
      if (strcmp(term, entry.term) != 0)
        continue;
      // Retirement affects only the message, not the result: "DR" is reported and then returned as
      // CR. The two numbers printed are the group and element of the DICOM Modality attribute.
      if (entry.retired)
        Util_Message(Main_Hwnd, Msg_Level_Warning,
                     STYLE_BLACK "    (" STYLE_BLUE "%04x" STYLE_BLACK "," STYLE_BLUE
                                 "%04x" STYLE_BLACK
                                 ") Modality \"%s\"Retired from DICOM.  Using \"%s\" instead",
                     0x0008, 0x0060, term, entry.letters);
      return Pack_Letters(entry.letters);
    }
  }
  return BRIN_MODALITY('O', 'T');
}

// ---- patient age ---------------------------------------------------------------------------

void Patient_Age_From_Str(Brin_Image* ima, char* text)
{
  // An empty text has no unit letter to look at.
  if (ima == nullptr || text == nullptr || text[0] == '\0')
    return;
  // Lower-casing lets "045Y" and "045y" take the same path. It changes the caller's buffer, which
  // must be writable and comes back without its unit letter where one of the three was found.
  Util_Lower_Case(text);
  size_t length = strlen(text);
  char unit = text[length - 1];
  // Years are the default, so a bare "45" is stored as 45 years. Only the chosen field is written;
  // the other two keep what they held.
  uint16_t* target = &ima->g3.age_years;
  if (unit == 'd') {
    target = &ima->g3.age_days;
    text[length - 1] = '\0';
  } else if (unit == 'm') {
    // For "018M" the letter selects age_months and the remaining "018" is read in base 10, so the
    // leading zero does not make it octal and 18 is stored.
    target = &ima->g3.age_months;
    text[length - 1] = '\0';
  } else if (unit == 'y') {
    text[length - 1] = '\0';
  }
  // strtol rather than atoi: the same digits, without undefined overflow.
  *target = static_cast<uint16_t>(strtol(text, nullptr, 10));
}
