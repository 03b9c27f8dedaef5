#include "text.h"

#include "utility_message.h"

Text::Text() = default;

bool Text::Ready(const char* operation, const char* format)
{
  if (flags == 0)
    return false;
  // Damaged flags: say so once, then carry on.
  Init_First(operation);
  return w >= 1 && h >= 1 && format != nullptr;
}

// No layout of the pane exists, so even an initialised pane has no lines to store or draw
// yet: the calls end after their checks.
void Text::Write(const char* format, ...)
{
  Ready("Text::Write", format);
}

void Text::OverWrite(const char* format, ...)
{
  Ready("Text::OverWrite", format);
}
