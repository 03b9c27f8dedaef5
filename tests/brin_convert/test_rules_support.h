// Shared by the rule tests: a record, a message capture with levels, and rule parts built from
// words in the test.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "capture_hook.h"
#include "conv_header_copy.h"
#include "conv_rules.h"
#include "conv_time_fct.h"
#include "utility_message.h"

namespace rules_test {

// An action of the given kind over words (the words are the test's literals: the engine only
// reads them).
struct Test_Action {
  std::vector<char*> words;
  Rule_Action action{};
  Test_Action(uint8_t kind, std::vector<const char*> args, int32_t level = 0, int32_t line = 7)
  {
    for (const char* word : args)
      words.push_back(const_cast<char*>(word));
    action = {line, level, kind, static_cast<int32_t>(words.size()), words.data()};
  }
};

inline Rule_Condition Condition(const char* left, const char* op = nullptr,
                                const char* right = nullptr, int32_t line = 3)
{
  return {line, const_cast<char*>(left), const_cast<char*>(op), const_cast<char*>(right), nullptr,
          nullptr};
}

class Rules_Test : public ::testing::Test {
 protected:
  void SetUp() override
  {
    Capture_Start();
    Msg_Level_Warning = MSG_WARNING;
    Msg_Level_Retired = MSG_REPORT;
    TRACE_MODE = 4;  // the rule walk's trace, not the deeper ones of the attribute tree
    ima = Brin_Image_New(nullptr, "ima");
    ASSERT_NE(ima, nullptr);
  }
  void TearDown() override { Brin_Image_Free_Header(nullptr, ima); }

  static bool Said(const std::string& text, int level = ANY_LEVEL)
  {
    return Captured_Holds(level, text);
  }
  static void Set(char** field, const char* text)
  {
    free(*field);
    *field = text != nullptr ? strdup(text) : nullptr;
  }
  // The text behind a located text word ("" for NULL).
  std::string Text(const char* word)
  {
    int type = 0;
    void* pointer = Rules_Locate(nullptr, word, ima, &type);
    if (pointer == nullptr || type != RULE_TEXT)
      return "<not a text>";
    char* text = *static_cast<char**>(pointer);
    return text != nullptr ? text : "";
  }
  int Run(uint8_t kind, std::vector<const char*> args)
  {
    Test_Action action(kind, std::move(args));
    return Rules_Action(nullptr, &action.action, ima);
  }

  Brin_Image* ima = nullptr;
};

}  // namespace rules_test
