// History routing, lookup and content types over a small table of files.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "shell/assets/content_type.h"
#include "shell/assets/routing.h"

namespace ostrel::shell::assets {
namespace {

using namespace std::string_view_literals;

// Sorted by path, as the embedded table is.
constexpr Asset kFiles[] = {
    {"assets/app-1a2b.css", "text/css; charset=utf-8", "css"},
    {"assets/app-1a2b.js", "text/javascript; charset=utf-8", "js"},
    {"assets/flags/xx.svg", "image/svg+xml", "svg"},
    {"favicon.ico", "image/x-icon", "ico"},
    {"index.html", "text/html; charset=utf-8", "html"},
};

// A path in the table gives its file. Otherwise a well-formed path whose last segment has no dot
// is taken for a history route and gives index.html, while one with a dot gives nothing. So
// /v1.2/page is a route, its dot being in an earlier segment, and /assets is one too, since the
// table holds files and no folders.
TEST(AssetsRouting, ResolvesFilesRoutesAndRefusals) {
  struct Case {
    // A view carries its length, which the case with a raw NUL needs: as a plain literal it would
    // end at the NUL, read as /index.html and find the page.
    std::string_view url;
    const char* want;  // the body of the expected file, or nullptr for none
  };
  // Escapes are decoded before the segments are judged: %61pp becomes app and is found, while
  // %2e%2e%2findex.html becomes ../index.html and is refused. Decoding /%252e%252e/ip-pool once
  // leaves %2e%2e/ip-pool, which has no dot in its last segment but must still be refused rather
  // than answered with the page.
  const Case cases[] = {
      // Files and history routes.
      {"/", "html"},
      {"/index.html", "html"},
      {"/ip-pool", "html"},
      {"/program-proxy/", "html"},
      {"/settings/network", "html"},
      {"/v1.2/page", "html"},
      {"/assets", "html"},
      {"/assets/app-1a2b.js", "js"},
      {"/assets/app-1a2b.css", "css"},
      {"/assets/flags/xx.svg", "svg"},
      {"/favicon.ico", "ico"},
      {"/assets//app-1a2b.js", "js"},
      {"/assets/%61pp-1a2b.js", "js"},
      // A missing file with an extension is a 404, not the page.
      {"/assets/missing.js", nullptr},
      {"/missing.png", nullptr},
      {"/.env", nullptr},
      // Not a path of ours.
      {"", nullptr},
      {"index.html", nullptr},
      {"ip-pool", nullptr},
      // Leaving the web root, plainly and encoded.
      {"/..", nullptr},
      {"/../etc/passwd", nullptr},
      {"/assets/../index.html", nullptr},
      {"/./index.html", nullptr},
      {"/assets/./app-1a2b.js", nullptr},
      {"/%2e%2e/etc/passwd", nullptr},
      {"/%2E%2E/ip-pool", nullptr},
      {"/.%2e/ip-pool", nullptr},
      {"/assets/%2e%2e%2findex.html", nullptr},
      {"/..%2fetc%2fpasswd", nullptr},
      {"/%252e%252e/ip-pool", nullptr},
      {"/assets\\..\\index.html", nullptr},
      {"/assets%5c..%5cindex.html", nullptr},
      {"/ip-pool\\x", nullptr},
      // NUL, raw or encoded, and broken escapes.
      {"/index.html\0.js"sv, nullptr},
      {"/ip-pool%00", nullptr},
      {"/index.html%00.js", nullptr},
      {"/%zz", nullptr},
      {"/ip-pool%2", nullptr},
      {"/ip-pool%", nullptr},
  };
  for (const Case& c : cases) {
    const Asset* got = resolveIn(kFiles, c.url);
    if (c.want == nullptr) {
      // The message is built only when the check fails, and then got is not null, so reading its
      // path is fine.
      EXPECT_EQ(got, nullptr) << "url " << std::string(c.url) << " gave " << got->path;
    } else {
      // ASSERT leaves the test here, before the next line would read through a null pointer.
      ASSERT_NE(got, nullptr) << "url " << std::string(c.url);
      // The bodies in kFiles all differ, so the body tells which file was found.
      EXPECT_EQ(got->body, c.want) << "url " << std::string(c.url);
    }
  }
}

// The fallback for routes needs index.html in the table. Without it a route gives nullptr, while
// files that are there are still found; an empty table is valid input as well.
TEST(AssetsRouting, WithoutAnIndexPageRoutesFindNothing) {
  const Asset noIndex[] = {{"assets/app.js", "text/javascript; charset=utf-8", "js"}};
  EXPECT_EQ(resolveIn(noIndex, "/ip-pool"), nullptr);
  EXPECT_EQ(resolveIn(noIndex, "/"), nullptr);
  ASSERT_NE(resolveIn(noIndex, "/assets/app.js"), nullptr);
  EXPECT_EQ(resolveIn({}, "/"), nullptr);
}

TEST(AssetsRouting, FindMatchesWholePathsOnly) {
  ASSERT_NE(findIn(kFiles, "index.html"), nullptr);
  EXPECT_EQ(findIn(kFiles, "index.html")->body, "html");
  EXPECT_EQ(findIn(kFiles, "favicon.ico")->body, "ico");
  EXPECT_EQ(findIn(kFiles, "assets/app-1a2b.css")->body, "css");
  // A prefix of an entry, and below an entry with more text after it, must not match.
  EXPECT_EQ(findIn(kFiles, "index"), nullptr);
  EXPECT_EQ(findIn(kFiles, "index.html.bak"), nullptr);
  // Table paths have no leading slash, so the caller has to strip it first, as cleanUrlPath()
  // does.
  EXPECT_EQ(findIn(kFiles, "/index.html"), nullptr);
  // The empty path sorts before the first entry and "zzz" after the last, so both ends of the
  // table are tried.
  EXPECT_EQ(findIn(kFiles, ""), nullptr);
  EXPECT_EQ(findIn(kFiles, "zzz"), nullptr);
}

TEST(AssetsRouting, CleanUrlPathDropsEmptySegmentsAndDecodes) {
  // The root is an empty path, which is a valid result; std::nullopt is kept for refusals.
  EXPECT_EQ(cleanUrlPath("/"), "");
  EXPECT_EQ(cleanUrlPath("//a///b/"), "a/b");
  // The three escaped bytes come out unchanged and together form one UTF-8 character.
  EXPECT_EQ(cleanUrlPath("/a%20b/%E4%B8%AD.txt"), "a b/\xE4\xB8\xAD.txt");
  // An encoded slash turns into a real separator, so it cannot hide a segment from the checks.
  EXPECT_EQ(cleanUrlPath("/a%2Fb"), "a/b");
  EXPECT_EQ(cleanUrlPath("/a/.."), std::nullopt);
}

TEST(AssetsContentType, ByExtensionInAnyCase) {
  struct Case {
    std::string_view path, want;
  };
  // The text after the last dot of the last segment decides. app.js.map goes by map and not js,
  // archive.tar.gz by gz, which has no type of its own, and the dot in the folder of
  // assets.js/LICENSE does not count. An unknown, empty or absent extension gives
  // application/octet-stream.
  const Case cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"INDEX.HTML", "text/html; charset=utf-8"},
      {"assets/app.js", "text/javascript; charset=utf-8"},
      {"assets/worker.mjs", "text/javascript; charset=utf-8"},
      {"assets/app.css", "text/css; charset=utf-8"},
      {"manifest.json", "application/json"},
      {"assets/app.js.map", "application/json"},
      {"assets/flags/tw.svg", "image/svg+xml"},
      {"logo.png", "image/png"},
      {"photo.JPG", "image/jpeg"},
      {"photo.jpeg", "image/jpeg"},
      {"favicon.ico", "image/x-icon"},
      {"assets/font.woff", "font/woff"},
      {"assets/font.woff2", "font/woff2"},
      {"assets/font.ttf", "font/ttf"},
      {"robots.txt", "text/plain; charset=utf-8"},
      {"setup.exe", "application/octet-stream"},
      {"LICENSE", "application/octet-stream"},
      {"assets.js/LICENSE", "application/octet-stream"},
      {"archive.tar.gz", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(contentTypeFor(c.path), c.want) << "path " << std::string(c.path);
  // The generated table relies on this being a constant expression.
  static_assert(contentTypeFor("a/b.woff2") == "font/woff2");
}

}  // namespace
}  // namespace ostrel::shell::assets
