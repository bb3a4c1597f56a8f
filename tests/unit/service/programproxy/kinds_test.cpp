/*
 * Tests the small text rules that decide which browser a program is: name to kind, path to a
 * comparable form, and path to base name and extension. They work on text alone and handle both
 * Windows and Unix separators.
 */
#include <gtest/gtest.h>

#include "service/programproxy/kinds.h"

namespace ostrel::service::programproxy {
namespace {

TEST(ProgramKind, ByName) {
  // Names are matched whole, after trimming and without regard to case: "chrom", "edgey" and
  // "my-firefox" resemble known names and still give an empty kind, which means not supported.
  struct Case {
    const char* name;
    const char* kind;
  } cases[] = {
      {"chrome", "chrome"},        {" Chrome ", "chrome"},          {"msedge", "edge"},
      {"MSEDGE", "edge"},          {"edge", "edge"},                {"firefox", "firefox"},
      {"firefox-esr", "firefox"},  {"google-chrome", "chrome"},     {"google-chrome-stable", "chrome"},
      {"chromium", "chrome"},      {"chromium-browser", "chrome"},  {"microsoft-edge-stable", "edge"},
      {"notepad", ""},             {"opera", ""},                   {"", ""},
      {"chrom", ""},               {"edgey", ""},                   {"my-firefox", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveProgramKind(c.name), c.kind) << c.name;
}

TEST(ProgramKind, NormalisedPathsCompareAcrossCaseAndSeparators) {
  // The normalized form is lowercase with forward slashes and is meant for comparing.
  EXPECT_EQ(normalizeProgramPath("  C:\\Program Files\\Google\\Chrome.EXE \t"), "c:/program files/google/chrome.exe");
  EXPECT_EQ(normalizeProgramPath("C:/Program Files/Google/chrome.exe"),
            normalizeProgramPath("c:\\PROGRAM FILES\\google\\CHROME.exe"));
  EXPECT_EQ(normalizeProgramPath("   "), "");
}

TEST(ProgramKind, ExtensionAndBaseName) {
  // No extension at all is accepted, as is .exe in either case. Anything else is refused, even a
  // bare final dot, yet the base name is still cut at that dot. The base name keeps its case, as
  // Opera shows.
  struct Case {
    const char* path;
    bool accepted;
    const char* base;
  } cases[] = {
      {"C:\\Apps\\Opera.EXE", true, "Opera"},
      {"/usr/bin/chromium", true, "chromium"},
      {"C:\\x.y\\msedge.exe", true, "msedge"},  // a dot in a folder is no extension
      {"/opt/a.b/firefox", true, "firefox"},
      {"/usr/share/applications/chromium.desktop", false, "chromium"},
      {"C:\\Users\\me\\Desktop\\chrome.lnk", false, "chrome"},
      {"/home/me/chrome.sh", false, "chrome"},
      {"/home/me/chrome.", false, "chrome"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hasExecutableExtension(c.path), c.accepted) << c.path;
    EXPECT_EQ(programBaseName(c.path), c.base) << c.path;
  }
}

}  // namespace
}  // namespace ostrel::service::programproxy
