// The update log: one line per step appended to logs/update.log in the base
// directory, stamped with the local time and that zone's offset from UTC.
#include "update/update_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

#include "platform/environment.h"
#include "platform/path_text.h"

namespace ostrel::update {
namespace {

namespace fs = std::filesystem;

fs::path freshDir(std::string_view name) {
  const fs::path dir =
      fs::temp_directory_path() / platform::pathFromUtf8(std::string(name) + "-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  return dir;
}

// The zone's time zone variable, put back with the test.
class ZoneVariable {
 public:
  ~ZoneVariable() { set(saved_); }
  void set(const std::string& value) {
    if (value.empty()) {
      platform::unsetEnv("TZ");
    } else {
      platform::setEnv("TZ", value);
    }
    // localtime_r reads TZ once unless told again.
    tzset();
  }

 private:
  std::string saved_ = std::getenv("TZ") != nullptr ? std::getenv("TZ") : "";
};

// Seconds since 1970 of a stamp "YYYY-MM-DDTHH:MM:SS" read in UTC, then moved
// back by the written offset.
long long stampToUnix(const std::smatch& m) {
  using namespace std::chrono;
  auto part = [&m](int i) { return std::stoi(m[i].str()); };
  const sys_days day{year{part(1)} / part(2) / part(3)};
  long long t = duration_cast<seconds>(day.time_since_epoch()).count() + part(4) * 3600LL + part(5) * 60LL + part(6);
  if (m[7] != "Z") {
    const long long offset = std::stoi(m[8].str()) * 3600LL + std::stoi(m[9].str()) * 60LL;
    t -= m[7].str()[0] == '+' ? offset : -offset;
  }
  return t;
}

TEST(UpdateLog, AppendsLinesStampedWithTheLocalZone) {
  // A folder name beyond ASCII, as a user's profile may have.
  const fs::path base = freshDir("ostrel-update-log-\xc3\xbc");
  struct Case {
    std::string tz, zone;
  };
  // The C library on both systems reads TZ as a name and the hours to add to
  // the local time for UTC (no daylight saving in these).
  const std::vector<Case> cases{{"AAA-3", "+03:00"}, {"BBB5:30", "-05:30"}, {"UTC0", "Z"}};
  {
    ZoneVariable tz;
    const UpdateLog log(platform::utf8Of(base));
    EXPECT_EQ(platform::pathFromUtf8(log.path()), base / "logs" / "update.log");
    for (const auto& c : cases) {
      tz.set(c.tz);
      log.line("step in " + c.tz);
    }
  }
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();

  std::ifstream in(base / "logs" / "update.log", std::ios::binary);
  ASSERT_TRUE(in) << "the log and its folder are created";
  const std::regex shape(R"((\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(Z|[+-](\d\d):(\d\d)) (.*))");
  size_t n = 0;
  for (std::string l; std::getline(in, l); ++n) {
    ASSERT_LT(n, cases.size()) << l;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, shape)) << l;
    EXPECT_EQ(m[7], cases[n].zone) << l;
    EXPECT_EQ(m[10], "step in " + cases[n].tz);
    // The fields are those of that zone: back in UTC they give the moment of
    // writing (a few minutes allowed for a slow machine).
    EXPECT_LT(std::abs(stampToUnix(m) - now), 300) << l;
  }
  EXPECT_EQ(n, cases.size()) << "each line is appended, none replaced";
  in.close();  // Windows removes no open file
  fs::remove_all(base);
}

}  // namespace
}  // namespace ostrel::update
