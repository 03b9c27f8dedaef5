// Key translation of messages as the windows part hands them over, with no modifier held;
// the banner, the label escaping and the wait cursor.
#include <gtest/gtest.h>

#include <string>

#include "tools_input.h"

namespace {

// lParam of a key message: scan code, E0 set (bit 24), Alt (bit 29), previous state (bit 30).
LPARAM Key_LParam(unsigned scan, bool extended = false, bool alt = false, bool repeat = false)
{
  // The low word is the repeat count, held at 1. Key_LParam(0x1C, true) gives 0x1C << 16 | 1 << 24
  // | 1 = 0x011C0001. The scan code has to fit in 8 bits, or it would run into the E0 bit.
  return (LPARAM)(1u | (scan << 16) | (extended ? 1u << 24 : 0u) | (alt ? 1u << 29 : 0u) |
                  (repeat ? 1u << 30 : 0u));
}

struct Code_Case {
  // Also becomes the name of the test, so two rows may not differ only in spaces or punctuation.
  const char* name;
  UINT message;
  WPARAM key;
  LPARAM lParam;
  Tools_Key code;
  bool pending;  // Tools_Key_Pending after the call (it starts at 0)
};

// Rows for one key can differ by the E0 bit alone: VK_DELETE with scan 0x53 gives 0x82E when
// extended and 0x102E, with pending set, when not. The sys rows leave pending at 0 even for keys
// that set it under WM_KEYDOWN: divide gives 0x106F with pending there, and 0x146F without it
// here.
const Code_Case Code_Cases[] = {
    {"keypad 5 off", WM_KEYDOWN, VK_CLEAR, Key_LParam(0x4C), 0x1065, false},
    {"keypad 5 repeated is not the special case", WM_KEYDOWN, VK_CLEAR,
     Key_LParam(0x4C, false, false, true), 0, false},
    {"Page Up extended", WM_KEYDOWN, VK_PRIOR, Key_LParam(0x49, true), 0x821, false},
    {"Delete extended", WM_KEYDOWN, VK_DELETE, Key_LParam(0x53, true), 0x82E, false},
    {"keypad Enter", WM_KEYDOWN, VK_RETURN, Key_LParam(0x1C, true), 0x100D, true},
    {"keypad divide", WM_KEYDOWN, VK_DIVIDE, Key_LParam(0x35, true), 0x106F, true},
    {"right Ctrl extended gives its mods only", WM_KEYDOWN, VK_CONTROL, Key_LParam(0x1D, true), 0,
     false},
    {"Shift alone", WM_KEYDOWN, VK_SHIFT, Key_LParam(0x2A), 0x10, false},
    {"F12", WM_KEYDOWN, VK_F12, Key_LParam(0x58), 0x87B, false},
    {"Scroll Lock", WM_KEYDOWN, VK_SCROLL, Key_LParam(0x46), 0x891, false},
    {"numpad 9", WM_KEYDOWN, VK_NUMPAD0 + 9, Key_LParam(0x49), 0x2069, false},
    {"keypad Delete", WM_KEYDOWN, VK_DELETE, Key_LParam(0x53), 0x102E, true},
    {"keypad multiply", WM_KEYDOWN, VK_MULTIPLY, Key_LParam(0x37), 0x106A, true},
    {"keypad Insert is 0", WM_KEYDOWN, VK_INSERT, Key_LParam(0x52), 0x1060, false},
    {"keypad Page Up is 9", WM_KEYDOWN, VK_PRIOR, Key_LParam(0x49), 0x1069, false},
    {"keypad Right is 6", WM_KEYDOWN, VK_RIGHT, Key_LParam(0x4D), 0x1066, false},
    {"Tab", WM_KEYDOWN, VK_TAB, Key_LParam(0x0F), 0x09, true},
    {"digit without Ctrl", WM_KEYDOWN, '7', Key_LParam(0x08), 0x37, false},
    {"letter without Ctrl", WM_KEYDOWN, 'Q', Key_LParam(0x10), 0, false},
    {"Space", WM_KEYDOWN, VK_SPACE, Key_LParam(0x39), 0, false},
    {"key up of scan 0x2A", WM_KEYUP, 0x2A, Key_LParam(0x2A), 0x82A, false},
    {"key up of Print Screen", WM_KEYUP, VK_SNAPSHOT, Key_LParam(0x37, true), 0x82A, false},
    {"other key up", WM_KEYUP, 'A', Key_LParam(0x1E), 0, false},
    {"character", WM_CHAR, 'x', Key_LParam(0x2D), 'x', false},
    {"digit character", WM_CHAR, '4', Key_LParam(0x05), 0, false},
    {"sys: Alt keypad 0", WM_SYSKEYDOWN, VK_INSERT, Key_LParam(0x52, false, true), 0x1460, false},
    {"sys: Alt keypad divide", WM_SYSKEYDOWN, VK_DIVIDE, Key_LParam(0x35, true, true), 0x146F,
     false},
    {"sys: Alt", WM_SYSKEYDOWN, VK_MENU, Key_LParam(0x38, false, true), 0x12, false},
    {"sys: F10", WM_SYSKEYDOWN, VK_F10, Key_LParam(0x44), 0x879, false},
    {"sys: Alt Home", WM_SYSKEYDOWN, VK_HOME, Key_LParam(0x47, true, true), 0x824, false},
    {"sys: Alt Enter", WM_SYSKEYDOWN, VK_RETURN, Key_LParam(0x1C, false, true), 0x0D, false},
    {"sys: Alt keypad Enter", WM_SYSKEYDOWN, VK_RETURN, Key_LParam(0x1C, true, true), 0x100D,
     false},
    {"sys: Alt letter", WM_SYSKEYDOWN, 'F', Key_LParam(0x21, false, true), 'F', false},
    {"dead character", WM_DEADCHAR, '^', Key_LParam(0x1A), 0, false},
    {"system key up", WM_SYSKEYUP, VK_F10, Key_LParam(0x44), 0, false},
};

class Key_Code : public ::testing::TestWithParam<Code_Case> {};

TEST_P(Key_Code, FollowsTheTable)
{
  const Code_Case& c = GetParam();
  // The flag is global and outlives a row. Left at 1 by the Tab row, it would make a later WM_CHAR
  // row give 0 instead of its character.
  Tools_Key_Pending = 0;
  EXPECT_EQ(Tools_Key_Code(nullptr, c.message, c.key, c.lParam), c.code) << std::hex << c.code;
  EXPECT_EQ(Tools_Key_Pending != 0, c.pending);
}

INSTANTIATE_TEST_SUITE_P(Messages, Key_Code, ::testing::ValuesIn(Code_Cases),
                         [](const ::testing::TestParamInfo<Code_Case>& info) {
                           std::string name;
                           // Test names may hold only letters, digits and underscores, so "sys:
                           // Alt Home" becomes "sys__Alt_Home". The cast keeps isalnum defined for
                           // a char with a negative value.
                           for (const char* p = info.param.name; *p; ++p)
                             name += isalnum((unsigned char)*p) ? *p : '_';
                           return name;
                         });

TEST(Key_Code_Pending, SwallowsTheNextCharacterButNeverEsc)
{
  // A key such as Tab gives its code at WM_KEYDOWN, and Windows then sends a WM_CHAR for the same
  // press. The flag drops that one character, so that the press does not count twice; the second
  // 'b' gets through because the first one cleared the flag.
  Tools_Key_Pending = 1;
  EXPECT_EQ(Tools_Key_Code(nullptr, WM_CHAR, 'b', 0), 0u);
  EXPECT_EQ(Tools_Key_Pending, 0);
  EXPECT_EQ(Tools_Key_Code(nullptr, WM_CHAR, 'b', 0), (Tools_Key)'b');

  // Esc closes the window even while pending, and leaves pending for the next character.
  HWND window = reinterpret_cast<HWND>(0x1234);
  Tools_Key_Pending = 1;
  EXPECT_EQ(Tools_Key_Code(window, WM_CHAR, 27, 0), 0u);
  MSG posted;
  // An assert, because posted is filled only when there was a message to take. The second pop
  // below proves that Esc posted exactly one.
  ASSERT_TRUE(Win_Posted_Message_Pop(&posted));
  EXPECT_EQ(posted.hwnd, window);
  EXPECT_EQ(posted.message, WM_CLOSE);
  EXPECT_FALSE(Win_Posted_Message_Pop(&posted));
  EXPECT_EQ(Tools_Key_Pending, 1);
  // Cleared by hand, since Esc left it set and the next test to send a character would lose it.
  Tools_Key_Pending = 0;
}

// A null argument asks for the banner without any check. A text has to match the version number,
// and a mismatch gives null rather than the banner.
TEST(Tools_Version_Banner, AnswersOnlyItsOwnVersion)
{
  ASSERT_NE(Tools_Version(nullptr), nullptr);
  EXPECT_STREQ(Tools_Version(nullptr), "Brindlecor_Tools (Static) 21.6 (rev-a)");
  EXPECT_STREQ(Tools_Version("21.6"), "Brindlecor_Tools (Static) 21.6 (rev-a)");
  EXPECT_EQ(Tools_Version("21.5"), nullptr);
  EXPECT_EQ(Tools_Version(""), nullptr);
}

TEST(Tools_Escape, DoublesAmpersandsOfShortLabels)
{
  // In a Windows label a single ampersand underlines the next letter, and a doubled one is drawn
  // as one ampersand.
  EXPECT_STREQ(Tools_Escape_Mnemonic("Save & Quit"), "Save && Quit");
  EXPECT_STREQ(Tools_Escape_Mnemonic("&&&"), "&&&&&&");
  const char* plain = "Read";
  EXPECT_EQ(Tools_Escape_Mnemonic(plain), plain);  // the text itself, not a copy
  const char* empty = "";
  EXPECT_EQ(Tools_Escape_Mnemonic(empty), empty);
  // The longest text that is still escaped has 128 characters. All of them being ampersands is the
  // worst case, with 256 characters of output.
  std::string at_limit(128, '&');
  EXPECT_EQ(std::string(Tools_Escape_Mnemonic(at_limit.c_str())), std::string(256, '&'));
  // One character over the limit, with an ampersand that would need doubling: the caller's own
  // pointer comes back and the ampersand stays single.
  std::string too_long = std::string(129, 'x');
  too_long[3] = '&';
  EXPECT_EQ(Tools_Escape_Mnemonic(too_long.c_str()), too_long.c_str());
}

TEST(Tools_Cursor, OneNormalUndoesAnyNumberOfWaits)
{
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
  ASSERT_NE(arrow, nullptr);
  ASSERT_NE(wait, nullptr);
  // SetCursor returns the cursor it replaces, so each expectation below reads the current cursor
  // and sets the next one in the same call.
  SetCursor(arrow);
  Tools_Cursor_Wait(nullptr);
  Tools_Cursor_Wait(nullptr);
  // Setting the wait cursor again reads the state without changing it, so Normal still finds the
  // wait cursor in place.
  EXPECT_EQ(SetCursor(wait), wait);
  Tools_Cursor_Normal(nullptr);
  EXPECT_EQ(SetCursor(arrow), arrow);
  // A further Normal does nothing.
  SetCursor(wait);
  Tools_Cursor_Normal(nullptr);
  EXPECT_EQ(SetCursor(arrow), wait);

  // More waits than the 8-bit count holds still keep the cursor shown before them (a wrapped
  // count would have taken the wait cursor for it).
  for (int i = 0; i < 300; ++i)
    Tools_Cursor_Wait(nullptr);
  // After 300 waits a wrapping count would have reached 0 at the 256th, and the 257th would have
  // saved the wait cursor as the one to restore.
  Tools_Cursor_Normal(nullptr);
  EXPECT_EQ(SetCursor(arrow), arrow);
}

TEST(Tools_Key_Down_State, UnknownKeysAndButtonsGiveZero)
{
  // The list includes -1 and 300, outside the 0 to 255 range of virtual keys, which must give 0
  // like the others.
  const int keys[] = {0x41, 0x13, 0x00, 0xA6, -1, 300};
  for (int k : keys)
    EXPECT_EQ(Tools_Key_Down(k), 0) << k;
  EXPECT_EQ(Tools_Mouse_Down(3), 0);
  EXPECT_EQ(Tools_Mouse_Down(0), 0);
}

}  // namespace
