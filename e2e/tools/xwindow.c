// xwindow blur|focus|minimise|restore TITLE : does to every top-level window whose title
// contains TITLE what a window manager would (there is none under Xvfb):
//   blur      takes the input focus away from it, as when the user works in another window
//   focus     gives it the input focus
//   minimise  unmaps it while it stays shown to the toolkit, which GTK takes for iconified
//   restore   maps it again
// Exits 1 when no such window is found (or, to focus, none is on screen).
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: xwindow blur|focus|minimise|restore TITLE\n");
    return 2;
  }
  const char *action = argv[1];
  Display *d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "no display\n");
    return 1;
  }
  Window root = DefaultRootWindow(d), parent, *kids = NULL;
  unsigned count = 0;
  int found = 0;
  XQueryTree(d, root, &root, &parent, &kids, &count);
  for (unsigned i = 0; i < count; i++) {
    char *name = NULL;
    if (!XFetchName(d, kids[i], &name) || !name) continue;
    int match = strstr(name, argv[2]) != NULL;
    XFree(name);
    if (!match) continue;
    found = 1;
    if (!strcmp(action, "blur")) XSetInputFocus(d, None, RevertToNone, CurrentTime);
    else if (!strcmp(action, "focus")) {
      XWindowAttributes a;
      // Only a window on screen can take the focus (X refuses it for any other).
      if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) return 1;
      XSetInputFocus(d, kids[i], RevertToParent, CurrentTime);
    }
    else if (!strcmp(action, "minimise")) XUnmapWindow(d, kids[i]);
    else if (!strcmp(action, "restore")) XMapWindow(d, kids[i]);
  }
  if (kids) XFree(kids);
  XSync(d, False);
  XCloseDisplay(d);
  return found ? 0 : 1;
}
