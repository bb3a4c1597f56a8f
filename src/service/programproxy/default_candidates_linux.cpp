/*
 * Builds the Linux list of browser paths from the default search folders.
 */
#include "service/programproxy/candidates.h"

namespace ostrel::service::programproxy {

std::vector<AutoImportCandidate> defaultProgramCandidates() {
  return buildProgramSearchCandidates(defaultProgramSearchDirs());
}

}  // namespace ostrel::service::programproxy
