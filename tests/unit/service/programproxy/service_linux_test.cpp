// ProgramProxyService cases of Linux alone: POSIX modes and owners.
#include <sys/stat.h>
#include <unistd.h>

#include "service_fixture.h"

namespace ostrel::service::programproxy {
namespace {

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST_F(ProgramProxyServiceTest, ProfilesStayTheUsersOwn) {
  // A temporary directory left open to others is closed before a profile
  // goes in, and so is the kind's folder in it.
  const fs::path temp = root_ / "temp";
  ASSERT_EQ(::chmod(temp.c_str(), 0777), 0);
  const auto firefox = imported("firefox");
  auto r = start(firefox, "127.0.0.1:10001");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(modeOf(temp), 0700u);
  EXPECT_EQ(modeOf(temp / "firefox"), 0700u);
  size_t profiles = 0;
  for (const auto& e : fs::directory_iterator(temp / "firefox")) profiles += e.path().filename().string().starts_with("ot_");
  EXPECT_EQ(profiles, 1u);
  ASSERT_TRUE(svc_->StopAll(ctx_));

  // Another user's directory is not used; nothing is started.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(temp.c_str(), 65534, 65534), 0);
    auto refused = start(firefox, "127.0.0.1:10001");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "prepare profile dir: temporary directory " + temp.string() + " belongs to another user (uid 65534)");
    EXPECT_EQ(runningCount(), 0u);
    ASSERT_EQ(::chown(temp.c_str(), 0, 0), 0);
  }
}

}  // namespace
}  // namespace ostrel::service::programproxy
