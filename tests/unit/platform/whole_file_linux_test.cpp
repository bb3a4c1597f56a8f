// Files the program hands to other programs (a browser's preference files)
// must be readable by them whatever the file's earlier bits or the umask.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/paths.h"
#include "support/temp_dir.h"

namespace ostrel::platform {
namespace {

TEST(WholeFile, IsLeftReadableByAllAndWritableByTheUser) {
  testing::TempDir dir;
  const std::string fresh = dir.file("fresh.js");
  const std::string narrow = dir.file("narrow.js");
  std::ofstream(narrow) << "old text that is longer";
  ASSERT_EQ(::chmod(narrow.c_str(), 0600), 0);
  const mode_t before = ::umask(077);
  for (const auto& path : {fresh, narrow}) {
    EXPECT_TRUE(writeWholeFile(path, "new"));
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << path;
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new") << path;
  }
  ::umask(before);
}

}  // namespace
}  // namespace ostrel::platform
