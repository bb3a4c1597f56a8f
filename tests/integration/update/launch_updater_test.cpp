// Start failures of the updater hand-off; a successful start is checked in
// update_sim_test.cpp through the fake updater's record.
#include "update/launch_updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace ostrel::update {
namespace {

TEST(LaunchUpdater, FailuresNameThePathAndTheCause) {
  char tmpl[] = "/tmp/ostrel-launch-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string script = dir + "/updater";
  // The temporary stream closes at the end of this statement, so the script has no open writer
  // when exec is tried; Linux would otherwise answer "Text file busy".
  std::ofstream(script) << "#!/bin/sh\nexit 0\n";

  struct Case {
    std::string updater, workDir;
    mode_t mode;
    std::string want;
  };
  // With mode 0644 the script exists but cannot be executed. In the last case it is executable, so
  // "No such file or directory" comes from the missing working directory, and the expected text
  // carries no path to tell the two apart.
  for (const auto& c : {
           Case{dir + "/missing", dir, 0755,
                "updater executable unavailable (" + dir + "/missing): stat " + dir +
                    "/missing: No such file or directory"},
           Case{script, dir, 0644, "start updater failed: Permission denied"},
           Case{script, dir + "/gone", 0755, "start updater failed: No such file or directory"},
       }) {
    ::chmod(script.c_str(), c.mode);
    auto st = launchUpdater({c.updater, dir + "/updates/setup.sh", dir + "/ostrel-desktop", c.workDir, {}});
    ASSERT_FALSE(st) << c.want;
    EXPECT_EQ(st.error().message(), c.want);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ostrel::update
