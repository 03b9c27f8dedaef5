// Optimed XA runs: the study record of "ARCHIVE.PAT", the frame table of a compressed run file or
// the whole frames of a plain one, and the lossless frames' pixels.
#include "local_Optimed.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conv_field_table.h"
#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_header_read.h"
#include "conv_input.h"
#include "local_JPEG.h"
#include "local_JPEG_Brin.h"
#include "local_JPEG_work.h"
#include "utility_byte_order.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

constexpr uint32_t First_Frame = 8;
constexpr Byte_Order_Mode Little_Endian = 0;
constexpr size_t Runs_At = 270;
// Plain files without "ARCHIVE.PAT": 512 x 512 frames, and a run of at most 1000 frames.
constexpr uint16_t Default_Side = 512;
constexpr uint16_t Default_Frames = 1000;

unsigned U16(const unsigned char* bytes)
{
  return static_cast<uint16_t>(Util_Get_Short(Little_Endian, bytes));
}

unsigned U32(const unsigned char* bytes)
{
  return static_cast<uint32_t>(Util_Get_Long(Little_Endian, bytes));
}

const Field_Dump Dump = {STYLE_BLACK, "", 0};

const Field_Row Study_Rows[] = {
    FIELD_TEXT_AT(0, 30, " Patient Name:     ", "%s", FIELD_UNSET_ONLY, g3.patient_name),
    FIELD_TEXT_AT(30, 15, " Patient ID:       ", "%s", FIELD_UNSET_ONLY, g3.patient_ID),
    FIELD_DATE_AT(45, 9, "yyyymmdd", " Date:             ", "%s", FIELD_OVERWRITE, g1.study_date),
    FIELD_DATE_AT(54, 7, "hhmmss", " Time:             ", "%s", FIELD_OVERWRITE, g1.study_time),
    FIELD_DATE_AT(61, 9, "yyyymmdd", " Patient DoB:      ", "%s", FIELD_OVERWRITE, g3.patient_birth_date),
    FIELD_ROW(70, nullptr, FIELD_TEXT, 1, FIELD_BLOCK_ORDER, FIELD_EMPTY_SKIPS, " Sex:              ",
              "%s", nullptr, nullptr, Field_Set_Sex, nullptr),
    FIELD_TEXT_AT(71, 30, " Doc:              ", "%s", FIELD_UNSET_ONLY, g3.physician),
    FIELD_DUMP_AT(101, FIELD_U8, 0, " Compression:      ", "0x%02x"),
    FIELD_AT(102, FIELD_U8, " nb Injections:    ", "%d", FIELD_OVERWRITE, g1.nb_series),
    FIELD_AT(103, FIELD_U16, " images width:     ", "%d", FIELD_OVERWRITE, x),
    FIELD_AT(105, FIELD_U16, " images height:    ", "%d", FIELD_OVERWRITE, y),
    FIELD_DUMP_AT(107, FIELD_U8, 0, " Flags:            ", "0x%02x"),
    FIELD_TEXT_AT(108, 62, " Comments:         ", "%s", FIELD_UNSET_ONLY, g1.study_comment),
    FIELD_DUMP_AT(176, FIELD_U8, 0, " Lab:              ", "0x%02x"),
    FIELD_DUMP_AT(177, FIELD_U8, 0, " Color Info:       ", "0x%02x"),
    FIELD_DUMP_AT(178, FIELD_U8, 0, " HRPC:             ", "0x%02x"),
    FIELD_DUMP_AT(179, FIELD_U8, 0, " Ex Flags:         ", "0x%02x"),
    FIELD_TEXT_AT(180, 3, " Hospital:         ", "%s", FIELD_UNSET_ONLY, g3.hospital_name),
    FIELD_DUMP_AT(183, FIELD_TEXT, 2, " Modality:         ", "%s"),
};

// The lines of the fields that show several values: the disk infos and the unique identifier.
void Dump_Composite_Fields(HWND owner, const unsigned char* r)
{
  if (Header_Dump_Level == 0)
    return;
  for (int k = 0; k < 2; ++k) {
    const unsigned char* d = r + 170 + 3 * k;
    Util_Message(owner, Header_Dump_Level, STYLE_BLACK " Disk Info #%d:     %d %c", k + 1,
                 U16(d), d[2]);
  }
  const unsigned char* u = r + 185;
  Util_Message(owner, Header_Dump_Level,
               STYLE_BLACK " UUID:             %08x %04x%04x %02x%02x%02x%02x %02x%02x%02x%02x",
               U32(u), U16(u + 4),
               U16(u + 6), u[8], u[9], u[10], u[11], u[12], u[13],
               u[14], u[15]);
}

// The run's entry: plane, speed and image count.
void Take_Run(HWND owner, const unsigned char* r, int run, Brin_Image* ima)
{
  const unsigned char* entry = r + Runs_At + 4 * static_cast<size_t>(run - 1);
  const char plane = static_cast<char>(entry[0]);
  const unsigned speed = entry[1];
  const uint16_t images = static_cast<uint16_t>(U16(entry + 2));
  Util_Message(owner, Header_Dump_Level, STYLE_BLACK " Run[%02d] nb ima: %d", run, images);
  Util_Message(owner, Header_Dump_Level, STYLE_BLACK " Run[%02d] plane:  %c", run, plane);
  Util_Message(owner, Header_Dump_Level, STYLE_BLACK " Run[%02d] speed:  %d", run, speed);
  ima->g1.nb_images_acq = images;
  ima->g1.nb_temporal_pos = images;
  if (plane == 'F')
    ima->scan_type = SCAN_CORONAL;
  else if (plane == 'L')
    ima->scan_type = SCAN_SAGITTAL;
  if (speed != 0)
    ima->g1.frame_time = 1000.0f / static_cast<float>(speed);
  ima->g1.temporal_pos = 1;
  ima->g1.series_num = static_cast<uint32_t>(run + 1);
}

int Set_Text_Once(HWND owner, char** field, const char* text, const char* var)
{
  if (*field != nullptr)
    return 1;
  *field = strdup(text);
  if (*field == nullptr) {
    BRIN_STRDUP_ERROR(owner, var);
    return 0;
  }
  return 1;
}

int Set_Defaults(HWND owner, Brin_Image* ima)
{
  Field_One_Image(ima, 0, BRIN_MODALITY('X', 'A'));
  ima->file_offset = First_Frame;
  return Set_Text_Once(owner, &ima->g4.manufacturer, "Optimed", "ima->g4.manufacturer") &&
         Set_Text_Once(owner, &ima->g4.pixel_int_relationship, "LN", "ima->g4.pixel_int_relationship") &&
         Set_Text_Once(owner, &ima->g4.cr.radiation_setting, "GR", "ima->g4.cr.radiation_setting");
}

// The run number: the decimal number from the name's third character on (atoi's reading).
int Run_Number(const char* name)
{
  if (name == nullptr || strlen(name) < 3)
    return 0;
  return static_cast<int>(Field_Text_Integer(name + 2));
}

// "ARCHIVE.PAT" of the run file's folder, in any letter case: 1 read, 0 absent (defaults set),
// -1 refused.
int Read_Archive(HWND owner, Brin_Image* ima, int run)
{
  char name[2048];
  const char* folder = ima->path != nullptr ? ima->path : "";
  size_t size = 0;
  char* contents = nullptr;
  if (Brin_Find_Companion(folder, "ARCHIVE.PAT", name, sizeof name))
    contents = Conv_Get_File(owner, name, &size);
  if (contents == nullptr) {
    ima->x = Default_Side;
    ima->y = Default_Side;
    ima->g1.nb_temporal_pos = Default_Frames;
    return 0;
  }
  int read = Optimed_Read_ARCHIVE_PAT(owner, reinterpret_cast<unsigned char*>(contents), size, ima, run);
  Conv_Free_File(contents);
  if (!read) {
    Util_Message(owner, Msg_Level_Error, MSG_ERROR_HEAD "Error reading ARCHIVE.PAT");
    return -1;
  }
  return 1;
}

// Record k of the list after the frame at offset was taken: the frame's fields.
void Set_Frame(Brin_Image* ima, int k, uint64_t offset)
{
  ima->file_offset = static_cast<uint32_t>(offset);
  ima->g1.image_num = static_cast<uint32_t>(k + 1);
  ima->g1.temporal_pos = static_cast<uint16_t>(k + 1);
}

// Analyses a frame's stream into a copy of the first record, so that a frame that is refused
// leaves every record as it was: *frame is the copy, or NULL for a stream that is no lossless
// JPEG. False after a memory failure.
bool Analyse_Frame(HWND owner, Brin_Image* first, const unsigned char* stream, size_t length, int k,
                   Brin_Image** frame)
{
  *frame = Brin_Image_New(owner, "ima_list[nb_ima]");
  if (*frame == nullptr || !Brin_Image_Copy_Header(owner, *frame, first)) {
    Brin_Image_Free_Header(owner, *frame);
    *frame = nullptr;
    return false;
  }
  const int8_t level = Header_Dump_Level;
  if (k > 0 && Header_Dump_Level != 0)
    Header_Dump_Level = static_cast<int8_t>(Header_Dump_Level - 1 > 10 ? Header_Dump_Level - 1 : 10);
  const uint8_t kind = JPEG_Analyse_Header(stream, length, *frame);
  Header_Dump_Level = level;
  Util_Message(owner, MSG_TRACE, "Optimed_XA_Compressed_Read_Header: JPEG_Analyse_Header=%02x", kind);
  if (kind != JPEG_KIND_LOSSLESS) {
    Brin_Image_Free_Header(owner, *frame);
    *frame = nullptr;
  }
  return true;
}

// Puts the frame's record at k of the list, which grows by one for k above 0. False after a
// memory failure (frame is then freed).
bool Place_Frame(HWND owner, Brin_Image*** list, int k, Brin_Image* frame)
{
  if (k > 0 && Brin_Image_Header_Resize_List(list, k + 1) != k + 1) {
    Brin_Image_Free_Header(owner, frame);
    return false;
  }
  Brin_Image_Free_Header(owner, (*list)[k]);
  (*list)[k] = frame;
  return true;
}

// The frame table of a compressed run file: one record per lossless frame, up to the run's
// image count. A frame that is refused ends the table and keeps the frames before it. False
// after a read or memory failure.
bool Read_Frame_Table(HWND owner, Brin_Image*** list, Conv_Input* in)
{
  (*list)[0]->g4.lossy_flag = 0;
  const uint16_t frames = (*list)[0]->g1.nb_temporal_pos;
  uint64_t offset = First_Frame;
  for (int k = 0; offset < in->size && k < frames; ++k) {
    uint32_t word = 0;
    // A length field cut by the end of the file is a frame whose size does not fit.
    const bool whole = offset + 4 <= in->size;
    if (whole && !(Conv_Input_Seek(owner, in, offset) && Conv_Input_Read_U32(owner, in, Little_Endian, &word)))
      return false;
    const int32_t length = static_cast<int32_t>(word);
    if (whole)
      Util_Message(owner, Header_Dump_Level, "ima[%d] size:     %d", k, length);
    if (!whole || length < 0 || offset + 4 + static_cast<uint64_t>(length) > in->size) {
      Util_Message(owner, Msg_Level_Error, MSG_ERROR_HEAD "Bad frame size for frame #%d", k + 1);
      return true;
    }
    unsigned char* stream = Conv_Input_Read_Buffer(owner, in, static_cast<size_t>(length), "buf");
    if (stream == nullptr)
      return false;
    Brin_Image* frame = nullptr;
    const bool analysed = Analyse_Frame(owner, (*list)[0], stream, static_cast<size_t>(length), k, &frame);
    free(stream);
    if (!analysed)
      return false;
    if (frame == nullptr) {
      Util_Message(owner, Msg_Level_Error, MSG_ERROR_HEAD "Bad JPEG image for frame #%d", k + 1);
      return true;
    }
    if (!Place_Frame(owner, list, k, frame))
      return false;
    Brin_Image* ima = (*list)[k];
    ima->g2.compression = JPEG_KIND_LOSSLESS;
    Set_Frame(ima, k, offset);
    offset += 4 + static_cast<uint64_t>(length);
  }
  return true;
}

// A plain run file: its whole frames of x by y bytes.
bool Read_Plain_Frames(Brin_Image*** list, uint64_t size)
{
  Brin_Image* first = (*list)[0];
  first->g2.pix_store = 8;
  first->g2.pix_sign = 0;
  const uint64_t frame = static_cast<uint64_t>(first->x) * first->y;
  const uint64_t n = frame == 0 ? 0 : size / frame;
  if (n > static_cast<uint64_t>(INT32_MAX - 1))
    return false;
  if (Brin_Image_Header_Resize_List(list, static_cast<int>(n)) != static_cast<int>(n))
    return false;
  for (uint64_t k = 0; k < n; ++k)
    Set_Frame((*list)[k], static_cast<int>(k), k * frame);
  return true;
}

// The run file's form and its frames into the list; false after the reported failure.
bool Read_Run_File(HWND owner, Brin_Image*** list)
{
  // The cursor names the file in its messages: by a name of its own, as record 0 is replaced by
  // its frame's record while the cursor reads.
  const std::string name = (*list)[0]->input;
  Conv_Input in;
  if (!Conv_Input_Open_Record(owner, &in, (*list)[0], name.c_str(), MSG_WARNING))
    return false;
  unsigned char first[First_Frame];
  bool read = Conv_Input_Fits_Record(owner, &in) && Conv_Input_Read(owner, &in, first, sizeof first);
  if (read && Optimed_Read_Header_2(owner, first) == 1)
    read = Read_Frame_Table(owner, list, &in);
  else if (read)
    read = Read_Plain_Frames(list, in.size);
  Conv_Input_Close(&in);
  return read;
}

}  // namespace

int Optimed_Read_Header_2(HWND owner, const unsigned char* first)
{
  Util_Message(owner, MSG_TRACE_3, "in Optimed_Read_Header_2()");
  if (memcmp(first, "DIMA", 4) == 0) {
    Header_Dump_Title(owner, "Optimed XA Header");
    Util_Message(owner, Header_Dump_Level, STYLE_BLACK " Compression type:     %d",
                 static_cast<int>(static_cast<int8_t>(first[4])));
    return 1;
  }
  Header_Dump_Title(owner, "Optimed XA Uncompressed");
  return 2;
}

int Optimed_Read_ARCHIVE_PAT(HWND owner, const unsigned char* contents, size_t size, Brin_Image* ima,
                             int run)
{
  Util_Message(owner, MSG_TRACE_3, "in Optimed_Read_ARCHIVE_PAT()");
  char label[4] = "";
  const unsigned char* record = contents;
  if (size >= 4 && contents[3] == 0) {
    memcpy(label, contents, 3);
    record = contents + 4;
  }
  if (size < static_cast<size_t>(record - contents) + OPTIMED_RECORD_SIZE)
    return 0;
  Util_Message(owner, Header_Dump_Level,
               STYLE_BLACK STYLE_EMPH_ON "----- ----- Optimed \"ARCHIVE.PAT\" Header %s ----- -----", label);
  const Field_Block block = {record, OPTIMED_RECORD_SIZE, Little_Endian, "ARCHIVE.PAT"};
  if (!Field_Rows_Read(owner, ima, Study_Rows, block, Dump))
    return 0;
  Dump_Composite_Fields(owner, record);
  // The record holds runs 1 to 100 whatever its count says.
  const int runs = ima->g1.nb_series < OPTIMED_RUNS ? ima->g1.nb_series : OPTIMED_RUNS;
  if (run < 1 || run > runs) {
    Util_Message(owner, Msg_Level_Error, MSG_ERROR_HEAD "Injection number out of range (%d /vs/ %d to %d)",
                 run, 1, runs);
    return 0;
  }
  Take_Run(owner, record, run, ima);
  return 1;
}

Brin_Image** Optimed_XA_Compressed_Read_Header(HWND owner, Brin_Image** list)
{
  Util_Message(owner, MSG_TRACE_2, "in Optimed_XA_Compressed_Read_Header()");
  Brin_Image* ima = list[0];
  bool read = Set_Defaults(owner, ima);
  if (read && ima->name == nullptr) {
    Brin_Multi_Part_Note(owner, FORMAT_OPTIMED_XA);
    read = false;
  }
  if (read) {
    const int run = Run_Number(ima->name);
    Util_Message(owner, MSG_TRACE_2, "-> inject_num = %d", run);
    read = Read_Archive(owner, ima, run) >= 0 && Read_Run_File(owner, &list);
  }
  if (!read)
    return Field_Refuse_List(owner, list);
  return list;
}

int Optimed_XA_Compressed_Read_Image(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_2, "in Optimed_XA_Compressed_Read_Image()");
  Conv_Input in;
  if (!Conv_Input_Open_Record(owner, &in, ima, nullptr, MSG_WARNING))
    return 0;
  uint32_t length = 0;
  unsigned char* stream = nullptr;
  if (Conv_Input_Seek(owner, &in, ima->file_offset) &&
      Conv_Input_Read_U32(owner, &in, Little_Endian, &length))
    stream = Conv_Input_Read_Buffer(owner, &in, length, "buf");
  Conv_Input_Close(&in);
  if (stream == nullptr)
    return 0;
  return JPEG_Take_Stream(owner, ima, stream, 0, length, ima->g2.compression == JPEG_KIND_LOSSLESS,
                          "Unable to read JPEG image");
}

void Optimed_Register(void)
{
  Brin_Format_Register_List_Header(FORMAT_OPTIMED_XA, Optimed_XA_Compressed_Read_Header);
  Brin_Format_Register_Image(FORMAT_OPTIMED_XA, Optimed_XA_Compressed_Read_Image);
}
