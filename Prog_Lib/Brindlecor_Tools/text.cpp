#include "text.h"

#include "utility_message.h"

Text::Text() : flags(0), name(nullptr), w(0), h(0) {}

bool Text::Ready(const char* operation, const char* format)
{
  if (flags == 0)
    return false;
  if ((flags & 0x03) == 0) {
    // Damaged flags: say so once, then carry on.
    Util_Message(Main_Hwnd, MSG_TRACE, "Tools: WARNING ! ");
    Util_Message(Main_Hwnd, MSG_TRACE, "   bad data in device's structure");
    Util_Message(Main_Hwnd, MSG_TRACE, "   type: %s   name: %s\n", operation,
                 name != nullptr ? name : "");
    flags = 2;
  }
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
