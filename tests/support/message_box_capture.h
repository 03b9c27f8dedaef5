// The windowed message box replaced by a recorder while a test runs, for tests that check
// which boxes a message raised. BRINDLECOR_MESSAGEBOX is unset meanwhile, so that boxes take
// the windowed path, and put back as it was afterwards. Also the log mode's answers to a
// question.
//
//   Message_Box_Capture capture;   // a fixture member: Boxes is cleared, Box_Answer is IDYES
//   ... EXPECT_EQ("Title|48|text\n", Boxes);
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "env_setting.h"
#include "utility_message.h"
#include "win_system.h"

// The boxes shown, as "caption|type bits|text" lines ("(default)" for no caption), and the
// answer the next box gives.
inline std::string Boxes;
inline int Box_Answer = IDYES;

inline int Record_Box(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
  Boxes += std::string(caption ? caption : "(default)") + "|" + std::to_string(type) + "|" +
           (text ? text : "") + "\n";
  return Box_Answer;
}

// A question asked twice in the log mode (no windowed box): the answers with
// BRINDLECOR_MESSAGEBOX "log" and then "no", and what the two wrote to the error stream.
struct Log_Mode_Answers {
  int log = -1;
  int no = -1;
  std::string written;
};

inline Log_Mode_Answers Ask_In_Log_Mode(const char* question)
{
  Win_MessageBox_Windowed = nullptr;
  Log_Mode_Answers answers;
  setenv("BRINDLECOR_MESSAGEBOX", "log", 1);
  testing::internal::CaptureStderr();
  answers.log = Util_Message(nullptr, MSG_QUESTION, "%s", question);
  setenv("BRINDLECOR_MESSAGEBOX", "no", 1);
  answers.no = Util_Message(nullptr, MSG_QUESTION, "%s", question);
  answers.written = testing::internal::GetCapturedStderr();
  return answers;
}

class Message_Box_Capture {
 public:
  Message_Box_Capture()
  {
    Boxes.clear();
    Box_Answer = IDYES;
    Win_MessageBox_Windowed = Record_Box;
  }
  ~Message_Box_Capture() { Win_MessageBox_Windowed = nullptr; }
  Message_Box_Capture(const Message_Box_Capture&) = delete;
  Message_Box_Capture& operator=(const Message_Box_Capture&) = delete;

 private:
  Env_Setting windowed_{"BRINDLECOR_MESSAGEBOX", nullptr};
};
