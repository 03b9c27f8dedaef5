// The key codes of real key strokes: XTest presses keys on a private X server, the windows
// part turns them into key messages, and the key translation reads those.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools_input.h"
#include "xtest_driver.h"
// X after GoogleTest: Xlib's macros would break its templates.
#include <X11/keysym.h>

namespace {

// One key message as the window procedure got it, with the code the translation gave for it. Both
// are kept so that one test can compare codes and another the raw lParam bits and characters.
struct Key_Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  Tools_Key code;
};
// Global because a window procedure has no access to the fixture. It holds the messages since the
// last clear, so a test clears it just before the strokes it wants to look at.
std::vector<Key_Seen> g_keys;
int g_closes = 0;

LRESULT Keys_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
  switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      // The translation runs while the message is being handled, so any key state it reads belongs
      // to that message. Zero results are stored too; Codes() drops them later.
      g_keys.push_back({message, wParam, lParam, Tools_Key_Code(hwnd, message, wParam, lParam)});
      return 0;
    case WM_CLOSE:
      ++g_closes;  // kept open: the test looks at what Esc did
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// Modifiers are pressed in list order before the key and released in reverse order after it.
struct Stroke {
  KeySym key;
  std::vector<KeySym> modifiers;
};

struct Key_Case {
  const char* name;
  bool num_lock;
  std::vector<Stroke> strokes;
  std::vector<Tools_Key> codes;  // the non-zero codes, in order
};

// Each row lists what all messages of its strokes give together. For "shift 1" that is 0x10 for
// the Shift key-down, 0x131 (0x100 + '1') for the digit's key-down and 0x21 for the character '!'.
// Alt adds 0x400 to a keypad code: 0x1064 becomes 0x1464, with NumLock on or off. Key-ups add no
// code, and the key-down of a plain "a" adds none either, so only its character 0x61 is listed.
const Key_Case Key_Cases[] = {
    {"shift 1", false, {{XK_1, {XK_Shift_L}}}, {0x10, 0x131, 0x21}},
    {"a", false, {{XK_a, {}}}, {0x61}},
    {"shift a", false, {{XK_a, {XK_Shift_L}}}, {0x10, 0x100, 0x41}},
    {"keypad 4, NumLock off", false, {{XK_KP_4, {}}}, {0x1064}},
    {"keypad 4, NumLock on", true, {{XK_KP_4, {}}}, {0x2064}},
    {"alt keypad 4, NumLock off", false, {{XK_KP_4, {XK_Alt_L}}}, {0x12, 0x1464}},
    {"alt keypad 4, NumLock on", true, {{XK_KP_4, {XK_Alt_L}}}, {0x12, 0x1464}},
    {"keypad 5, NumLock off", false, {{XK_KP_5, {}}}, {0x1065}},
    {"keypad 7 as Home, NumLock off", false, {{XK_KP_7, {}}}, {0x1067}},
    {"Home", false, {{XK_Home, {}}}, {0x824}},
    {"keypad divide", false, {{XK_KP_Divide, {}}}, {0x106F}},
    {"alt keypad divide", false, {{XK_KP_Divide, {XK_Alt_L}}}, {0x12, 0x146F}},
    {"keypad Enter", false, {{XK_KP_Enter, {}}}, {0x100D}},
    {"keypad Delete swallows the next character", false, {{XK_KP_Delete, {}}, {XK_b, {}}},
     {0x102E}},
    {"F10", false, {{XK_F10, {}}}, {0x879}},
    {"F5", false, {{XK_F5, {}}}, {0x874}},
    {"backspace", false, {{XK_BackSpace, {}}}, {0x08}},
    {"enter", false, {{XK_Return, {}}}, {0x0D}},
    {"ctrl 5 swallows the next character", false, {{XK_5, {XK_Control_L}}, {XK_c, {}}},
     {0x11, 0x235}},
    {"ctrl 3", false, {{XK_3, {XK_Control_L}}}, {0x11, 0x233}},
    {"ctrl a", false, {{XK_a, {XK_Control_L}}}, {0x11, 0x241}},
    {"escape", false, {{XK_Escape, {}}}, {}},
};

// TEST_F tests share this fixture, so SetUp must not call GetParam(), which is valid only in a
// TEST_P body.
class Key_Xtest : public ::testing::TestWithParam<Key_Case> {
 protected:
  // Each test has a window of its own: the libraries are reset before every test.
  void SetUp() override
  {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Keys_Proc;
    wc.lpszClassName = "KEYS";
    RegisterClassExA(&wc);
    window_ = CreateWindowExA(0, "KEYS", "keys", WS_OVERLAPPEDWINDOW, 100, 100, 300, 200,
                              nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window_, SW_SHOW);
  }
  HWND window_ = nullptr;
  Xtest_Driver driver_;
};

std::vector<Tools_Key> Codes()
{
  std::vector<Tools_Key> out;
  for (const Key_Seen& k : g_keys)
    if (k.code != 0)
      out.push_back(k.code);
  return out;
}

TEST_P(Key_Xtest, GivesTheCodesOfTheKeyTable)
{
  const Key_Case& c = GetParam();
  ASSERT_NE(window_, nullptr);
  ASSERT_TRUE(driver_.Ok());
  driver_.Num_Lock(c.num_lock);
  // Handles the messages that setting NumLock may have caused, so that the clear below removes
  // them and they don't count as codes of the case.
  Win_Pump_Until_Idle();
  g_keys.clear();
  g_closes = 0;
  // A key such as keypad Delete makes the translation swallow the next character. Starting from
  // zero keeps such a state from eating a character of this case.
  Tools_Key_Pending = 0;
  for (const Stroke& s : c.strokes) {
    for (KeySym m : s.modifiers)
      driver_.Key(m, true);
    driver_.Key(s.key, true);
    driver_.Key(s.key, false);
    for (auto it = s.modifiers.rbegin(); it != s.modifiers.rend(); ++it)
      driver_.Key(*it, false);
  }
  Win_Pump_Until_Idle();
  EXPECT_EQ(Codes(), c.codes);
  // Escape shows up as one WM_CLOSE instead of a code. Reading front() means that each case needs
  // at least one stroke.
  EXPECT_EQ(g_closes, c.strokes.front().key == XK_Escape ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Strokes, Key_Xtest, ::testing::ValuesIn(Key_Cases),
                         [](const ::testing::TestParamInfo<Key_Case>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, and the
                           // names must stay unique after the replacement: "shift 1" becomes
                           // "shift_1".
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += isalnum((unsigned char)*p) ? *p : '_';
                           return name;
                         });

// The lParam bits the key table reads, and the characters that PC keyboards make (which
// differ from X's own: X turns Ctrl+3 into Esc and gives keypad Delete a character).
TEST_F(Key_Xtest, KeyMessagesCarryTheBitsAndCharactersOfAPcKeyboard)
{
  ASSERT_TRUE(driver_.Ok());
  driver_.Num_Lock(false);
  Win_Pump_Until_Idle();
  g_keys.clear();
  // Pumps before it returns, so the messages of the tap are already in g_keys when the caller
  // looks.
  auto tap = [&](KeySym key, std::vector<KeySym> mods) {
    for (KeySym m : mods)
      driver_.Key(m, true);
    driver_.Tap(key);
    for (auto it = mods.rbegin(); it != mods.rend(); ++it)
      driver_.Key(*it, false);
    Win_Pump_Until_Idle();
  };
  // Gives the first match or null. The pointer leads into g_keys, so it must not be used after a
  // clear or another tap.
  auto find = [&](UINT message, WPARAM key) -> const Key_Seen* {
    for (const Key_Seen& k : g_keys)
      if (k.message == message && k.wParam == key)
        return &k;
    return nullptr;
  };
  auto chars = [&] {
    std::vector<WPARAM> out;
    for (const Key_Seen& k : g_keys)
      if (k.message == WM_CHAR)
        out.push_back(k.wParam);
    return out;
  };

  tap(XK_KP_Divide, {XK_Alt_L});
  const Key_Seen* divide = find(WM_SYSKEYDOWN, VK_DIVIDE);
  ASSERT_NE(divide, nullptr);
  EXPECT_EQ((divide->lParam >> 16) & 0xFFFF, 0x2135);  // scan 0x35, E0 set, Alt
  g_keys.clear();

  tap(XK_F10, {});
  ASSERT_NE(find(WM_SYSKEYDOWN, VK_F10), nullptr);
  // F10 comes as a system key even without Alt, so the Alt bit 0x2000 is absent and only scan code
  // 0x44 remains.
  EXPECT_EQ((find(WM_SYSKEYDOWN, VK_F10)->lParam >> 16) & 0xFFFF, 0x0044);
  ASSERT_NE(find(WM_SYSKEYUP, VK_F10), nullptr);
  // The cast to 32 bits keeps a sign extension of lParam out of the shift, so bits 30 and 31 give
  // exactly 3.
  EXPECT_EQ((DWORD)find(WM_SYSKEYUP, VK_F10)->lParam >> 30, 3u);  // previous state, release
  g_keys.clear();

  tap(XK_3, {XK_Control_L});
  tap(XK_7, {XK_Control_L});
  tap(XK_KP_Delete, {});
  EXPECT_TRUE(chars().empty());
  tap(XK_KP_Add, {});
  tap(XK_Tab, {});
  tap(XK_z, {XK_Control_L});
  tap(XK_1, {XK_Shift_L});
  // The list covers every tap since the last clear, including the three that made no character.
  // Ctrl+Z gives 0x1A, as z is the 26th letter.
  EXPECT_EQ(chars(), (std::vector<WPARAM>{'+', '\t', 0x1A, '!'}));
  g_keys.clear();

  // A held key repeats as key-downs with the previous-state bit.
  driver_.Hold_For_Repeat(XK_x);
  Win_Pump_Until_Idle();
  std::vector<DWORD> downs;
  int ups = 0;
  for (const Key_Seen& k : g_keys) {
    if (k.message == WM_KEYDOWN)
      downs.push_back(((DWORD)k.lParam >> 30) & 1);
    ups += k.message == WM_KEYUP;
  }
  // The number of repeats isn't fixed, so the test asks for at least one after the first press.
  ASSERT_GE(downs.size(), 2u);
  EXPECT_EQ(downs.front(), 0u);
  EXPECT_EQ(downs.back(), 1u);
  EXPECT_EQ(ups, 1);
}

}  // namespace

namespace {

TEST_F(Key_Xtest, ModifierAndButtonHelpersReadTheHeldState)
{
  ASSERT_TRUE(driver_.Ok());
  driver_.Key(XK_Control_R, true);
  Win_Pump_Until_Idle();
  EXPECT_EQ(Tools_Key_Down(0x20), 0x80);  // 0x20 names Ctrl
  EXPECT_EQ(Tools_Key_Down(0xA3), 0x80);
  EXPECT_EQ(Tools_Key_Down(0x40), 0);     // 0x40 names Shift
  driver_.Key(XK_Shift_L, true);
  Win_Pump_Until_Idle();
  EXPECT_EQ(Tools_Key_Down(0x40), 0x80);
  driver_.Key(XK_Shift_L, false);
  driver_.Key(XK_Control_R, false);
  Win_Pump_Until_Idle();
  EXPECT_EQ(Tools_Key_Down(0x11), 0);

  // The caps lock toggle bit is dropped: only the held bit counts.
  driver_.Tap(XK_Caps_Lock);
  Win_Pump_Until_Idle();
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
  // A second tap switches Caps Lock off again.
  driver_.Tap(XK_Caps_Lock);
  Win_Pump_Until_Idle();

  // X numbers the middle button 2 and the right one 3, while the helper takes 2 for right and 4
  // for middle.
  const struct {
    int button;
    unsigned x_button;
  } buttons[] = {{1, 1}, {2, 3}, {4, 2}};
  for (const auto& b : buttons) {
    driver_.Button(b.x_button, true);
    // No messages are pumped between press and check, so the helper must see the button without
    // waiting for a window message.
    EXPECT_EQ(Tools_Mouse_Down(b.button), 1) << b.button;
    driver_.Button(b.x_button, false);
    EXPECT_EQ(Tools_Mouse_Down(b.button), 0) << b.button;
  }
  Win_Pump_Until_Idle();
}

}  // namespace
