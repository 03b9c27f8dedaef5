// Sends input to the test's X server through XTest, on a connection of its own, as a user at
// the keyboard and mouse would. Coordinates are screen pixels.
#pragma once
#include <X11/Xlib.h>

#include <initializer_list>
#include <string>

class Xtest_Driver {
 public:
  Xtest_Driver();
  ~Xtest_Driver();
  Xtest_Driver(const Xtest_Driver&) = delete;
  Xtest_Driver& operator=(const Xtest_Driver&) = delete;

  // FALSE without a display or without the XTest extension.
  bool Ok() const { return display_ != nullptr; }
  Display* X() const { return display_; }

  void Move(int x, int y);
  void Button(unsigned int button, bool press);
  void Click(unsigned int button);
  void Key(KeySym keysym, bool press);
  // Presses the modifiers in order, taps the key, releases the modifiers in reverse order.
  void Tap(KeySym keysym, std::initializer_list<KeySym> modifiers = {});
  // Sets NumLock to the given state.
  void Num_Lock(bool on);
  // Holds a key long enough for the server's auto-repeat to repeat it, after shortening the
  // repeat delay so that this takes a tenth of a second.
  void Hold_For_Repeat(KeySym keysym);
  // Waits until the server has handled every request sent so far.
  void Sync();

  // A window named `name` below `parent` (the root when 0), searched depth-first; waits up to
  // `timeout_ms` for it to appear. 0 when none appears.
  Window Find(const std::string& name, Window parent = 0, int timeout_ms = 3000);
  // Screen position of a window's top-left corner and its size.
  void Geometry(Window window, int* x, int* y, int* width, int* height);
  // Clicks the left button at the centre of a window.
  void Click_Window(Window window);
  // What a window manager sends when the user closes the window.
  void Send_Delete(Window window);

 private:
  Display* display_ = nullptr;
};

// Runs the message loop of the windows part until it is idle: every queued message, X event
// and pending paint handled. Header-only and only where the windows part is on the include
// path, so that the support library itself needs no part of the platform layer.
#if __has_include("win_user.h")
#include "win_user.h"
inline void Win_Pump_Until_Idle()
{
  MSG msg;
  while (Win_Message_Waiting()) {
    if (!GetMessageA(&msg, nullptr, 0, 0))
      break;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}
#endif
