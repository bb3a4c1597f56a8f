#include "platform/paths.h"

#include <shlobj.h>
#include <windows.h>

#include <cwchar>

#include "platform/windows/known_folders.h"
#include "platform/windows/wide.h"

namespace ostrel::platform {
namespace {

using windows::toUtf8;
using windows::toWide;

Error pathError(std::string_view what, const std::string& path, DWORD err) {
  return errorf("{} {}: {}", what, path, windows::errorText(err));
}

bool isAbsolute(const std::string& p) {
  return (p.size() >= 3 && p[1] == ':' && (p[2] == '\\' || p[2] == '/')) || p.starts_with("\\\\");
}

// Creates each missing component of `dir`; the separators are both slashes.
Status makeEach(const std::string& dir) {
  // Skip the drive ("C:\") or the share ("\\server\share\") prefix.
  size_t from = 3;
  if (dir.starts_with("\\\\")) {
    from = dir.find_first_of("\\/", dir.find_first_of("\\/", 2) + 1);
    if (from == std::string::npos) return ok();
    from += 1;
  }
  for (size_t end = dir.find_first_of("\\/", from);; end = dir.find_first_of("\\/", end + 1)) {
    const std::string prefix = dir.substr(0, end);
    if (!prefix.empty() && ::CreateDirectoryW(toWide(prefix).c_str(), nullptr) == 0) {
      const DWORD err = ::GetLastError();
      if (err != ERROR_ALREADY_EXISTS) return pathError("mkdir", prefix, err);
    }
    if (end == std::string::npos) break;
  }
  return ok();
}

}  // namespace

Result<std::string> userConfigDir() { return windows::roamingAppDataFolder(); }

Status makeDirectories(const std::string& dir) {
  if (!isAbsolute(dir)) return errorf("mkdir {}: not an absolute path", dir);
  OSTREL_CHECK(makeEach(dir));
  const DWORD attrs = ::GetFileAttributesW(toWide(dir).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return pathError("stat", dir, ::GetLastError());
  if ((attrs & FILE_ATTRIBUTE_DIRECTORY) == 0) return errorf("mkdir {}: not a directory", dir);
  return ok();
}

// The user's temporary folder (under the user's profile, private to the user
// by its access list), with a folder of ours in it.
Result<std::string> userTempDir() {
  wchar_t buf[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH) return Error("the user's temporary folder cannot be found");
  std::string base = toUtf8(std::wstring_view(buf, n));
  if (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
  return base + "\\ostrel-desktop\\tmp";
}

// The folder inherits the access list of the user's temporary folder, which
// only the user (and administrators) may enter. A junction or symbolic link in
// its place is refused: it could point anywhere.
Status makePrivateDir(const std::string& dir) {
  if (dir.empty()) return Error("no temporary directory");
  if (!isAbsolute(dir)) return errorf("temporary directory {} is not an absolute path", dir);
  OSTREL_CHECK(makeEach(dir));
  const DWORD attrs = ::GetFileAttributesW(toWide(dir).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return pathError("stat", dir, ::GetLastError());
  if ((attrs & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return errorf("temporary directory {} is not a directory", dir);
  }
  return ok();
}

Status writeWholeFile(const std::string& path, std::string_view text) {
  HANDLE file = ::CreateFileW(toWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return pathError("open", path, ::GetLastError());
  size_t done = 0;
  while (done < text.size()) {
    DWORD n = 0;
    if (!::WriteFile(file, text.data() + done, static_cast<DWORD>(text.size() - done), &n, nullptr)) {
      const DWORD err = ::GetLastError();
      ::CloseHandle(file);
      return pathError("write", path, err);
    }
    done += n;
  }
  if (!::CloseHandle(file)) return pathError("close", path, ::GetLastError());
  return ok();
}

bool isExistingFile(const std::string& path) {
  const DWORD attrs = ::GetFileAttributesW(toWide(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace ostrel::platform
