// The Windows command line as text; how a program reads it back is checked
// under wine in tests/unit/update (launch_updater_windows_test.cpp).
#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

namespace ostrel::platform {
namespace {

// A run of backslashes is literal unless a quote follows it, so only such runs are doubled. In
// a\"b the one backslash becomes two and the quote brings its own, giving three. The closing quote
// added around an argument with blanks counts too, so a final backslash doubles there but not in
// \\server\share\.
TEST(WindowsCommandLine, BackslashesDoubleOnlyBeforeAQuote) {
  struct Case {
    std::string arg, want;
  };
  for (const auto& c : {
           Case{"", R"("")"},
           Case{"--app-pid", "--app-pid"},
           Case{"C:\\Program Files\\ostrel-desktop\\updater.exe", R"("C:\Program Files\ostrel-desktop\updater.exe")"},
           Case{"tab\there", "\"tab\there\""},
           Case{R"(\\server\share\)", R"(\\server\share\)"},
           Case{R"(end in blank \)", R"("end in blank \\")"},
           Case{R"(end in blank \\)", R"("end in blank \\\\")"},
           Case{R"(a"b)", R"(a\"b)"},
           Case{R"(a\"b)", R"(a\\\"b)"},
           Case{R"(a\\"b c)", R"("a\\\\\"b c")"},
           Case{R"(a\b"c)", R"(a\b\"c)"},
           Case{R"(no\space\)", R"(no\space\)"},
           Case{R"(-Command $n='x';"Name='$n'")", R"("-Command $n='x';\"Name='$n'\"")"},
       }) {
    EXPECT_EQ(windowsQuoteArg(c.arg), c.want) << c.arg;
  }
  // The empty last argument has to appear as "", or the program would not receive it at all.
  EXPECT_EQ(windowsCommandLine("C:\\O D\\updater.exe", {"--installer", "C:\\O D\\updates\\setup.exe", ""}),
            R"("C:\O D\updater.exe" --installer "C:\O D\updates\setup.exe" "")");
}

}  // namespace
}  // namespace ostrel::platform
