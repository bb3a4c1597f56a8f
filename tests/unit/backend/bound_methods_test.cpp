// The methods the program binds and the methods the page's runtime offers as
// window.ostrel.App.<Method> are two lists in two languages: a method on one
// side only is either unreachable from the page or a call that can only fail.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "backend/dispatcher.h"
#include "backend/event_bus.h"
#include "update/bind.h"
#include "support/fake_services.h"

namespace ostrel::backend {
namespace {

// The string literals of `export const APP_METHODS = [ ... ]` in the runtime's
// source; empty when the list is not found, so that a moved list fails loudly.
std::set<std::string> pageMethods(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string src = text.str();
  std::smatch list;
  if (!std::regex_search(src, list, std::regex(R"(APP_METHODS\s*=\s*\[([^\]]*)\])"))) return {};
  std::set<std::string> names;
  const std::string body = list[1].str();
  const std::regex literal(R"re("([^"]*)")re");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), literal); it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1].str());
  }
  return names;
}

std::set<std::string> minus(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> out;
  for (const auto& s : a) {
    if (!b.contains(s)) out.insert(s);
  }
  return out;
}

std::string joined(const std::set<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

TEST(BoundMethodsTest, ProgramAndPageRuntimeOfferTheSameMethods) {
  // Wired as the program wires it: the facade's methods and the self-update's.
  Dispatcher dispatcher(std::make_shared<API>(ostrel::testing::withFakeServices()));
  EventBus events;
  ASSERT_TRUE(update::bindUpdateMethods(dispatcher, events, update::UpdateOptions{}, {}));
  const auto bound = dispatcher.Methods();
  const std::set<std::string> program(bound.begin(), bound.end());

  const std::set<std::string> page = pageMethods(OSTREL_PAGE_METHODS_FILE);
  ASSERT_FALSE(page.empty()) << "no APP_METHODS list in " << OSTREL_PAGE_METHODS_FILE;

  EXPECT_EQ(joined(minus(program, page)), "") << "bound by the program, missing from the page's runtime";
  EXPECT_EQ(joined(minus(page, program)), "") << "offered by the page's runtime, not bound by the program";
}

}  // namespace
}  // namespace ostrel::backend
