// Windows keeps an update's installer in the user's LOCALAPPDATA: the
// program's folder under Program Files is not writable without elevation.
#include "platform/update_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "platform/path_text.h"

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;

TEST(UpdateDir, InTheUsersLocalAppDataMadeWithItsParents) {
  const char* local = std::getenv("LOCALAPPDATA");
  ASSERT_NE(local, nullptr);
  auto dir = updateDownloadDir("C:\\Program Files\\ostrel-desktop");
  ASSERT_TRUE(dir) << dir.error().message();
  EXPECT_EQ(pathFromUtf8(*dir), fs::path(local) / "ostrel-desktop" / "updates");

  const fs::path base = fs::temp_directory_path() / ("ostrel-update-dir-" + std::to_string(std::random_device{}()));
  const fs::path updates = base / "ostrel-desktop" / "updates";
  ASSERT_TRUE(makeUpdateDownloadDir(utf8Of(updates)));
  EXPECT_TRUE(fs::is_directory(updates));
  EXPECT_TRUE(makeUpdateDownloadDir(utf8Of(updates))) << "already there";
  fs::remove_all(base);
}

}  // namespace
}  // namespace ostrel::platform
