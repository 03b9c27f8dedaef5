// The image record: one per image or stack of slices, filled by every format reader and read
// by every consumer. The record is a plain struct because the conversion rules hand out typed
// pointers into its fields; it is created zero-filled (Brin_Image_New) and copied and freed only
// through conv_header_copy.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "win_types.h"
#include "conv_name_fct.h"
#include "conv_time_fct.h"
#include "utility_input.h"

struct DICOM_Attribute;

// Float fields that a file may omit hold this marker until a reader sets them.
constexpr float Not_Set_Value = 1.0e21f;

// Geometry values embedded in the record. They stay plain aggregates so that a record made by
// calloc is a valid record; their operations live with the geometry code.
struct Vect4 {
  float x, y, z, w;
};
struct Matrix4 {
  float m[16];  // row r, column c at m[4 * r + c]; translation in m[12..14]
};

// A coded entry; an empty text and NULL are treated alike.
struct Code_Item {
  char* code_value;
  char* coding_scheme;
  char* code_meaning;
  char* original_name;
};

// One ultrasound region (an item of (0018,6011)).
struct US_Region {
  uint32_t min_x0;
  uint32_t min_y0;
  uint32_t max_x1;
  uint32_t max_y1;
  uint16_t units_x, units_y;
  float delta_x;
  float delta_y;
  int32_t ref_x0;
  int32_t ref_y0;
  float ref_phys_x;
  float ref_phys_y;
  uint16_t spatial_format, data_type;
  uint32_t region_flags;
  uint32_t transducer_frequency;
  uint32_t pulse_repetition_frequency;
};

// ---- codes stored in the record ----------------------------------------------------------

// g2.pix_type
enum Brin_Image_Pix_Type : uint8_t {
  PIX_U8 = 2,
  PIX_S8 = 3,
  PIX_U16 = 4,
  PIX_S16 = 5,
  PIX_U32 = 8,
  PIX_S32 = 9,
  PIX_FLOAT_IEEE = 25,
  PIX_FLOAT_IBM = 26,
  PIX_FLOAT_VAX = 28,
  PIX_DOUBLE = 32,
  PIX_RGB_8 = 130,
  PIX_RGB_16 = 132,
  PIX_RGB_32 = 136,
  PIX_HISTO_8 = 178,
  PIX_HISTO_16 = 180,
  PIX_RGBA_8 = 194,
  PIX_RGBA_16 = 196,
  PIX_RGBA_32 = 200,
};

// g2.pix_photometric_code: the colour model that the photometric text names, decoded from the
// text once (Brin_Image_Photometric) so that the pixel steps compare codes, not texts.
enum Brin_Photometric : uint8_t {
  PHOTO_UNDECODED = 0,  // the text was not decoded yet
  PHOTO_OTHER,          // no text, or a text that names none of the models below
  PHOTO_MONOCHROME1,
  PHOTO_MONOCHROME2,
  PHOTO_PALETTE_COLOR,
  PHOTO_ARGB,
  PHOTO_RGB,
  PHOTO_HSV,
  PHOTO_CMYK,
  PHOTO_YBR_FULL_422,
  PHOTO_YBR_FULL,
  PHOTO_YBR_PARTIAL_422,
  PHOTO_YBR_PARTIAL_420,
  PHOTO_YBR_ICT,
  PHOTO_YBR_RCT,
};

// flags
enum Brin_Image_Flags : uint32_t {
  FLAG_AXIS_TRUST_1 = 0x1,
  FLAG_AXIS_TRUST_2 = 0x2,
  FLAG_BYTE_ORDER_TRUSTED = 0x4,
  SLICE_ORG_CENTER_HORIZ = 0x10,
  SLICE_ORG_CENTER_VERT = 0x20,
  SLICE_ORG_BOT = 0x40,
  SLICE_ORG_RIGHT = 0x80,
  FLAG_NEGATE_X = 0x100,
  FLAG_NEGATE_Y = 0x200,
  FLAG_NEGATE_Z = 0x400,
  FLAG_ORIENT_0800 = 0x800,
  FLAG_MIRROR = 0x1000,
  FLAG_FLIP = 0x2000,
  FLAG_ROTATE = 0x4000,
  // The file states the sign and byte order of the samples (a TIFF SampleFormat, a JPEG-2000
  // component's sign, a DICOM transfer syntax with its pixel representation): a wide range is
  // the data's own, and the pipeline does not take it for swapped bytes.
  FLAG_SIGN_AND_ORDER_STATED = 0x10000,
};

// scan_type
enum Brin_Image_Scan_Type : uint16_t {
  SCAN_AXIAL = 1,
  SCAN_SAGITTAL = 2,
  SCAN_CORONAL = 4,
  SCAN_OBLIQUE = 8,
  SCAN_SCOUT = 16,
  SCAN_DERIVED = 32,
  SCAN_SCRN_SAVE = 64,
};

// modality: two letters, the first in the high byte ('C','T' is 0x4354).
#define BRIN_MODALITY(a, b) static_cast<uint16_t>((static_cast<unsigned>(a) << 8) | static_cast<unsigned>(b))

// Kind of the format-private storage hung on g2.storage. The record's copy and free dispatch on
// this tag (never on the format number), through the functions each reader registers for its
// kind (conv_header_copy.h). A reader that hangs storage sets the tag with it.
enum Brin_Storage_Kind : uint8_t {
  STORAGE_NONE = 0,
  STORAGE_NEMA = 1,        // frame table of the NEMA family
  STORAGE_SPI = 2,         // SPI Huffman table
  STORAGE_GE_SIGNA_5 = 3,  // unpack and compress tables
  STORAGE_GE_CT9800 = 4,   // line-size table
  STORAGE_ELSCINT = 5,     // line table
  STORAGE_TIFF = 6,        // the open TIFF handle
  STORAGE_DICHTE = 7,      // scan-block offsets of pQCT files
  STORAGE_KIND_COUNT = 16, // kinds 8 to 15 are free for further readers
};

// ---- the record --------------------------------------------------------------------------
// Every owned vector carries its element count in the field named after it with "_len" (or in
// the count the record names for it: nb_region, nb_image_corrections, nb_decay_corrections,
// nb_palette_seg_*). Copy, free and every index go by that count, never by z*t, so that a
// vector sized by another rule than its neighbours is still handled safely.

struct Brin_Image_G1 {
  Vect4 org;
  Vect4 dim;
  Vect4 inc;
  Vect4 thick;
  Vect4* org_vect;
  uint32_t org_vect_len;
  Vect4* dim_vect;
  uint32_t dim_vect_len;
  uint8_t axis_syst;
  Vect4 dir_h, dir_v, dir_d;
  float pos_d;
  Matrix4 matrix, matrix_inv;
  uint8_t orient_row, orient_col;
  char* study_ID;
  uint32_t study_num, series_num, acquisition_num, image_num;
  char* accession_num;
  uint16_t nb_series, nb_images_acq, nb_acquisitions;
  uint16_t image_order;
  uint16_t temporal_pos, nb_temporal_pos;
  float temporal_resolution;
  float frame_time;
  float* frame_time_vector;
  uint32_t frame_time_vector_len;
  Brin_Date study_date;
  Brin_Time study_time;
  Brin_Date series_date;
  Brin_Time series_time;
  Brin_Date acquisition_date;
  Brin_Time acquisition_time;
  Brin_Date image_date;
  Brin_Time image_time;
  char* study_comment;
  char* series_comment;
  char* image_comment;
  char* patient_comment;
};

// The pixel description of a record as its header states it (the members of that name in
// Brin_Image and Brin_Image_G2), which a pixel read turns into the description of the pixels it
// made (a decoded frame's size, RGB for decoded YCbCr, RGBA words for palette colour, the sign or
// byte order its pixels showed): kept before the first read, so that every read starts from it
// (Brin_Image_Start_From_Stated).
struct Brin_Stated_Pixels {
  bool kept;
  uint16_t x, y, pix_store, pix_size;
  uint8_t pix_type, pix_plane, pix_config, pix_sign, pix_swap, pix_high_bit;
  int32_t pix_min, pix_max;
  uint8_t photometric;        // Brin_Photometric
  char photometric_text[20];  // its text (a code string of up to 16 characters), "" when longer
  bool byte_order_trusted;    // FLAG_BYTE_ORDER_TRUSTED
};

// The pixel description: what a sample is and how it is stored, its palettes and ranges, and
// what decodes it. Each member's comment: meaning (values in stored units unless it says
// otherwise); its value while not set; who sets it.
struct Brin_Image_G2 {
  // Brin_Image_Pix_Type; 0 until header post-processing derives it (float, colour readers set it)
  uint8_t pix_type;
  // photometric interpretation; "MONOCHROME2" at first, NULL none; NEMA parser, TIFF, colour steps
  char* pix_photometric;
  // Brin_Photometric of pix_photometric; PHOTO_UNDECODED until Brin_Image_Photometric decodes it
  uint8_t pix_photometric_code;
  // units of the rescaled values ("HU"); NULL not given; the readers
  char* pix_units;
  // stored value of the pixels outside the image; -32769 none (Brin_Image_New); the readers
  int32_t pix_fill;
  // bits allocated per sample; 0 until header post-processing takes pix_size or the data size
  uint16_t pix_store;
  // bits stored per sample; 0 until header post-processing takes pix_store
  uint16_t pix_size;
  // samples per pixel; 1 (Brin_Image_New); the readers, 4 after a conversion to RGBA words
  uint8_t pix_plane;
  // 0 interleaved, 1 by plane; one 32-bit sample: 0 integer, 1 IEEE, 2 IBM, 3 VAX float; 0
  uint8_t pix_config;
  // 1 signed samples, 0 unsigned (the default); the readers
  uint8_t pix_sign;
  // Byte_Order_Mode of the stored samples; 0 little-endian; the readers, the transfer syntax
  uint8_t pix_swap;
  // bit number of the stored value's top bit; 0 until header post-processing makes it pix_size - 1
  uint8_t pix_high_bit;
  // rescale: value = stored * pix_scale + pix_offset, in pix_units; 0 and 1.0; the readers
  float pix_offset, pix_scale;
  // float samples onto integers; 0 until the image coherence step derives them from the range
  float float_offset, float_scale;
  // per colour: count (0 means 65536), first mapped value, bits; 0 no palette; NEMA parser, TIFF
  uint16_t palette_desc[9];
  // red palette entries; NULL none; the NEMA parser, the TIFF palette, the segment expansion
  uint16_t* palette_red;
  // entries in palette_red
  uint32_t palette_red_len;
  // green palette entries, as palette_red
  uint16_t* palette_grn;
  // entries in palette_grn
  uint32_t palette_grn_len;
  // blue palette entries, as palette_red
  uint16_t* palette_blu;
  // entries in palette_blu
  uint32_t palette_blu_len;
  // segmented red palette as read, 16-bit words; NULL none; the NEMA parser
  uint16_t* palette_seg_red;
  // words in palette_seg_red
  uint16_t nb_palette_seg_red;
  // segmented green palette, as palette_seg_red
  uint16_t* palette_seg_grn;
  // words in palette_seg_grn
  uint16_t nb_palette_seg_grn;
  // segmented blue palette, as palette_seg_red
  uint16_t* palette_seg_blu;
  // words in palette_seg_blu
  uint16_t nb_palette_seg_blu;
  // smallest and largest stored value the header announces; 0 not given; the readers
  int32_t pix_min_image, pix_max_image;
  // display window the header gives; 0 none; the readers
  int32_t window_width, window_center;
  // smallest and largest valid stored value in the pixels; 0 until the pipeline's range step
  int32_t pix_min, pix_max;
  // smallest and largest value in physical units; 0 until the pixel pipeline finds them
  float float_min, float_max;
  // stored range of the whole series; 0 unknown; the readers that see a series (Bruker)
  int32_t pix_min_series, pix_max_series;
  // 0 plain pixels (generic read), else the pixel reader's code (NEMA: 0x80 data, 0x7F code)
  uint8_t compression;
  // format-private storage of the reader; NULL none; copied and freed through its kind
  void* storage;
  // Brin_Storage_Kind of storage; STORAGE_NONE without; the reader that hangs it
  uint8_t storage_kind;
  // the description as the header stated it; not kept until a reader's first pixel read that
  // starts from it
  Brin_Stated_Pixels stated;
};

struct Brin_Image_G3 {
  Brin_Name patient_name;
  char* patient_ID;
  char* patient_other_ID;
  char* patient_history;
  char* diagnostic;
  uint8_t patient_sex;
  uint8_t patient_rotation;
  uint8_t patient_orientation;
  char* hospital_name;
  Brin_Name physician, radiologist, referring_physician;
  char* referring_physician_phone;
  Brin_Name operator_name;  // the operator ("operator" is a C++ keyword)
  char* comments[10];
  Brin_Date patient_birth_date;
  uint16_t age_years, age_months, age_days;
  float patient_weight, patient_height;
  uint16_t heart_rate;
};

struct Brin_Image_US {
  char* acq_mode;
  char* technique;
  uint32_t nb_region;
  US_Region* region;
};

struct Brin_Image_CR {
  char* plate_ID;
  char* radiation_setting;
  char* plate_type;
  char* phosphor_type;
  char* processing_desc;
  char* processing_code;
  char* cassette_orient;
  char* cassette_size;
  float exposures, relative_exposure, sensitivity;
};

struct Brin_Image_MR {
  char* sequence_variant;
  char* acquisition_type;
  char* pulse_seq;
  char* angio_flag;
  float TR, TE, TI, nb_averages, frequency;
  char* imaging_nucleus;
  uint16_t echo_num;
  float field_strength;
  uint16_t nb_phase_steps, echo_train;
  float percent_sampling, pixel_bandwidth;
  char* receiving_coil;
  char* transmitting_coil;
  uint32_t acquisition_matrix[4];
  char* phase_encoding_dir;
  float flip_angle;
  uint16_t post_processing;  // set by several native MR readers
};

struct Brin_Image_NM {
  char* image_type_3;
  char* image_type_4;
  Code_Item radiopharmaceutical;
  Code_Item radionuclide;
  Code_Item patient_orientation;
  Code_Item patient_orientation_modif;
  Code_Item patient_gantry_relationship;
  float radiopharmaceutical_volume;
  Brin_Time radiopharmaceutical_start_time;
  Brin_Time radiopharmaceutical_stop_time;
  float total_dose, half_life, positron_fraction, specific_activity;
  int32_t counts;
  char* units;
  char* counts_source;
  char* series_type;
  uint32_t nb_image_corrections;
  char** image_correction;
  uint32_t nb_decay_corrections;
  char** decay_correction;
  uint16_t* energy_window_vector;
  uint32_t energy_window_vector_len;
  uint16_t nb_energy_windows;
  float* energy_window_lower_limit;
  uint32_t energy_window_lower_limit_len;
  float* energy_window_upper_limit;
  uint32_t energy_window_upper_limit_len;
  char** energy_window_name;
  uint32_t energy_window_name_len;
  uint16_t* detector_vector;
  uint32_t detector_vector_len;
  uint16_t nb_detectors;
  uint16_t* phase_vector;
  uint32_t phase_vector_len;
  uint16_t nb_phases;
  uint16_t* nb_frame_in_phases;
  uint32_t nb_frame_in_phases_len;
  int32_t* phase_delay;
  uint32_t phase_delay_len;
  int32_t* frame_duration;
  uint32_t frame_duration_len;
  int32_t* phase_pause;
  uint32_t phase_pause_len;
  uint16_t* rotation_vector;
  uint32_t rotation_vector_len;
  uint16_t nb_rotations;
  float* start_angle;
  uint32_t start_angle_len;
  float* scan_arc;
  uint32_t scan_arc_len;
  float* angular_step;
  uint32_t angular_step_len;
  float* table_pos;
  uint32_t table_pos_len;
  float* table_height;
  uint32_t table_height_len;
  uint16_t* nb_frame_in_rotation;
  uint32_t nb_frame_in_rotation_len;
  uint16_t* RR_interval_vector;
  uint32_t RR_interval_vector_len;
  uint16_t nb_RR_intervals;
  int32_t* nominal_interval;
  uint32_t nominal_interval_len;
  float* frame_time;
  uint32_t frame_time_len;
  int32_t* low_RR_value;
  uint32_t low_RR_value_len;
  int32_t* high_RR_value;
  uint32_t high_RR_value_len;
  int32_t* interval_acquired;
  uint32_t interval_acquired_len;
  int32_t* interval_rejected;
  uint32_t interval_rejected_len;
  uint16_t* time_slot_vector;
  uint32_t time_slot_vector_len;
  uint16_t nb_time_slots;
  float* time_slot_time;
  uint32_t time_slot_time_len;
  uint16_t* slice_vector;
  uint32_t slice_vector_len;
  uint16_t nb_slices;
  uint16_t* angular_view_vector;
  uint32_t angular_view_vector_len;
  uint16_t* time_slice_vector;
  uint32_t time_slice_vector_len;
  uint16_t nb_time_slices;
};

struct Brin_Image_SC {
  uint16_t conversion_type;  // 1 DV, 2 DI, 3 DF, 4 WSD, 5 SD, 6 SI, 7 DRW, 8 SYN
  char* device_ID;
  char* manufacturer;
  char* model;
  char* software_version;
  char* image_format_acquired;
  Brin_Date date;
  Brin_Time time;
};

struct Brin_Image_G4 {
  char* manufacturer;
  char* model;
  char* station;
  char* serial_number;
  char* software_version;
  char* scan_protocol;
  float table_position;
  float* table_pos_vect;
  uint32_t table_pos_vect_len;
  float table_height;
  float scan_time;
  float recon_diameter;
  char* scan_options;
  uint8_t contrast_route;
  char* contrast_str;
  char* contrast_oral;
  char* contrast_IV;
  float contrast_volume, contrast_total_dose;
  Brin_Time contrast_start_time;
  Brin_Time contrast_stop_time;
  char* anatomical_location;
  char* anatomical_reference;
  float slice_location;
  char* scanning_sequence;
  uint8_t lossy_flag;
  float lossy_ratio;
  char* pixel_int_relationship;
  float gantry_tilt, gantry_slew;
  uint8_t rotation_dir;
  char* detector_motion;
  float scan_diameter, kvp, tube_current, generator_power, exposure, dist_source_detector,
      dist_source_patient, focal_spot;
  char* collimator_name;
  char* filter;
  char* convolution_kernel;
  char* image_correction;
  float rep_freq;
  Brin_Image_US us;
  Brin_Image_CR cr;
  Brin_Image_MR mr;
  Brin_Image_NM nm;
  Brin_Image_SC sc;
};

struct Brin_Image {
  uint32_t key;
  uint32_t checksum;
  uint32_t flags;  // Brin_Image_Flags
  uint8_t NEMA_transfert;
  uint32_t header_offset;
  char* DICOM_type;
  DICOM_Attribute* dicom_list;    // owned
  DICOM_Attribute* dicom_module;  // borrowed from the module cache
  Code_Item item_code;
  uint16_t format;     // Brin_Image_Format
  uint16_t modality;   // BRIN_MODALITY
  uint16_t scan_type;  // Brin_Image_Scan_Type
  uint8_t input_type;  // Conv_Input_Kind (INPUT_FILE or INPUT_MEMORY)
  uint16_t x, y;
  uint16_t z, t;
  void* data;        // pixels, owned; set with Brin_Image_Set_Data
  size_t data_size;  // bytes in data; every pixel index is checked against it
  unsigned char* icon;  // 16384 bytes per frame, owned
  uint32_t icon_len;    // bytes in icon
  uint32_t list_index;
  char* path;
  char* name;
  char* ext;
  char* input;  // file: owned name; memory: the caller's block, never owned
  char* file_data;
  char* file_TAG;
  uint32_t image_offset;
  uint32_t file_size;
  uint32_t file_offset;
  uint32_t* ima_offset_vect;
  uint32_t ima_offset_vect_len;
  uint32_t nb_bytes_read;

  Brin_Image_G1 g1;
  Brin_Image_G2 g2;
  Brin_Image_G3 g3;
  Brin_Image_G4 g4;

  uint32_t next_header_offset;
  uint32_t series_image_count;   // working values of the Fonar reader
  uint32_t running_data_offset;
  void* temp_file;  // the caller's block while a temporary file stands in for it
  FILE* list_file;  // list file of the current header read

  // Only Brin_Image_Copy_Header copies a record: a member-wise copy would share owned memory.
  Brin_Image() = delete;
  Brin_Image(const Brin_Image&) = delete;
  Brin_Image& operator=(const Brin_Image&) = delete;
};

// Sizes of the icon of one frame.
#define BRIN_ICON_FRAME_SIZE 16384

// A new zero-filled record (calloc) with the defaults every header read starts from: z = t = 1,
// pix_plane 1, pix_scale 1.0, pix_fill -32769, pix_photometric "MONOCHROME2", and the not-set
// marker in the four components of g1.dim, g1.inc and g1.thick and in g4.table_position,
// g4.table_height, g4.recon_diameter and g4.slice_location. var names the record in the
// allocation-failure message. NULL after that message.
Brin_Image* Brin_Image_New(HWND owner, const char* var);

// Applies those defaults to a zero-filled record; 0 when pix_photometric cannot be allocated.
int Brin_Image_Set_Defaults(HWND owner, Brin_Image* ima);

// The colour model of the record's photometric text (the whole text, compared exactly): decoded
// at the first call and kept in g2.pix_photometric_code beside the text. The header readers and
// the rules write the text alone, before any pixel step asks; a pixel step that writes another
// text sets the code with it.
Brin_Photometric Brin_Image_Photometric(Brin_Image* ima);
// Starts a pixel read from the pixel description the header stated (g2.stated): kept at the
// first read, put back at every later one. A read leaves the record describing the pixels it
// made, and a read that started from that would decode and test other samples than the file's
// (a colour model the codec then does not convert, one plane of palette indices taken for four,
// a sign tried on samples already read as signed). 0 after a memory failure.
int Brin_Image_Start_From_Stated(HWND owner, Brin_Image* ima);
// Whether text begins with one of the colour models' terms above (the header parser's check of
// a photometric text, which may carry more after the term).
bool Brin_Photometric_Term_Starts(const char* text);

// Hands a pixel buffer of size bytes to the record (which frees any former one): the size is kept
// with it for the pixel accessors' bounds checks.
void Brin_Image_Set_Data(Brin_Image* ima, void* buffer, size_t size);
