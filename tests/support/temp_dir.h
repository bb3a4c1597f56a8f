#pragma once
// Temporary directories for tests, on std::filesystem. Paths are UTF-8 text
// (platform/path_text.h turns them into std::filesystem paths).
#include <filesystem>
#include <string>

namespace ostrel::testing {

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
 public:
  // Under the system's temporary directory ($TMPDIR, else /tmp on Linux; the
  // user's temporary folder on Windows), or under `base` when given; the name
  // starts with `prefix`.
  explicit TempDir(const std::string& base = "", const std::string& prefix = "test-");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Removes `path` and everything in it. A program that has just ended may hold
// its files a moment longer (under wine its handles are closed only after its
// end is reported), so a removal that fails is tried again for up to 10 s.
// False when it still failed.
bool removeTree(const std::filesystem::path& path);

}  // namespace ostrel::testing
