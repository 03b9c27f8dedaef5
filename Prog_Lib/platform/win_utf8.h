// UTF-8 sequences in texts that are bytes: the drawing layer tells Latin-1 texts from UTF-8 ones
// by them, and the text repairs cut UTF-8 texts at whole characters. No X11 here.
#pragma once
#include <cstddef>
#include <string>

// The length of the valid UTF-8 sequence at s (of n bytes left), or 0 when none starts there
// (overlong forms, surrogates and values above U+10FFFF are not valid).
size_t Utf8_Sequence(const unsigned char* s, size_t n);

// Whether the n bytes of text are valid UTF-8 throughout.
bool Is_Utf8(const char* text, size_t n);

// The bytes of the first `characters` characters of text (n bytes): a character is one UTF-8
// sequence when the whole text is valid UTF-8, else one byte. n when the text is shorter.
size_t Utf8_Prefix(const char* text, size_t n, size_t characters);

// The bytes of text (n bytes) that a cut to at most `bytes` bytes keeps: in a valid UTF-8 text
// the cut falls before the character it would split, in any other on the byte. n when the text
// is no longer.
size_t Utf8_Cut(const char* text, size_t n, size_t bytes);

// The UTF-8 form of a text as the drawing layer shows it: the text itself when is_utf8 (the
// result of Is_Utf8), else its bytes read as Latin-1.
std::string Utf8_Of(const char* text, size_t n, bool is_utf8);
