// Linux: fake browsers are shell scripts that fork a child carrying their
// arguments and wait for it, as a browser's main process does with its
// helpers; the stores follow $XDG_CONFIG_HOME.
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "domain/programproxy/errors.h"
#include "platform/environment.h"
#include "platform/path_text.h"
#include "service_os.h"

namespace ostrel::service::programproxy::testos {
namespace fs = std::filesystem;
namespace pp = domain::programproxy;

const BrowserNames& browserNames() {
  static const BrowserNames names{"chromium", "microsoft-edge", "firefox"};
  return names;
}

void writeFakeBrowser(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\nsh -c 'sleep 600; :' helper \"$@\" &\nwait\n";
  fs::permissions(path, fs::perms::owner_all);
}

// Not even root may run a file without an execute bit.
void makeUnstartable(const fs::path& path) { fs::permissions(path, fs::perms::owner_read); }

void endProcess(int pid) { ::kill(pid, SIGTERM); }

struct StoreHome::Held {
  std::optional<std::string> previous;
  ~Held() { previous ? platform::setEnv("XDG_CONFIG_HOME", *previous) : platform::unsetEnv("XDG_CONFIG_HOME"); }
};

StoreHome::StoreHome(const fs::path& root)
    : held_(std::make_unique<Held>()), name_("ostrel-test"), dir_(root / "config" / name_) {
  if (const char* old = std::getenv("XDG_CONFIG_HOME")) held_->previous = old;
  platform::setEnv("XDG_CONFIG_HOME", platform::utf8Of(root / "config"));
}

StoreHome::~StoreHome() = default;

SearchLayout searchLayout(const fs::path& root) {
  const fs::path bin = root / "bin";
  return {buildProgramSearchCandidates({platform::utf8Of(bin), platform::utf8Of(bin) + "/"}), bin / "chromium",
          bin / "microsoft-edge", bin / "msedge"};
}

std::vector<ImportFailure> systemImportFailures(const std::function<std::string(const std::string&)>& browser,
                                                const std::string& imported) {
  const std::string folder = imported.substr(0, imported.rfind('/') + 1);
  return {
      {browser("chromium.desktop"), &pp::ErrOnlyExeSupported, "only .exe file is supported"},
      {browser("chrome.sh"), &pp::ErrOnlyExeSupported, "only .exe file is supported"},
      {browser("google-chrome"), &pp::ErrProgramAlreadyImported, "program already imported: \"google-chrome\""},
      // The same path in other letter case is the same program.
      {folder + "CHROMIUM", &pp::ErrProgramAlreadyImported, "program already imported: \"CHROMIUM\""},
  };
}

}  // namespace ostrel::service::programproxy::testos
