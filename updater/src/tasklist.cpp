/*
 * Builds a tasklist query for one pid and searches the answer for that pid in quotes.
 */
#include "tasklist.h"

#include "text.h"

namespace updater {

std::vector<std::string> tasklistArguments(int64_t pid) {
  return {"/FI", "PID eq " + std::to_string(pid), "/FO", "CSV", "/NH"};
}

bool tasklistShowsProcess(std::string_view output, int64_t pid) {
  // Leading line breaks would otherwise hide the "INFO:" prefix.
  const std::string_view trimmed = trimSpace(output);
  if (trimmed.empty() || trimmed.starts_with("INFO:")) return false;
  return trimmed.find("\"" + std::to_string(pid) + "\"") != std::string_view::npos;
}

}  // namespace updater
