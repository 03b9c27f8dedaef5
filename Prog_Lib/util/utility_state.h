// The process-wide state of the byte-order writers, the tokenizer, the random generator, the
// banner, the heap watch and the kept large buffer, kept in one record so that one call brings
// it back to its start (Util_Reset).
#pragma once
#include <cstddef>
#include <cstdint>

#include "utility_string.h"

struct Util_Token_Slot {
  uintptr_t thread;  // 0: free
  char* text;        // inside the caller's writable text
  size_t position;  // of the next token in text
};

struct Util_State {
  // One result buffer per byte-order writer.
  unsigned char put_short[2];
  unsigned char put_ushort[2];
  unsigned char put_long[4];
  unsigned char put_float[4];
  unsigned char put_double[8];
  Util_Token_Slot token_slots[UTIL_TOKEN_SLOTS];
  int token_next_slot;
  uint32_t random_seed;
  char banner[UTIL_BANNER_SIZE];
  // The end of the heap when Util_Heap_Large_Pages last looked; 0 before its first call.
  uintptr_t heap_seen_end;
  // The last large buffer given back by Util_Free_Large, kept for the next one asked for.
  void* kept_large;
  size_t kept_large_bytes;
};

extern Util_State Util_Shared;
