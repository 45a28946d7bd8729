/* Starts a program and reports, in milliseconds on the monotonic clock, when
 * the X server maps a top-level window with the given title; then ends the
 * program. Listening for the map itself avoids the delay of polling.
 *
 *   window_bench_watch <title> <program> [args...] */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* Xlib puts a zero byte after the property data, so strcmp can read it as a string. A window with
   no _NET_WM_NAME leaves value NULL and does not match. */
static int titled(Display* display, Window window, const char* title) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* value = NULL;
  int same = 0;
  if (XGetWindowProperty(display, window, name, 0, 1024, False, utf8, &type, &format, &count, &after, &value) ==
          Success && value) {
    same = strcmp((const char*)value, title) == 0;
    XFree(value);
  }
  return same;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s <title> <program> [args...]\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "no X display\n");
    return 1;
  }
  Window root = DefaultRootWindow(display);
  /* Selected on the root, this mask reports maps of its direct children. The XSync makes the
     server act on it before the fork, so even a very fast program's map is not missed. */
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  double start = now_ms();
  pid_t child = fork();
  if (child == 0) {
    /* argv + 2 is already NULL-terminated, so it serves as the program's own argument list. If
       execv fails, _exit skips the stdio cleanup inherited from the parent. */
    execv(argv[2], argv + 2);
    _exit(127);
  }
  double shown = -1;
  while (shown < 0) {
    /* Empties Xlib's own queue before polling: the round trips in titled can pull events off the
       socket, where poll would no longer see them. */
    while (shown < 0 && XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && titled(display, event.xmap.window, argv[1])) shown = now_ms();
    }
    if (shown >= 0) break;
    int status;
    if (waitpid(child, &status, WNOHANG) == child) {
      fprintf(stderr, "%s ended before its window was shown\n", argv[2]);
      return 1;
    }
    if (now_ms() - start > 30000) {
      fprintf(stderr, "no window titled \"%s\" within 30 s\n", argv[1]);
      kill(child, SIGKILL);
      return 1;
    }
    struct pollfd x = {ConnectionNumber(display), POLLIN, 0};
    /* An event wakes this at once; the 100 ms cap keeps the exit and 30 s checks running when X is
       quiet. */
    poll(&x, 1, 100);
  }
  printf("%.1f\n", shown - start);
  kill(child, SIGTERM);
  waitpid(child, NULL, 0);
  return 0;
}
