/*
 * Checks the browser paths built for Windows from environment variables. The lookup is passed in
 * as a function, so the rules can be tested on any system and without touching the real
 * environment. Each folder gives one path per browser kind, and the kinds come in a fixed order.
 */
#include <gtest/gtest.h>

#include <map>

#include "service/programproxy/candidates.h"

namespace ostrel::service::programproxy {
namespace {

// Runs the builder over a map that plays the environment; a name not in the map reads as an empty
// string, like an unset variable. The transparent comparator std::less<> lets find take the
// string_view without building a string.
std::vector<std::string> windowsCandidates(const std::map<std::string, std::string, std::less<>>& env) {
  std::vector<std::string> out;
  const auto got = buildWindowsProgramCandidates([&](std::string_view name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  });
  for (const auto& c : got) out.push_back(c.Name + " " + c.Path);
  return out;
}

TEST(SearchCandidates, WindowsFoldersInKindOrder) {
  // Three folders and three kinds give nine paths. The kind is the outer order and the folder the
  // inner one: ProgramFiles, then ProgramFiles(x86), then LOCALAPPDATA. The non-ASCII user name
  // has to come through byte for byte.
  EXPECT_EQ(windowsCandidates({{"ProgramFiles", "C:\\Program Files"},
                               {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
                               {"LOCALAPPDATA", "C:\\Users\\Zoë\\AppData\\Local"}}),
            (std::vector<std::string>{
                "chrome C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
                "chrome C:\\Program Files (x86)\\Google\\Chrome\\Application\\chrome.exe",
                "chrome C:\\Users\\Zoë\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe",
                "edge C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe",
                "edge C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
                "edge C:\\Users\\Zoë\\AppData\\Local\\Microsoft\\Edge\\Application\\msedge.exe",
                "firefox C:\\Program Files\\Mozilla Firefox\\firefox.exe",
                "firefox C:\\Program Files (x86)\\Mozilla Firefox\\firefox.exe",
                "firefox C:\\Users\\Zoë\\AppData\\Local\\Mozilla Firefox\\firefox.exe",
            }));
  // A 32-bit system names one folder twice (in another case, with a trailing
  // separator): it is looked at once. A blank variable gives nothing.
  EXPECT_EQ(windowsCandidates({{"ProgramFiles", " C:\\Program Files "},
                               {"ProgramFiles(x86)", "c:\\program files\\"},
                               {"LOCALAPPDATA", "  "}}),
            (std::vector<std::string>{
                "chrome C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
                "edge C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe",
                "firefox C:\\Program Files\\Mozilla Firefox\\firefox.exe",
            }));
  // A drive root already ends in a separator, so joining must neither double it nor lose it.
  EXPECT_EQ(windowsCandidates({{"ProgramFiles", "D:\\"}}),
            (std::vector<std::string>{"chrome D:\\Google\\Chrome\\Application\\chrome.exe",
                                      "edge D:\\Microsoft\\Edge\\Application\\msedge.exe",
                                      "firefox D:\\Mozilla Firefox\\firefox.exe"}));
  // With no variable set there is no folder to fall back on, and the list is empty.
  EXPECT_TRUE(windowsCandidates({}).empty());
}

}  // namespace
}  // namespace ostrel::service::programproxy
