// xclick X Y : moves the pointer to X,Y on the root window and clicks button 1.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
int main(int argc, char **argv) {
  if (argc < 3) return 2;
  Display *d = XOpenDisplay(NULL);
  if (!d) { fprintf(stderr, "no display\n"); return 1; }
  XTestFakeMotionEvent(d, -1, atoi(argv[1]), atoi(argv[2]), 0);
  XFlush(d); usleep(100000);
  XTestFakeButtonEvent(d, 1, True, 0); XFlush(d); usleep(50000);
  XTestFakeButtonEvent(d, 1, False, 0); XFlush(d);
  XCloseDisplay(d);
  return 0;
}
