// Where the stores' files go on Linux, and with which modes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "storage/kvstore/program_store.h"
#include "storage/kvstore/settings_store.h"
#include "stores_fixture.h"

namespace ostrel::kvtest {
namespace {

using storage::kvstore::NewProgramStore;
using storage::kvstore::NewSettingsStore;

unsigned modeOf(const std::string& path) {
  // Masking with 0777 drops the file type bits, so a directory's 040700 compares as 0700. The
  // struct starts zeroed: a path that stat cannot read gives 0, which matches none of the modes
  // expected below.
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST_F(StoresTest, NewDirectoriesAndFilesArePrivate) {
  { ASSERT_TRUE(NewSettingsStore(storeName())); }
  EXPECT_EQ(modeOf(configDir()), 0700u);  // parents are created private too
  EXPECT_EQ(modeOf(storeDir()), 0700u);
  EXPECT_EQ(modeOf(settingsPath()), 0600u);
}

TEST_F(StoresTest, HomeConfigIsTheFallbackAndNeitherIsAnError) {
  // Stays in force for both halves of the test, so that only HOME decides the outcome.
  ScopedEnv noXdg("XDG_CONFIG_HOME", "");
  {
    // The scope closes the store and puts HOME back before the file is looked for and HOME is
    // removed.
    ScopedEnv home("HOME", dir_.path().c_str());
    auto store = NewProgramStore(kDir);
    ASSERT_TRUE(store) << store.error().message();
    track(".config/" + std::string(kDir) + "/program_proxy.db");
  }
  EXPECT_TRUE(std::filesystem::exists(dir_.file(".config/" + std::string(kDir) + "/program_proxy.db")));
  ScopedEnv noHome("HOME", nullptr);
  auto store = NewSettingsStore(kDir);
  ASSERT_FALSE(store);
  EXPECT_TRUE(store.error().message().starts_with("resolve user config dir: ")) << store.error().message();
}

}  // namespace
}  // namespace ostrel::kvtest
