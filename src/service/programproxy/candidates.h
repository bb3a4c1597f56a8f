#pragma once
// Where the automatic import looks for browsers.
#include <string>
#include <vector>

namespace ostrel::service::programproxy {

struct AutoImportCandidate {
  std::string Name;  // the kind
  std::string Path;  // an executable to look for
};

// The usual Linux install locations, in the order they are looked at.
std::vector<std::string> defaultProgramSearchDirs();

// For each kind (chrome, edge, firefox) and each directory, the kind's usual
// launcher names. Blank directories give nothing; a path whose normalised form
// was already listed is dropped, so a folder named twice is looked at once.
// The file system is not touched.
std::vector<AutoImportCandidate> buildProgramSearchCandidates(const std::vector<std::string>& dirs);

}  // namespace ostrel::service::programproxy
