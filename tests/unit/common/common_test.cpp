// Errors, contexts, text helpers and the configuration record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "common/result.h"
#include "common/strings.h"
#include "config/config.h"
#include "platform/environment.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;

const Error ErrSentinel("sentinel");
const Error ErrOther("other");

struct TypedError : ErrorNode {
  explicit TypedError(int code) : ErrorNode("typed " + std::to_string(code), nullptr), code(code) {}
  bool matches(const ErrorNode* s) const override { return s == ErrSentinel.node(); }
  int code;
};

TEST(Error, WrappingKeepsIdentityAndText) {
  Error wrapped = wrap("outer: %w", wrap("load settings: %w", ErrSentinel));
  EXPECT_EQ(wrapped.message(), "outer: load settings: sentinel");
  EXPECT_TRUE(is(wrapped, ErrSentinel));
  EXPECT_FALSE(is(wrapped, ErrOther));
  // Same text, different identity: never confused.
  EXPECT_FALSE(is(Error("sentinel"), ErrSentinel));
  EXPECT_EQ(wrap("no verb", ErrSentinel).message(), "no verb");
  EXPECT_TRUE(is(wrap("no verb", ErrSentinel), ErrSentinel));
}

TEST(Error, TypedErrorsCarryFieldsAndMatchTheirSentinel) {
  Error typed(std::make_shared<TypedError>(7));
  Error wrapped = wrap("start: %w", typed);
  ASSERT_NE(as<TypedError>(wrapped), nullptr);
  EXPECT_EQ(as<TypedError>(wrapped)->code, 7);
  EXPECT_TRUE(is(wrapped, ErrSentinel));
  EXPECT_EQ(as<TypedError>(ErrOther), nullptr);
}

Result<int> half(int v) {
  if (v % 2 != 0) return errorf("odd value {}", v);
  return v / 2;
}

Result<int> quarter(int v) {
  OSTREL_TRY(int h, half(v));
  return half(h);
}

TEST(Result, TryPropagatesTheFirstError) {
  EXPECT_EQ(*quarter(8), 2);
  EXPECT_EQ(quarter(6).error().message(), "odd value 3");
  EXPECT_EQ(quarter(5).error().message(), "odd value 5");
  Result<void> fine;
  EXPECT_TRUE(fine);
  Result<void> failed = ErrOther;
  EXPECT_TRUE(is(failed.error(), ErrOther));
}

TEST(Context, DeadlinesAndCancellationFlowToChildren) {
  auto bg = Context::background();
  EXPECT_FALSE(bg.done());
  bg.cancel();  // background can never be cancelled
  EXPECT_FALSE(bg.done());

  auto parent = Context::withCancel(bg);
  auto child = Context::withTimeout(parent, 1h);
  auto grandchild = Context::withCancel(child);
  parent.cancel();
  ASSERT_TRUE(grandchild.err());
  EXPECT_TRUE(is(*grandchild.err(), ErrContextCanceled));

  auto shortParent = Context::withTimeout(bg, 20ms);
  auto longChild = Context::withTimeout(shortParent, 1h);
  EXPECT_EQ(longChild.deadline(), shortParent.deadline()) << "a child never outlives its parent";
  std::this_thread::sleep_for(30ms);
  ASSERT_TRUE(longChild.err());
  EXPECT_TRUE(is(*longChild.err(), ErrContextDeadlineExceeded));

  auto sibling = Context::withCancel(bg);
  auto other = Context::withCancel(bg);
  sibling.cancel();
  EXPECT_FALSE(other.done()) << "cancelling a child never reaches its parent or siblings";
}

TEST(Strings, SplitHostPort) {
  struct Case {
    const char* in;
    const char* host;
    const char* port;  // nullptr: fails
  };
  const Case cases[] = {
      {"example.org:80", "example.org", "80"},
      {"[::1]:8080", "::1", "8080"},
      {"[fe80::1%eth0]:1", "fe80::1%eth0", "1"},
      {":80", "", "80"},
      {"host:", "host", ""},
      {"example.org", nullptr, nullptr},
      {"::1", nullptr, nullptr},
      {"[::1]", nullptr, nullptr},
      {"[::1]x:80", nullptr, nullptr},
      {"a:b:c", nullptr, nullptr},
      {"[a]:b]:1", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto r = splitHostPort(c.in);
    if (c.port == nullptr) {
      EXPECT_FALSE(r) << c.in;
      continue;
    }
    ASSERT_TRUE(r) << c.in << ": " << r.error().message();
    EXPECT_EQ(r->first, c.host) << c.in;
    EXPECT_EQ(r->second, c.port) << c.in;
  }
  EXPECT_EQ(joinHostPort("::1", "80"), "[::1]:80");
  EXPECT_EQ(joinHostPort("10.0.0.1", "80"), "10.0.0.1:80");
  EXPECT_EQ(trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(lower("MiXeD-1"), "mixed-1");
}

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

TEST(Strings, TrimRemovesUnicodeWhiteSpaceOnly) {
  std::vector<char32_t> space = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20,   0x85,   0xA0,
                                 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c = 0x2000; c <= 0x200A; ++c) space.push_back(c);
  std::string all;
  for (char32_t c : space) {
    const std::string w = utf8(c);
    EXPECT_EQ(trim(w + "user@example.com" + w), "user@example.com") << std::hex << uint32_t(c);
    all += w;
  }
  EXPECT_EQ(trim(all + "a" + all + "b" + all), "a" + all + "b") << "inner white space stays";
  EXPECT_EQ(trim(all), "");

  // Not white space, or bytes that merely end like it: kept whole.
  for (char32_t c : {char32_t(0x200B), char32_t(0x180E), char32_t(0xFEFF), char32_t(0x3001), char32_t(0x1F000),
                     char32_t(0x4E2D), char32_t(0x2080)}) {
    const std::string w = utf8(c);
    EXPECT_EQ(trim(w + "x" + w), w + "x" + w) << std::hex << uint32_t(c);
  }
  EXPECT_EQ(trim("\x80\x80 x \xE3\x80"), "\x80\x80 x \xE3\x80") << "stray bytes are not white space";
}

TEST(Strings, ParseIntIsStrict) {
  EXPECT_EQ(*parseInt("65535"), 65535);
  EXPECT_EQ(*parseInt("-7"), -7);
  EXPECT_EQ(*parseInt("+7"), 7);
  for (const char* bad : {"", "+", "1x", " 1", "1.0", "99999999999999999999"}) EXPECT_FALSE(parseInt(bad)) << bad;
}

TEST(Strings, Base64EncodesWithPadding) {
  // RFC 4648's test vectors, and bytes above 0x7f.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
      {"\x89PNG", "iVBORw=="},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(base64Encode(in), want) << in;
  // The URL-safe form: "-" and "_" for "+" and "/", no padding.
  EXPECT_EQ(base64Encode("\xfb\xff", Base64::urlNoPadding), "-_8");
  EXPECT_EQ(base64Encode("\xfb\xff"), "+/8=");
  EXPECT_EQ(base64Encode("f", Base64::urlNoPadding), "Zg");
}

TEST(Config, EnvironmentOverridesAndEmptyMeansUnset) {
  platform::unsetEnv("OSTREL_API_BASE_URL");
  platform::setEnv("OSTREL_IPPOOL_QUERY_BASE_URL", "");
  platform::setEnv("OSTREL_UPSTREAM_ADDR", " 127.0.0.1:1080 ");
  platform::setEnv("OSTREL_UPSTREAM_PASSWORD", " p ");
  auto c = config::Default();
  EXPECT_EQ(c.APIBaseURL, config::kDefaultOrigin);
  EXPECT_EQ(c.IPPoolQueryBaseURL, config::kDefaultOrigin);
  EXPECT_EQ(c.IPPoolRegionBaseURL, config::kDefaultOrigin);
  EXPECT_EQ(c.UpstreamAddr, " 127.0.0.1:1080 ") << "values are taken exactly as set";
  EXPECT_EQ(c.UpstreamPassword, " p ");
  EXPECT_EQ(c.UpstreamUser, "");
  EXPECT_EQ(c.KeyringService, "ostrel-desktop-release");
  EXPECT_EQ(c.KeyringAccount, "jwt-session");
  EXPECT_EQ(c.APITimeout, 15s);
  EXPECT_EQ(c.IPPoolTimeout, 15s);
  EXPECT_EQ(c.UpstreamTimeout, 8s);
  platform::unsetEnv("OSTREL_UPSTREAM_ADDR");
  EXPECT_EQ(config::Default().UpstreamAddr, config::kDefaultUpstreamAddr);
}

}  // namespace
}  // namespace ostrel
