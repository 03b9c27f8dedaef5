/*
 * Gathers compressed pixel bytes that a record spreads over several data elements, and ties the
 * vendor pixel readers to their format codes. Vendor_Gather_07A1 opens the record's input at its
 * pixel offset, walks the elements of group 07A1 in order, appends the compressed values to one
 * growing buffer and closes the input whether or not the walk succeeded. The caller owns that
 * buffer and must start it as NULL with size 0, because it is handed to realloc as it stands.
 * After a failure it may still hold bytes that the caller has to free.
 */
#include "NEMA_Compression_Vendor.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "NEMA_Compression_ISAC.h"
#include "NEMA_Compression_PMSCT_RLE1.h"
#include "NEMA_Compression_RICE.h"
#include "NEMA_Compression_SIENET.h"
#include "conv_format.h"
#include "conv_header_copy.h"
#include "local_NEMA_SPI.h"
#include "utility_message.h"

// Clamps instead of wrapping: a size of 3000000000 prints as 2147483647, not as a negative number.
int Vendor_Int(uint64_t value)
{
  return value > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

int Vendor_Comp_Append(HWND owner, Vendor_Comp_Data* comp, const unsigned char* bytes, size_t n,
                       int line, const char* source)
{
  // An empty value is a success that leaves comp as it is, so data may still be NULL after a
  // successful append.
  if (n == 0)
    return 1;
  // The sum of the sizes must not wrap: realloc would get a small size and the memcpy below would
  // write past the block.
  if (n > SIZE_MAX - comp->size) {
    Util_Alloc_Error(owner, line, source, "realloc", "comp_data", comp->size, 1);
    return 0;
  }
  // A failed realloc leaves the old block allocated, so its result is stored in comp only after
  // the check; until then comp still points at the block to free.
  unsigned char* grown = static_cast<unsigned char*>(realloc(comp->data, comp->size + n));
  if (grown == nullptr) {
    Util_Alloc_Error(owner, line, source, "realloc", "comp_data", comp->size + n, 1);
    return 0;
  }
  memcpy(grown + comp->size, bytes, n);
  comp->data = grown;
  comp->size += n;
  return 1;
}

void Vendor_Set_Pixels16(Brin_Image* ima, uint16_t* pixels)
{
  // The size comes from x * y alone, so pixels must hold a whole frame of 16-bit samples: 512 x
  // 512 makes 524288 bytes.
  Brin_Image_Set_Data(ima, pixels, static_cast<size_t>(ima->x) * ima->y * sizeof(uint16_t));
  ima->g2.pix_store = 16;
}

int Vendor_Comp_Read(HWND owner, NEMA_Source* source, uint8_t mode, uint32_t length,
                     Vendor_Comp_Data* comp, int line, const char* source_file)
{
  // An undefined length is a marker, not a byte count, so it is refused before it can be used as a
  // size.
  if (length == NEMA_UNDEFINED_LENGTH) {
    Util_Message(owner, Msg_Level_Error, MSG_ERROR_HEAD "reading compressed data");
    return 0;
  }
  unsigned char* value = NEMA_Read_Buffer(owner, source, mode, length);
  if (value == nullptr)
    return 0;
  // The append copies the value, so the temporary buffer is freed on success and failure alike.
  const int appended = Vendor_Comp_Append(owner, comp, value, length, line, source_file);
  free(value);
  return appended;
}

int Vendor_Open_At(HWND owner, NEMA_Source* source, const Brin_Image* ima)
{
  const bool memory = ima->input_type == INPUT_MEMORY;
  // Input other than memory is opened with size 0 below, so an empty memory block would be
  // indistinguishable from it and is refused here.
  if (ima->input == nullptr || (memory && ima->file_size == 0)) {
    Util_Message(owner, MSG_WARNING, MSG_ERROR_HEAD "no input to read the pixels from");
    return 0;
  }
  if (!NEMA_Source_Open(owner, source, memory ? ima->file_size : 0, ima->input, MSG_WARNING))
    return 0;
  // A failed seek closes the source here, so the caller has a source to close only after a result
  // of 1.
  if (!NEMA_Seek(owner, source, ima->file_offset)) {
    NEMA_Source_Close(source);
    return 0;
  }
  return 1;
}

void Vendor_Trace_Mode(HWND owner, const char* lead, uint8_t mode)
{
  Util_Message(owner, MSG_TRACE_2, "%s = %s %s", lead,
               (mode & NEMA_MODE_EXPLICIT) != 0 ? "EXPLICIT_VR" : "IMPLICIT_VR",
               (mode & NEMA_MODE_BIG_ENDIAN) != 0 ? "BIG_ENDIAN" : "LITTLE_ENDIAN");
}

void Vendor_Group_Title(HWND owner, uint16_t group)
{
  Util_Message(owner, MSG_TRACE, STYLE_EMPH_ON "---- ---- Group %04x: ---- ----" STYLE_EMPH_OFF,
               group);
}

void Vendor_Unexpected_Group(HWND owner, uint16_t expected, uint16_t group, int line,
                             const char* source_file)
{
  Util_Message(owner, MSG_TRACE, "file:%s, line:%d", Util_Source_Name(source_file), line);
  Util_Message(owner, MSG_TRACE, "Expecting group 0x%04x got 0x%04x", expected, group);
}

namespace {

constexpr uint16_t GROUP_07A1 = 0x07A1;

// A value's length as a skip: an undefined length skips nothing.
int64_t Skip_Length(uint32_t length)
{
  return length == NEMA_UNDEFINED_LENGTH ? -1 : static_cast<int64_t>(length);
}

int Walk_Scheme(HWND owner, NEMA_Source* source, uint8_t mode, uint32_t length,
                Vendor_07A1_Walk* walk)
{
  if (length == NEMA_UNDEFINED_LENGTH)
    return 0;
  unsigned char* value = NEMA_Read_Buffer(owner, source, mode, length);
  if (value == nullptr)
    return 0;
  // At most the 9 bytes that scheme holds are kept: a 12-byte value leaves its first 9, a 4-byte
  // one sets scheme_length to 4. No NUL is added, so the text must be read by its length.
  walk->scheme_length = length < sizeof walk->scheme ? length : sizeof walk->scheme;
  memcpy(walk->scheme, value, walk->scheme_length);
  free(value);
  return 1;
}

// The walk proper, over the source that Vendor_Gather_07A1 opened at the record's data and
// closes once the walk ends.
int Walk_07A1(HWND owner, NEMA_Source* source, const Brin_Image* ima, bool pmsct,
              Vendor_07A1_Walk* walk, const char* source_file)
{
  const uint8_t mode = ima->NEMA_transfert;
  for (;;) {
    // Data that end right after the group are complete: nothing follows to end it otherwise.
    if (NEMA_Remaining(source) == 0)
      break;
    uint16_t group = 0, element = 0, VR = 0;
    uint32_t length = 0;
    if (!NEMA_Get_Data_Element(owner, source, mode, &group, &element, &VR, &length, ima->file_size))
      return 0;
    // This header has already been consumed when the group is found to differ. With pmsct the walk
    // succeeds even if nothing was gathered yet.
    if (group != GROUP_07A1) {
      Vendor_Unexpected_Group(owner, GROUP_07A1, group,
                              __LINE__, __FILE__);
      return pmsct ? 1 : 0;
    }
    int ok = 1;
    if (element == 0x0000) {
      ok = NEMA_Skip(owner, source, Skip_Length(length));
      Vendor_Group_Title(owner, group);
    } else if (element == 0x0010 || (pmsct && element == 0x1010)) {
      ok = NEMA_Skip(owner, source, Skip_Length(length));
    } else if (element == 0x100A) {
      Util_Message(owner, MSG_TRACE, "07A1,100A -> %d bytes", Vendor_Int(length));
      // Repeated 100A elements are appended in input order, which joins a stream split over
      // several values.
      ok = Vendor_Comp_Read(owner, source, mode, length, &walk->comp, __LINE__, source_file);
    } else if (pmsct && element == 0x1011) {
      ok = Walk_Scheme(owner, source, mode, length, walk);
    } else {
      // Any other element of the group ends the walk successfully with its value unread. Without
      // pmsct that includes 1010 and 1011.
      break;
    }
    if (!ok)
      return 0;
  }
  Util_Message(owner, MSG_TRACE, "07A1,100A -> read %d bytes", Vendor_Int(walk->comp.size));
  return 1;
}

}  // namespace

int Vendor_Gather_07A1(HWND owner, const Brin_Image* ima, bool pmsct, Vendor_07A1_Walk* walk,
                       const char* source_file)
{
  NEMA_Source source;
  if (!Vendor_Open_At(owner, &source, ima))
    return 0;
  Vendor_Trace_Mode(owner, "--> ima->NEMA_transfert", ima->NEMA_transfert);
  const int gathered = Walk_07A1(owner, &source, ima, pmsct, walk, source_file);
  NEMA_Source_Close(&source);
  return gathered;
}

void NEMA_Vendor_Register(void)
{
  Brin_Format_Register_Image(FORMAT_ISAC, ISAC_Read_Image);
  // Both SIENET formats share one reader.
  Brin_Format_Register_Image(FORMAT_SIENET, SIENET_Read_Image);
  Brin_Format_Register_Image(FORMAT_SIENET_SWAPPED, SIENET_Read_Image);
  Brin_Format_Register_Image(FORMAT_SPI_COMPRESSED, SPI_Read_Image);
  Brin_Format_Register_Image(FORMAT_SPI_LEMPEL_ZIV, SPI_Read_Image_LZ);
  Brin_Format_Register_Image(FORMAT_ELSCINT_RICE, RICE_Read_Image);
  Brin_Format_Register_Image(FORMAT_PHILIPS_PMSCT, PMSCT_RLE1_Read_Image);
  Brin_Storage_Register(STORAGE_SPI, SPI_Copy_Header, SPI_Free_Header);
}
