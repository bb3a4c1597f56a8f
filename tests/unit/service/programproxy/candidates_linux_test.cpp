/*
 * Checks the full list of browser paths that the Linux search tries for a given set of folders.
 * Candidates are grouped by kind, then by folder, then by executable name, so every chrome path
 * comes before the first edge path.
 */
#include <gtest/gtest.h>

#include "service/programproxy/candidates.h"

namespace ostrel::service::programproxy {
namespace {

TEST(SearchCandidates, KindOrderThenFolderAndEachPathOnce) {
  // The second folder repeats the first once blanks and the trailing slash are gone, and the third
  // is blank. Two folders remain, with five chrome, three edge and two firefox names each: twenty
  // paths.
  const auto got = buildProgramSearchCandidates({"/opt/apps", " /opt/apps/ ", "  ", "/usr/bin"});
  std::vector<std::string> paths;
  for (const auto& c : got) paths.push_back(c.Name + " " + c.Path);
  const std::vector<std::string> want{
      "chrome /opt/apps/google-chrome",  "chrome /opt/apps/google-chrome-stable", "chrome /opt/apps/chromium",
      "chrome /opt/apps/chromium-browser", "chrome /opt/apps/chrome",             "chrome /usr/bin/google-chrome",
      "chrome /usr/bin/google-chrome-stable", "chrome /usr/bin/chromium",         "chrome /usr/bin/chromium-browser",
      "chrome /usr/bin/chrome",          "edge /opt/apps/microsoft-edge",          "edge /opt/apps/microsoft-edge-stable",
      "edge /opt/apps/msedge",           "edge /usr/bin/microsoft-edge",           "edge /usr/bin/microsoft-edge-stable",
      "edge /usr/bin/msedge",            "firefox /opt/apps/firefox",              "firefox /opt/apps/firefox-esr",
      "firefox /usr/bin/firefox",        "firefox /usr/bin/firefox-esr"};
  EXPECT_EQ(paths, want);
}

}  // namespace
}  // namespace ostrel::service::programproxy
