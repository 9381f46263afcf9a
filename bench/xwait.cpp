// Starts a program and reports, from X events alone, when its top-level window was
// mapped and first drawn into. Waiting on events keeps the CPU free for the start
// being timed (polling a window list in a loop would load it).
//
//   ovbench-xwait [--name TEXT] [--focus|--blur] [--timeout SEC] [--log FILE] -- program [args...]
//
// --name   the window to wait for: a top-level window whose title contains TEXT
//          (default: one whose _NET_WM_PID is the started process)
// --focus  give the window the input focus once mapped (there is no window manager
//          under Xvfb to do it), so the program runs as it would in front
// --blur   take the input focus away from the window once mapped (without a window
//          manager the window under the pointer has it), so the program runs as it
//          would in the background
// --log    where the program's output goes (default /dev/null), so a caller reading
//          this helper's output is not held up by the program
//
// Prints one line and exits, leaving the program running:
//   pid=<pid> exec_ns=<wall clock> mapped_ns=<wall clock> painted_ns=<wall clock>
//   mapped_ms=<since exec> painted_ms=<since exec>
// Exit status 1 (and the program killed) when no window is mapped within the timeout.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

long long now_ns(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::string window_title(Display* dpy, Window w) {
  std::string title;
  Atom net_name = XInternAtom(dpy, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  if (title.empty()) {
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) && name) {
      title = name;
      XFree(name);
    }
  }
  return title;
}

long window_pid(Display* dpy, Window w) {
  Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(dpy, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    if (count == 1 && format == 32) pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
  }
  return pid;
}

// Windows come and go while the program starts; a damage object on one that is gone
// is no fault here.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

int usage() {
  std::fprintf(stderr, "usage: ovbench-xwait [--name TEXT] [--focus|--blur] [--timeout SEC] [--log FILE] -- program [args...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name;
  bool focus = false, blur = false;
  std::string log = "/dev/null";
  double timeout_s = 60;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "--name" && i + 1 < argc) {
      name = argv[++i];
    } else if (a == "--log" && i + 1 < argc) {
      log = argv[++i];
    } else if (a == "--blur") {
      blur = true;
    } else if (a == "--focus") {
      focus = true;
    } else if (a == "--timeout" && i + 1 < argc) {
      timeout_s = std::atof(argv[++i]);
    } else {
      return usage();
    }
  }
  if (i >= argc) return usage();

  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "ovbench-xwait: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(&ignore_x_error);
  int damage_event = 0, damage_error = 0;
  bool have_damage = XDamageQueryExtension(dpy, &damage_event, &damage_error);
  Window root = DefaultRootWindow(dpy);
  // Subscribed before the program starts, so no window can be missed.
  XSelectInput(dpy, root, SubstructureNotifyMask);
  XSync(dpy, False);

  const long long exec_wall = now_ns(CLOCK_REALTIME);
  const long long exec_mono = now_ns(CLOCK_MONOTONIC);
  pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    close(ConnectionNumber(dpy));
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    execvp(argv[i], argv + i);
    std::perror("ovbench-xwait: exec");
    _exit(127);
  }

  // Damage is watched from each top-level window's creation, so a paint that follows
  // the map at once is not missed.
  std::map<Window, Damage> damages;
  Window target = 0;
  long long mapped_mono = 0, painted_mono = 0;
  const long long deadline = exec_mono + static_cast<long long>(timeout_s * 1e9);
  const int fd = ConnectionNumber(dpy);

  while (!painted_mono) {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      const long long t = now_ns(CLOCK_MONOTONIC);
      if (ev.type == CreateNotify && have_damage && ev.xcreatewindow.parent == root) {
        damages[ev.xcreatewindow.window] = XDamageCreate(dpy, ev.xcreatewindow.window, XDamageReportNonEmpty);
      } else if (ev.type == MapNotify && !target && ev.xmap.event == root) {
        Window w = ev.xmap.window;
        bool match = name.empty() ? window_pid(dpy, w) == pid : window_title(dpy, w).find(name) != std::string::npos;
        if (match) {
          target = w;
          mapped_mono = t;
          if (focus) XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
          if (blur) XSetInputFocus(dpy, None, RevertToNone, CurrentTime);
          if (!have_damage) painted_mono = t;
          XFlush(dpy);
        }
      } else if (have_damage && ev.type == damage_event + XDamageNotify) {
        auto* d = reinterpret_cast<XDamageNotifyEvent*>(&ev);
        XDamageSubtract(dpy, d->damage, None, None);
        if (target && d->drawable == target && !painted_mono) painted_mono = t;
      }
    }
    if (painted_mono) break;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      std::fprintf(stderr, "ovbench-xwait: the program ended before its window was shown\n");
      return 1;
    }
    const long long left_ms = (deadline - now_ns(CLOCK_MONOTONIC)) / 1000000;
    if (left_ms <= 0) {
      std::fprintf(stderr, "ovbench-xwait: no window within %.0f s\n", timeout_s);
      kill(pid, SIGTERM);
      return 1;
    }
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, static_cast<int>(left_ms < 200 ? left_ms : 200));  // wakes to notice the program's end
  }

  for (auto& [w, d] : damages) XDamageDestroy(dpy, d);
  XCloseDisplay(dpy);
  std::printf("pid=%d exec_ns=%lld mapped_ns=%lld painted_ns=%lld mapped_ms=%.1f painted_ms=%.1f\n", pid, exec_wall,
              exec_wall + (mapped_mono - exec_mono), exec_wall + (painted_mono - exec_mono),
              (mapped_mono - exec_mono) / 1e6, (painted_mono - exec_mono) / 1e6);
  return 0;
}
