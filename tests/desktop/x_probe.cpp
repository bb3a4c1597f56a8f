// Looks at the program's window from outside, as the X server sees it:
//
//   x_probe TITLE OUT.png
//
// waits (up to 30 s) for a mapped top-level window named TITLE, prints
// "size=WxH" and "decorations=none|default" (from the Motif hints a frameless
// GTK window sets), saves the window's pixels to OUT.png and prints
// "colours=N" (distinct colours, so a blank window shows as 1), then shrinks
// the window by one pixel each way ("resized") so a page waiting for its
// picture to be taken sees a resize event. Exits 1 when no window appears.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

std::string windowName(Display* dpy, Window w) {
  Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  Atom netName = XInternAtom(dpy, "_NET_WM_NAME", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(dpy, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    name.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return name;
}

Window findWindow(Display* dpy, const std::string& title) {
  Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
  unsigned int n = 0;
  Window found = 0;
  if (XQueryTree(dpy, root, &root, &parent, &children, &n) == 0) return 0;
  for (unsigned int i = 0; i < n && found == 0; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy, children[i], &a) != 0 && a.map_state == IsViewable &&
        windowName(dpy, children[i]) == title) {
      found = children[i];
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
const char* decorations(Display* dpy, Window w) {
  Atom hints = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const char* verdict = "default";
  if (XGetWindowProperty(dpy, w, hints, 0, 5, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    const auto* v = reinterpret_cast<const unsigned long*>(data);
    if (count >= 3 && (v[0] & 2) != 0 && v[2] == 0) verdict = "none";
    XFree(data);
  }
  return verdict;
}

// Saves the window's pixels; returns the number of distinct colours, or -1.
long screenshot(Display* dpy, Window w, int width, int height, const char* path) {
  XImage* img = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                          ZPixmap);
  if (img == nullptr) return -1;
  GdkPixbuf* pix = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  guchar* out = gdk_pixbuf_get_pixels(pix);
  const int stride = gdk_pixbuf_get_rowstride(pix);
  std::set<unsigned long> colours;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned long p = XGetPixel(img, x, y);
      colours.insert(p & 0xffffff);
      guchar* px = out + y * stride + x * 3;
      px[0] = static_cast<guchar>((p & img->red_mask) >> 16);
      px[1] = static_cast<guchar>((p & img->green_mask) >> 8);
      px[2] = static_cast<guchar>(p & img->blue_mask);
    }
  }
  XDestroyImage(img);
  GError* error = nullptr;
  bool saved = gdk_pixbuf_save(pix, path, "png", &error, nullptr) != 0;
  if (!saved) {
    std::fprintf(stderr, "x_probe: %s\n", error->message);
    g_error_free(error);
  }
  g_object_unref(pix);
  return saved ? static_cast<long>(colours.size()) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: x_probe TITLE OUT.png\n");
    return 2;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fprintf(stderr, "x_probe: cannot open display\n");
    return 1;
  }
  Window w = 0;
  for (int i = 0; i < 300 && w == 0; ++i) {
    w = findWindow(dpy, argv[1]);
    if (w == 0) usleep(100 * 1000);
  }
  if (w == 0) {
    std::fprintf(stderr, "x_probe: no window named \"%s\"\n", argv[1]);
    return 1;
  }
  XWindowAttributes a;
  XGetWindowAttributes(dpy, w, &a);
  std::printf("size=%dx%d\ndecorations=%s\n", a.width, a.height, decorations(dpy, w));
  std::printf("colours=%ld\n", screenshot(dpy, w, a.width, a.height, argv[2]));
  XResizeWindow(dpy, w, static_cast<unsigned>(a.width - 1), static_cast<unsigned>(a.height - 1));
  XSync(dpy, False);
  std::printf("resized\n");
  XCloseDisplay(dpy);
  return 0;
}
