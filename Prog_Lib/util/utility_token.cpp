#include <unistd.h>

#include <cstring>

#include "utility_state.h"
#include "utility_string.h"

namespace {

uintptr_t Current_Thread() { return static_cast<uintptr_t>(gettid()); }

// The slot of the calling thread; a thread without one takes over the oldest.
Util_Token_Slot& Slot_Of_Thread()
{
  uintptr_t thread = Current_Thread();
  Mutex_Access_Start();
  Util_Token_Slot* slot = nullptr;
  for (Util_Token_Slot& candidate : Util_Shared.token_slots)
    if (candidate.thread == thread) {
      slot = &candidate;
      break;
    }
  if (!slot) {
    slot = &Util_Shared.token_slots[Util_Shared.token_next_slot];
    *slot = Util_Token_Slot{thread, nullptr, 0};
    Util_Shared.token_next_slot = (Util_Shared.token_next_slot + 1) % UTIL_TOKEN_SLOTS;
  }
  Mutex_Access_Stop();
  return *slot;
}

bool Is_Delimiter(char c, const char* delimiters) { return c != '\0' && std::strchr(delimiters, c); }

}  // namespace

char* Util_Next_Token(char* text, const char* delimiters)
{
  Util_Token_Slot& slot = Slot_Of_Thread();
  if (text) {
    slot.text = text;
    slot.position = 0;
  }
  if (!slot.text || slot.text[slot.position] == '\0') return nullptr;
  if (!delimiters) delimiters = "";

  char* token = slot.text + slot.position;
  char* c = token;
  bool quoted = false;
  int depth = 0;
  // Quotes and brackets stay in the token; an unbalanced "]" keeps the delimiters inactive
  // until the depth is back at 0.
  for (; *c; ++c) {
    if (*c == '"')
      quoted = !quoted;
    else if (!quoted && *c == '[')
      ++depth;
    else if (!quoted && *c == ']')
      --depth;
    else if (!quoted && depth == 0 && Is_Delimiter(*c, delimiters))
      break;
  }
  if (*c) {
    *c++ = '\0';
    while (Is_Delimiter(*c, delimiters)) ++c;
  }
  slot.position = static_cast<size_t>(c - slot.text);
  return token;
}
