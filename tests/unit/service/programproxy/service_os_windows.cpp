// Windows: fake browsers are copies of the browser stand-in (tests/windows),
// which starts one helper of itself with its own command line and stays; the
// stores live in the roaming AppData folder, which no variable moves, so each
// test's store gets a folder of its own there.
//
// Wine cannot show two things of Windows here. It hands a freed process ID
// out again much later than Windows does, so no case sees an ID reused: the
// service holds its launch's process handle (the ID stays that process's) and
// checks the start time of a main process found by ID; the rule is proven on
// a made-up table (ProcessTree.*). And it keeps no access lists, so the
// privacy of the profiles (inherited from the user's temporary folder) is not
// shown; Linux checks its own form (ProfilesStayTheUsersOwn).
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "domain/programproxy/errors.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "service_os.h"
#include "support/temp_dir.h"

namespace ostrel::service::programproxy::testos {
namespace fs = std::filesystem;
namespace pp = domain::programproxy;

const BrowserNames& browserNames() {
  static const BrowserNames names{"chrome.exe", "msedge.exe", "firefox.exe"};
  return names;
}

void writeFakeBrowser(const fs::path& path) {
  fs::create_directories(path.parent_path());
  fs::copy_file(platform::pathFromUtf8(OSTREL_BROWSER_STAND_IN), path, fs::copy_options::overwrite_existing);
}

// A file of the right name that holds no program: CreateProcessW refuses it.
void makeUnstartable(const fs::path& path) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "not a program\r\n";
}

void endProcess(int pid) {
  HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return;
  ::TerminateProcess(process, 1);
  ::CloseHandle(process);
}

struct StoreHome::Held {
  explicit Held(const std::string& appData) : dir(appData, "ostrel-pps-") {}
  testing::TempDir dir;
};

StoreHome::StoreHome(const fs::path& /*root*/) {
  auto appData = platform::userConfigDir();
  if (!appData) throw std::runtime_error(appData.error().message());
  held_ = std::make_unique<Held>(*appData);
  const fs::path folder = platform::pathFromUtf8(held_->dir.path());
  name_ = platform::utf8Of(folder.filename()) + "/ostrel-test";
  dir_ = folder / "ostrel-test";
}

StoreHome::~StoreHome() = default;

// The install folders as the environment names them: ProgramFiles(x86) is
// ProgramFiles again, with a trailing separator.
SearchLayout searchLayout(const fs::path& root) {
  const std::string programFiles = platform::utf8Of(root / "pf");
  const std::string local = platform::utf8Of(root / "local");
  auto env = [&](std::string_view name) -> std::string {
    if (name == "ProgramFiles") return programFiles;
    if (name == "ProgramFiles(x86)") return programFiles + "\\";
    if (name == "LOCALAPPDATA") return local;
    return "";
  };
  return {buildWindowsProgramCandidates(env),
          platform::pathFromUtf8(programFiles + "\\Google\\Chrome\\Application\\chrome.exe"),
          platform::pathFromUtf8(programFiles + "\\Microsoft\\Edge\\Application\\msedge.exe"),
          platform::pathFromUtf8(local + "\\Microsoft\\Edge\\Application\\msedge.exe")};
}

std::vector<ImportFailure> systemImportFailures(const std::function<std::string(const std::string&)>& browser,
                                                const std::string& imported) {
  // Windows' names ignore letter case and take either separator.
  std::string respelt = imported;
  std::transform(respelt.begin(), respelt.end(), respelt.begin(), [](char c) {
    return c == '\\' ? '/' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  });
  return {
      {browser("chrome.bat"), &pp::ErrOnlyExeSupported, "only .exe file is supported"},
      {browser("Google Chrome.lnk"), &pp::ErrOnlyExeSupported, "only .exe file is supported"},
      // Another installation of a kind already there.
      {browser("beta\\chrome.exe"), &pp::ErrProgramAlreadyImported, "program already imported: \"chrome\""},
      {respelt, &pp::ErrProgramAlreadyImported, "program already imported: \"CHROME\""},
  };
}

}  // namespace ostrel::service::programproxy::testos
