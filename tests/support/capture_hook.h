// The one message capture of the tests: a Util_Message_Hook that keeps every message with its
// level, and the questions a test asks of what was said.
//
//   Capture_Start();                              // clears what was kept, installs the hook
//   Read_Something();
//   EXPECT_TRUE(Captured_Holds("End of File"));   // some message holds the text
//   EXPECT_EQ(Captured_Count(MSG_WARNING, "odd length"), 1);
//   EXPECT_EQ(Captured_Lines()[0], "2:" MSG_WARNING_HEAD "...");   // "level:text", in order
//
// The listener that runs before every test (reset_listener.cpp) clears what was kept, and the
// library reset it calls takes the hook away again, so a test that wants the capture starts it.
#pragma once
#include <cstring>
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

// What the hook answers Util_Message (1 unless a test sets another answer).
inline int& Capture_Answer()
{
  static int answer = 1;
  return answer;
}

inline int Capture_Message(HWND, int level, const char* text)
{
  Captured_Messages().push_back({level, text != nullptr ? text : ""});
  return Capture_Answer();
}

// Forgets what was kept (the hook stays).
inline void Captured_Clear() { Captured_Messages().clear(); }

// Forgets what was kept, answers 1 again and sends every later message to the capture.
inline void Capture_Start()
{
  Captured_Clear();
  Capture_Answer() = 1;
  Util_Message_Hook = Capture_Message;
}

// The last message kept ({-1, ""} when none was).
inline Captured_Message Captured_Last()
{
  return Captured_Messages().empty() ? Captured_Message{-1, ""} : Captured_Messages().back();
}

inline int Captured_Total() { return static_cast<int>(Captured_Messages().size()); }

// Level that matches every level in the questions below.
constexpr int ANY_LEVEL = -1;

// How many kept messages at level hold part ("" matches every text).
inline int Captured_Count(int level, const std::string& part)
{
  int count = 0;
  for (const Captured_Message& m : Captured_Messages())
    count += (level == ANY_LEVEL || m.level == level) && m.text.find(part) != std::string::npos;
  return count;
}
inline int Captured_Count(const std::string& part) { return Captured_Count(ANY_LEVEL, part); }
inline int Captured_Count(int level) { return Captured_Count(level, ""); }

// Whether some kept message at level holds part.
inline bool Captured_Holds(int level, const std::string& part)
{
  return Captured_Count(level, part) > 0;
}
inline bool Captured_Holds(const std::string& part) { return Captured_Holds(ANY_LEVEL, part); }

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

// The kept texts with their style bytes taken out (as Util_Message_Clean does), in order.
inline std::vector<std::string> Captured_Plain_Texts()
{
  std::vector<std::string> texts = Captured_Texts();
  for (std::string& text : texts)
    text.resize(std::strlen(Util_Message_Clean(&text[0])));
  return texts;
}

// Whether some kept text, its style bytes taken out, holds part.
inline bool Captured_Holds_Plain(const std::string& part)
{
  for (const std::string& text : Captured_Plain_Texts())
    if (text.find(part) != std::string::npos)
      return true;
  return false;
}

// Every kept message as "level:text", in the order said.
inline std::vector<std::string> Captured_Lines()
{
  std::vector<std::string> lines;
  for (const Captured_Message& m : Captured_Messages())
    lines.push_back(std::to_string(m.level) + ":" + m.text);
  return lines;
}

// Every kept message as "level:text" followed by a line feed, joined in the order said (for
// one comparison or search over a whole report).
inline std::string Captured_Log()
{
  std::string log;
  for (const std::string& line : Captured_Lines())
    log += line + "\n";
  return log;
}
