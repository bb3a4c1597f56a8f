// Log lines carry outside text (target names, paths); none of it may start a
// new line or reach a terminal as a control sequence.
#include "common/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/strings.h"

namespace ostrel {
namespace {

TEST(EscapeControlForLog, ControlsAndBrokenUtf8AreWrittenOut) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"plain text: a-b_c/d\\e", "plain text: a-b_c/d\\e"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1b[2Jclear", "\\x1b[2Jclear"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xc2\x9b" "31m", "c1 \\u009b31m"},  // CSI as a UTF-8 character
      {"\xc2\xa0nbsp \xe3\x80\x80ideo \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80", "\xc2\xa0nbsp \xe3\x80\x80ideo \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80"},
      {"lone \x9b byte", "lone \\x9b byte"},
      {"cut \xe4\xb8", "cut \\xe4\\xb8"},
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeControlForLog(c.in), c.want) << c.in;
}

TEST(Log, EachCallIsOneLine) {
  std::vector<std::string> lines;
  log::setSink([&](std::string_view l) { lines.emplace_back(l); });
  log::printf("[forwarding] inbound http target={}", "x\n2026/01/01 00:00:00 [forwarding] forged");
  log::line("ends with its own newline\n");
  log::setSink(nullptr);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[forwarding] inbound http target=x\\n2026/01/01 00:00:00 [forwarding] forged");
  EXPECT_EQ(lines[1], "ends with its own newline");
}

}  // namespace
}  // namespace ostrel
