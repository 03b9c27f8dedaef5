// The TIFF private-tag layer: beside the TIFF library, it reads what the two ultrasound variants
// keep in private tags and directories that the library does not know (DEFF: a private image
// directory at the value of tag 33858; DSR: tags 33781 to 33799 with a nested directory at the
// value of 33799), keeps the library silent about those tags, and corrects SamplesPerPixel of
// DSR files that declare two samples per pixel.
//
//   Brin_TIFF* handle = Brin_TIFF_Open("scan.tif");     // NULL after a TIFFError message
//   if (handle->tif_dsr != NULL) ... handle->tif_dsr->nb_frames ...
//   Brin_TIFF_Close(handle);                            // frees both records
//
// The private data are read by this layer's own bounds-checked parser over the file, never
// through the library: every count and offset is checked against the file before use. Every
// message goes through the library's error path (TIFFError, the file name as module), whose
// handler the TIFF family reader installs.
#pragma once
#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

// ---- DEFF -----------------------------------------------------------------------------------

// One spatial calibration region of tag 0x9002.
struct DEFF_Region {
  uint32_t spatial_format;
  uint32_t data_type;
  uint32_t flags;
  int32_t min_x0, min_y0, min_z0;
  int32_t max_x1, max_y1, max_z1;
  int32_t ref_pixel_x0, ref_pixel_y0, ref_pixel_z0;
  uint32_t units_x, units_y, units_z;
  float ref_value_x, ref_value_y, ref_value_z;
  float delta_x, delta_y, delta_z;
  uint32_t transducer_frequency;        // kHz
  uint32_t pulse_repetition_frequency;  // Hz
  float region_data;
};

constexpr int DEFF_EXAM_TEXTS = 7;
constexpr int DEFF_EXAM_TEXT_SIZE = 64;
constexpr int DEFF_MACHINE_TEXTS = 3;
constexpr int DEFF_MACHINE_TEXT_SIZE = 32;

// The private data of a DEFF file. The counts that the file states (nb_field_values, nb_region)
// are kept as read; each array also keeps its own length, which is what readers walk.
struct DEFF_Record {
  uint32_t deff_subclass;  // 1 when the tag is absent
  uint32_t deff_version;
  uint32_t patient_age, patient_weight, patient_height;
  // Patient ID, Last Name, First Name, Middle Name, Acquisition Protocol, Stage Protocol, View
  char exam_information[DEFF_EXAM_TEXTS][DEFF_EXAM_TEXT_SIZE];
  // Manufacturer, Model, Software
  char original_machine[DEFF_MACHINE_TEXTS][DEFF_MACHINE_TEXT_SIZE];
  char source_machine[DEFF_MACHINE_TEXTS][DEFF_MACHINE_TEXT_SIZE];
  uint16_t interlaced;       // nonzero: every frame is two interlaced fields
  uint16_t nb_field_values;  // the count of tag 0x9000, low 16 bits
  uint32_t* field_table;     // (offset, byte count) pairs: frame, field, plane
  uint32_t field_table_length;
  uint16_t image_subclass;
  int16_t nb_region;
  DEFF_Region* regions;
  uint16_t regions_length;
  // strip tables (local_TIFF_preproc): per frame, strips_per_frame offsets and byte counts;
  // a frame whose arrays are NULL has no table (the field table does not cover it).
  uint32_t saved_length;
  uint32_t** counts;
  uint32_t** offsets;
  uint16_t nb_strip_frames;   // entries of counts and offsets
  uint32_t strips_per_frame;  // fields x planes
};

// ---- DSR ------------------------------------------------------------------------------------

constexpr uint32_t DSR_NO_FIELD = 0xFFFFFFFFu;

struct DSR_Frame_Entry {
  int16_t duration;      // ms
  int16_t start;         // ms
  uint32_t even_offset;  // DSR_NO_FIELD: no even field
  uint32_t odd_offset;   // DSR_NO_FIELD: no odd field
};

constexpr int DSR_PATIENT_LINES = 15;
constexpr int DSR_PATIENT_STATS = 8;
constexpr int DSR_PROTOCOL_NAMES = 3;
constexpr int DSR_PROTOCOL_NUMBERS = 4;
constexpr int DSR_COLOR_MAP_SIZE = 11;

// Bits of DSR_Dir_Flags and of DSR_Record::flags.
constexpr uint8_t DSR_FLAG_APPLICATION_ID = 0x01;   // the directory holds tag 33781
constexpr uint8_t DSR_FLAG_TWO_SAMPLES = 0x02;      // its SamplesPerPixel is 2

// The private data of a DSR file, with the same rule as the DEFF record: every array keeps
// its own length beside the count the file states.
struct DSR_Record {
  uint16_t flags;  // DSR_Dir_Flags when the record was made
  uint16_t application_id;
  int16_t nb_frames;
  DSR_Frame_Entry* frame_table;
  uint32_t frame_table_length;
  uint16_t screen_format;
  uint16_t image_map_type;
  uint16_t value_33788;
  char* application_description;
  uint32_t color_baseline;
  uint16_t data_type;
  char* patient_info[DSR_PATIENT_LINES];
  // age, age unit, height, height unit, weight, weight unit, heart rate, gender
  int16_t patient_stats[DSR_PATIENT_STATS];
  int32_t nb_timers;
  char** timers;  // the timer texts stored, never more than nb_timers
  uint32_t timers_length;
  char* protocol_names[DSR_PROTOCOL_NAMES];       // Study, Stage, View
  int16_t protocol_numbers[DSR_PROTOCOL_NUMBERS];  // stages, stage, views, view
  // 0 Map Code, 1 Colorization, 2 Green Tag, 3 Threshold, 4 Second Green Tag, 5 Angio
  // Background, 6 Angio Threshold, 7 CK Start Frame, 8 CK Duration, 9 and 10 unused
  uint8_t color_map[DSR_COLOR_MAP_SIZE];
  char* study_id;
  int16_t* frame_angles;  // 1/16 degree
  uint32_t frame_angles_length;
  uint8_t* measurement_block;
  uint32_t measurement_length;
  uint8_t* calibration_block;
  uint32_t calibration_length;
  // strip tables (local_TIFF_preproc): per frame nb_field strips, even field first; a frame
  // whose arrays are NULL has no table.
  uint32_t* nb_field;
  uint32_t saved_length;
  uint32_t** counts;
  uint32_t** offsets;
  uint16_t nb_strip_frames;  // entries of nb_field, counts and offsets
};

// ---- the handle -----------------------------------------------------------------------------

// An open TIFF file with its private records (NULL when the file has none). Only the first
// image directory is ever read.
struct Brin_TIFF {
  TIFF* tif;
  DEFF_Record* tif_deff;
  DSR_Record* tif_dsr;
  uint64_t file_size;
  bool rows_doubled;  // the record holds two rows a file row (a frame of two fields, or one doubled)
};

// Process-wide flags of the directory being read (DSR_FLAG_*), cleared at every open.
extern uint8_t DSR_Dir_Flags;

// Longest name handed to the library's open.
constexpr int BRIN_TIFF_PATH_MAX = 126;

// Opens name through the library (mode "rc": an uncompressed strip is not chopped into many)
// and reads the private data of its first directory. A name of 127 characters or more is
// refused with "%s: Path to long (max=128)" (module "TIFFOpen"). A failing private directory
// leaves its record as far as it was filled; the open still succeeds. NULL when the library
// cannot open the file.
Brin_TIFF* Brin_TIFF_Open(const char* name);

// Closes the file and frees the handle with both records. NULL does nothing.
void Brin_TIFF_Close(Brin_TIFF* handle);

// Frees a record and all it owns. NULL does nothing.
void TIFF_Free_DEFF(DEFF_Record* deff);
void TIFF_Free_DSR(DSR_Record* dsr);

// The library's opens of a file and of a client's stream, with its allocation guard set from the
// image limit (Image_Max_Bytes): no single allocation inside the library may pass it, whatever
// size a file states. Every TIFF is opened through one of these; both install the tag extender.
TIFF* TIFF_Open_Guarded(const char* name, const char* mode);
TIFF* TIFF_Client_Open_Guarded(const char* name, const char* mode, thandle_t client,
                               TIFFReadWriteProc read, TIFFReadWriteProc write, TIFFSeekProc seek,
                               TIFFCloseProc close, TIFFSizeProc size, TIFFMapFileProc map,
                               TIFFUnmapFileProc unmap);

// Installs, once, the tag extender that declares the private tags to the library, so that it
// keeps no value of them and reports none as unknown. The guarded opens call it.
void TIFF_Private_Tags_Install(void);

// The non-empty pieces of text between separators: the record texts hold their lists one item
// a line (DSR) or between vertical bars (DEFF).
std::vector<std::string> TIFF_Pieces(const std::string& text, char separator);
