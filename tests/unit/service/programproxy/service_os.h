#pragma once
// What the ProgramProxyService tests do their own way on each system
// (service_os_linux.cpp, service_os_windows.cpp): fake browsers, the program
// store's place, ending a browser from outside, where the automatic import
// looks, and the import cases of the system's own file names.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "service/programproxy/candidates.h"

namespace ostrel::service::programproxy::testos {

// File names of fake browsers of each kind, as the system's browsers are
// named.
struct BrowserNames {
  std::string chrome;
  std::string edge;
  std::string firefox;
};
const BrowserNames& browserNames();

// A fake browser at `path`, its folder made: a main process that starts one
// helper of its own with the same arguments, and stays with it until killed.
void writeFakeBrowser(const std::filesystem::path& path);

// `path` stays where it is, but can no longer be started.
void makeUnstartable(const std::filesystem::path& path);

// Ends the process `pid` alone, as when the user closes the browser: its
// helper stays.
void endProcess(int pid);

// The program store's place for one test, apart from the user's own stores,
// until the object goes.
class StoreHome {
 public:
  // Below `root` where the system lets the store's folder be chosen.
  explicit StoreHome(const std::filesystem::path& root);
  ~StoreHome();
  StoreHome(const StoreHome&) = delete;
  StoreHome& operator=(const StoreHome&) = delete;

  // For NewProgramStore.
  const std::string& name() const { return name_; }
  // The folder of the store's file.
  const std::filesystem::path& dir() const { return dir_; }

 private:
  struct Held;
  std::unique_ptr<Held> held_;
  std::string name_;
  std::filesystem::path dir_;
};

// Where the automatic import looks below `root` (one folder named twice), and
// where it would find a chrome and two edges, the first of them the one taken.
struct SearchLayout {
  std::vector<AutoImportCandidate> candidates;
  std::filesystem::path chrome;
  std::filesystem::path edge;
  std::filesystem::path secondEdge;
};
SearchLayout searchLayout(const std::filesystem::path& root);

// An import that fails: the path, the error it is and its text.
struct ImportFailure {
  std::string path;
  const Error* sentinel;
  std::string text;
};
// The failing imports of the system's own file names, once `imported` (a
// chrome) is in the store. `browser` writes a fake browser under a file name
// (folders below it allowed) and gives its path.
std::vector<ImportFailure> systemImportFailures(const std::function<std::string(const std::string&)>& browser,
                                                const std::string& imported);

}  // namespace ostrel::service::programproxy::testos
