// The TIFF family reader: the header read, the temporary copy of a memory block, the storage
// hooks and the library's message handlers.
#include "local_TIFF.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "conv_format.h"
#include "conv_format_get.h"
#include "conv_header_copy.h"
#include "conv_input.h"
#include "conv_register.h"
#include "local_TIFF_format.h"
#include "local_TIFF_header.h"
#include "local_TIFF_image.h"
#include "local_TIFF_preproc.h"
#include "local_TIFF_private.h"
#include "local_TIFF_Siemens.h"
#include "utility_message.h"
#include "utility_string.h"
#include "win_private_file.h"

namespace {

// Names drawn for a temporary copy before the scratch folder is taken as unusable.
const int Temp_Name_Tries = 64;

int Error(HWND owner, const char* text)
{
  Util_Message(owner, Msg_Level_Error, MSG_ERROR_HEAD "%s", text);
  return 0;
}

Brin_TIFF* Handle_Of(const Brin_Image* ima)
{
  return ima->g2.storage_kind == STORAGE_TIFF ? static_cast<Brin_TIFF*>(ima->g2.storage) : nullptr;
}

// ---- temporary copy of a memory block ------------------------------------------------------

bool Write_All(int fd, const unsigned char* bytes, size_t n)
{
  while (n > 0) {
    ssize_t written = write(fd, bytes, n);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    bytes += written;
    n -= static_cast<size_t>(written);
  }
  return true;
}

// A new file of the user's own in the scratch folder, never one that stood there before (a
// name taken by another file, or a link planted under it, gives a new draw); -1 after the
// message. The file is made through the folder's descriptor, or not at all; its name, which the
// record hands on to the reads, is a name in the folder held after its check.
int Create_Temporary(HWND owner, char* name, size_t size)
{
  const bool held = Private_Folder_Hold(Scratch_Dir, nullptr) != 0;
  int fd = -1;
  for (int tries = 0; tries < Temp_Name_Tries && fd < 0; ++tries) {
    int first = Util_Random();
    int second = Util_Random();
    if (snprintf(name, size, TIFF_TEMP_NAME_FORMAT, Scratch_Dir, second, first) >=
            static_cast<int>(size) ||
        !held)
      break;
    fd = File_Create_Private(name);
    if (fd < 0 && errno != EEXIST)
      break;
  }
  if (fd < 0)
    Util_Message(owner, Msg_Level_Error, MSG_ERROR_HEAD "Unable to create temp file " STYLE_BLUE "%s",
                 name);
  return fd;
}

// The record's block is written to a temporary file, which the record then reads as its input:
// its name in input, the block in temp_file, the storage kind set so that the free removes it.
int Make_Temporary_Copy(HWND owner, Brin_Image* ima)
{
  char name[MAX_PATH] = "";
  int fd = Create_Temporary(owner, name, sizeof name);
  if (fd < 0)
    return 0;
  bool written = Write_All(fd, reinterpret_cast<const unsigned char*>(ima->input), ima->file_size);
  if (close(fd) != 0)
    written = false;
  char* copy = written ? strdup(name) : nullptr;
  if (copy == nullptr) {
    if (!written)
      Util_Message(owner, Msg_Level_Error,
                   MSG_ERROR_HEAD "Unable to write temp file " STYLE_BLUE "%s", name);
    else
      BRIN_STRDUP_ERROR(owner, "ima->input");
    File_Unlink_Private(name);
    return 0;
  }
  ima->temp_file = ima->input;
  ima->input = copy;
  ima->input_type = INPUT_FILE;
  ima->g2.storage_kind = STORAGE_TIFF;
  return 1;
}

// ---- numbers from names --------------------------------------------------------------------

// DEFF: the name read as a number in base 26, the letters A to Z (and the character after Z)
// as digits, anything else as 0.
uint32_t Base_26_Value(const char* name)
{
  uint32_t v = 0;
  for (const char* p = name; *p != '\0'; ++p) {
    int d = toupper(static_cast<unsigned char>(*p)) - 'A';
    v = v * 26u + static_cast<uint32_t>(d >= 0 && d <= 26 ? d : 0);
  }
  return v;
}

// DSR: the last two characters of the name (a digit, then a digit or an upper-case letter as
// 10 to 35) and the last character of the folder (a digit, in hundreds).
uint32_t DSR_Series(const char* name, const char* path)
{
  uint32_t series = 0;
  size_t n = strlen(name);
  if (n >= 2 && isdigit(static_cast<unsigned char>(name[n - 2]))) {
    series += 10u * static_cast<uint32_t>(name[n - 2] - '0');
    char last = name[n - 1];
    if (isdigit(static_cast<unsigned char>(last)))
      series += static_cast<uint32_t>(last - '0');
    else if (last >= 'A' && last <= 'Z')
      series += static_cast<uint32_t>(last - 'A' + 10);
  }
  size_t m = path != nullptr ? strlen(path) : 0;
  while (m > 0 && (path[m - 1] == '/' || path[m - 1] == '\\'))
    --m;
  if (m >= 2 && isdigit(static_cast<unsigned char>(path[m - 1])))
    series += 100u * static_cast<uint32_t>(path[m - 1] - '0');
  return series;
}

// ---- the vendor records --------------------------------------------------------------------

uint32_t Planes_Of(TIFF* tif)
{
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t samples = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  return planar != PLANARCONFIG_CONTIG && samples > 0 ? samples : 1;
}

void Read_DEFF(Brin_Image* ima, TIFF* tif, const DEFF_Record* deff)
{
  if (ima->name != nullptr && ima->g1.series_num == 0)
    ima->g1.series_num = 1u + Base_26_Value(ima->name);
  uint32_t fields = deff->interlaced != 0 ? 2 : 1;
  ima->t = static_cast<uint16_t>(deff->nb_field_values / (Planes_Of(tif) * fields * 2));
  if (deff->interlaced != 0)
    ima->g2.compression = TIFF_KIND_INTERLACED;
}

// One vector per frame from base, its fourth component the frame's time in seconds.
int Frame_Vectors(HWND owner, Vect4** vectors, uint32_t* length, const Vect4& base,
                  const DSR_Record* dsr, uint16_t frames, const char* var)
{
  if (*vectors != nullptr || frames == 0)
    return 1;
  if (!Brin_Image_Alloc_Vector(owner, vectors, length, frames, var))
    return 0;
  for (uint32_t f = 0; f < frames; ++f) {
    (*vectors)[f] = base;
    (*vectors)[f].w = f < dsr->frame_table_length ? dsr->frame_table[f].start / 1000.0f : 0.0f;
  }
  return 1;
}

int Read_DSR(HWND owner, Brin_Image* ima, const DSR_Record* dsr)
{
  if (ima->name != nullptr && ima->g1.series_num == 0)
    ima->g1.series_num = DSR_Series(ima->name, ima->path);
  // A negative count describes no frame.
  ima->t = static_cast<uint16_t>(dsr->nb_frames > 0 ? dsr->nb_frames : 0);
  if (dsr->frame_table == nullptr || dsr->frame_table_length == 0)
    return 1;
  if (!Frame_Vectors(owner, &ima->g1.org_vect, &ima->g1.org_vect_len, ima->g1.org, dsr, ima->t,
                     "ima->g1.org_vect") ||
      !Frame_Vectors(owner, &ima->g1.dim_vect, &ima->g1.dim_vect_len, ima->g1.thick, dsr, ima->t,
                     "ima->g1.dim_vect"))
    return 0;
  uint8_t kind = TIFF_DSR_Frame_Kind(dsr->frame_table[0]);
  if (kind != 0)
    ima->g2.compression = kind;
  return 1;
}

// ---- pixel layouts of plain files ----------------------------------------------------------

// What the frame decode gives of a plain file's pixels: palette colours and samples of other
// than 8 bits come through the library's RGBA decode as 8-bit colour or grey; one grey sample
// of 16 or 32 bits is decoded as stored, in the host's byte order, and one of 9 to 15 bits
// (which the RGBA decode refuses) likewise, one to a 16-bit word; floating-point samples of 16
// or 64 bits become 32-bit floats. Of grey with alpha only the grey is read (ImageMagick writes
// the alpha of its images, floats included).
void Plain_Pixel_Layout(Brin_Image* ima, TIFF* tif)
{
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  Brin_Image_G2& g2 = ima->g2;
  bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  if (photometric == PHOTOMETRIC_PALETTE)
    g2.pix_plane = 3;
  // Colour of more than four samples (CMYK with alpha, as ImageMagick writes an image with
  // alpha in CMYK) comes from the RGBA decode as four samples like any other.
  if (!grey && g2.pix_plane > 4)
    g2.pix_plane = 4;
  // A 16-bit or floating-point grey sample with alpha is read as its grey alone.
  if (grey && g2.pix_plane == 2 && (g2.pix_size == 16 || format == SAMPLEFORMAT_IEEEFP))
    g2.pix_plane = 1;
  bool single = grey && g2.pix_plane <= 1;
  if (single && format != SAMPLEFORMAT_IEEEFP && g2.pix_size > 8 && g2.pix_size < 16)
    g2.pix_store = 16;
  if (single && format == SAMPLEFORMAT_IEEEFP && (g2.pix_size == 16 || g2.pix_size == 64)) {
    g2.pix_store = 32;
    g2.pix_size = 32;
    g2.pix_high_bit = 31;
  }
  bool raw = grey && g2.pix_plane <= 1 && (g2.pix_store == 16 || g2.pix_store == 32);
  if (raw) {
    g2.pix_sign = format == SAMPLEFORMAT_INT ? 1 : 0;
    g2.pix_config = format == SAMPLEFORMAT_IEEEFP ? 1 : 0;
    g2.pix_swap = 0;
    // The header states the byte order and SampleFormat the sign (unsigned when absent).
    ima->flags |= FLAG_BYTE_ORDER_TRUSTED | FLAG_SIGN_AND_ORDER_STATED;
    return;
  }
  if (g2.pix_store != 8 && (g2.pix_plane >= 3 || g2.pix_store < 8)) {
    g2.pix_store = 8;
    g2.pix_size = 8;
    g2.pix_high_bit = 7;
  }
}

// Steps 5 to 13 of the header read, with the input of the byte-order probe open.
int Read_Tags(HWND owner, Brin_Image* ima, int descriptor)
{
  if (ima->g2.storage == nullptr) {
    Brin_TIFF* opened = Brin_TIFF_Open(ima->input);
    if (opened == nullptr)
      return Error(owner, "analysing TIFF header");
    ima->g2.storage = opened;
    ima->g2.storage_kind = STORAGE_TIFF;
  }
  Brin_TIFF* handle = Handle_Of(ima);
  if (handle == nullptr || !TIFF_Read_Header_2(owner, descriptor, ima))
    return Error(owner, "analysing TIFF header 2");
  if (handle->tif_deff == nullptr && handle->tif_dsr == nullptr)
    Plain_Pixel_Layout(ima, handle->tif);
  if (handle->tif_deff != nullptr)
    Read_DEFF(ima, handle->tif, handle->tif_deff);
  if (handle->tif_dsr != nullptr && !Read_DSR(owner, ima, handle->tif_dsr))
    return 0;
  if (ima->format == FORMAT_SIEMENS_US && !TIFF_Siemens_Read_Side_Files(owner, ima))
    return 0;
  if (ima->name != nullptr && ima->g1.series_num == 0)
    Brin_Numbers_From_Name(ima->name, &ima->g1.series_num, &ima->g1.image_num);
  handle->rows_doubled = ima->g2.compression > TIFF_KIND_PLAIN;
  if (handle->rows_doubled) {
    ima->y = static_cast<uint16_t>(ima->y * 2);
    ima->g1.inc.y /= 2.0f;
  }
  if (handle->tif_dsr != nullptr && handle->tif_dsr->image_map_type != 3) {
    ima->g2.pix_plane = 4;
    ima->g2.pix_store = 8;
  }
  return 1;
}

// The library's text, cut to 510 characters, and a full stop.
void Library_Text(char* text, size_t size, const char* format, va_list args)
{
  vsnprintf(text, size - 1, format, args);
  strcat(text, ".");
}

}  // namespace

uint8_t TIFF_DSR_Frame_Kind(const DSR_Frame_Entry& entry)
{
  bool even = entry.even_offset != DSR_NO_FIELD;
  bool odd = entry.odd_offset != DSR_NO_FIELD;
  if (even && odd)
    return TIFF_KIND_INTERLACED;
  if (odd)
    return TIFF_KIND_ODD_FIELD;
  return even ? TIFF_KIND_EVEN_FIELD : 0;
}

int TIFF_Read_Header(HWND owner, Brin_Image* ima)
{
  Util_Message(owner, MSG_TRACE_2, "in TIFF_Read_Header()");
  if (ima->input_type != INPUT_FILE && !Make_Temporary_Copy(owner, ima))
    return 0;
  ima->t = 1;
  ima->z = 1;
  ima->modality = BRIN_MODALITY('S', 'C');
  ima->g2.compression = TIFF_KIND_PLAIN;

  Conv_Input in;
  if (!Conv_Input_Open_Record(owner, &in, ima, nullptr, MSG_WARNING))
    return 0;
  unsigned char order[2];
  int result = Conv_Input_Read(owner, &in, order, sizeof order) && Conv_Input_Seek(owner, &in, 0);
  if (result) {
    if (order[0] == 'I' && order[1] == 'I')
      ima->g2.pix_swap = 0;
    if (order[0] == 'M' && order[1] == 'M')
      ima->g2.pix_swap = 1;
    result = Read_Tags(owner, ima, in.fd);
  }
  Conv_Input_Close(&in);
  if (result)
    Util_Message(owner, MSG_TRACE_2, "out of TIFF_Read_Header()");
  return result;
}

void TIFF_Free_Header(HWND owner, Brin_Image* ima)
{
  if (ima->g2.storage != nullptr) {
    Brin_TIFF_Close(static_cast<Brin_TIFF*>(ima->g2.storage));
    ima->g2.storage = nullptr;
  }
  if (ima->temp_file == nullptr)
    return;
  if (ima->input != nullptr && File_Unlink_Private(ima->input) != 0) {
    Util_Message(owner, Msg_Level_Warning,
                 MSG_WARNING_HEAD "Unable to delete temp file " STYLE_BLUE "%s", ima->input);
    Util_Message(owner, Msg_Level_Warning, "    " STYLE_EMPH_ON "\t\t%s", Util_Errno_Text(0));
  }
  free(ima->input);
  ima->input = static_cast<char*>(ima->temp_file);
  ima->temp_file = nullptr;
  ima->input_type = INPUT_MEMORY;
}

int TIFF_Copy_Header(HWND owner, Brin_Image* target, Brin_Image* source)
{
  (void)owner;
  target->g2.storage = nullptr;
  // The temporary file dies with the source: the copy reads from the caller's block.
  if (source->temp_file != nullptr) {
    if (target->input_type != INPUT_MEMORY)
      free(target->input);
    target->input = static_cast<char*>(source->temp_file);
    target->input_type = INPUT_MEMORY;
  }
  return 1;
}

void TIFF_Warning_Handler(const char* module, const char* format, va_list args)
{
  (void)module;
  char text[512];
  Library_Text(text, sizeof text, format, args);
  Util_Message(Main_Hwnd, Msg_Level_Warning, MSG_WARNING_HEAD "%s", text);
}

void TIFF_Error_Handler(const char* module, const char* format, va_list args)
{
  (void)module;
  char text[512];
  Library_Text(text, sizeof text, format, args);
  Util_Message(Main_Hwnd, Msg_Level_Error, MSG_ERROR_HEAD "%s", text);
  Util_Message(Main_Hwnd, MSG_AUDIT, "ERROR: %s", text);
}

void TIFF_Register(void)
{
  TIFFSetWarningHandler(TIFF_Warning_Handler);
  TIFFSetErrorHandler(TIFF_Error_Handler);
  for (uint16_t format : {FORMAT_DEFF, FORMAT_DSR, FORMAT_SIEMENS_US, FORMAT_TIFF}) {
    Brin_Format_Register_Header(format, TIFF_Read_Header);
    Brin_Format_Register_Image(format, TIFF_Read_Image);
    Brin_Format_Register_PreProc(format, TIFF_New_Strip_Setup);
  }
  Brin_Format_Register_Probe(FORMAT_TIFF, TIFF_Get_Format);
  Brin_Storage_Register(STORAGE_TIFF, TIFF_Copy_Header, TIFF_Free_Header);
  Brin_Convert_Register_Reset(TIFF_Image_Reset);
}
