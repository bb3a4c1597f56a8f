/*
 * Pins two kinds of generated text: a command line with every piece quoted, and the PowerShell
 * queries that look up the process ID of a browser by its profile directory. Both are compared
 * whole, so any change in wording or quoting shows up here.
 */
#include <gtest/gtest.h>

#include "service/programproxy/command_text.h"

namespace ostrel::service::programproxy {
namespace {

TEST(FormatCommand, QuotesEveryPieceWithEscapes) {
  // An empty argument still prints as a pair of quotes, so it stays visible. Valid UTF-8 such as é
  // is kept, a stray byte is shown as \xff, and the control character U+0085 is escaped although
  // its encoding is valid.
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

TEST(PIDQueryScripts, FillValuesWithSingleQuotesDoubled) {
  // Inside a single-quoted PowerShell string a quote is written twice, so o'neil becomes o''neil;
  // a lone one would end the string early.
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
