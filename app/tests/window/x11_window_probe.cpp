// x11-window-probe: what the window tests need of the X server the program shows its window on.
//   x11-window-probe find TITLE TIMEOUT_MS   waits for a mapped top-level window titled TITLE and
//                                            prints {"width","height","min_width","min_height"}
//   x11-window-probe close TITLE             asks that window to close, as a window manager's close
//                                            button does (WM_DELETE_WINDOW)
// Exit status 0 on success, 1 when no such window appeared, 2 on bad usage or no display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string window_title(Display* display, Window window) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) == 0 || !name) return {};
  std::string title = name;
  XFree(name);
  return title;
}

// A viewable top-level window (a child of the root) titled `title`, or 0.
Window find_window(Display* display, const std::string& title) {
  Window root = DefaultRootWindow(display);
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    if (window_title(display, children[i]) == title) found = children[i];
  }
  if (children) XFree(children);
  return found;
}

Window wait_for_window(Display* display, const std::string& title, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    if (Window w = find_window(display, title)) return w;
    if (std::chrono::steady_clock::now() >= deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int print_window(Display* display, Window window) {
  XWindowAttributes attributes;
  XGetWindowAttributes(display, window, &attributes);
  XSizeHints hints{};
  long supplied = 0;
  XGetWMNormalHints(display, window, &hints, &supplied);
  const bool has_min = (hints.flags & PMinSize) != 0;
  const bool has_max = (hints.flags & PMaxSize) != 0;
  std::printf("{\"width\":%d,\"height\":%d,\"min_width\":%d,\"min_height\":%d,\"has_max\":%s}\n", attributes.width,
              attributes.height, has_min ? hints.min_width : 0, has_min ? hints.min_height : 0,
              has_max ? "true" : "false");
  return 0;
}

int close_window(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  return 0;
}

}  // namespace

// A window may vanish between listing and asking about it; such errors only mean "not this one".
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

int main(int argc, char** argv) {
  XSetErrorHandler(ignore_x_error);
  if (argc < 3) {
    std::fprintf(stderr, "usage: x11-window-probe find TITLE TIMEOUT_MS | close TITLE\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "x11-window-probe: no display\n");
    return 2;
  }
  const std::string command = argv[1];
  const std::string title = argv[2];
  const int timeout_ms = argc > 3 ? std::atoi(argv[3]) : 0;
  Window window = wait_for_window(display, title, timeout_ms);
  if (!window) {
    std::fprintf(stderr, "x11-window-probe: no window titled \"%s\"\n", title.c_str());
    return 1;
  }
  const int status = command == "find" ? print_window(display, window) : close_window(display, window);
  XCloseDisplay(display);
  return status;
}
