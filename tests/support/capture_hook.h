// A Util_Message_Hook that keeps every message with its level, for tests that check what a
// call said and at which level.
//
//   Captured_Messages().clear();
//   Util_Message_Hook = Capture_Message;
#pragma once
#include <string>
#include <vector>

#include "utility_message.h"

struct Captured_Message {
  int level;
  std::string text;
};

inline std::vector<Captured_Message>& Captured_Messages()
{
  static std::vector<Captured_Message> messages;
  return messages;
}

inline int Capture_Message(HWND, int level, const char* text)
{
  Captured_Messages().push_back({level, text});
  return 1;
}

// Whether some captured message holds part.
inline bool Captured_Holds(const std::string& part)
{
  for (const Captured_Message& m : Captured_Messages())
    if (m.text.find(part) != std::string::npos)
      return true;
  return false;
}
