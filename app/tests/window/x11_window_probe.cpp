// x11-window-probe: what the window tests need of the X server the program shows its window on.
//   x11-window-probe find TITLE TIMEOUT_MS   waits for a mapped top-level window titled TITLE and
//                                            prints {"width","height","min_width","min_height"}
//   x11-window-probe close TITLE [TIMEOUT_MS] asks that window to close, as a window manager's close
//                                            button does (WM_DELETE_WINDOW)
//   x11-window-probe count TITLE             prints how many such windows are mapped now
//   x11-window-probe type TITLE TEXT         gives that window the focus and types TEXT (printable
//                                            ASCII, a line feed for Return) on the keyboard (XTest)
//   x11-window-probe shot TITLE FILE         writes what that window shows: its width and height
//                                            (32-bit big-endian each), then its pixels as RGB bytes,
//                                            row by row from the top
// Exit status 0 on success, 1 when no such window appeared or its pixels could not be had or
// written, 2 on bad usage (TEXT with a character the keyboard has no key for, too) or no display.
#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string window_title(Display* display, Window window) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) == 0 || !name) return {};
  std::string title = name;
  XFree(name);
  return title;
}

// The viewable top-level windows (children of the root) titled `title`, bottom to top.
std::vector<Window> windows_titled(Display* display, const std::string& title) {
  Window root = DefaultRootWindow(display);
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> found;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    if (window_title(display, children[i]) == title) found.push_back(children[i]);
  }
  if (children) XFree(children);
  return found;
}

// The topmost such window, or 0.
Window find_window(Display* display, const std::string& title) {
  std::vector<Window> found = windows_titled(display, title);
  return found.empty() ? 0 : found.back();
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
  if (!XGetWindowAttributes(display, window, &attributes)) {
    std::fprintf(stderr, "x11-window-probe: the window went away before its size was read\n");
    return 1;
  }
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

// How one character of the typed text is typed: its key, and whether Shift is held for it.
struct Stroke {
  KeyCode code = 0;
  bool shifted = false;
};

// The strokes of `text`, or false with `missing` naming the first character no key types.
bool strokes_of(Display* display, const std::string& text, KeyCode shift, std::vector<Stroke>& strokes,
                std::string& missing) {
  for (unsigned char c : text) {
    const bool printable = c >= 0x20 && c < 0x7f;
    // Printable ASCII characters are their own key symbols.
    const KeySym symbol = c == '\n' ? XK_Return : c;
    const KeyCode code = printable || c == '\n' ? XKeysymToKeycode(display, symbol) : 0;
    const bool plain = code != 0 && XkbKeycodeToKeysym(display, code, 0, 0) == symbol;
    const bool shifted = code != 0 && !plain && shift != 0 && XkbKeycodeToKeysym(display, code, 0, 1) == symbol;
    if (!plain && !shifted) {
      char shown[16];
      if (printable) {
        std::snprintf(shown, sizeof shown, "'%c'", c);
      } else {
        std::snprintf(shown, sizeof shown, "byte 0x%02x", c);
      }
      missing = shown;
      return false;
    }
    strokes.push_back({code, shifted});
  }
  return true;
}

// One key press and release, with Shift held around it when the stroke asks for it.
void press_key(Display* display, const Stroke& stroke, KeyCode shift) {
  // A person's pace: a key is held for a moment, and the chooser completes paths as they are typed.
  if (stroke.shifted) XTestFakeKeyEvent(display, shift, True, 0);
  XTestFakeKeyEvent(display, stroke.code, True, 0);
  XSync(display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  XTestFakeKeyEvent(display, stroke.code, False, 0);
  if (stroke.shifted) XTestFakeKeyEvent(display, shift, False, 0);
  XSync(display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
}

int type_text(Display* display, Window window, const std::string& text) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    std::fprintf(stderr, "x11-window-probe: the X server has no XTest\n");
    return 2;
  }
  // Nothing is typed unless all of it can be: half a path typed into the chooser is worse than none.
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  std::vector<Stroke> strokes;
  std::string missing;
  if (!strokes_of(display, text, shift, strokes, missing)) {
    std::fprintf(stderr, "x11-window-probe: cannot type \"%s\": no key of the keyboard types %s\n", text.c_str(),
                 missing.c_str());
    return 2;
  }
  XRaiseWindow(display, window);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (const Stroke& stroke : strokes) press_key(display, stroke, shift);
  return 0;
}

void put_u32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

// Takes the window's pixels from the X server into FILE: width and height, then RGB bytes. The
// pixels must be 8 bits a colour (Xvfb's 24-bit true colour screen); the tests encode the rest.
int write_shot(Display* display, Window window, const char* file) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) {
    std::fprintf(stderr, "x11-window-probe: the window went away before its picture was taken\n");
    return 1;
  }
  if (attributes.map_state != IsViewable || attributes.width <= 0 || attributes.height <= 0) {
    std::fprintf(stderr, "x11-window-probe: the window is not shown, so it has no picture\n");
    return 1;
  }
  XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) {
    std::fprintf(stderr, "x11-window-probe: the window's pixels cannot be read\n");
    return 1;
  }
  if (image->red_mask != 0xff0000 || image->green_mask != 0xff00 || image->blue_mask != 0xff) {
    std::fprintf(stderr, "x11-window-probe: the window's pixels are not 8-bit RGB (masks %lx %lx %lx)\n",
                 image->red_mask, image->green_mask, image->blue_mask);
    XDestroyImage(image);
    return 1;
  }
  std::string shot;
  shot.reserve(8 + static_cast<size_t>(attributes.height) * attributes.width * 3);
  put_u32(shot, static_cast<uint32_t>(attributes.width));
  put_u32(shot, static_cast<uint32_t>(attributes.height));
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      shot += static_cast<char>((pixel >> 16) & 0xff);
      shot += static_cast<char>((pixel >> 8) & 0xff);
      shot += static_cast<char>(pixel & 0xff);
    }
  }
  XDestroyImage(image);
  FILE* out = std::fopen(file, "wb");
  if (!out) {
    std::fprintf(stderr, "x11-window-probe: cannot write %s: %s\n", file, std::strerror(errno));
    return 1;
  }
  const bool written = std::fwrite(shot.data(), 1, shot.size(), out) == shot.size();
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "x11-window-probe: cannot write %s\n", file);
    return 1;
  }
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: x11-window-probe find TITLE TIMEOUT_MS | close TITLE | count TITLE | type TITLE TEXT |"
               " shot TITLE FILE\n");
  return 2;
}

}  // namespace

// A window may vanish between listing and asking about it; such errors only mean "not this one".
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

int main(int argc, char** argv) {
  XSetErrorHandler(ignore_x_error);
  const std::string command = argc > 1 ? argv[1] : "";
  const bool known = command == "find" || command == "close" || command == "count" || command == "type" ||
                     command == "shot";
  if (!known || argc < 3 || ((command == "type" || command == "shot") && argc < 4)) return usage();
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "x11-window-probe: no display\n");
    return 2;
  }
  const std::string title = argv[2];
  if (command == "count") {
    std::printf("%zu\n", windows_titled(display, title).size());
    XCloseDisplay(display);
    return 0;
  }
  const bool waits = command == "find" || command == "close";
  const int timeout_ms = waits ? (argc > 3 ? std::atoi(argv[3]) : 0) : 5000;
  Window window = wait_for_window(display, title, timeout_ms);
  if (!window) {
    std::fprintf(stderr, "x11-window-probe: no window titled \"%s\"\n", title.c_str());
    XCloseDisplay(display);
    return 1;
  }
  int status = 0;
  if (command == "find") status = print_window(display, window);
  if (command == "close") status = close_window(display, window);
  if (command == "type") status = type_text(display, window, argv[3]);
  if (command == "shot") status = write_shot(display, window, argv[3]);
  XCloseDisplay(display);
  return status;
}
