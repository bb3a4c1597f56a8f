/*
 * Finds an icon for an executable and returns it as base64 text of a 32x32 PNG. The executable's
 * base name is matched against the desktop entries, the icon name found there is turned into a
 * file, and that file is loaded and scaled. When any of these steps yields nothing, a plain
 * coloured square takes its place, so a missing icon alone is no error.
 */
#include "platform/icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/strings.h"

namespace ostrel::platform {
namespace fs = std::filesystem;
namespace {

// Lets unique_ptr drop the GObject reference that the pixbuf functions return to their caller.
struct Unref {
  void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;

// The Icon= value of a desktop entry whose Exec program has the same base name.
std::string iconNameFromDesktopEntries(const std::string& base) {
  // Errors while listing the folder end the search and read as no match. The first matching entry
  // in directory order wins, and that order is unspecified.
  std::error_code ec;
  for (fs::directory_iterator it("/usr/share/applications", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".desktop") continue;
    std::ifstream in(it->path());
    std::string line, icon;
    bool execMatches = false;
    while (std::getline(in, line)) {
      // The first non-empty Icon= value is kept, while an Exec= line anywhere in the entry can
      // make it match.
      if (hasPrefix(line, "Icon=") && icon.empty()) icon = trim(line.substr(5));
      if (hasPrefix(line, "Exec=")) {
        // Cuts the command at its first blank: "/opt/app/run %U" gives "/opt/app/run", whose file
        // name "run" is compared with base. Without a blank, find returns npos and the whole text
        // is kept.
        const std::string prog = trim(line.substr(5)).substr(0, trim(line.substr(5)).find(' '));
        execMatches = execMatches || fs::path(prog).filename() == base;
      }
    }
    if (execMatches && !icon.empty()) return icon;
  }
  return "";
}

std::string iconFile(const std::string& name) {
  if (name.empty()) return "";
  // An absolute Icon= value is the file itself and skips the theme folders.
  if (name.front() == '/') return fs::exists(name) ? name : "";
  // The exact size comes first, then larger ones from the nearest up, which scale down well; sizes
  // that must be enlarged come last.
  for (const char* size : {"32x32", "48x48", "64x64", "128x128", "256x256", "24x24", "16x16"}) {
    const std::string p = std::string("/usr/share/icons/hicolor/") + size + "/apps/" + name + ".png";
    if (fs::exists(p)) return p;
  }
  const std::string pixmap = "/usr/share/pixmaps/" + name + ".png";
  return fs::exists(pixmap) ? pixmap : "";
}

// Our own icon for a kind: a square in the kind's colour.
Pixbuf kindIcon(std::string_view base) {
  const std::string b = lower(base);
  // Colours are RGBA with alpha in the lowest byte, so ff at the end means opaque. This grey stays
  // for names that match no kind.
  guint32 rgba = 0x808080ff;
  if (hasPrefix(b, "firefox")) rgba = 0xe66000ff;
  else if (b.find("edge") != std::string::npos) rgba = 0x0078d7ff;
  else if (hasPrefix(b, "chrom") || hasPrefix(b, "google-chrome")) rgba = 0x4285f4ff;
  Pixbuf p(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32));
  if (p) gdk_pixbuf_fill(p.get(), rgba);
  return p;
}

Result<std::string> encode(GdkPixbuf* pixbuf) {
  gchar* buf = nullptr;
  gsize len = 0;
  GError* err = nullptr;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buf, &len, "png", &err, nullptr)) {
    // The message is copied into the Error before the GError that owns it is freed.
    Error e = errorf("encode icon png: {}", err ? err->message : "unknown error");
    if (err) g_error_free(err);
    return e;
  }
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(buf), len);
  // Copied into a string because both GLib buffers must be released with g_free.
  std::string out(b64);
  g_free(b64);
  g_free(buf);
  return out;
}

}  // namespace

Result<std::string> Extractor::ExtractBase64(std::string_view exePath) {
  const std::string path(exePath);
  // The C calls below stop at a NUL, so they would check a shorter path than the one given.
  if (path.find('\0') != std::string::npos) return Error("invalid icon path: path contains a NUL character");
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return errorf("stat {}: {}", path, std::strerror(errno));
  if (!S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return errorf("not an executable file: {}", path);

  const std::string base = fs::path(path).filename().string();
  Pixbuf pixbuf;
  if (const std::string file = iconFile(iconNameFromDesktopEntries(base)); !file.empty()) {
    // FALSE gives up the aspect ratio so the result is exactly 32 by 32. An unreadable file leaves
    // pixbuf null, and the coloured square below is used.
    pixbuf.reset(gdk_pixbuf_new_from_file_at_scale(file.c_str(), 32, 32, FALSE, nullptr));
  }
  if (!pixbuf) pixbuf = kindIcon(base);
  if (!pixbuf) return Error("extract icon failed");
  return encode(pixbuf.get());
}

}  // namespace ostrel::platform
