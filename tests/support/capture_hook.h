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

inline int Captured_Total() { return static_cast<int>(Captured_Messages().size()); }

// Level that matches every level in the questions below.
constexpr int ANY_LEVEL = -1;

// Whether some kept message at level is text exactly.
inline bool Captured_Said(int level, const std::string& text)
{
  for (const Captured_Message& m : Captured_Messages())
    if ((level == ANY_LEVEL || m.level == level) && m.text == text)
      return true;
  return false;
}

// The texts kept at level, in the order said.
inline std::vector<std::string> Captured_Texts(int level = ANY_LEVEL)
{
  std::vector<std::string> texts;
  for (const Captured_Message& m : Captured_Messages())
    if (level == ANY_LEVEL || m.level == level)
      texts.push_back(m.text);
  return texts;
}

// Every kept message as "level:text", in the order said.
inline std::vector<std::string> Captured_Lines()
{
  std::vector<std::string> lines;
  for (const Captured_Message& m : Captured_Messages())
    lines.push_back(std::to_string(m.level) + ":" + m.text);
  return lines;
}
