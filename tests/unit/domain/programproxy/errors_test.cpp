#include <gtest/gtest.h>

#include "domain/programproxy/typed_errors.h"

namespace ostrel::domain::programproxy {
namespace {

TEST(ProgramProxyErrors, TypedErrorsMatchOnlyTheirSentinelThroughWrapping) {
  struct Case {
    Error err;
    const Error* sentinel;
    const char* text;
  } cases[] = {
      {unsupportedProgram("notepad"), &ErrUnsupportedProgram, "unsupported program: \"notepad\""},
      {programAlreadyImported("chrome"), &ErrProgramAlreadyImported, "program already imported: \"chrome\""},
      {proxyPortLimit("127.0.0.1", 10001, 5), &ErrProxyPortLimitReached,
       "proxy port limit reached: 127.0.0.1:10001 limit=5"},
  };
  const Error* all[] = {&ErrUnsupportedProgram, &ErrProgramAlreadyImported, &ErrProxyPortLimitReached,
                        &ErrProgramNotFound};
  for (const auto& c : cases) {
    EXPECT_EQ(c.err.message(), c.text);
    const Error wrapped = wrap("start program: %w", c.err);
    for (const Error* s : all) EXPECT_EQ(is(wrapped, *s), s == c.sentinel) << c.text << " vs " << s->message();
  }
  const Error limitErr = wrap("x: %w", proxyPortLimit("10.0.0.2", 2000, 5));
  const auto* limit = as<ProxyPortLimitError>(limitErr);
  ASSERT_NE(limit, nullptr);
  EXPECT_EQ(limit->LocalIP, "10.0.0.2");
  EXPECT_EQ(limit->LocalPort, 2000);
  EXPECT_EQ(limit->Limit, 5);
  const Error unsupportedErr = wrap("x: %w", unsupportedProgram("Opera"));
  const auto* unsupported = as<UnsupportedProgramError>(unsupportedErr);
  ASSERT_NE(unsupported, nullptr);
  EXPECT_EQ(unsupported->Name, "Opera");
}

}  // namespace
}  // namespace ostrel::domain::programproxy
