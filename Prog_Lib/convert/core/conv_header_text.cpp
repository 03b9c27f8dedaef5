// The line reader of text headers.
#include "conv_header_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "utility_message.h"

namespace {

// Turns the bytes of an input cursor into NUL-terminated lines, with the differences between
// header dialects held in a style record instead of separate loops. Header_Text_Start must run
// first; each Header_Text_Next_Line then pulls its bytes through Take_Byte, which reads the input
// in blocks, so the cursor usually stands ahead of the line just given. The functions at the end
// work on the text of a line: they trim it and store comments in an image record.
#define KEY_WORD_ERROR STYLE_EMPH_ON STYLE_RED "ERROR:" STYLE_BLACK

bool Printable(unsigned char byte)
{
  return byte >= 0x20 && byte <= 0x7E;
}

void Report_Too_Long(Header_Text* text)
{
  // The partial line is printed below, so it needs its NUL first; length never exceeds the limit,
  // and the array has one byte to spare.
  text->line[text->length] = '\0';
  if (text->style.messages == HEADER_TEXT_BRUKER_MESSAGES) {
    Util_Message(text->ctx, Msg_Level_Error, MSG_ERROR_HEAD "line too long (>256) in Bruker header");
    return;
  }
  if (text->style.messages == HEADER_TEXT_MATERIALISE_MESSAGES) {
    Util_Message(text->ctx, Msg_Level_Error,
                 MSG_ERROR_HEAD "line too long (>80) in Materialise header");
    return;
  }
  Util_Message(text->ctx, MSG_WARNING, KEY_WORD_ERROR " line too long in header");
  Util_Message(text->ctx, MSG_WARNING, "[max= %d char] -> \"%s\"",
               static_cast<int>(text->style.limit), text->line);
}

void Report_Bad_Byte(Header_Text* text, unsigned char byte)
{
  // The byte as a signed char, widened: bytes from 0x80 print as ffffff80 on.
  const int shown = static_cast<signed char>(byte);
  if (text->style.messages == HEADER_TEXT_MATERIALISE_MESSAGES)
    Util_Message(text->ctx, Msg_Level_Error, MSG_ERROR_HEAD " Non print. caract. 0x%02X in header",
                 static_cast<unsigned>(shown));
  else
    Util_Message(text->ctx, MSG_WARNING, KEY_WORD_ERROR " bad. charact. 0x%x in header",
                 static_cast<unsigned>(shown));
}

// The next byte of the input into *byte: 1, 0 at the end of the input, -1 after a read error.
int Take_Byte(Header_Text* text, unsigned char* byte)
{
  if (text->ahead_next == text->ahead_size) {
    uint64_t remaining = Conv_Input_Remaining(text->in);
    if (remaining == 0)
      return 0;
    // Asking for no more than remains keeps a short last block from counting as a read error.
    size_t n = remaining < sizeof text->ahead ? static_cast<size_t>(remaining) : sizeof text->ahead;
    if (!Conv_Input_Read(text->ctx, text->in, text->ahead, n))
      return -1;
    text->ahead_size = n;
    text->ahead_next = 0;
  }
  *byte = text->ahead[text->ahead_next++];
  return 1;
}

}  // namespace

Header_Text_Style Header_Text_Key_Words(uint32_t limit)
{
  // The values follow the field order of Header_Text_Style, here and in the other styles, and must
  // move with it.
  return {limit, true, false, '\t', 0, HEADER_TEXT_KEY_WORD_MESSAGES, false};
}

Header_Text_Style Header_Text_Materialise(void)
{
  return {80, false, true, ':', '_', HEADER_TEXT_MATERIALISE_MESSAGES, false};
}

Header_Text_Style Header_Text_Settings(uint32_t limit)
{
  return {limit, false, false, '\t', 0, HEADER_TEXT_SILENT, true};
}

Header_Text_Style Header_Text_Bruker(void)
{
  return {256, false, false, ' ', ' ', HEADER_TEXT_BRUKER_MESSAGES, false};
}

void Header_Text_Start(Header_Text* text, HWND ctx, Conv_Input* in, Header_Text_Style style)
{
  text->ctx = ctx;
  text->in = in;
  text->style = style;
  // The line array holds HEADER_TEXT_LINE_MAX characters and a NUL; a larger limit would let the
  // reading loop write past it.
  if (text->style.limit > HEADER_TEXT_LINE_MAX)
    text->style.limit = HEADER_TEXT_LINE_MAX;
  text->ended = false;
  text->length = 0;
  text->line[0] = '\0';
  text->ahead_size = text->ahead_next = 0;
}

int Header_Text_Next_Line(Header_Text* text)
{
  text->length = 0;
  text->line[0] = '\0';
  if (text->ended)
    return 1;  // an empty line after the end, as the end of the input gives
  for (;;) {
    // Tested before the next byte is taken, so a limit of 80 accepts 79 characters and refuses 80,
    // even if a line feed would follow. With split_long that line feed stays unread and gives an
    // empty line next.
    if (text->length >= text->style.limit) {
      if (text->style.split_long)
        break;
      Report_Too_Long(text);
      return 0;
    }
    unsigned char byte = 0;
    int got = Take_Byte(text, &byte);
    if (got < 0)
      return 0;
    if (got == 0) {
      // This applies even when the line already holds characters: a last line without its line
      // feed fails too.
      if (text->style.end_fails) {
        Conv_Input_Read(text->ctx, text->in, &byte, 1);  // says "End of File" for one byte
        return 0;
      }
      text->ended = true;
      break;
    }
    if (byte == '\n')
      break;
    // Dropped wherever it stands, not only before a line feed, and not counted towards the limit.
    if (byte == '\r')
      continue;
    if (byte == '\f' && text->style.form_feed_ends) {
      text->ended = true;
      break;
    }
    if (byte == '\t') {
      byte = static_cast<unsigned char>(text->style.tab);
    } else if (byte != 0 && !Printable(byte)) {
      if (text->style.messages != HEADER_TEXT_SILENT &&
          text->style.messages != HEADER_TEXT_BRUKER_MESSAGES)
        Report_Bad_Byte(text, byte);
      if (text->style.bad_byte != 0)
        byte = static_cast<unsigned char>(text->style.bad_byte);
    }
    text->line[text->length++] = static_cast<char>(byte);
  }
  text->line[text->length] = '\0';
  return 1;
}

uint64_t Header_Text_Tell(const Header_Text* text)
{
  // Bytes read ahead but not yet taken are subtracted: a cursor at 4096 with 100 of 4096 bytes
  // taken gives 100.
  return Conv_Input_Tell(text->in) - (text->ahead_size - text->ahead_next);
}

void Header_Text_Cut(char* out, const char* text, int width)
{
  // The cut comes before the trimming, so leading blanks use up width: three blanks and "abcdef"
  // at width 5 give "ab".
  snprintf(out, static_cast<size_t>(width) + 1, "%*.*s", width, width, text != nullptr ? text : "");
  size_t end = strlen(out);
  while (end > 0 && out[end - 1] == ' ')
    out[--end] = '\0';
  const size_t start = strspn(out, " ");
  // The ranges overlap, hence memmove; the extra byte carries the NUL.
  memmove(out, out + start, end - start + 1);
}

int Header_Text_Keep_Comment(HWND ctx, Brin_Image* ima, const char* text, int* comments)
{
  constexpr int Width = 80;
  if (*comments < HEADER_TEXT_COMMENTS) {
    char kept[Width + 1];
    Header_Text_Cut(kept, text, Width);
    if (kept[0] != '\0') {
      char* copy = strdup(kept);
      if (copy == nullptr) {
        BRIN_STRDUP_ERROR(ctx, "ima->g3.comments[num_comment]");
        return 0;
      }
      char** slot = &ima->g3.comments[*comments];
      // An entry may already hold a text, which is released only once the new copy exists.
      free(*slot);
      *slot = copy;
    }
  }
  // Blank comments count too, so they use up an entry without filling it.
  ++*comments;
  return 1;
}
