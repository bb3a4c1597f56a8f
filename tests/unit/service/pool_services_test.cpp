/*
 * Tests three thin services that clean up arguments and pass them to a client: the IP pool, the
 * user's own IPs and the balance. Each fake client stores what it last received, and the tests
 * read those fields back to see what the service sent on. The pool service also caches its region
 * tree, which is tested with a clock moved by hand and a count of client calls.
 */
#include <gtest/gtest.h>

#include "service/balance_service.h"
#include "service/ippool_service.h"
#include "service/myip_service.h"

namespace ostrel::service {
namespace {

using namespace domain;

class FakePool : public ippool::Client {
 public:
  Result<ippool::QueryResult> Query(const Context&, std::string_view token, const ippool::QueryFilter& f) const override {
    lastToken = token;
    lastQuery = f;
    return ippool::QueryResult{};
  }
  Result<ippool::OptionResult> QueryOptions(const Context&, std::string_view, const ippool::OptionFilter& f) const override {
    lastOptions = f;
    return ippool::OptionResult{};
  }
  Result<ippool::RegionResult> QueryRegions(const Context&) const override {
    // Counted before the failure check, so calls that fail are part of the totals the cache test
    // compares.
    regionCalls++;
    if (regionFail) return Error("region down");
    return regions;
  }
  // The client interface is const, so whatever the fake records during a call has to be mutable.
  mutable std::string lastToken;
  mutable ippool::QueryFilter lastQuery;
  mutable ippool::OptionFilter lastOptions;
  mutable int regionCalls = 0;
  bool regionFail = false;
  // Starts with one region on purpose, because an empty tree would not be served from the cache.
  ippool::RegionResult regions{{ippool::RegionNode{"United States", "US", {}}}};
};

TEST(IPPoolService, NormalisesArguments) {
  auto pool = std::make_shared<FakePool>();
  IPPoolService svc(pool);
  auto ctx = Context::background();
  // A page below 1 becomes 1. A size of 0 becomes the default of 100, and sizes over 200 are cut
  // to 200, so (-3, 500) is sent as (1, 200). A size of 1 is valid and passes unchanged.
  struct Case {
    int64_t page, size, wantPage, wantSize;
  } cases[] = {{0, 0, 1, 100}, {-3, 500, 1, 200}, {2, 200, 2, 200}, {3, 1, 3, 1}};
  for (const auto& c : cases) {
    ASSERT_TRUE(svc.Query(ctx, " t ", " US ", " ", "x ", " 7", c.page, c.size));
    EXPECT_EQ(pool->lastQuery.Page, c.wantPage);
    EXPECT_EQ(pool->lastQuery.PageSize, c.wantSize);
  }
  EXPECT_EQ(pool->lastToken, "t");
  EXPECT_EQ(pool->lastQuery.Country, "US");
  EXPECT_EQ(pool->lastQuery.State, "");
  EXPECT_EQ(pool->lastQuery.ASN, "7");
  ASSERT_TRUE(svc.QueryOptions(ctx, "t", " CiTy ", " US ", "", "", ""));
  // The facet is lowercased as well as trimmed, while filter values such as the country keep their
  // case.
  EXPECT_EQ(pool->lastOptions.Facet, "city");
  EXPECT_EQ(pool->lastOptions.Country, "US");
}

TEST(IPPoolService, RegionCache) {
  auto pool = std::make_shared<FakePool>();
  auto now = IPPoolService::Clock::time_point{} + std::chrono::hours(1);
  // The lambda refers to the local now, so each later change to it is seen by the service at once.
  IPPoolService svc(pool, [&] { return now; });
  auto ctx = Context::background();
  auto first = svc.QueryRegions(ctx);
  ASSERT_TRUE(first);
  now += std::chrono::seconds(179);
  auto second = svc.QueryRegions(ctx);
  EXPECT_EQ(pool->regionCalls, 1);
  // Both results point at the same tree: a cache hit shares the object and does not build a copy.
  EXPECT_EQ(first->get(), second->get());

  // Brings the age to 181 seconds, past the limit. The expired tree is not used to cover for a
  // failing client; the caller gets the error.
  now += std::chrono::seconds(2);
  pool->regionFail = true;
  auto failed = svc.QueryRegions(ctx);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "region down");
  pool->regionFail = false;
  ASSERT_TRUE(svc.QueryRegions(ctx));
  // One first load, one failure and one success make three. A failure is not remembered, so the
  // next call goes straight to the client.
  EXPECT_EQ(pool->regionCalls, 3);

  // An empty tree is kept but never served from the cache.
  pool->regions.Results.clear();
  now += std::chrono::seconds(181);
  ASSERT_TRUE(svc.QueryRegions(ctx));
  ASSERT_TRUE(svc.QueryRegions(ctx));
  // Both calls reached the client, three plus two, though no time passed between them.
  EXPECT_EQ(pool->regionCalls, 5);
}

class FakeMyIP : public myip::Client {
 public:
  Result<myip::QueryResult> Query(const Context&, std::string_view token, const myip::QueryFilter& f) const override {
    lastToken = token;
    last = f;
    return myip::QueryResult{};
  }
  Result<std::vector<myip::Country>> QueryCountries(const Context&, std::string_view, std::string_view lang) const override {
    lastLang = lang;
    return std::vector<myip::Country>{};
  }
  mutable std::string lastToken, lastLang;
  mutable myip::QueryFilter last;
};

class FakeBalance : public balance::Client {
 public:
  Result<balance::UserBalance> Query(const Context&, std::string_view token) const override {
    lastToken = token;
    return balance::UserBalance{5, 0, 0};
  }
  // A value no test sends as a token, so finding it unchanged proves that the client was not
  // called.
  mutable std::string lastToken = "unset";
};

TEST(MyIPAndBalanceServices, NormaliseAndRefuseBlankTokens) {
  auto ctx = Context::background();
  auto myipClient = std::make_shared<FakeMyIP>();
  MyIPService myipSvc(myipClient);
  ASSERT_TRUE(myipSvc.Query(ctx, " t ", "  ", " us ", std::nullopt, 0, 0));
  EXPECT_EQ(myipClient->lastToken, "t");
  EXPECT_EQ(myipClient->last.ShowIP, "");
  EXPECT_EQ(myipClient->last.CountryShort, "us");
  // Page 0 and size 0 stand for the defaults, here 1 and 20; the pool service uses a larger
  // default size.
  EXPECT_EQ(myipClient->last.Page, 1);
  EXPECT_EQ(myipClient->last.PageSize, 20);
  EXPECT_FALSE(myipClient->last.IsOnline.has_value());
  ASSERT_TRUE(myipSvc.Query(ctx, "t", "", "", false, 2, 1000));
  EXPECT_EQ(myipClient->last.PageSize, 200);
  // An online filter of false must arrive as false and not as absent, since the two ask for
  // different things.
  EXPECT_EQ(myipClient->last.IsOnline, std::optional<bool>(false));
  ASSERT_TRUE(myipSvc.QueryCountries(ctx, "t", " zh-TW "));
  EXPECT_EQ(myipClient->lastLang, "zh-TW");
  // The token is checked after trimming, so a single blank is refused just like an empty string.
  EXPECT_TRUE(is(myipSvc.Query(ctx, " ", "", "", std::nullopt, 1, 1).error(), myip::ErrMissingAuthToken));
  EXPECT_TRUE(is(myipSvc.QueryCountries(ctx, "", "en").error(), myip::ErrMissingAuthToken));

  auto balanceClient = std::make_shared<FakeBalance>();
  BalanceService balanceSvc(balanceClient);
  auto blank = balanceSvc.Query(ctx, "  ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "missing auth token");
  // The balance service has an error of its own, so code that looks for the myip error will not
  // match this one.
  EXPECT_FALSE(is(blank.error(), myip::ErrMissingAuthToken));
  EXPECT_EQ(balanceClient->lastToken, "unset");
  EXPECT_EQ(balanceSvc.Query(ctx, " t ")->Surplus, 5);
  EXPECT_EQ(balanceClient->lastToken, "t");
}

}  // namespace
}  // namespace ostrel::service
