#include <gtest/gtest.h>

#include "service/programproxy/command_text.h"

namespace ostrel::service::programproxy {
namespace {

TEST(FormatCommand, QuotesEveryPieceWithEscapes) {
  struct Case {
    std::string exe;
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {"C:\\B r\\x.exe", {"--a=1"}, R"("C:\\B r\\x.exe" "--a=1")"},
      {"/usr/bin/chromium", {}, R"("/usr/bin/chromium")"},
      {"x", {"say \"hi\"", "", "t\tn\n"}, R"("x" "say \"hi\"" "" "t\tn\n")"},
      {"x", {std::string("\x01\x7f", 2)}, R"("x" "\x01\x7f")"},
      {"x", {"caf\xc3\xa9", "\xff", "\xc2\x85"}, "\"x\" \"caf\xc3\xa9\" \"\\xff\" \"\\u0085\""},
  };
  for (const auto& c : cases) EXPECT_EQ(formatCommand(c.exe, c.args), c.want) << c.want;
}

TEST(WindowsCommandLine, QuotesArguments) {
  struct Case {
    std::string arg;
    std::string want;
  } cases[] = {
      {"", R"("")"},
      {"plain", "plain"},
      {"C:\\Program Files\\x.exe", R"("C:\Program Files\x.exe")"},
      {"a\tb", "\"a\tb\""},
      {"say\"hi", R"(say\"hi)"},
      {"a\\\"b", R"(a\\\"b)"},
      {"dir with space\\", R"("dir with space\\")"},
      {"no\\space\\", R"(no\space\)"},
      {"-Command $n='x';\"Name='$n'\"", R"("-Command $n='x';\"Name='$n'\"")"},
  };
  for (const auto& c : cases) EXPECT_EQ(windowsQuoteArg(c.arg), c.want) << c.arg;
  EXPECT_EQ(windowsCommandLine("C:\\A B\\chrome.exe", {"--proxy-server=127.0.0.1:1", ""}),
            R"("C:\A B\chrome.exe" --proxy-server=127.0.0.1:1 "")");
}

TEST(PIDQueryScripts, FillValuesWithSingleQuotesDoubled) {
  EXPECT_EQ(browserPIDQueryScript("chrome.exe", "C:\\Users\\o'neil\\Temp\\chrome\\ot_0123456789ab"),
            "$n='chrome.exe';$d='C:\\Users\\o''neil\\Temp\\chrome\\ot_0123456789ab';"
            "$x=Get-CimInstance Win32_Process -Filter \"Name='$n'\" | Where-Object { $_.CommandLine -and "
            "$_.CommandLine -like \"*--user-data-dir=*\" -and $_.CommandLine -like \"*$d*\" } | "
            "Select-Object -First 1 -ExpandProperty ProcessId;if ($x) { Write-Output $x }");
  EXPECT_EQ(firefoxPIDQueryScript("C:\\T\\it's\\ot_1"),
            "$p='C:\\T\\it''s\\ot_1';$x=Get-CimInstance Win32_Process -Filter \"Name='firefox.exe'\" | "
            "Where-Object { $_.CommandLine -and $_.CommandLine -like \"*-profile*\" -and "
            "$_.CommandLine -like \"*$p*\" } | Select-Object -First 1 -ExpandProperty ProcessId;"
            "if ($x) { Write-Output $x }");
}

}  // namespace
}  // namespace ostrel::service::programproxy
