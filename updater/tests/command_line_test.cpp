// The command line: flag forms, validation order, usage and exit codes.
#include <gtest/gtest.h>

#include <sstream>

#include "fakes.h"
#include "options.h"
#include "paths.h"
#include "updater.h"

namespace updater {
namespace {

using Args = std::vector<std::string>;

// Compared byte for byte, so the order of the flags, the single dash and the space-plus-tab indent
// are all part of the expected output.
const std::string kUsage =
    "Usage of updater:\n"
    "  -app-exe string\n"
    "    \tpath to app executable\n"
    "  -app-pid int\n"
    "    \tpid of running app\n"
    "  -installer string\n"
    "    \tpath to installer executable\n";

// What one run leaves behind: exit code, error stream text and the number of program starts the
// fake recorded.
struct Outcome {
  int code;
  std::string err;
  size_t systemCalls;
};

// Runs the whole updater against fakes. The program name goes in front because runUpdater takes a
// full argv, while parseCommandLine below is given the flags alone.
Outcome run(const Args& args) {
  testing::FakeSystem sys;
  testing::StepClock clock;
  std::ostringstream err;
  Args argv{"updater"};
  argv.insert(argv.end(), args.begin(), args.end());
  const int code = runUpdater(argv, {sys, clock, [] { return std::chrono::system_clock::now(); }, err});
  return {code, err.str(), sys.calls.size()};
}

// Each case must fail, or print help, before a program is started. Validation errors are one line;
// parser errors add the usage text; help prints the usage alone and exits with 0 instead of 2.
TEST(UpdaterCommandLine, RejectsBeforeAnythingRuns) {
  const struct {
    Args args;
    int code;
    std::string err;
  } cases[] = {
      {{}, 2, "invalid arguments: --installer is required\n"},
      {{"--installer", "   "}, 2, "invalid arguments: --installer is required\n"},
      // The installer is checked before the pid, the pid before the executable.
      {{"--installer", " ", "--app-pid", "0"}, 2, "invalid arguments: --installer is required\n"},
      {{"--installer", "/opt/x/setup", "--app-pid", "0", "--app-exe", "/opt/x/app"}, 2,
       "invalid arguments: --app-pid must be > 0\n"},
      {{"-installer=/opt/x/setup", "-app-pid=-3"}, 2, "invalid arguments: --app-pid must be > 0\n"},
      {{"--installer", "/opt/x/setup", "--app-pid", "7"}, 2, "invalid arguments: --app-exe is required\n"},
      {{"--installer", "/opt/x/setup", "--app-pid", "7", "--app-exe", " \t"}, 2,
       "invalid arguments: --app-exe is required\n"},
      // The parser's own errors come with the usage listing.
      {{"--unknown", "x"}, 2, "flag provided but not defined: -unknown\n" + kUsage},
      {{"-installer", "/i", "-verbose"}, 2, "flag provided but not defined: -verbose\n" + kUsage},
      {{"--app-pid=abc"}, 2, "invalid value \"abc\" for flag -app-pid: parse error\n" + kUsage},
      {{"-app-pid", "12x"}, 2, "invalid value \"12x\" for flag -app-pid: parse error\n" + kUsage},
      {{"--app-pid=99999999999999999999"}, 2,
       "invalid value \"99999999999999999999\" for flag -app-pid: value out of range\n" + kUsage},
      {{"--installer"}, 2, "flag needs an argument: -installer\n" + kUsage},
      {{"---installer=/i"}, 2, "bad flag syntax: ---installer=/i\n" + kUsage},
      {{"-=x"}, 2, "bad flag syntax: -=x\n" + kUsage},
      // Help, in every spelling, even after valid flags.
      {{"-h"}, 0, kUsage},
      {{"-help"}, 0, kUsage},
      {{"--help"}, 0, kUsage},
      {{"--installer", "/i", "-h"}, 0, kUsage},
  };
  for (const auto& c : cases) {
    // Brackets keep the argument borders visible in a failure: a blank installer shows as
    // "[--installer][   ]".
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    const Outcome out = run(c.args);
    EXPECT_EQ(out.code, c.code);
    EXPECT_EQ(out.err, c.err);
    // FakeSystem records only the four ways of starting a program, so this proves that nothing was
    // started; process, open and stat checks are not counted.
    EXPECT_EQ(out.systemCalls, 0u);
  }
}

// Tests the parser without validation, which is why an empty installer or a pid of 0 is an
// accepted result here. Expected options are listed as installer, pid, executable.
TEST(UpdaterCommandLine, AcceptsBothDashFormsAndBothValueForms) {
  const struct {
    Args args;
    Options want;
  } cases[] = {
      {{"--installer", "/a/setup", "--app-pid", "42", "--app-exe", "/a/app"}, {"/a/setup", 42, "/a/app"}},
      {{"-installer=/a/setup", "-app-pid=42", "-app-exe=/a/app"}, {"/a/setup", 42, "/a/app"}},
      {{"--app-exe=/a/app", "-app-pid", "42", "--installer", "/a/setup"}, {"/a/setup", 42, "/a/app"}},
      // Only the first "=" separates; the next argument is taken as it is.
      {{"--installer=/a/b=c", "--app-exe", "-odd"}, {"/a/b=c", 0, "-odd"}},
      {{"-installer="}, {"", 0, ""}},
      // The last of repeated flags wins.
      {{"-app-pid", "1", "-app-pid", "2"}, {"", 2, ""}},
      // Flags end at the first non-flag or after "--".
      {{"--installer", "/i", "extra", "--app-pid", "5"}, {"/i", 0, ""}},
      {{"--installer", "/i", "--", "--app-pid", "5"}, {"/i", 0, ""}},
      {{"-", "--app-pid", "5"}, {"", 0, ""}},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    const ParsedCommandLine parsed = parseCommandLine(c.args);
    // The parser's error is printed on failure, and the test stops because the options mean
    // nothing unless the outcome is Run.
    ASSERT_EQ(parsed.outcome, ParsedCommandLine::Outcome::Run) << parsed.error;
    EXPECT_EQ(parsed.options.installer, c.want.installer);
    EXPECT_EQ(parsed.options.appPID, c.want.appPID);
    EXPECT_EQ(parsed.options.appExe, c.want.appExe);
  }
}

// The prefix picks the base: 0x is 16, 0b is 2, and 0o or a bare leading 0 is 8. So "010" gives 8,
// and "08" fails because 8 is no octal digit. An underscore may stand between digits or right
// after a prefix, but not first, last or doubled. The largest and smallest 64-bit values pass, and
// one step beyond either is "out of range", not a parse error.
TEST(UpdaterCommandLine, IntegerForms) {
  const struct {
    std::string text;
    int64_t value;
    std::string error;
  } cases[] = {
      {"42", 42, ""},
      {"+7", 7, ""},
      {"-7", -7, ""},
      {"0", 0, ""},
      {"0x1F", 31, ""},
      {"010", 8, ""},
      {"0o17", 15, ""},
      {"0b101", 5, ""},
      {"1_000", 1000, ""},
      {"0x_1f", 31, ""},
      {"9223372036854775807", INT64_MAX, ""},
      {"-9223372036854775808", INT64_MIN, ""},
      {"9223372036854775808", 0, "value out of range"},
      {"-9223372036854775809", 0, "value out of range"},
      {"", 0, "parse error"},
      {"-", 0, "parse error"},
      {"abc", 0, "parse error"},
      {" 5", 0, "parse error"},
      {"5 ", 0, "parse error"},
      {"08", 0, "parse error"},
      {"0x", 0, "parse error"},
      {"1__0", 0, "parse error"},
      {"_1", 0, "parse error"},
      {"1_", 0, "parse error"},
      {"1.5", 0, "parse error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = parseFlagInteger(c.text);
    // An empty error text marks a case that must parse; for the others the value column is not
    // looked at.
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(*got, c.value);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message, c.error);
    }
  }
}

// In the installer path the outer blanks go first, then "." is dropped, "updates/.." cancels out
// and the double slash shrinks to one, leaving /opt/x/updates/setup.
TEST(UpdaterCommandLine, ValidationTrimsThenCleansBothPaths) {
  const auto got = validateOptions({"  /opt/x/./updates/../updates//setup ", 9, "\t/opt/x/bin/../app\n"});
  ASSERT_TRUE(got.has_value()) << got.error().message;
#ifdef _WIN32
  // The default path style follows the platform, so the same input comes out with backslashes
  // here.
  EXPECT_EQ(got->installer, "\\opt\\x\\updates\\setup");
  EXPECT_EQ(got->appExe, "\\opt\\x\\app");
#else
  EXPECT_EQ(got->installer, "/opt/x/updates/setup");
  EXPECT_EQ(got->appExe, "/opt/x/app");
#endif
  EXPECT_EQ(got->appPID, 9);
  // "." cleans to a non-empty path, yet it was checked blank before cleaning.
  EXPECT_EQ(validateOptions({"/i", 9, " "}).error().message, "--app-exe is required");
}

// A ".." removes the name before it, is dropped at the root and is kept at the start of a relative
// path. In "../a/../../b" the second ".." cancels "a" and the third has nothing left to cancel,
// which gives "../../b". An empty result is written as ".".
TEST(UpdaterPaths, CleanPosix) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//a//b/", "/a/b"},
      {"a/./b/.", "a/b"},
      {"a/b/../c", "a/c"},
      {"a/..", "."},
      {"../a/../../b", "../../b"},
      {"/../a", "/a"},
      {"/a/b/../../..", "/"},
      {"a\\b", "a\\b"},  // a backslash is an ordinary character here
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(cleanPath(in, PathStyle::Posix), want) << in;
}

// Both slash kinds separate names and come out as backslashes. A drive or a \\host\share prefix is
// a volume that ".." cannot remove. "C:" without a slash is relative to the drive's current
// directory, so "C:x\.." becomes "C:." and not "C:\". The case of the drive letter is kept.
TEST(UpdaterPaths, CleanWindows) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:/Program Files/X/./app.exe", "C:\\Program Files\\X\\app.exe"},
      {"C:\\X\\updates\\..\\app.exe", "C:\\X\\app.exe"},
      {"C:\\..\\X", "C:\\X"},
      {"C:", "C:."},
      {"C:x\\..", "C:."},
      {"c:\\", "c:\\"},
      {"\\\\host\\share\\a\\..\\b", "\\\\host\\share\\b"},
      {"//host/share/", "\\\\host\\share\\"},
      {"a/b\\c", "a\\b\\c"},
      {"..\\..\\x", "..\\..\\x"},
  };
  // Naming the style lets the Windows rules be tested on any platform, as the Posix ones are
  // above.
  for (const auto& [in, want] : cases) EXPECT_EQ(cleanPath(in, PathStyle::Windows), want) << in;
}

// The parent of a file directly below a root is that root with its slash, so "C:\app.exe" gives
// "C:\" and not the drive-relative "C:". Joining onto "." leaves no "./" in front.
TEST(UpdaterPaths, ParentAndJoin) {
  EXPECT_EQ(parentDir("/opt/x/app", PathStyle::Posix), "/opt/x");
  EXPECT_EQ(parentDir("/app", PathStyle::Posix), "/");
  EXPECT_EQ(parentDir("app", PathStyle::Posix), ".");
  EXPECT_EQ(parentDir("C:\\Program Files\\X\\app.exe", PathStyle::Windows), "C:\\Program Files\\X");
  EXPECT_EQ(parentDir("C:\\app.exe", PathStyle::Windows), "C:\\");
  EXPECT_EQ(parentDir("\\\\host\\share\\app.exe", PathStyle::Windows), "\\\\host\\share\\");
  EXPECT_EQ(joinPath("/opt/x", "logs", PathStyle::Posix), "/opt/x/logs");
  EXPECT_EQ(joinPath(".", "logs", PathStyle::Posix), "logs");
  EXPECT_EQ(joinPath("C:\\X", "logs", PathStyle::Windows), "C:\\X\\logs");
}

}  // namespace
}  // namespace updater
