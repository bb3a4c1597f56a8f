/*
 * Runs the icon extractor on files in a throwaway directory and checks what comes back. An
 * executable must give base64 text that decodes to a 32 by 32 PNG, while a missing path, a file
 * without execute permission and a directory must all fail.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/icon.h"

namespace ostrel::platform {
namespace {
namespace fs = std::filesystem;

// Decodes the stored text back into an image.
std::pair<int, int> pngSize(const std::string& b64) {
  gsize len = 0;
  guchar* bytes = g_base64_decode(b64.c_str(), &len);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  // Closing marks the end of the data and reports a truncated image, so both results must hold
  // before the pixbuf is read.
  const bool wrote = gdk_pixbuf_loader_write(loader, bytes, len, nullptr) && gdk_pixbuf_loader_close(loader, nullptr);
  // Stays at -1, -1 when decoding fails, which no real image size equals.
  std::pair<int, int> size{-1, -1};
  if (wrote) {
    GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader);
    size = {gdk_pixbuf_get_width(p), gdk_pixbuf_get_height(p)};
  }
  // The loader owns the pixbuf, so the size has to be read before this.
  g_object_unref(loader);
  g_free(bytes);
  return size;
}

TEST(Icon, ExecutablesGiveA32PixelPngOthersFail) {
  char tmpl[] = "/tmp/ostrel-icon-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  // No desktop entry starts this name, so the kind's own icon is used.
  const fs::path exe = dir / "google-chrome-unstable";
  std::ofstream(exe) << "#!/bin/sh\n";
  fs::permissions(exe, fs::perms::owner_all);
  const fs::path plain = dir / "firefox";
  std::ofstream(plain) << "not executable";
  fs::permissions(plain, fs::perms::owner_read);

  Extractor icons;
  auto ok = icons.ExtractBase64(exe.string());
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(pngSize(*ok), (std::pair{32, 32}));
  if (fs::exists("/usr/bin/chromium")) {
    auto real = icons.ExtractBase64("/usr/bin/chromium");
    ASSERT_TRUE(real) << real.error().message();
    EXPECT_EQ(pngSize(*real), (std::pair{32, 32}));
    EXPECT_NE(*real, *ok);  // the theme's icon, not ours
  }
  for (const fs::path& bad : {dir / "missing", fs::path(plain), dir}) {
    EXPECT_FALSE(icons.ExtractBase64(bad.string())) << bad;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ostrel::platform
