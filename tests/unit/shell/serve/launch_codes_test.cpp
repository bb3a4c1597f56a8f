/*
 * Checks launch codes that work once, expire and are limited in number. The fixture gives the
 * store a clock that reads its own time point, so time stands still until a test adds to it. Each
 * test mints codes, then redeems them to see which are still taken.
 */
#include "shell/serve/launch_codes.h"

#include <gtest/gtest.h>

#include <set>

namespace ostrel::shell::serve {
namespace {

using namespace std::chrono_literals;

class LaunchCodesTest : public ::testing::Test {
 protected:
  std::chrono::steady_clock::time_point now{};
  LaunchCodes codes{100ms, [this] { return now; }};

  std::string mint() {
    auto c = codes.mint();
    EXPECT_TRUE(c) << c.error().message();
    return c ? *c : "";
  }
};

TEST_F(LaunchCodesTest, EachCodeIsAcceptedOnceAndOnlyAsMinted) {
  const std::string a = mint();
  const std::string b = mint();
  EXPECT_EQ(a.size(), 43u);
  EXPECT_NE(a, b);
  // Empty, one character short, one too long, and the right length with other text. None of these
  // tries uses up a real code.
  for (const std::string& wrong : {std::string(), a.substr(0, 42), a + "x", std::string(43, 'A')}) {
    EXPECT_FALSE(codes.redeem(wrong)) << wrong;
  }
  // Either order; the other stays valid.
  EXPECT_TRUE(codes.redeem(b));
  EXPECT_FALSE(codes.redeem(b)) << "a replay";
  EXPECT_TRUE(codes.redeem(a));
  EXPECT_FALSE(codes.redeem(a)) << "a replay";
}

TEST_F(LaunchCodesTest, ExpireAfterTheirTime) {
  const std::string early = mint();
  now += 60ms;
  const std::string later = mint();
  now += 40ms;  // the first one's last moment has passed
  // Minted at 0ms and now 100ms old: a code is refused from the very moment its time is up.
  EXPECT_FALSE(codes.redeem(early));
  now += 59ms;
  // Minted at 60ms and redeemed at 159ms, so 99ms old and just within its time.
  EXPECT_TRUE(codes.redeem(later));
}

TEST_F(LaunchCodesTest, OnlyTheNewestAreKept) {
  std::vector<std::string> minted;
  // One more than the store keeps, so exactly the first is pushed out.
  for (size_t i = 0; i < LaunchCodes::kKept + 1; ++i) minted.push_back(mint());
  EXPECT_EQ(std::set<std::string>(minted.begin(), minted.end()).size(), minted.size());
  EXPECT_FALSE(codes.redeem(minted.front())) << "the oldest was forgotten";
  for (size_t i = 1; i < minted.size(); ++i) EXPECT_TRUE(codes.redeem(minted[i])) << i;
}

}  // namespace
}  // namespace ostrel::shell::serve
