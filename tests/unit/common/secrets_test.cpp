#include "common/secrets.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(MaskURLPasswords, MasksThePasswordOfEveryAddressInFreeText) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"GET https://user:hunter2@api.example/v1?x=1: refused", "GET https://user:xxxxx@api.example/v1?x=1: refused"},
      {"a http://u:p@h b ftp://v:q@k/c", "a http://u:xxxxx@h b ftp://v:xxxxx@k/c"},
      // A user without a password, and an '@' after the authority, stay.
      {"https://user@host/p", "https://user@host/p"},
      {"https://host/path?mail=a@b.c", "https://host/path?mail=a@b.c"},
      {"\"https://u:p@host\"", "\"https://u:xxxxx@host\""},
      {"no address here: a:b@c", "no address here: a:b@c"},
      {"cut https://u:pass", "cut https://u:pass"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(maskURLPasswords(c.in), c.want) << c.in;
}

TEST(RedactForLog, MasksAddressesAndReplySecretsTogether) {
  EXPECT_EQ(redactForLog(R"(post https://a:b@h/x: parse; body={"token":"t","n":1})"),
            R"(post https://a:xxxxx@h/x: parse; body={"token":"******","n":1})");
}

}  // namespace
}  // namespace ostrel
