// Pure texts: durations, log lines and their escapes, the kept end of an
// output, the tasklist rule, installer switches and the Windows command line,
// UTF-16.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "duration_text.h"
#include "installer_args.h"
#include "log_capture.h"
#include "logger.h"
#include "output_tail.h"
#include "tasklist.h"
#include "text.h"
#include "utf16.h"

namespace updater {
namespace {

using namespace std::chrono_literals;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(UpdaterDurationText, WholeSecondsAndBelow) {
  const std::pair<std::chrono::nanoseconds, std::string> cases[] = {
      {0s, "0s"},
      {45s, "45s"},
      {60s, "1m0s"},
      {90s, "1m30s"},
      {120s, "2m0s"},
      {3600s, "1h0m0s"},
      {3661s, "1h1m1s"},
      {100h, "100h0m0s"},
      {1500ms, "1.5s"},
      {61s + 250ms, "1m1.25s"},
      {250ms, "250ms"},
      {1500us, "1.5ms"},
      {2us, "2\u00b5s"},
      {7ns, "7ns"},
      {-90s, "-1m30s"},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(durationText(d), want) << d.count();
}

void setZone(const char* tz) {
#ifdef _WIN32
  _putenv_s("TZ", tz);
  _tzset();
#else
  setenv("TZ", tz, 1);
  tzset();
#endif
}

void clearZone() {
#ifdef _WIN32
  _putenv_s("TZ", "");
  _tzset();
#else
  unsetenv("TZ");
  tzset();
#endif
}

// Runs with the local zone set to UTC unless a test picks another.
class UpdaterLogLine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    hadTz_ = std::getenv("TZ") != nullptr;
    zone("UTC0");
  }
  static void zone(const char* tz) { setZone(tz); }
  void TearDown() override {
    if (hadTz_) {
      setZone(saved_.c_str());
    } else {
      clearZone();
    }
  }

 private:
  std::string saved_;
  bool hadTz_ = false;
};

// 2024-03-05 04:07:09 UTC
constexpr std::chrono::sys_seconds kMorning{std::chrono::seconds(1709611629)};

TEST_F(UpdaterLogLine, LogLineFormat) {
  EXPECT_EQ(formatLogLine(kMorning + 123456us + 789ns, "updater started"),
            "[updater] 2024/03/05 04:07:09.123456 updater started\n");
  EXPECT_EQ(formatLogLine(kMorning, "x"), "[updater] 2024/03/05 04:07:09.000000 x\n");
}

// Paths and installer output are outside text: a line break in them must not
// start a line of its own that looks like ours.
TEST_F(UpdaterLogLine, ControlCharactersInAMessageStayOnItsLine) {
  EXPECT_EQ(formatLogLine(kMorning, "installer output: a\n[updater] 2024/03/05 04:07:09.000000 updater completed"),
            "[updater] 2024/03/05 04:07:09.000000 installer output: a\\n[updater] 2024/03/05 04:07:09.000000 "
            "updater completed\n");
}

TEST(UpdaterLogText, EscapesControlCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain /opt/Ostrel Desktop/app", "plain /opt/Ostrel Desktop/app"},
      {"a\nb\r\tc", "a\\nb\\r\\tc"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {std::string("nul\0bel\a", 8), "nul\\x00bel\\x07"},
      {"\x7f\x1f \x20", "\\x7f\\x1f  "},
      // Bytes of other characters and backslashes pass unchanged.
      {"\xe6\x9b\xb4 \\ \xff", "\xe6\x9b\xb4 \\ \xff"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(escapeControlForLog(in), want) << in;
}

TEST(UpdaterOutputTail, KeepsTheLastBytes) {
  const struct {
    const char* name;
    std::vector<std::string> writes;
    std::string want;
  } cases[] = {
      {"short", {"ab", "cd"}, "abcd"},
      {"exactly the limit", {"abcd", "efgh"}, "abcdefgh"},
      {"many small writes", std::vector<std::string>(100, "0123456789"), "23456789"},
      {"one write over the limit", {"x", "0123456789abcdef"}, "89abcdef"},
      {"over the limit, then small", {"0123456789abcdef", "gh"}, "abcdefgh"},
      {"cut inside a character", {"aaaaaa", "\xe6\x9b\xb4" "bcdefg"}, "bcdefg"},
      {"nothing cut", {"\x9b" "ab"}, "\x9b" "ab"},
  };
  for (const auto& c : cases) {
    OutputTail tail(8);
    for (const auto& w : c.writes) tail.append(w);
    EXPECT_EQ(tail.take(), c.want) << c.name;
  }
}

TEST_F(UpdaterLogLine, LogLineFollowsTheLocalZone) {
  zone("XST-8");  // eight hours east of UTC
  EXPECT_EQ(formatLogLine(kMorning + 5us, "m"), "[updater] 2024/03/05 12:07:09.000005 m\n");
  zone("XST+5");
  EXPECT_EQ(formatLogLine(kMorning, "m"), "[updater] 2024/03/04 23:07:09.000000 m\n");
}

TEST_F(UpdaterLogLine, LoggerAppendsLinesUnderLogs) {
  const auto dir = testing::freshDir("logger");
  std::filesystem::create_directories(dir / "logs");
  // Binary: a text-mode stream would write "\r\n" on Windows.
  std::ofstream(dir / "logs" / "updater.log", std::ios::binary) << "earlier line\n";

  auto t = kMorning;
  auto logger = Logger::open(dir.string(), [&t] { return t += 1s; });
  ASSERT_TRUE(logger.has_value()) << logger.error().message;
  EXPECT_EQ((*logger)->path(), (dir / "logs" / "updater.log").string());
  (*logger)->log("one");
  (*logger)->log("two");
  (*logger)->close();
  (*logger)->log("after close");
  EXPECT_EQ(readFile((*logger)->path()),
            "earlier line\n"
            "[updater] 2024/03/05 04:07:10.000000 one\n"
            "[updater] 2024/03/05 04:07:11.000000 two\n");
  std::filesystem::remove_all(dir);
}

TEST(UpdaterTasklist, Fixtures) {
  const std::string dir = UPDATER_FIXTURES;
  EXPECT_TRUE(tasklistShowsProcess(readFile(dir + "/tasklist-found.csv"), 10744));
  // Only 107440 is listed: the asked pid is part of a longer number.
  EXPECT_FALSE(tasklistShowsProcess(readFile(dir + "/tasklist-longer-pid.csv"), 10744));
  EXPECT_TRUE(tasklistShowsProcess(readFile(dir + "/tasklist-longer-pid.csv"), 107440));
  EXPECT_FALSE(tasklistShowsProcess(readFile(dir + "/tasklist-none.txt"), 10744));
}

TEST(UpdaterTasklist, Rule) {
  EXPECT_FALSE(tasklistShowsProcess("", 1));
  EXPECT_FALSE(tasklistShowsProcess(" \r\n", 1));
  // The INFO line never counts, whatever it contains.
  EXPECT_FALSE(tasklistShowsProcess("\r\nINFO: \"5\" no tasks", 5));
  // The pid must be a whole quoted field.
  EXPECT_FALSE(tasklistShowsProcess("\"app.exe\",\"1510744\",\"Console\"", 10744));
  EXPECT_FALSE(tasklistShowsProcess("\"app.exe\",10744,\"Console\"", 10744));
  EXPECT_TRUE(tasklistShowsProcess("\"a.exe\",\"1\",\"Console\"\r\n\"b.exe\",\"10744\",\"Console\"\r\n", 10744));
  EXPECT_EQ(tasklistArguments(10744), (std::vector<std::string>{"/FI", "PID eq 10744", "/FO", "CSV", "/NH"}));
}

TEST(UpdaterInstallerSwitches, SeparateArgumentsAndOneParameterText) {
  EXPECT_EQ(installerArguments("/home/u/.local/opt/ostrel desktop"),
            (std::vector<std::string>{"/S", "/UPDATE", "/D=/home/u/.local/opt/ostrel desktop"}));
  EXPECT_EQ(installerParameters("C:\\Program Files\\X"), "/S /UPDATE /D=C:\\Program Files\\X");
}

TEST(UpdaterInstallerSwitches, WindowsCommandLineQuoting) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"C:\\X\\setup.exe", "/S", "/UPDATE", "/D=C:\\X"}, "C:\\X\\setup.exe /S /UPDATE /D=C:\\X"},
      {{"C:\\Program Files\\X\\updates\\setup.exe", "/S", "/UPDATE", "/D=C:\\Program Files\\X"},
       "\"C:\\Program Files\\X\\updates\\setup.exe\" /S /UPDATE \"/D=C:\\Program Files\\X\""},
      // Backslashes are doubled only before a quote, the closing one included.
      {{"a b\\"}, "\"a b\\\\\""},
      {{"say \"hi\""}, "\"say \\\"hi\\\"\""},
      {{"x\\\"y"}, "\"x\\\\\\\"y\""},
      {{"", "tab\there"}, "\"\" \"tab\there\""},
      {{"tasklist", "/FI", "PID eq 10744"}, "tasklist /FI \"PID eq 10744\""},
  };
  for (const auto& [args, want] : cases) EXPECT_EQ(windowsCommandLine(args), want);
}

TEST(UpdaterUtf16, ConvertsAndRefusesEmbeddedNul) {
  EXPECT_EQ(utf16FromUtf8("C:\\X").value(), u"C:\\X");
  EXPECT_EQ(utf16FromUtf8("\xe6\x9b\xb4\xe6\x96\xb0").value(), u"\u66f4\u65b0");
  EXPECT_EQ(utf16FromUtf8("\xf0\x9f\x98\x80").value(), u"\U0001F600");
  EXPECT_EQ(utf16FromUtf8("a\xff" "b").value(), u"a\ufffdb");
  EXPECT_EQ(utf16FromUtf8("\xe6\x9b").value(), u"\ufffd\ufffd");
  EXPECT_EQ(utf16FromUtf8("").value(), u"");
  const auto nul = utf16FromUtf8(std::string("a\0b", 3));
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().message, "invalid argument");
}

}  // namespace
}  // namespace updater
