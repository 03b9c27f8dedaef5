/*
 * Injects pointer and key events through XTest on a private display connection and finds the
 * windows they are aimed at. Move, Button and Key each end in Sync, so the server has handled one
 * event before the next is sent; clicks and taps are built from them. Ok() has to be true before
 * input is sent or a window is looked up, since those calls use display_ as it is.
 */
#include "xtest_driver.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <chrono>
#include <thread>

Xtest_Driver::Xtest_Driver()
{
  display_ = XOpenDisplay(nullptr);
  int event_base, error_base, major, minor;
  // A display without XTest is closed again, so null is the one sign of failure and the destructor
  // has nothing left to close.
  if (display_ != nullptr &&
      !XTestQueryExtension(display_, &event_base, &error_base, &major, &minor)) {
    XCloseDisplay(display_);
    display_ = nullptr;
  }
}

Xtest_Driver::~Xtest_Driver()
{
  if (display_ != nullptr)
    XCloseDisplay(display_);
}

void Xtest_Driver::Move(int x, int y)
{
  // Screen -1 means the one the pointer is on; CurrentTime is 0, here a delay of no milliseconds.
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  Sync();
}

void Xtest_Driver::Button(unsigned int button, bool press)
{
  XTestFakeButtonEvent(display_, button, press ? True : False, CurrentTime);
  Sync();
}

void Xtest_Driver::Click(unsigned int button)
{
  Button(button, true);
  Button(button, false);
}

void Xtest_Driver::Key(KeySym keysym, bool press)
{
  KeyCode code = XKeysymToKeycode(display_, keysym);
  XTestFakeKeyEvent(display_, code, press ? True : False, CurrentTime);
  Sync();
}

void Xtest_Driver::Tap(KeySym keysym, std::initializer_list<KeySym> modifiers)
{
  for (KeySym m : modifiers)
    Key(m, true);
  Key(keysym, true);
  Key(keysym, false);
  for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it)
    Key(*it, false);
}

void Xtest_Driver::Num_Lock(bool on)
{
  XkbStateRec state;
  XkbGetState(display_, XkbUseCoreKbd, &state);
  // The modifier bit carrying Num Lock depends on the keyboard map, so it is asked for. The key
  // toggles, hence the tap only when the states differ.
  unsigned int mask = XkbKeysymToModifiers(display_, XK_Num_Lock);
  bool is_on = (state.locked_mods & mask) != 0;
  if (is_on != on)
    Tap(XK_Num_Lock);
}

void Xtest_Driver::Hold_For_Repeat(KeySym keysym)
{
  XAutoRepeatOn(display_);
  // Delay 40 ms, interval 30 ms: a 100 ms hold repeats at about 40 and 70 ms.
  XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, 40, 30);
  Key(keysym, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Key(keysym, false);
}

void Xtest_Driver::Sync()
{
  XSync(display_, False);
}

namespace {
Window Find_Below(Display* d, Window parent, const std::string& name)
{
  Window root, up, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, parent, &root, &up, &children, &count))
    return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    char* title = nullptr;
    if (XFetchName(d, children[i], &title) && title != nullptr) {
      if (name == title)
        found = children[i];
      XFree(title);
    }
    // A child's own name is tested before its descendants.
    if (found == 0)
      found = Find_Below(d, children[i], name);
  }
  if (children != nullptr)
    XFree(children);
  return found;
}
}  // namespace

Window Xtest_Driver::Find(const std::string& name, Window parent, int timeout_ms)
{
  if (parent == 0)
    parent = DefaultRootWindow(display_);
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    Window w = Find_Below(display_, parent, name);
    // Tested after the search, so even a zero timeout searches once.
    if (w != 0 || std::chrono::steady_clock::now() > end)
      return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Xtest_Driver::Geometry(Window window, int* x, int* y, int* width, int* height)
{
  XWindowAttributes attrs{};
  XGetWindowAttributes(display_, window, &attrs);
  Window child;
  // The attributes' x and y are relative to the parent, which may be a window manager's frame, so
  // the origin is translated to the root.
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, x, y, &child);
  *width = attrs.width;
  *height = attrs.height;
}

void Xtest_Driver::Click_Window(Window window)
{
  int x, y, width, height;
  Geometry(window, &x, &y, &width, &height);
  Move(x + width / 2, y + height / 2);
  Click(1);
}

void Xtest_Driver::Send_Delete(Window window)
{
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)XInternAtom(display_, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  Sync();
}
