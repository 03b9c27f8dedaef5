#include "utility_IGB.h"

#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "utility_message.h"

namespace {

const char SOURCE[] = "utility_IGB";

// Bytes per element by type word; the value is compared on its first three characters only,
// so "rgb" and "rgbx" both mean rgba.
struct IGB_Type {
  const char* word;
  int16_t bytes;
};
constexpr IGB_Type IGB_TYPES[] = {{"byte", 1},   {"char", 1},    {"short", 2},      {"long", 4}, {"float", 4},
                                  {"double", 8}, {"complex", 8}, {"d_complex", 16}, {"rgba", 4}};

// What the header lines set.
struct IGB_Header_State {
  int16_t x = 0, y = 0, bytes = 0;
  int16_t lines_left = 8;  // lowered after each line, raised by every sup value
  bool sup_seen = false;
};

// The C library's decimal conversion, kept in 16 bits as the header's fields are.
int16_t Header_Int(const char* value)
{
  return (int16_t)atoi(value);
}

// One "key:value" token; false for a token without a colon.
bool Header_Token(const std::string& token, IGB_Header_State* state)
{
  const size_t colon = token.find(':');
  if (colon == std::string::npos)
    return false;
  const std::string key = token.substr(0, colon);
  const char* value = token.c_str() + colon + 1;
  if (key == "x")
    state->x = Header_Int(value);
  else if (key == "y")
    state->y = Header_Int(value);
  else if (key == "sup") {
    state->lines_left = (int16_t)(state->lines_left + Header_Int(value));
    state->sup_seen = true;
  } else if (key == "type") {
    for (const IGB_Type& t : IGB_TYPES)
      if (strncmp(value, t.word, 3) == 0) {
        state->bytes = t.bytes;
        break;
      }
  }
  return true;
}

// One header line: comment cut, folded to lower case, split into tokens.
bool Header_Line(std::string line, IGB_Header_State* state)
{
  line.resize(strlen(line.c_str()));  // a zero byte ends the text of the line
  const size_t comment = line.find_first_of("*#");
  if (comment != std::string::npos)
    line.resize(comment);
  for (char& c : line)
    c = (char)tolower((unsigned char)c);
  size_t at = 0;
  while (at < line.size()) {
    const size_t end = line.find_first_of(" ,;\t", at);
    const size_t stop = end == std::string::npos ? line.size() : end;
    if (stop > at && !Header_Token(line.substr(at, stop - at), state))
      return false;
    at = stop + 1;
  }
  return true;
}

// Reads lines up to the end of the header; false when it is invalid.
bool Header_Read(FILE* file, IGB_Header_State* state)
{
  for (;;) {
    std::string line;
    bool form_feed = false;
    for (;;) {
      const int c = fgetc(file);
      if (c == EOF)
        return false;
      if (c == '\f') {
        form_feed = true;
        break;
      }
      if (c == '\n')
        break;
      if (c == '\r')
        continue;
      if (line.size() >= 79)
        return false;
      line.push_back((char)c);
    }
    if (!Header_Line(line, state))
      return false;
    state->lines_left = (int16_t)(state->lines_left - 1);
    if (form_feed || (state->sup_seen && state->lines_left == 0))
      return true;
  }
}

bool Side_Valid(int32_t side)
{
  return side > 0 && side <= IGB_MAX_SIDE;
}

// Length of an open file, -1 when it cannot be had.
long File_Length(FILE* file)
{
  const long at = ftell(file);
  if (at < 0 || fseek(file, 0, SEEK_END) != 0)
    return -1;
  const long length = ftell(file);
  if (fseek(file, at, SEEK_SET) != 0)
    return -1;
  return length;
}

// The three trace lines of a refused read: where, the source position, and what failed.
__attribute__((format(printf, 3, 4))) void IGB_Warning(const char* where, int line, const char* format, ...)
{
  Util_Message(Main_Hwnd, MSG_TRACE, "WARNING: in %s()", where);
  Util_Message(Main_Hwnd, MSG_TRACE, "File:%s Line:%d", SOURCE, line);
  va_list args;
  va_start(args, format);
  Util_Message_V(Main_Hwnd, MSG_TRACE, format, args);
  va_end(args);
}

}  // namespace

uint32_t Utility_IGB_Read_Header(const char* file_name, IGB_Image* image)
{
  FILE* file = fopen(file_name, "rb");
  if (!file) {
    Util_Message(Main_Hwnd, MSG_TRACE, "WARNING: in IGB_Read_Header()");
    Util_Message(Main_Hwnd, MSG_TRACE, "Unable to open (%s)", file_name);
    Util_Message(Main_Hwnd, MSG_TRACE, "%s", Util_Errno_Text(errno));
    return 0;
  }
  IGB_Header_State state;
  const bool read = Header_Read(file, &state);
  const long offset = ftell(file);
  fclose(file);
  image->x = state.x;
  image->y = state.y;
  image->bytes = state.bytes;
  // Sizes reach an allocation and a read: only positive ones within the bound are taken.
  if (!read || offset <= 0 || !Side_Valid(state.x) || !Side_Valid(state.y) || state.bytes == 0)
    return 0;
  return (uint32_t)offset;
}

int Utility_IGB_Read_Image(const char* file_name, IGB_Image* image)
{
  const size_t name_length = strlen(file_name);
  if (name_length >= 4 && strcmp(file_name + name_length - 4, ".tga") == 0)
    return TGA_Read_Image(file_name, image);
  image->data = NULL;
  const uint32_t offset = Utility_IGB_Read_Header(file_name, image);
  if (offset == 0) {
    IGB_Warning("IGB_Read_Image", __LINE__, "IGB_Read_Image(%s) failed", file_name);
    return 0;
  }
  FILE* file = fopen(file_name, "rb");
  if (!file) {
    IGB_Warning("IGB_Read_Image", __LINE__, "Unable to open (%s)", file_name);
    Util_Message(Main_Hwnd, MSG_TRACE, "%s", Util_Errno_Text(errno));
    return 0;
  }
  const size_t elements = (size_t)image->x * (size_t)image->y;
  const size_t size = elements * (size_t)image->bytes;
  // A file shorter than its header announces is refused before the buffer is made.
  const long length = File_Length(file);
  if (length < 0 || (uint64_t)length < (uint64_t)offset + size) {
    fclose(file);
    IGB_Warning("IGB_Read_Image", __LINE__, "while reading (%s)", file_name);
    Util_Message(Main_Hwnd, MSG_TRACE, "%s", Util_Errno_Text(errno));
    return 0;
  }
  image->data = (uint8_t*)malloc(size);
  if (!image->data) {
    fclose(file);
    return 0;
  }
  if (fseek(file, (long)offset, SEEK_SET) != 0 || fread(image->data, (size_t)image->bytes, elements, file) != elements) {
    free(image->data);
    image->data = NULL;
    fclose(file);
    IGB_Warning("IGB_Read_Image", __LINE__, "while reading (%s)", file_name);
    Util_Message(Main_Hwnd, MSG_TRACE, "%s", Util_Errno_Text(errno));
    return 0;
  }
  fclose(file);
  if (image->bytes == 4)
    for (size_t i = 0; i < elements; i++) {
      uint8_t* e = image->data + 4 * i;
      const uint8_t first = e[0];
      e[0] = e[1];
      e[1] = e[2];
      e[2] = e[3];
      e[3] = first;
    }
  return 1;
}

int TGA_Read_File(FILE* file, TGA_Header* header, uint8_t** pixels)
{
  *pixels = NULL;
  uint8_t head[18];
  if (fread(head, 1, sizeof head, file) != sizeof head)
    return 0;
  header->width = (uint16_t)(head[12] | (head[13] << 8));
  header->height = (uint16_t)(head[14] | (head[15] << 8));
  header->bits = head[16];
  if (header->bits != 24)
    return -1;
  if (!Side_Valid(header->width) || !Side_Valid(header->height))
    return 0;
  const size_t size = (size_t)header->width * header->height * 3;
  const long length = File_Length(file);
  if (length < 0 || (uint64_t)length < sizeof head + (uint64_t)size)
    return 0;
  *pixels = (uint8_t*)malloc(size);
  if (!*pixels)
    return -2;
  if (fread(*pixels, 1, size, file) != size) {
    free(*pixels);
    *pixels = NULL;
    return 0;
  }
  return 1;
}

int TGA_Read_Image(const char* file_name, IGB_Image* image)
{
  image->data = NULL;
  FILE* file = fopen(file_name, "rb");
  if (!file) {
    IGB_Warning("TGA_Read_Image", __LINE__, "fopen(%s) failed", file_name);
    return 0;
  }
  TGA_Header header{};
  uint8_t* pixels = NULL;
  const int read = TGA_Read_File(file, &header, &pixels);
  fclose(file);
  image->x = (int16_t)header.width;
  image->y = (int16_t)header.height;
  image->bytes = 4;
  if (read == -1) {
    Util_Message(Main_Hwnd, MSG_TRACE, "TGA_Read_Image() File:%s Line:%d", SOURCE, __LINE__);
    Util_Message(Main_Hwnd, MSG_TRACE, "%s should be RGB", file_name);
    return 0;
  }
  if (read == 0)
    IGB_Warning("TGA_Read_Image", __LINE__, "while reading (%s)", file_name);
  if (read != 1)
    return 0;
  const size_t w = header.width, h = header.height;
  image->data = (uint8_t*)malloc(w * h * 4);
  if (!image->data) {
    free(pixels);
    return 0;
  }
  for (size_t r = 0; r < h; r++)
    for (size_t c = 0; c < w; c++) {
      const uint8_t* p = pixels + ((h - 1 - r) * w + c) * 3;
      uint8_t* out = image->data + (r * w + c) * 4;
      out[0] = p[0];
      out[1] = p[1];
      out[2] = p[2];
      out[3] = (p[0] | p[1] | p[2]) ? 255 : 0;  // pure black is the transparent colour
    }
  free(pixels);
  return 1;
}

void IGB_Free_Image(IGB_Image* image)
{
  free(image->data);
}
