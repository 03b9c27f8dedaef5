/*
 * Checks bytes strictly as UTF-8 and measures, cuts or converts text on that basis. Utf8_Sequence
 * validates one character, and Is_Utf8 and Utf8_Prefix step through text with it. Text that fails
 * the check counts as one byte per character.
 */
#include "win_utf8.h"

#include <cstdint>

size_t Utf8_Sequence(const unsigned char* s, size_t n)
{
  // Read before n is looked at, so at least one byte must be left.
  unsigned char c = s[0];
  size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || len > n)
    return 0;
  uint32_t cp = len == 1 ? c : c & (0x7F >> len);
  for (size_t i = 1; i < len; i++) {
    if ((s[i] & 0xC0) != 0x80)
      return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  // Smallest code point for each length: C0 80 decodes to 0, below 0x80, and is refused as
  // overlong.
  static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return len;
}

bool Is_Utf8(const char* text, size_t n)
{
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < n;) {
    size_t len = Utf8_Sequence(s + i, n - i);
    if (!len)
      return false;
    i += len;
  }
  return true;
}

size_t Utf8_Prefix(const char* text, size_t n, size_t characters)
{
  if (!Is_Utf8(text, n))
    return characters < n ? characters : n;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  for (size_t k = 0; k < characters && i < n; ++k)
    i += Utf8_Sequence(s + i, n - i);
  return i;
}

size_t Utf8_Cut(const char* text, size_t n, size_t bytes)
{
  if (n <= bytes)
    return n;
  size_t cut = bytes;
  // Steps back to a character's first byte: 61 C3 A9 cut at 2 gives 1.
  if (Is_Utf8(text, n))
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
      --cut;
  return cut;
}

std::string Utf8_Of(const char* text, size_t n, bool is_utf8)
{
  if (is_utf8)
    return std::string(text, n);
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; i++) {
    unsigned char c = (unsigned char)text[i];
    if (c < 0x80) {
      out.push_back((char)c);
    } else {
      // Latin-1 0xE9 becomes C3 A9.
      out.push_back((char)(0xC0 | (c >> 6)));
      out.push_back((char)(0x80 | (c & 0x3F)));
    }
  }
  return out;
}
