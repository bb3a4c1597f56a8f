// The user's temporary directory, where launched browsers keep their
// profiles: private to the user, never the shared /tmp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/paths.h"
#include "service/programproxy/proxy_service.h"

namespace ostrel::platform {
namespace {
namespace fs = std::filesystem;

// Sets or unsets one variable for the scope.
class EnvVar {
 public:
  // The old value is copied before the change, because setenv may invalidate the pointer getenv
  // returned. An empty optional unsets the variable, which is not the same as setting it to "".
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~EnvVar() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers here pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Uses lstat so that a symbolic link is not followed. The mask drops the file type but keeps the
// setuid, setgid and sticky bits, so comparing with 0700 also shows that none of those is set.
mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(UserTempDir, UnderTheUsersCacheDirectory) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::string want;  // "" for an error
  } cases[] = {
      {"/x/cache", "/home/u", "/x/cache/ostrel-desktop/tmp"},
      {"", "/home/u", "/home/u/.cache/ostrel-desktop/tmp"},
      {std::nullopt, "/home/u", "/home/u/.cache/ostrel-desktop/tmp"},
      // A relative cache home is no base at all.
      {"cache", "/home/u", "/home/u/.cache/ostrel-desktop/tmp"},
      {std::nullopt, std::nullopt, ""},
      {"cache", "home", ""},
  };
  for (const auto& c : cases) {
    // Both variables are restored at the end of each round, so no row sees the values of another.
    EnvVar xdg("XDG_CACHE_HOME", c.xdg);
    EnvVar home("HOME", c.home);
    auto dir = userTempDir();
    const std::string label = c.xdg.value_or("(unset)") + " " + c.home.value_or("(unset)");
    if (c.want.empty()) {
      EXPECT_FALSE(dir) << label << ": " << *dir;
    } else {
      ASSERT_TRUE(dir) << label << ": " << dir.error().message();
      EXPECT_EQ(*dir, c.want) << label;
    }
  }
}

TEST(UserTempDir, IsWhereLaunchesKeepTheirProfiles) {
  EnvVar xdg("XDG_CACHE_HOME", "/x/cache");
  // The variable has to be set before this call, which works out the directory from the
  // environment.
  EXPECT_EQ(service::programproxy::ProgramProxyService::defaultOptions().tempDir, "/x/cache/ostrel-desktop/tmp");
}

class PrivateDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/ostrel-private-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(PrivateDir, CreatedOrNarrowedToTheUserAlone) {
  // Missing parents are made private as well.
  const fs::path fresh = root_ / "cache" / "ostrel-desktop" / "tmp";
  ASSERT_TRUE(makePrivateDir(fresh.string()));
  EXPECT_EQ(modeOf(fresh), 0700u);
  EXPECT_EQ(modeOf(root_ / "cache"), 0700u);

  // Left open to others by someone: narrowed, contents kept.
  const fs::path open = root_ / "open";
  fs::create_directories(open / "firefox");
  // Set with chmod because the umask would take bits away from a mode given at creation.
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  // The trailing slash must make no difference: 0777 still becomes 0700.
  ASSERT_TRUE(makePrivateDir(open.string() + "/"));
  EXPECT_EQ(modeOf(open), 0700u);
  EXPECT_TRUE(fs::is_directory(open / "firefox"));

  // Already private: nothing changes, and a second call is no error.
  ASSERT_TRUE(makePrivateDir(fresh.string()));
  EXPECT_EQ(modeOf(fresh), 0700u);
}

TEST_F(PrivateDir, RefusedWhenNotAPlainDirectory) {
  const fs::path target = root_ / "target";
  fs::create_directories(target);
  // A mode other than 0700, fixed whatever the umask, so that a change made through the link would
  // show in the last check.
  ASSERT_EQ(::chmod(target.c_str(), 0755), 0);
  fs::create_directory_symlink(target, root_ / "link");
  {
    std::FILE* f = std::fopen((root_ / "file").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  struct Case {
    std::string dir;
    std::string error;
  } cases[] = {
      {(root_ / "link").string(), "temporary directory " + (root_ / "link").string() + " is not a directory"},
      {(root_ / "file").string(), "temporary directory " + (root_ / "file").string() + " is not a directory"},
      {"relative/tmp", "temporary directory relative/tmp is not an absolute path"},
      {"", "no temporary directory"},
  };
  for (const auto& c : cases) {
    // The link leads to a real directory and is still refused, so the check has to look at the
    // link itself. The relative and empty paths each have their own message.
    auto st = makePrivateDir(c.dir);
    ASSERT_FALSE(st) << c.dir;
    EXPECT_EQ(st.error().message(), c.error);
  }
  // What a link points at is left alone.
  EXPECT_EQ(modeOf(target), 0755u);
}

TEST_F(PrivateDir, RefusedWhenAnotherUserOwnsIt) {
  // Changing a file's owner needs root, so an ordinary run skips this case.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can hand a directory to another user";
  const fs::path theirs = root_ / "theirs";
  fs::create_directories(theirs);
  ASSERT_EQ(::chmod(theirs.c_str(), 0755), 0);
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  auto st = makePrivateDir(theirs.string());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "temporary directory " + theirs.string() + " belongs to another user (uid 65534)");
  // Root could have narrowed this directory, so the unchanged mode shows that ownership is checked
  // before the mode is touched.
  EXPECT_EQ(modeOf(theirs), 0755u);
}

}  // namespace
}  // namespace ostrel::platform
