#include "x_close.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

bool CloseWindow(const std::string& display, const std::string& title) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return false;
  bool sent = false;
  Window root = DefaultRootWindow(x), parent, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(x, root, &root, &parent, &children, &count)) {
    const Atom protocols = XInternAtom(x, "WM_PROTOCOLS", False);
    const Atom del = XInternAtom(x, "WM_DELETE_WINDOW", False);
    for (unsigned i = 0; i < count && !sent; ++i) {
      char* name = nullptr;
      if (XFetchName(x, children[i], &name) && name && name == title) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = children[i];
        e.xclient.message_type = protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(del);
        e.xclient.data.l[1] = CurrentTime;
        sent = XSendEvent(x, children[i], False, NoEventMask, &e) != 0;
      }
      if (name) XFree(name);
    }
    if (children) XFree(children);
  }
  XSync(x, False);
  XCloseDisplay(x);
  return sent;
}
