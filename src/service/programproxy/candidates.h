#pragma once
// Where the automatic import looks for browsers.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::service::programproxy {

struct AutoImportCandidate {
  std::string Name;  // the kind
  std::string Path;  // an executable to look for
};

// Where this system's browsers are usually installed, in the order they are
// looked at: the Linux folders below, or the Windows ones from the process's
// environment.
std::vector<AutoImportCandidate> defaultProgramCandidates();

// The usual Linux install locations, in the order they are looked at.
std::vector<std::string> defaultProgramSearchDirs();

// For each kind (chrome, edge, firefox) and each directory, the kind's usual
// launcher names. Blank directories give nothing; a path whose normalised form
// was already listed is dropped, so a folder named twice is looked at once.
// The file system is not touched.
std::vector<AutoImportCandidate> buildProgramSearchCandidates(const std::vector<std::string>& dirs);

// Windows: for each kind (chrome, edge, firefox), its install folder under
// the folders named by ProgramFiles, ProgramFiles(x86) and LOCALAPPDATA, as
// `env` gives them. A blank variable gives nothing; a path whose normalised
// form was already listed is dropped. The file system is not touched.
std::vector<AutoImportCandidate> buildWindowsProgramCandidates(const std::function<std::string(std::string_view)>& env);

}  // namespace ostrel::service::programproxy
