// The readers' line reader for text headers of key words, over the input cursor: a byte at a time
// (taken from a small read-ahead), carriage returns dropped, a line feed ending a line, a form
// feed or the end of the input ending the text, a NUL cutting the line's text, bytes that are not
// printable reported and kept, and a line that grows too long refused.
//
//   Header_Text text;
//   Header_Text_Start(&text, ctx, &in, Header_Text_Key_Words(512));
//   do {
//     if (!Header_Text_Next_Line(&text))
//       return 0;                       // reported: a line too long, a read error
//     Parse_Line(text.line);            // the line without its end, NUL-terminated
//   } while (!text.ended);
#pragma once
#include <cstddef>
#include <cstdint>

#include "conv_image.h"
#include "utility_input.h"
#include "win_types.h"

// The longest line limit a style may set.
#define HEADER_TEXT_LINE_MAX 4096

// The texts a style reports its faults with.
enum Header_Text_Messages : uint8_t {
  // At level 2: "ERROR: line too long in header" and "[max= %d char] -> \"%s\"" with the limit and
  // the characters read; "ERROR: bad. charact. 0x%x in header" with the byte as a signed char.
  HEADER_TEXT_KEY_WORD_MESSAGES,
  // At Msg_Level_Error: "    ERROR: line too long (>80) in Materialise header" and
  // "    ERROR:  Non print. caract. 0x%02X in header".
  HEADER_TEXT_MATERIALISE_MESSAGES,
  // Nothing: a settings file read as the C library's line reads give it.
  HEADER_TEXT_SILENT,
  // At Msg_Level_Error: "    ERROR: line too long (>256) in Bruker header"; faulty bytes are
  // not reported.
  HEADER_TEXT_BRUKER_MESSAGES,
};

struct Header_Text_Style {
  uint32_t limit;           // a line holding this many characters before its end is refused
  bool form_feed_ends;      // a form feed ends the text as the end of the input does
  bool end_fails;           // the end of the input is a failure: the reader stops before it
  char tab;                 // what a tab becomes
  char bad_byte;            // what a byte that is not printable becomes (0: it is kept)
  uint8_t messages;         // Header_Text_Messages
  bool split_long;          // a line of limit characters is given as it stands, and its rest as
                            // the next line, instead of being refused
};

// Raw, Interfile and the other key-word headers: limit as the format gives it, form feeds end
// the text, tabs and faulty bytes are kept.
Header_Text_Style Header_Text_Key_Words(uint32_t limit);
// Materialise headers: 80 characters refuse a line, tabs become colons, faulty bytes
// underscores, and the end of the input before the last line refuses the header.
Header_Text_Style Header_Text_Materialise(void);
// Settings files read as fgets reads them into a buffer of limit + 1 bytes: a longer line comes
// as several lines, form feeds, tabs and faulty bytes are kept, nothing is reported.
Header_Text_Style Header_Text_Settings(uint32_t limit);
// Bruker parameter files: 256 characters refuse a line, tabs and every other byte that is not
// printable become blanks, form feeds included.
Header_Text_Style Header_Text_Bruker(void);

struct Header_Text {
  HWND ctx;
  Conv_Input* in;
  Header_Text_Style style;
  bool ended;                          // the text ended with the line read last
  size_t length;                       // characters of line, its NUL bytes included
  char line[HEADER_TEXT_LINE_MAX + 1];
  unsigned char ahead[4096];           // bytes read from the input and not yet taken
  size_t ahead_size, ahead_next;
};

// Starts reading lines at the cursor's position.
void Header_Text_Start(Header_Text* text, HWND ctx, Conv_Input* in, Header_Text_Style style);

// Reads the next line into text->line, without its line feed and NUL-terminated (a NUL byte of
// the file ends its text early), and sets text->ended when the text ended with it. 1, or 0 after
// the reported failure: a line too long, a read error, and with end_fails the end of the input
// (the end-of-file text of one byte).
int Header_Text_Next_Line(Header_Text* text);

// The input position of the next byte the reader would take.
uint64_t Header_Text_Tell(const Header_Text* text);

// ---- texts of the lines ----------------------------------------------------------------------

// text as the printf conversion "%<width>.<width>s" gives it (at most width characters), then
// without the blanks at either end: into out, which holds at least width + 1 bytes.
void Header_Text_Cut(char* out, const char* text, int width);

// Comments stored in g3.comments; later ones are only counted.
#define HEADER_TEXT_COMMENTS 10

// A comment of a key-word header, text being what follows its mark: while fewer than ten were
// counted, its first 80 characters without their blanks go to the next entry of g3.comments
// (nothing when none is left); every comment counts one in *comments. 1, or 0 after the strdup
// pair.
int Header_Text_Keep_Comment(HWND ctx, Brin_Image* ima, const char* text, int* comments);
