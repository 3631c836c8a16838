// close-window DISPLAY TITLE: sends the window the close button's request
// (for tools/measure-live). Exit 1 if there is no such window.
#include <cstdio>

#include "app/live/x_close.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: close-window DISPLAY TITLE\n");
    return 2;
  }
  return CloseWindow(argv[1], argv[2]) ? 0 : 1;
}
