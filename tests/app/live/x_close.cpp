/*
 * Finds a top-level window by the start of its name and closes it, types into it or measures it
 * through Xlib. The public functions share one helper that opens a connection, walks the root
 * window's children and hands a match to a lambda, whose result becomes the function's own.
 * Nothing outlives the call, so a lambda must copy out what it needs.
 */
#include "app/live/x_close.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <functional>

namespace {

// Calls `with` for the first top-level window whose name begins with `title`.
bool WithWindow(const std::string& display, const std::string& title,
                const std::function<bool(Display*, Window, const std::string&)>& with) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return false;
  bool done = false;
  Window root = DefaultRootWindow(x), parent, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(x, root, &root, &parent, &children, &count)) {
    // The walk ends at the first true from `with`; after a false, the next window whose name
    // matches is tried.
    for (unsigned i = 0; i < count && !done; ++i) {
      char* name = nullptr;
      if (XFetchName(x, children[i], &name) && name && std::string(name).rfind(title, 0) == 0)
        done = with(x, children[i], name);
      if (name) XFree(name);
    }
    if (children) XFree(children);
  }
  XSync(x, False);
  XCloseDisplay(x);
  return done;
}

}  // namespace

bool CloseWindow(const std::string& display, const std::string& title) {
  return WithWindow(display, title, [](Display* x, Window w, const std::string&) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // True says only that the event was sent; the window may still be open.
    return XSendEvent(x, w, False, NoEventMask, &e) != 0;
  });
}

bool PressKey(const std::string& display, const std::string& title, const std::string& key, bool control, bool alt) {
  return WithWindow(display, title, [&](Display* x, Window w, const std::string&) {
    const KeySym sym = XStringToKeysym(key.c_str());
    if (sym == NoSymbol) return false;
    unsigned state = 0;
    bool sent = true;
    // Modifiers go down first and come up last, each as a key of its own.
    const auto send = [&](KeySym s, int type) {
      XEvent e{};
      e.xkey.type = type;
      e.xkey.display = x;
      e.xkey.window = w;
      e.xkey.root = DefaultRootWindow(x);
      e.xkey.time = CurrentTime;
      e.xkey.same_screen = True;
      e.xkey.keycode = XKeysymToKeycode(x, s);
      e.xkey.state = state;
      // The call stands before `&& sent`, so after one failure the remaining events, releases
      // included, still go out.
      sent = XSendEvent(x, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e) != 0 && sent;
    };
    // An event's state holds the modifiers down before it, so the mask is added after the press.
    // With both modifiers, the six events carry none, Control, both, both, both, Control.
    if (control) send(XK_Control_L, KeyPress), state |= ControlMask;
    if (alt) send(XK_Alt_L, KeyPress), state |= Mod1Mask;
    send(sym, KeyPress);
    send(sym, KeyRelease);
    if (alt) send(XK_Alt_L, KeyRelease), state &= ~unsigned(Mod1Mask);
    if (control) send(XK_Control_L, KeyRelease);
    return sent;
  });
}

bool WindowInfo(const std::string& display, const std::string& title, int& width, int& height, std::string& name) {
  return WithWindow(display, title, [&](Display* x, Window w, const std::string& full) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(x, w, &a)) return false;
    width = a.width;
    height = a.height;
    name = full;
    return true;
  });
}
