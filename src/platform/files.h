#pragma once
// Files the program writes for itself (the update's installer and log), with
// what each system needs to keep them safe: no link followed where a file is
// created, no handle left to programs we start, a replace in one step.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace ostrel::platform {

// A program file being written, such as a downloaded installer. Errors name
// the step and the path ("open PATH: reason"). Not thread-safe.
class ProgramFile {
 public:
  ProgramFile() = default;
  ~ProgramFile() { close(); }
  ProgramFile(const ProgramFile&) = delete;
  ProgramFile& operator=(const ProgramFile&) = delete;

  // Creates `path`, or empties the file there. A symbolic link in its place
  // (on Windows any reparse point) is refused rather than followed. A new file
  // may be run by everyone and written by the user (0755 on Linux; Windows
  // runs files by their extension). Programs we start do not inherit it.
  Status create(const std::string& path);
  Status write(std::string_view bytes);
  // Flushes the contents to disk and closes the file.
  Status syncAndClose();
  // Closes the file without flushing it, as when it is given up (Windows
  // removes no file that is still open).
  void close();

 private:
  std::string path_;
  std::intptr_t handle_ = -1;
};

// Appends `text` to `path` in one write, creating the file (0644 on Linux)
// when missing, so lines of concurrent writers never interleave.
Status appendToFile(const std::string& path, std::string_view text);

// Moves `from` to `to` in one step, replacing a file at `to`; on Windows
// written through to disk before it returns.
Status replaceFile(const std::string& from, const std::string& to);

// Creates the directory `dir` (0755 on Linux) unless it is one already; its
// parent must exist. "mkdir DIR: reason" otherwise.
Status makeDirectory(const std::string& dir);

}  // namespace ostrel::platform
