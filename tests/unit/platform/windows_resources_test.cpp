// What every executable of ours carries on Windows: the manifest that keeps
// it unelevated and makes UTF-8 the active code page, and the version block.
// Wine applies the code page from the manifest as Windows does; it does not
// show elevation (there is no UAC), so the execution level is read from the
// manifest itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/windows/wide.h"
#include "platform/this_process.h"

namespace ostrel::platform::windows {
namespace {

std::string ownManifest() {
  HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_MANIFEST);
  if (found == nullptr) return {};
  HGLOBAL loaded = ::LoadResource(nullptr, found);
  const auto* bytes = static_cast<const char*>(::LockResource(loaded));
  return bytes == nullptr ? std::string() : std::string(bytes, ::SizeofResource(nullptr, found));
}

TEST(WindowsResources, TheManifestAsksForNoElevationAndUtf8) {
  const std::string manifest = ownManifest();
  ASSERT_FALSE(manifest.empty()) << "no manifest resource";
  EXPECT_NE(manifest.find(R"(requestedExecutionLevel level="asInvoker")"), std::string::npos);
  EXPECT_EQ(manifest.find("requireAdministrator"), std::string::npos);
  EXPECT_NE(manifest.find(">UTF-8</activeCodePage>"), std::string::npos);
  EXPECT_EQ(::GetACP(), static_cast<UINT>(CP_UTF8));
}

// With UTF-8 as the code page, a narrow path the program builds names the same
// file as its UTF-16 form at the Windows call.
TEST(WindowsResources, NarrowPathsAreUtf8) {
  const std::string name = "ostrel-\xe5\x90\x8d\xe5\xad\x97-\xc3\xa9.txt";  // 名字, é
  const auto dir = std::filesystem::temp_directory_path();
  const std::string narrow = dir.string() + "\\" + name;
  std::ofstream(narrow) << "x";
  const std::wstring wide = dir.wstring() + L"\\" + toWide(name);
  const bool found = ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
  ::DeleteFileW(wide.c_str());
  EXPECT_TRUE(found) << "the narrow name did not reach Windows as UTF-8";
}

std::wstring versionString(const std::vector<char>& block, const wchar_t* name) {
  void* value = nullptr;
  UINT len = 0;
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
  if (::VerQueryValueW(block.data(), key.c_str(), &value, &len) == 0 || len == 0) return {};
  return static_cast<const wchar_t*>(value);
}

TEST(WindowsResources, TheVersionBlockNamesTheProduct) {
  auto path = currentExecutablePath();
  ASSERT_TRUE(path) << path.error().message();
  const std::wstring self = toWide(*path);
  const DWORD size = ::GetFileVersionInfoSizeW(self.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_NE(::GetFileVersionInfoW(self.c_str(), 0, size, block.data()), 0);

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_NE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len), 0);
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));  // 1.0
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);              // .0.0
  EXPECT_EQ(versionString(block, L"ProductName"), L"ostrel-desktop");
  EXPECT_EQ(versionString(block, L"CompanyName"), L"ostrel-desktop");
  EXPECT_EQ(versionString(block, L"FileVersion"), L"1.0.0.0");
  EXPECT_EQ(versionString(block, L"ProductVersion"), L"1.0.0");
}

}  // namespace
}  // namespace ostrel::platform::windows
