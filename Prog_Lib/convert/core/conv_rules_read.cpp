// Words of a rule text: the splitting of arguments and expressions at blanks, with quoted texts
// and parenthesised expressions kept whole.
#include <cstdlib>
#include <cstring>

#include "conv_rules.h"
#include "utility_message.h"
#include "utility_string.h"

namespace {

// Where the split in progress goes on.
char* Token_Position = nullptr;

}  // namespace

// Cuts text in place, ending each word with a NUL. A null text continues from the shared
// Token_Position, so only one split can run at a time and its buffer must outlive it.
char* Rules_Next_Token(char* text, const char* delimiters)
{
  if (text != nullptr)
    Token_Position = text;
  char* start = Token_Position;
  if (start == nullptr)
    return nullptr;
  start += strspn(start, delimiters);
  if (*start == '\0') {
    Token_Position = nullptr;
    return nullptr;
  }
  bool quoted = false;
  int depth = 0;
  char* p = start;
  // With blanks as delimiters, A (B + C) "d e" gives three words, brackets and quotes kept. An
  // unclosed quote or bracket takes the rest of the text.
  for (; *p != '\0'; ++p) {
    if (*p == '"')
      quoted = !quoted;
    else if (!quoted && *p == '(')
      ++depth;
    else if (!quoted && *p == ')' && depth > 0)
      --depth;
    else if (!quoted && depth == 0 && strchr(delimiters, *p) != nullptr)
      break;
  }
  if (*p == '\0') {
    // Left on the final NUL, so the next call finds nothing and returns null.
    Token_Position = p;
    return start;
  }
  *p++ = '\0';
  Token_Position = p + strspn(p, delimiters);
  return start;
}

void Rules_Free_Args(int count, char** words)
{
  for (int i = 0; words != nullptr && i < count; ++i)
    free(words[i]);
  free(words);
}

// The caller releases the words with Rules_Free_Args; a count of 0 always comes with a null array.
int Rules_Split_Args(HWND ctx, const char* text, char*** words)
{
  *words = nullptr;
  if (text == nullptr)
    return 0;
  char* copy = strdup(text);
  if (copy == nullptr) {
    BRIN_STRDUP_ERROR(ctx, "(*argv)");
    return 0;
  }
  int count = 0;
  for (char* token = Rules_Next_Token(Util_Trim(copy), " \t"); token != nullptr;
       token = Rules_Next_Token(nullptr, " \t")) {
    char** grown = static_cast<char**>(realloc(*words, (count + 1) * sizeof(char*)));
    char* word = grown != nullptr ? strdup(token) : nullptr;
    // Stored even when strdup failed: realloc may have moved the array, and the cleanup must free
    // the new block.
    if (grown != nullptr)
      *words = grown;
    if (word == nullptr) {
      if (grown == nullptr)
        BRIN_REALLOC_ERROR(ctx, "(*argv)", count + 1, sizeof(char*));
      else
        BRIN_STRDUP_ERROR(ctx, "(*argv)[argc]");
      // Half the words would change what the rule means: none are given.
      Rules_Free_Args(count, *words);
      *words = nullptr;
      count = 0;
      break;
    }
    (*words)[count++] = word;
  }
  free(copy);
  // After an early break it would still point into the freed copy.
  Token_Position = nullptr;
  return count;
}

void Rules_Read_Reset(void)
{
  Token_Position = nullptr;
}
