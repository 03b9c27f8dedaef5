// Records every message the libraries send, with tracing on, for the icon and tree tests.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utility_message.h"

struct Logged_Message {
  int level;
  std::string text;
};

class Message_Log {
 public:
  Message_Log()
  {
    saved_hook_ = Util_Message_Hook;
    saved_mode_ = TRACE_MODE;
    Current() = this;
    Util_Message_Hook = [](HWND, int level, const char* text) {
      Current()->messages.push_back({level, text});
      return 1;
    };
    TRACE_MODE = 5;
  }
  ~Message_Log()
  {
    Util_Message_Hook = saved_hook_;
    TRACE_MODE = saved_mode_;
    Current() = nullptr;
  }
  // 1 when some message holds the text.
  bool Holds(const std::string& part) const
  {
    for (const Logged_Message& m : messages)
      if (m.text.find(part) != std::string::npos)
        return true;
    return false;
  }
  std::vector<Logged_Message> messages;

 private:
  static Message_Log*& Current()
  {
    static Message_Log* current = nullptr;
    return current;
  }
  Util_Message_Hook_Fct saved_hook_;
  int8_t saved_mode_;
};
