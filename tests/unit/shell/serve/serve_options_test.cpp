// Browser-mode options from the command line and the environment.
#include "shell/serve/serve_options.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace ostrel::shell::serve {
namespace {

using Env = std::map<std::string, std::string>;

// Turns a result into one line of text, so that each case below can state its outcome, error or
// options, as a single string. A random token cannot be written down in advance and is known by
// its length of 43, so a fixed token in the table must not have that length.
std::string describe(const std::vector<std::string_view>& args, const Env& env) {
  // Keeps an unset variable, std::nullopt, apart from one set to an empty string.
  auto r = parseServeOptions(args, [&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
  if (!r) return "error " + r.error().message();
  // No case expects "off with a token", so a token filled in while serving is off fails the
  // comparison.
  if (!r->enabled) return r->token.empty() ? "off" : "off with a token";
  return "serve port " + std::to_string(r->port) + (r->token.size() == 43 ? " random token" : " token " + r->token);
}

// Options take one dash or two, and a port comes after = or as the next argument. With several
// ports the last one wins, and without any the port is 0. The command line beats the environment:
// with --serve given, even OSTREL_SERVE=maybe is no error.
TEST(ServeOptions, CommandLineAndEnvironment) {
  struct Case {
    std::vector<std::string_view> args;
    // Spaces and line breaks around OSTREL_SERVE and OSTREL_SERVE_PORT are dropped, so " 9000\n"
    // is 9000, while " 80" on the command line is refused. OSTREL_SERVE_TOKEN is not trimmed: a
    // line break at its end is an error.
    Env env;
    // Errors quote the bad argument with its special characters escaped: a line break shows as
    // \x0a and a quote gets a backslash, so the message stays on one line.
    std::string want;
  };
  // Sixteen characters, the shortest token accepted; the case with 15 fails.
  const std::string fixed = "0123456789abcdef";
  // Ports are digits only, from 0 to 65535, so 65536, +80 and an empty value are refused. A
  // variable that is set but empty counts as not set: the port stays 0 and the token is random. A
  // token of 513 characters is one over the limit.
  for (const auto& c : std::vector<Case>{
           {{}, {}, "off"},
           {{"--serve"}, {}, "serve port 0 random token"},
           {{"-serve"}, {}, "serve port 0 random token"},
           {{"--serve", "--port", "8080"}, {}, "serve port 8080 random token"},
           {{"--port=8080", "--serve"}, {}, "serve port 8080 random token"},
           {{"-serve", "-port=0"}, {}, "serve port 0 random token"},
           {{"--serve", "-port", "65535"}, {}, "serve port 65535 random token"},
           {{"--serve", "--port", "1", "--port", "2"}, {}, "serve port 2 random token"},
           // Bad ports and arguments.
           {{"--serve", "--port", "65536"}, {}, "error invalid port \"65536\""},
           {{"--serve", "--port", "abc"}, {}, "error invalid port \"abc\""},
           {{"--serve", "--port=-1"}, {}, "error invalid port \"-1\""},
           {{"--serve", "--port=+80"}, {}, "error invalid port \"+80\""},
           {{"--serve", "--port", " 80"}, {}, "error invalid port \" 80\""},
           {{"--serve", "--port="}, {}, "error invalid port \"\""},
           {{"--serve", "--port", "123456"}, {}, "error invalid port \"123456\""},
           {{"--serve", "--port"}, {}, "error missing value for --port"},
           {{"--x"}, {}, "error unknown argument \"--x\""},
           {{"--serve", "serve"}, {}, "error unknown argument \"serve\""},
           {{"---serve"}, {}, "error unknown argument \"---serve\""},
           {{"--serve=1"}, {}, "error unknown argument \"--serve=1\""},
           {{"--"}, {}, "error unknown argument \"--\""},
           {{"--serve", "a\nb\"c"}, {}, "error unknown argument \"a\\x0ab\\\"c\""},
           {{"--token", "0123456789abcdef"}, {}, "error unknown argument \"--token\""},
           // A port alone would silently open the window instead.
           {{"--port", "80"}, {}, "error --port needs --serve"},
           {{"--port", "80"}, {{"OSTREL_SERVE", "1"}}, "serve port 80 random token"},
           // The environment, and the command line winning over it.
           {{}, {{"OSTREL_SERVE", " TRUE "}}, "serve port 0 random token"},
           {{}, {{"OSTREL_SERVE", "yes"}}, "serve port 0 random token"},
           {{}, {{"OSTREL_SERVE", "On"}}, "serve port 0 random token"},
           {{}, {{"OSTREL_SERVE", "0"}}, "off"},
           {{}, {{"OSTREL_SERVE", "off"}}, "off"},
           {{}, {{"OSTREL_SERVE", ""}}, "off"},
           {{}, {{"OSTREL_SERVE", "maybe"}}, "error invalid OSTREL_SERVE \"maybe\""},
           {{"--serve"}, {{"OSTREL_SERVE", "0"}}, "serve port 0 random token"},
           {{"--serve"}, {{"OSTREL_SERVE", "maybe"}}, "serve port 0 random token"},
           {{}, {{"OSTREL_SERVE", "1"}, {"OSTREL_SERVE_PORT", "9000"}}, "serve port 9000 random token"},
           {{}, {{"OSTREL_SERVE", "1"}, {"OSTREL_SERVE_PORT", " 9000\n"}}, "serve port 9000 random token"},
           {{}, {{"OSTREL_SERVE", "1"}, {"OSTREL_SERVE_PORT", ""}}, "serve port 0 random token"},
           {{"--serve", "--port=7000"}, {{"OSTREL_SERVE_PORT", "9000"}}, "serve port 7000 random token"},
           {{}, {{"OSTREL_SERVE", "1"}, {"OSTREL_SERVE_PORT", "x"}}, "error OSTREL_SERVE_PORT: invalid port \"x\""},
           // Not serving: the other variables are not even read.
           {{}, {{"OSTREL_SERVE_PORT", "x"}, {"OSTREL_SERVE_TOKEN", "short"}}, "off"},
           // Tokens.
           {{"--serve"}, {{"OSTREL_SERVE_TOKEN", fixed}}, "serve port 0 token " + fixed},
           {{"--serve"}, {{"OSTREL_SERVE_TOKEN", "A-b_c.d~e+f/g=h=="}}, "serve port 0 token A-b_c.d~e+f/g=h=="},
           {{"--serve"}, {{"OSTREL_SERVE_TOKEN", ""}}, "serve port 0 random token"},
           {{"--serve"}, {{"OSTREL_SERVE_TOKEN", "0123456789abcde"}},
            "error OSTREL_SERVE_TOKEN is shorter than 16 characters"},
           {{"--serve"}, {{"OSTREL_SERVE_TOKEN", "0123456789 abcdef"}},
            "error OSTREL_SERVE_TOKEN may only hold letters, digits and \"-._~+/=\""},
           {{"--serve"}, {{"OSTREL_SERVE_TOKEN", "0123456789abcdef\n"}},
            "error OSTREL_SERVE_TOKEN may only hold letters, digits and \"-._~+/=\""},
           {{"--serve"}, {{"OSTREL_SERVE_TOKEN", std::string(513, 'a')}},
            "error OSTREL_SERVE_TOKEN is longer than 512 characters"},
       }) {
    // Spells out the arguments and variables, since a failure inside the loop would not show which
    // case it came from.
    std::string where;
    for (auto a : c.args) where += std::string(a) + " ";
    for (const auto& [k, v] : c.env) where += k + "=" + v + " ";
    EXPECT_EQ(describe(c.args, c.env), c.want) << where;
  }
}

TEST(ServeOptions, RandomTokensAreUrlSafeAndDiffer) {
  auto a = randomToken();
  auto b = randomToken();
  // Stops here if either call failed, as the lines below read the values.
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 43u);
  // npos means that no character lies outside the set. These need no escaping in a URL, and all of
  // them are also allowed in OSTREL_SERVE_TOKEN.
  EXPECT_EQ(a->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos)
      << *a;
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace ostrel::shell::serve
