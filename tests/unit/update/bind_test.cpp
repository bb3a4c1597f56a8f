// The three methods bound in the dispatcher (no network: every case here
// fails or answers before a request would be sent).
#include <gtest/gtest.h>

#include "backend/dispatcher.h"
#include "support/fake_services.h"
#include "update/bind.h"

namespace ostrel::update {
namespace {

class UpdateBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    UpdateOptions o;
    // The http scheme is refused while the request is being built, so nothing connects to this
    // address.
    o.manifestURL = "http://127.0.0.1:1/ostrel/release/latest-release.json";
    ASSERT_TRUE(bindUpdateMethods(d, bus, o, [] {}));
  }
  // Folds success and failure into one string, so a single comparison checks both the outcome and
  // its exact text. The result is JSON: a version comes back with its quotes, as ok "1.0.8".
  std::string call(std::string_view method, std::string_view arg) {
    auto r = d.Call(method, arg);
    return r ? "ok " + *r : "err " + r.error().message();
  }
  backend::Dispatcher d{std::make_shared<backend::API>(ostrel::testing::withFakeServices())};
  backend::EventBus bus;
};

TEST_F(UpdateBinding, MethodsAnswerWithTheirRecordsAndTexts) {
  EXPECT_EQ(call("GetAppVersion", ""), "ok \"1.0.8\"");
  EXPECT_EQ(call("GetAppVersion", "{]"), "ok \"1.0.8\"") << "the argument of a method without request is ignored";
  // The manifest is only ever fetched over https.
  EXPECT_EQ(call("CheckUpdate", ""), "err build update request: scheme http is not https");
  // The argument is decoded first: an object with a string url gets as far as the scheme check,
  // while the number 7 and the array stop at decoding.
  EXPECT_EQ(call("StartUpdate", R"({"url":""})"), "err build update request: scheme http is not https");
  EXPECT_EQ(call("StartUpdate", R"({"url":7})"), "err invalid request: \"url\" must be a string");
  EXPECT_EQ(call("StartUpdate", "[]"), "err invalid request: body must be a JSON object");

  int events = 0;
  // Subscribed only now, so the count covers just the call below. The lambda refers to a local
  // that bus outlives.
  bus.subscribe([&events](const std::string&, const std::string&) { ++events; });
  EXPECT_EQ(call("StartUpdate", ""), "err build update request: scheme http is not https");
  EXPECT_EQ(events, 0) << "failures before the download send no progress";
}

// SetUp has already bound the names in d, which makes the single call here the second binding.
TEST_F(UpdateBinding, BindingTwiceIsRefused) {
  auto again = bindUpdateMethods(d, bus, UpdateOptions{}, nullptr);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "bind update methods: a method name is already bound");
}

}  // namespace
}  // namespace ostrel::update
