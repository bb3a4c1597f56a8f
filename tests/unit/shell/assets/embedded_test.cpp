// The table built from frontend/dist: every file of the build's copy is
// there, byte for byte, with its type, and the page's script resolves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "shell/assets/assets.h"
#include "shell/assets/content_type.h"

namespace ostrel::shell::assets {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  // Binary mode keeps line endings as they are, which text mode would change on Windows. A file
  // that cannot be opened reads as empty.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedAssets, HoldEveryBuiltFileByteForByte) {
  const fs::path dist = OSTREL_EMBEDDED_DIST;
  std::set<std::string> onDisk;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    // generic_string() gives forward slashes on every platform, as the table's paths have.
    if (entry.is_regular_file()) onDisk.insert(entry.path().lexically_relative(dist).generic_string());
  }
  // Without this, an empty folder and an empty table would compare equal and pass.
  ASSERT_FALSE(onDisk.empty());

  std::set<std::string> embedded;
  std::string_view previous;
  for (const Asset& a : all()) {
    // Strictly less, so a duplicate path fails too, and so does an empty one, as previous starts
    // empty.
    EXPECT_LT(previous, a.path) << "table not sorted at " << a.path;
    previous = a.path;
    embedded.insert(std::string(a.path));
    EXPECT_EQ(a.contentType, contentTypeFor(a.path));
    EXPECT_TRUE(a.body == readFile(dist / a.path)) << a.path << " differs from the built file";
    // Compares addresses: a lookup must return the table's own entry, not an equal one.
    EXPECT_EQ(find(a.path), &a);
    EXPECT_EQ(resolve("/" + std::string(a.path)), &a);
  }
  // Catches files on disk that the table lacks, which the loop over the table cannot see.
  EXPECT_EQ(embedded, onDisk);
}

TEST(EmbeddedAssets, IndexPageAndItsScriptResolve) {
  const Asset* index = resolve("/");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->path, "index.html");
  EXPECT_EQ(index->contentType, "text/html; charset=utf-8");
  EXPECT_NE(index->body.find("<title>Ostrel Desktop</title>"), std::string_view::npos);
  EXPECT_EQ(resolve("/ip-pool"), index);
  EXPECT_EQ(resolve("/assets/missing.js"), nullptr);

  // The page loads its script from the web root; that path must be served.
  const std::string html(index->body);
  std::smatch m;
  // Group 1 takes the script's path from the page itself, so the test does not depend on the file
  // name the build gave it.
  ASSERT_TRUE(std::regex_search(html, m, std::regex(R"(<script[^>]*src="(/assets/[^"]+\.js)\")")));
  const Asset* script = resolve(m[1].str());
  ASSERT_NE(script, nullptr) << m[1].str();
  EXPECT_EQ(script->contentType, "text/javascript; charset=utf-8");
  EXPECT_FALSE(script->body.empty());
}

}  // namespace
}  // namespace ostrel::shell::assets
