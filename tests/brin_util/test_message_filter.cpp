#include <gtest/gtest.h>

#include <string>

#include "utility_message.h"

namespace {

std::string Last_Text;
int Hook_Calls = 0;

int Capture_Hook(HWND, int, const char* text)
{
  ++Hook_Calls;
  Last_Text = text;
  return 7;
}

struct MessageFilter : ::testing::Test {
  void SetUp() override
  {
    Util_Message_Reset();
    Hook_Calls = 0;
    Last_Text.clear();
    Util_Message_Hook = Capture_Hook;
  }
  void TearDown() override { Util_Message_Reset(); }
};

TEST_F(MessageFilter, TraceAboveTheModeNeverReachesTheHook)
{
  TRACE_MODE = 1;
  EXPECT_EQ(1, Util_Message(nullptr, 12, "in %s()", "Something"));
  EXPECT_EQ(0, Hook_Calls);
  TRACE_MODE = 2;
  EXPECT_EQ(7, Util_Message(nullptr, 12, "in %s()", "Something"));
  EXPECT_EQ("in Something()", Last_Text);
}

TEST_F(MessageFilter, LongTextIsCutAtTheBufferLimit)
{
  std::string long_text(20000, 'x');
  Util_Message(nullptr, MSG_REPORT, "%s", long_text.c_str());
  EXPECT_EQ(static_cast<size_t>(MESSAGE_TEXT_SIZE - 1), Last_Text.size());
}

}  // namespace
