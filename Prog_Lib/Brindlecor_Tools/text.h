// The scrolling text pane of the toolkit. Each program holds one as its message pane: the
// message hook appends WARNING and REPORT texts and replaces the newest line with OVER texts.
// The programs never lay the pane out, so it stays uninitialised and both calls return at once.
#pragma once
#include <cstdint>

#include "tools.h"

class Text : public Tools {
 public:
  Text();

  // Appends the formatted text as the newest line(s).
  void Write(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;
  // As Write, but the first line of the text replaces the newest line.
  void OverWrite(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;

 private:
  // Steps shared by Write and OverWrite; false when the call has nothing to do.
  bool Ready(const char* operation, const char* format);
};
