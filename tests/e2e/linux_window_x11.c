/* What the window tests ask of the X server beyond xdotool, with no window
 * manager running:
 *
 *   linux_window_x11 close <window>
 *     asks the window to close as a window manager does for Alt+F4
 *     (WM_DELETE_WINDOW); xdotool can only destroy or kill it.
 *   linux_window_x11 await-iconify <window> <milliseconds>
 *     prints "ready", then waits for the window's request to be iconified
 *     (WM_CHANGE_STATE to IconicState, sent to the root window for the window
 *     manager) and exits 0 when it comes, 1 when the time runs out. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int close_window(Display* display, Window window) {
  XEvent event = {0};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
  event.xclient.data.l[1] = CurrentTime;
  Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  return sent ? 0 : 1;
}

static int await_iconify(Display* display, Window window, double timeout) {
  Atom change_state = XInternAtom(display, "WM_CHANGE_STATE", False);
  // The request goes to the root with the substructure masks; with no window
  // manager holding the redirect, a client listening there receives it.
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  printf("ready\n");
  fflush(stdout);
  double end = now_ms() + timeout;
  while (now_ms() < end) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ClientMessage && event.xclient.message_type == change_state &&
          event.xclient.window == window && event.xclient.data.l[0] == IconicState)
        return 0;
    }
    struct pollfd x = {ConnectionNumber(display), POLLIN, 0};
    poll(&x, 1, 100);
  }
  return 1;
}

int main(int argc, char** argv) {
  int closing = argc == 3 && strcmp(argv[1], "close") == 0;
  int iconify = argc == 4 && strcmp(argv[1], "await-iconify") == 0;
  if (!closing && !iconify) {
    fprintf(stderr, "usage: %s close <window> | await-iconify <window> <milliseconds>\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "no X display\n");
    return 2;
  }
  Window window = (Window)strtoul(argv[2], NULL, 0);
  int result = closing ? close_window(display, window) : await_iconify(display, window, atof(argv[3]));
  XCloseDisplay(display);
  return result;
}
