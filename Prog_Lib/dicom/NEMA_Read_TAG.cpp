// Byte reads over the input cursor, with a read-ahead window for files, and the element-header
// reader with its repairs of known writers' faults.
#include "NEMA_Read_TAG.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "NEMA_Tag_Attribute.h"
#include "utility_byte_order.h"
#include "utility_memory.h"
#include "utility_message.h"

namespace {


constexpr uint16_t Group_Meta = 0x0002;
constexpr uint16_t Group_Item = 0xFFFE;
constexpr uint16_t Element_Item = 0xE000;
constexpr uint16_t Element_Item_End = 0xE00D;
constexpr uint16_t Element_Sequence_End = 0xE0DD;
constexpr uint32_t Four_Blanks = 0x20202020;
// The read-ahead of a source's first window fill.
constexpr size_t NEMA_Source_First_Fill = 4096;

bool Is_File(const NEMA_Source* source)
{
  return source->input.kind == INPUT_FILE;
}

void Pair_Swap(unsigned char* bytes, size_t n)
{
  for (size_t i = 0; i + 1 < n; i += 2) {
    unsigned char first = bytes[i];
    bytes[i] = bytes[i + 1];
    bytes[i + 1] = first;
  }
}

// The window's bytes from the source's position on, when it holds n of them; nullptr when not.
const unsigned char* Window_Bytes(const NEMA_Source* source, size_t n)
{
  if (source->position < source->window_start)
    return nullptr;
  uint64_t offset = source->position - source->window_start;
  if (offset > source->window_size || n > source->window_size - offset)
    return nullptr;
  return source->window + offset;
}

// Reads n bytes of a file source that the window does not hold, through the cursor, refilling
// the window for small reads so that the next headers come from memory. Kept out of line: the
// reads it serves are few, and File_Read stays small enough to be inlined.
__attribute__((noinline)) int File_Read_Through(HWND ctx, NEMA_Source* source, unsigned char* destination, size_t n)
{
  Conv_Input* in = &source->input;
  if (!Conv_Input_Seek(ctx, in, source->position))
    return 0;
  uint64_t remaining = Conv_Input_Remaining(in);
  if (n > sizeof source->window / 2 || n > remaining) {
    // Large values go straight to the caller; a read past the end reports through the cursor.
    if (!Conv_Input_Read(ctx, in, destination, n))
      return 0;
    source->position += n;
    return 1;
  }
  // The first fill of a source is small, as a probe looks at a few bytes and most headers are
  // short; each later fill doubles the one before, up to the whole window.
  size_t fill = std::max({2 * source->window_size, NEMA_Source_First_Fill, n});
  fill = std::min({fill, sizeof source->window, static_cast<size_t>(remaining)});
  source->window_size = 0;
  if (!Conv_Input_Read(ctx, in, source->window, fill))
    return 0;
  source->window_start = source->position;
  source->window_size = fill;
  memcpy(destination, source->window, n);
  source->position += n;
  return 1;
}

// Reads n bytes of a file source. The window's case is kept apart from the refill so that it
// stays small enough to be inlined into the reads of every element header.
__attribute__((always_inline)) inline int File_Read(HWND ctx, NEMA_Source* source,
                                                    unsigned char* destination, size_t n)
{
  const unsigned char* held = Window_Bytes(source, n);
  if (held == nullptr)
    return File_Read_Through(ctx, source, destination, n);
  // The one or two bytes of a VR or a short length are copied in place: a call would cost more
  // than the copy.
  if (n <= 2) {
    for (size_t i = 0; i < n; ++i)
      destination[i] = held[i];
  } else {
    memcpy(destination, held, n);
  }
  source->position += n;
  return 1;
}

// A read of n bytes that the data cannot hold: the cursor reports the end of the data (once)
// without touching any destination.
void Refuse_Past_End(HWND ctx, NEMA_Source* source, size_t n)
{
  unsigned char unused = 0;
  if (Conv_Input_Seek(ctx, &source->input, NEMA_Tell(source)))
    Conv_Input_Read(ctx, &source->input, &unused, n);
}

// The two bytes of a 16-bit value or the four of a 32-bit one, read in the mode.
__attribute__((always_inline)) inline int Read_Number(HWND ctx, NEMA_Source* source, uint8_t mode, size_t size, uint32_t* value)
{
  if (size != 2 && size != 4)
    return 0;
  // A number the window holds is converted where it lies, without a copy.
  unsigned char copied[4];
  const unsigned char* bytes = Is_File(source) ? Window_Bytes(source, size) : nullptr;
  if (bytes != nullptr)
    source->position += size;
  else if (NEMA_Read_Bytes(ctx, source, mode, size, copied))
    bytes = copied;
  else
    return 0;
  *value = size == 2 ? static_cast<uint16_t>(Util_Get_Short(mode, bytes))
                     : static_cast<uint32_t>(Util_Get_Long(mode, bytes));
  return 1;
}

// ---- the element reader ------------------------------------------------------------------------

struct Element_Header {
  uint8_t mode;
  uint16_t group;
  uint16_t element;
  uint16_t VR;
  uint32_t length;
  uint64_t start;
};

char VR_Letter(uint16_t VR, int index)
{
  if (VR == 0)
    return '0';
  return static_cast<char>(index == 0 ? VR >> 8 : VR & 0xFF);
}

int Fail(HWND ctx, const char* what)
{
  Util_Message(ctx, MSG_TRACE_1, "NEMA_Get_Data_Element() --> failed to read %s", what);
  return 0;
}

int Fail_Size(HWND ctx, uint16_t VR)
{
  Util_Message(ctx, MSG_TRACE_1, "NEMA_Get_Data_Element() --> failed to read size (VR:%c%c)",
               VR_Letter(VR, 0), VR_Letter(VR, 1));
  return 0;
}

bool Is_Upper(unsigned char c)
{
  return c >= 'A' && c <= 'Z';
}

bool Is_Lower(unsigned char c)
{
  return c >= 'a' && c <= 'z';
}

bool Is_Letter(unsigned char c)
{
  return Is_Upper(c) || Is_Lower(c);
}

char Upper(unsigned char c)
{
  return static_cast<char>(Is_Lower(c) ? c - 'a' + 'A' : c);
}

bool Is_Standard_VR(uint16_t VR)
{
  static const char Standard[] =
      "AEASATCSDADSDTFDFLISLOLTOBODOFOLOVOWPNSHSLSQSSSTSVTMUCUIULUNURUSUTUV";
  for (size_t i = 0; i + 1 < sizeof Standard; i += 2)
    if (DICOM_Code(Standard[i], Standard[i + 1]) == VR)
      return true;
  return false;
}

// The VR of two letters that a writer put partly in lower case ("ui", "cs"): the standard VR
// they name once upper-cased, whose length form the element has; 0 for any other bytes, which
// may be an implicit element's length.
uint16_t Lower_Case_VR(const unsigned char letters[2])
{
  bool lower = Is_Lower(letters[0]) || Is_Lower(letters[1]);
  if (!lower || !Is_Letter(letters[0]) || !Is_Letter(letters[1]))
    return 0;
  uint16_t VR = DICOM_Code(Upper(letters[0]), Upper(letters[1]));
  return Is_Standard_VR(VR) ? VR : 0;
}

// Reads the next four bytes without consuming them; 0 when fewer remain (silently).
int Peek_Long(HWND ctx, NEMA_Source* source, uint8_t mode, uint32_t* value)
{
  if (NEMA_Remaining(source) < 4)
    return 0;
  uint64_t back = NEMA_Tell(source);
  int ok = NEMA_Read_Long(ctx, source, mode, 4, value);
  return NEMA_Seek(ctx, source, back) && ok;
}

// Explicit VR: the two VR letters, then a 16-bit or a 32-bit length by VR. 1, 0 on failure, 2
// when the header is complete and final (the Siemens (0040,0275) repair).
int Read_Explicit(HWND ctx, NEMA_Source* source, Element_Header* h)
{
  unsigned char letters[2];
  if (!NEMA_Read_Bytes(ctx, source, h->mode, 1, &letters[0]))
    return Fail(ctx, "VR byte[0]");
  if (!NEMA_Read_Bytes(ctx, source, h->mode, 1, &letters[1]))
    return Fail(ctx, "VR byte[1]");
  h->VR = DICOM_Code(static_cast<char>(letters[0]), static_cast<char>(letters[1]));
  if (uint16_t named = Lower_Case_VR(letters)) {
    h->VR = named;
    letters[0] = static_cast<unsigned char>(named >> 8);
    letters[1] = static_cast<unsigned char>(named & 0xFF);
  }
  uint16_t word = 0;
  if (NEMA_VR_Has_Long_Length(h->VR)) {
    if (!NEMA_Read_Short(ctx, source, h->mode, 2, &word))
      return Fail_Size(ctx, h->VR);
    if (word != 0 && h->group == 0x0040 && h->element == 0x0275) {
      Util_Message(ctx, Msg_Level_Warning,
                   MSG_WARNING_HEAD "Fix Siemens bug: tag (0040,0275) is skipped");
      h->group = 0xFFFF;
      h->element = 0xFFFF;
      h->VR = VR_OB;
      h->length = word;
      return 2;
    }
    return NEMA_Read_Long(ctx, source, h->mode, 4, &h->length) ? 1 : Fail_Size(ctx, h->VR);
  }
  if (h->VR == VR_OX) {
    if (!NEMA_Read_Short(ctx, source, h->mode, 2, &word) ||
        !NEMA_Read_Long(ctx, source, h->mode, 4, &h->length))
      return Fail_Size(ctx, h->VR);
    return 1;
  }
  unsigned char stored[2];
  if (!NEMA_Read_Bytes(ctx, source, h->mode, 2, stored))
    return Fail_Size(ctx, h->VR);
  h->length = static_cast<uint16_t>(Util_Get_Short(h->mode, stored));
  bool own_code = h->VR == DICOM_Code('?', '?') || h->VR == VR_xx;
  if (!own_code && (!Is_Upper(letters[0]) || !Is_Upper(letters[1]))) {
    // No VR after all: the four bytes are an implicit 32-bit length in the stream's order.
    const unsigned char bytes[4] = {letters[0], letters[1], stored[0], stored[1]};
    h->length = static_cast<uint32_t>(Util_Get_Long(h->mode & NEMA_MODE_BIG_ENDIAN, bytes));
    h->VR = 0;
    h->mode = static_cast<uint8_t>(h->mode & ~NEMA_MODE_MARKER);
  }
  return 1;
}

// Undefined-length pixel data holding a bare JPEG stream: the length up to and with the end
// marker FF D9, scanned bytewise (a marker may sit at an odd offset), rounded up to even for the
// pad byte when one follows. The position is left at the value's first byte. 0 when none.
int JPEG_Stream_Length(HWND ctx, NEMA_Source* source, uint32_t limit, uint32_t* length)
{
  uint64_t start = NEMA_Tell(source);
  uint64_t available = NEMA_Remaining(source);
  uint64_t bound = available < limit ? available : limit;
  unsigned char chunk[4096];
  uint64_t done = 0;
  bool previous_ff = false;
  uint64_t found = 0;
  while (done < bound && found == 0) {
    size_t n = bound - done < sizeof chunk ? static_cast<size_t>(bound - done) : sizeof chunk;
    if (!NEMA_Read_Bytes(ctx, source, 0, n, chunk))
      break;
    for (size_t i = 0; i < n; ++i) {
      if (previous_ff && chunk[i] == 0xD9) {
        found = done + i + 1;
        break;
      }
      previous_ff = chunk[i] == 0xFF;
    }
    done += n;
  }
  if (!NEMA_Seek(ctx, source, start) || found == 0 || found > 0xFFFFFFFEu)
    return 0;
  if ((found & 1) && found < available)
    ++found;
  *length = static_cast<uint32_t>(found);
  return 1;
}

// The repairs and checks after the length is known: 1 done, 0 failed, 2 go on.
int Repair_Length(HWND ctx, NEMA_Source* source, Element_Header* h, uint32_t limit)
{
  // The length as a signed number: an undefined length (-1) is no size and passes. Pixel data
  // longer than the whole input is a file cut short: the driver keeps what the input holds of it.
  bool pixel_data = h->group == 0x7FE0 && h->element == 0x0010;
  if (limit != 0 && !pixel_data &&
      static_cast<int64_t>(static_cast<int32_t>(h->length)) >= limit) {
    Util_Message(ctx, MSG_TRACE_1, "NEMA_Get_Data_Element() --> failed size to big (=%08X)",
                 h->length);
    return 0;
  }
  uint8_t marker = h->mode & NEMA_MODE_MARKER;
  if (marker == NEMA_MARKER_GE_13 && h->length == 13) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "Fix GE bug: lenght from 13 to 10 in tag (%04x,%04x)", h->group,
                 h->element);
    h->length = 10;
    return 1;
  }
  if (h->length != NEMA_UNDEFINED_LENGTH && (h->length & 1)) {
    Util_Message(ctx, Msg_Level_Warning, MSG_WARNING_HEAD "tag lenght is odd in tag (%04x,%04x)",
                 h->group, h->element);
    if (marker == NEMA_MARKER_GE_13) {
      Util_Message(ctx, Msg_Level_Warning,
                   STYLE_YELLOW " Oups! We assumed this was a GE 13/10 bug, it no longer appears "
                                "that way");
      Util_Message(ctx, Msg_Level_Warning,
                   STYLE_YELLOW " Please contact Brindlecor for further assistance.");
    }
  }
  if (h->group == 0xFEFF && h->element == 0x00E0)
    return 0;  // an item in the wrong byte order: the driver switches its order on this tag
  uint32_t peek = 0;
  if (h->group == 0x0009 && h->VR == VR_UL && h->length == 6 &&
      Peek_Long(ctx, source, h->mode, &peek) && peek == Four_Blanks) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "Fix Siemens bug: lenght changed from 6 to 4 in tag (%04x,%04x)",
                 h->group, h->element);
    h->length = 4;
    h->VR = VR_CS;
    return 1;
  }
  if (h->group == 0x7FE0 && h->element == 0x0010 && h->length == NEMA_UNDEFINED_LENGTH &&
      Peek_Long(ctx, source, 0, &peek) && (peek == 0xE0FFD8FFu || peek == 0xFFD8FFE0u)) {
    if (!JPEG_Stream_Length(ctx, source, limit, &h->length))
      return 0;
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD
                 "Fix Siemens bug: lenght changed from -1 to %d in tag (%04x,%04x)",
                 static_cast<int>(h->length), h->group, h->element);
  }
  if (static_cast<int32_t>(h->length) < -1)
    return 0;
  return 2;
}

}  // namespace

// ---- the source ---------------------------------------------------------------------------------

int NEMA_Source_Open(HWND ctx, NEMA_Source* source, uint32_t stream_length, const void* input,
                     int report_level)
{
  source->position = 0;
  source->window_start = 0;
  source->window_size = 0;
  return Conv_Input_Open(ctx, &source->input, stream_length, input, report_level);
}

int NEMA_Source_Open_Memory(NEMA_Source* source, const void* block, uint32_t length,
                            uint32_t start)
{
  source->position = start;
  source->window_start = 0;
  source->window_size = 0;
  return Conv_Input_Open_Memory(&source->input, block, length, start);
}

void NEMA_Source_Close(NEMA_Source* source)
{
  Conv_Input_Close(&source->input);
  source->window_size = 0;
}

uint64_t NEMA_Tell(const NEMA_Source* source)
{
  return Is_File(source) ? source->position : Conv_Input_Tell(&source->input);
}

uint64_t NEMA_Size(const NEMA_Source* source)
{
  return source->input.size;
}

uint64_t NEMA_Remaining(const NEMA_Source* source)
{
  uint64_t position = NEMA_Tell(source);
  return position < source->input.size ? source->input.size - position : 0;
}

int NEMA_Seek(HWND ctx, NEMA_Source* source, uint64_t position)
{
  if (!Is_File(source) || position > source->input.size)
    return Conv_Input_Seek(ctx, &source->input, position);  // reports a seek past the end
  source->position = position;
  return 1;
}

// ---- byte reads ---------------------------------------------------------------------------------

int NEMA_Read_Bytes(HWND ctx, NEMA_Source* source, uint8_t /*mode*/, size_t n, void* destination)
{
  if (Is_File(source))
    return File_Read(ctx, source, static_cast<unsigned char*>(destination), n);
  return Conv_Input_Read(ctx, &source->input, destination, n);
}

namespace {

// Checked before anything is allocated, so that a length read from a damaged file cannot ask for
// more memory than the data holds.
bool Fits(HWND ctx, NEMA_Source* source, size_t n)
{
  if (n <= NEMA_Remaining(source))
    return true;
  Refuse_Past_End(ctx, source, n);
  return false;
}

// The n bytes into buffer, pair-swapped with mode bit 0x02, and the NUL after them that keeps a
// text value a C text when an attribute takes the buffer over.
bool Read_Into(HWND ctx, NEMA_Source* source, uint8_t mode, size_t n, unsigned char* buffer)
{
  if (!NEMA_Read_Bytes(ctx, source, mode, n, buffer))
    return false;
  buffer[n] = '\0';
  if (mode & NEMA_MODE_WORD_SWAP)
    Pair_Swap(buffer, n);
  return true;
}

}  // namespace

unsigned char* NEMA_Read_Buffer(HWND ctx, NEMA_Source* source, uint8_t mode, size_t n)
{
  if (!Fits(ctx, source, n))
    return nullptr;
  unsigned char* buffer = static_cast<unsigned char*>(Util_Malloc_Large(n + 1));
  if (buffer == nullptr) {
    BRIN_MALLOC_ERROR(ctx, "buf", n, 1);
    return nullptr;
  }
  if (!Read_Into(ctx, source, mode, n, buffer)) {
    free(buffer);
    return nullptr;
  }
  return buffer;
}

int NEMA_Read_Value(HWND ctx, NEMA_Source* source, uint8_t mode, size_t n, DICOM_Attribute* node)
{
  if (n > DICOM_STORE_VALUE_MAX) {
    DICOM_Attribute_Adopt_Value(node, NEMA_Read_Buffer(ctx, source, mode, n));
    return node->data != nullptr;
  }
  if (!Fits(ctx, source, n))
    return 0;
  unsigned char* room = DICOM_Attribute_Value_Room(ctx, node, n, "buf", __FILE__, __LINE__);
  if (room != nullptr && Read_Into(ctx, source, mode, n, room))
    return 1;
  DICOM_Attribute_Free_Value(node);
  return 0;
}

char* NEMA_Read_String(HWND ctx, NEMA_Source* source, uint8_t mode, size_t n)
{
  if (n > NEMA_Remaining(source)) {
    Refuse_Past_End(ctx, source, n);
    return nullptr;
  }
  char* text = static_cast<char*>(malloc(n + 1));
  if (text == nullptr) {
    BRIN_MALLOC_ERROR(ctx, "buf", n + 1, 1);
    return nullptr;
  }
  if (!NEMA_Read_Bytes(ctx, source, mode, n, text)) {
    free(text);
    return nullptr;
  }
  if (mode & NEMA_MODE_WORD_SWAP)
    Pair_Swap(reinterpret_cast<unsigned char*>(text), n);
  text[n] = '\0';
  return text;
}

int NEMA_Skip(HWND ctx, NEMA_Source* source, int64_t n)
{
  Util_Message(ctx, MSG_TRACE_4, "in NEMA_Skip(size:%d)", static_cast<int>(n));
  if (n == -1 || n == NEMA_UNDEFINED_LENGTH)  // an undefined length, signed or as read
    return 1;
  uint64_t position = NEMA_Tell(source);
  if (n < 0 && static_cast<uint64_t>(-n) > position)
    return Conv_Input_Skip(ctx, &source->input, n);  // reports the seek before the start
  return NEMA_Seek(ctx, source, position + static_cast<uint64_t>(n));
}

int NEMA_Read_Short(HWND ctx, NEMA_Source* source, uint8_t mode, size_t size, uint16_t* value)
{
  uint32_t number = 0;
  if (size != 2 || !Read_Number(ctx, source, mode, size, &number))
    return 0;
  *value = static_cast<uint16_t>(number);
  return 1;
}

int NEMA_Read_Long(HWND ctx, NEMA_Source* source, uint8_t mode, size_t size, uint32_t* value)
{
  return size == 4 && Read_Number(ctx, source, mode, size, value);
}

int16_t NEMA_Get_Short(uint8_t mode, const void* bytes)
{
  return Util_Get_Short(mode, bytes);
}

int32_t NEMA_Get_Long(uint8_t mode, const void* bytes)
{
  return Util_Get_Long(mode, bytes);
}

float NEMA_Get_Float(uint8_t mode, const void* bytes)
{
  return Util_Get_Float(mode, bytes);
}

double NEMA_Get_Double(uint8_t mode, const void* bytes)
{
  return Util_Get_Double(mode, bytes);
}

bool NEMA_VR_Has_Long_Length(uint16_t VR)
{
  // The older writers' five and every VR the standard has added with a 32-bit length since:
  // reading one of these with a 16-bit length would lose step with the rest of the data set.
  static const uint16_t Long_Form[] = {
      VR_OB, VR_OW, VR_SQ, VR_UN, VR_UT, VR_OF,
      DICOM_Code('O', 'D'), DICOM_Code('O', 'L'), DICOM_Code('O', 'V'), DICOM_Code('S', 'V'),
      DICOM_Code('U', 'C'), DICOM_Code('U', 'R'), DICOM_Code('U', 'V'),
  };
  for (uint16_t code : Long_Form)
    if (code == VR)
      return true;
  return false;
}

int NEMA_Get_Data_Element(HWND ctx, NEMA_Source* source, uint8_t mode, uint16_t* group,
                          uint16_t* element, uint16_t* VR, uint32_t* length, uint32_t limit)
{
  // The traces of every element are asked for first: this runs for every element of a folder.
  if (Util_Message_Wanted(MSG_TRACE_3))
    Util_Message(ctx, MSG_TRACE_3, "in NEMA_Get_Data_Element(mode:%04X)", mode);
  Element_Header h = {mode, 0, 0, 0, *length, NEMA_Tell(source)};
  if (!NEMA_Read_Short(ctx, source, 0, 2, &h.group))
    return Fail(ctx, "group");
  if (h.group == Group_Meta) {
    h.mode = static_cast<uint8_t>((h.mode & 0xF8) | NEMA_MODE_EXPLICIT);
  } else {
    int swaps = ((h.mode & NEMA_MODE_BIG_ENDIAN) ? 1 : 0) + ((h.mode & NEMA_MODE_WORD_SWAP) ? 1 : 0);
    if (swaps == 1)
      h.group = static_cast<uint16_t>((h.group >> 8) | (h.group << 8));
  }
  if (!NEMA_Read_Short(ctx, source, h.mode, 2, &h.element))
    return Fail(ctx, "element");
  if (Util_Message_Wanted(MSG_TRACE_4))
    Util_Message(ctx, MSG_TRACE_4, "--> reading (%04x,%04x)", h.group, h.element);

  if (h.group == 0x3F3F && h.element != 0x003F) {
    Util_Message(ctx, Msg_Level_Warning,
                 MSG_WARNING_HEAD "Fix Philips bug: tag (3F3F,003F) replaced by (FFFE,E000)");
    h.group = Group_Item;
    h.element = Element_Item;
  }
  bool delimiter = false;
  if (h.group == Group_Item) {
    h.mode &= 0xC1;
    delimiter = h.element == Element_Item_End || h.element == Element_Sequence_End;
  }

  if (!(h.mode & NEMA_MODE_EXPLICIT)) {
    h.VR = 0;
    if (delimiter && NEMA_Remaining(source) < 4) {
      // A delimiter at the very end of the data may lack its length: it is whole all the same.
      *group = h.group;
      *element = h.element;
      *VR = 0;
      return 1;
    }
    if (!NEMA_Read_Long(ctx, source, h.mode, 4, &h.length))
      return Fail_Size(ctx, 0);
  } else {
    int explicit_result = Read_Explicit(ctx, source, &h);
    if (explicit_result == 0)
      return 0;
    if (explicit_result == 2) {
      *group = h.group;
      *element = h.element;
      *VR = h.VR;
      *length = h.length;
      return 1;
    }
  }

  int result = Repair_Length(ctx, source, &h, limit);
  if (result == 0)
    return 0;
  *group = h.group;
  *element = h.element;
  *VR = h.VR;
  *length = h.length;
  if (result == 2 && Util_Message_Wanted(MSG_TRACE))
    Util_Message(ctx, MSG_TRACE, "[%06X] --> (%04x,%04x) VR:%c%c lenght:%08X (%d)",
                 static_cast<unsigned>(h.start), h.group, h.element, VR_Letter(h.VR, 0),
                 VR_Letter(h.VR, 1), h.length, static_cast<int>(h.length));
  return 1;
}
