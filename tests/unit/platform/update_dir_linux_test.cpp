// Linux keeps an update's installer in "updates" beside the program.
#include "platform/update_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;

TEST(UpdateDir, BesideTheProgramMadeOneLevelDeep) {
  auto dir = updateDownloadDir("/opt/o d");
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, "/opt/o d/updates");

  const fs::path base = fs::temp_directory_path() / ("ostrel-update-dir-" + std::to_string(std::random_device{}()));
  fs::create_directories(base);
  const ::mode_t old = ::umask(0);
  auto made = makeUpdateDownloadDir((base / "updates").string());
  ::umask(old);
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(fs::status(base / "updates").permissions(), fs::perms(0755)) << "whatever the umask";

  // An install directory that is gone is not made again.
  auto st = makeUpdateDownloadDir((base / "gone" / "updates").string());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "mkdir " + (base / "gone" / "updates").string() + ": No such file or directory");
  fs::remove_all(base);
}

}  // namespace
}  // namespace ostrel::platform
