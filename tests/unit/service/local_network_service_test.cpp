/*
 * Checks how LocalNetworkService picks an answer from an ordered list of providers, tidies it,
 * decides eligibility and caches the outcome. Fixture builds the service over up to four scripted
 * providers that append their names to one shared list, so a test can tell who was asked and in
 * what order. Time comes from the fixture's own clock, which a test moves by hand to cross the
 * cache age. The rule for eligibility and the trimming are also tested directly, as free functions
 * without a service.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/local_network_service.h"

namespace ostrel::service {
namespace {

using domain::localnetwork::Info;
using domain::localnetwork::Provider;

// Answers with a fixed outcome and records that it was asked.
class FakeProvider : public Provider {
 public:
  FakeProvider(std::string name, Result<Info> answer, std::vector<std::string>* asked)
      : name_(std::move(name)), answer_(std::move(answer)), asked_(asked) {}
  Result<Info> Detect(const Context&) const override {
    // Recorded before the outcome is looked at, so a provider that fails still shows up in the
    // list.
    asked_->push_back(name_);
    if (!answer_) return answer_.error();
    Info info = *answer_;
    // Stamps the provider's own name on the answer, overwriting any Source in the script, so the
    // result tells which provider it came from.
    info.Source = name_;
    return info;
  }
  std::string Name() const override { return name_; }

 private:
  std::string name_;
  Result<Info> answer_;
  std::vector<std::string>* asked_;
};

Info found(std::string ip, std::string country, std::string code) {
  Info i;
  i.IP = std::move(ip);
  i.Country = std::move(country);
  i.CountryCode = std::move(code);
  return i;
}

// The providers keep a pointer to asked and the clock lambda captures this, so a Fixture has to
// stay where it was built: a copy or move would leave both pointing at the old object.
struct Fixture {
  explicit Fixture(std::vector<Result<Info>> answers) {
    const char* names[] = {"p1", "p2", "p3", "p4"};
    std::vector<std::shared_ptr<const Provider>> providers;
    // Takes at most four answers, because names has four entries and is indexed without a check.
    for (size_t i = 0; i < answers.size(); ++i)
      providers.push_back(std::make_shared<FakeProvider>(names[i], answers[i], &asked));
    svc = std::make_unique<LocalNetworkService>(providers, [this] { return now; });
  }
  Info resolve() {
    auto got = svc->Resolve(Context::background());
    EXPECT_TRUE(got);
    return *got;
  }
  std::vector<std::string> asked;
  LocalNetworkService::Clock::time_point now{std::chrono::hours(1000)};
  std::unique_ptr<LocalNetworkService> svc;
};

TEST(LocalNetworkService, AsksInOrderUntilAUsefulAnswer) {
  const Error status429("unexpected status: 429");
  const Error notSuccess("request status not success");
  struct Case {
    const char* name;
    std::vector<Result<Info>> answers;
    std::vector<std::string> asked;
    Info want;
  };
  Info p1 = found("1.1.1.1", "", "US");
  p1.Source = "p1";
  Info p2 = found("2.2.2.2", "Germany", "DE");
  p2.Source = "p2";
  Info p3 = found("3.3.3.3", "Japan", "JP");
  p3.Source = "p3";
  Info onlyCountry = found("", "Chile", "");
  onlyCountry.Source = "p2";
  // Each row gives the scripted answers, the providers expected to be asked, and the result. A
  // failed Result and an answer with only blank fields both pass the question on; one non-blank
  // field, such as " Chile ", is enough to stop.
  const Case cases[] = {
      {"first answers", {p1, p2, p3, p3}, {"p1"}, p1},
      {"429 moves on", {status429, p2, p3, p3}, {"p1", "p2"}, p2},
      {"status fail moves on", {status429, notSuccess, p3, p3}, {"p1", "p2", "p3"}, p3},
      {"empty answer moves on", {found(" ", "", "\t"), p2, p3, p3}, {"p1", "p2"}, p2},
      {"a country alone is an answer", {Info{}, found("", " Chile ", ""), p3, p3}, {"p1", "p2"}, onlyCountry},
      {"all fail", {status429, notSuccess, Info{}, Error("timeout")}, {"p1", "p2", "p3", "p4"}, Info{}},
  };
  // A new Fixture for each row keeps the cached result of one row from answering the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.answers);
    Info got = f.resolve();
    EXPECT_EQ(f.asked, c.asked);
    EXPECT_EQ(got.IP, c.want.IP);
    EXPECT_EQ(got.Country, c.want.Country);
    EXPECT_EQ(got.CountryCode, c.want.CountryCode);
    EXPECT_EQ(got.Source, c.want.Source);
    // Holds for the "all fail" row too: with no country code known, the machine counts as
    // eligible.
    EXPECT_TRUE(got.Eligible);
    EXPECT_EQ(got.NotEligibleReason, "");
  }
}

TEST(LocalNetworkService, ChinaIsNotEligible) {
  Fixture f({found(" 1.2.3.4 ", "", " cn "), found("2.2.2.2", "", "US")});
  Info got = f.resolve();
  // An answer that makes the machine not eligible is still an answer, so p2 with its "US" is not
  // consulted.
  EXPECT_EQ(f.asked, std::vector<std::string>{"p1"});
  EXPECT_EQ(got.IP, "1.2.3.4");
  EXPECT_EQ(got.Country, "");
  EXPECT_EQ(got.CountryCode, "CN");
  EXPECT_FALSE(got.Eligible);
  EXPECT_EQ(got.NotEligibleReason, "not eligible");
  EXPECT_EQ(got.Source, "p1");
}

TEST(LocalNetworkService, EligibilityRule) {
  struct Case {
    const char* code;
    bool eligible;
  };
  // Only the whole code CN, after trimming and in either case, is refused. CNN shows that a prefix
  // does not count, and an empty code is eligible.
  for (auto c : {Case{"CN", false}, Case{" cn\n", false}, Case{"cN", false}, Case{"CNN", true}, Case{"HK", true},
                 Case{"", true}}) {
    SCOPED_TRACE(c.code);
    Info in = found("1.2.3.4", "", c.code);
    in.Eligible = !c.eligible;  // stale values are replaced
    in.NotEligibleReason = c.eligible ? "stale" : "";
    Info got = applyEligibility(in);
    EXPECT_EQ(got.Eligible, c.eligible);
    EXPECT_EQ(got.NotEligibleReason, c.eligible ? "" : "not eligible");
  }
}

TEST(LocalNetworkService, CachesForTwoMinutesIncludingFailure) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "failed detection" : "answer");
    Result<Info> answer = fail ? Result<Info>(Error("unreachable")) : Result<Info>(found("1.2.3.4", "", "US"));
    Fixture f({answer, answer, answer, answer});
    // One resolution costs four questions when every provider fails, and one when p1 answers at
    // once.
    size_t round = fail ? 4 : 1;
    Info first = f.resolve();
    EXPECT_EQ(f.asked.size(), round);

    // At an age of 119 seconds the result is still served from the cache, so the count does not
    // move.
    f.now += std::chrono::seconds(119);
    Info again = f.resolve();
    EXPECT_EQ(f.asked.size(), round);
    EXPECT_EQ(again.IP, first.IP);
    EXPECT_EQ(again.Source, first.Source);
    EXPECT_TRUE(again.Eligible);

    // The age counts from the last resolution, not the last call.
    f.now += std::chrono::seconds(2);
    // The age is now 121 seconds, so the providers are asked again and the age restarts here.
    f.resolve();
    EXPECT_EQ(f.asked.size(), 2 * round);
    f.now += std::chrono::seconds(119);
    f.resolve();
    EXPECT_EQ(f.asked.size(), 2 * round);
    // Brings the age to exactly 120 seconds, which already counts as expired: 119 is served, 120
    // is not.
    f.now += std::chrono::seconds(1);
    f.resolve();
    EXPECT_EQ(f.asked.size(), 3 * round);
  }
}

TEST(LocalNetworkService, NormalizeTrimsAndUppercases) {
  Info in = found(" 1.2.3.4\t", " United States ", " us ");
  in.Source = " p1 ";
  // Eligibility fields are set to values that differ from the defaults, to show that normalizing
  // text leaves them alone.
  in.Eligible = false;
  in.NotEligibleReason = "kept";
  Info got = normalizeDetectedInfo(in);
  EXPECT_EQ(got.IP, "1.2.3.4");
  EXPECT_EQ(got.Country, "United States");
  EXPECT_EQ(got.CountryCode, "US");
  EXPECT_EQ(got.Source, "p1");
  EXPECT_FALSE(got.Eligible);
  EXPECT_EQ(got.NotEligibleReason, "kept");
}

}  // namespace
}  // namespace ostrel::service
