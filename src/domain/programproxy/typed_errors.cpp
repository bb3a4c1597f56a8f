/*
 * Builds failures that have both fields and an identity. A factory makes the typed node and wraps
 * it in an Error; a later check passes a sentinel's node to matches, which answers for exactly one
 * sentinel per type.
 */
#include "domain/programproxy/typed_errors.h"

#include <fmt/format.h>

#include <memory>

namespace ostrel::domain::programproxy {

// The base is built before the member, so the text is formatted while name is still whole, and
// only then is name moved. The name opera gives: unsupported program: "opera".
UnsupportedProgramError::UnsupportedProgramError(std::string name)
    : ErrorNode(fmt::format("unsupported program: \"{}\"", name), nullptr), Name(std::move(name)) {}

// Compares addresses, not texts, so rewording either message leaves matching intact.
bool UnsupportedProgramError::matches(const ErrorNode* sentinel) const {
  return sentinel == ErrUnsupportedProgram.node();
}

ProgramAlreadyImportedError::ProgramAlreadyImportedError(std::string name)
    : ErrorNode(fmt::format("program already imported: \"{}\"", name), nullptr), Name(std::move(name)) {}

bool ProgramAlreadyImportedError::matches(const ErrorNode* sentinel) const {
  return sentinel == ErrProgramAlreadyImported.node();
}

ProxyPortLimitError::ProxyPortLimitError(std::string localIP, int localPort, int limit)
    : ErrorNode(fmt::format("proxy port limit reached: {}:{} limit={}", localIP, localPort, limit), nullptr),
      LocalIP(std::move(localIP)),
      LocalPort(localPort),
      Limit(limit) {}

bool ProxyPortLimitError::matches(const ErrorNode* sentinel) const {
  return sentinel == ErrProxyPortLimitReached.node();
}

// The node is made as its concrete type, so the fields survive behind the base pointer.
Error unsupportedProgram(std::string name) {
  return Error(std::make_shared<UnsupportedProgramError>(std::move(name)));
}

Error programAlreadyImported(std::string name) {
  return Error(std::make_shared<ProgramAlreadyImportedError>(std::move(name)));
}

Error proxyPortLimit(std::string localIP, int localPort, int limit) {
  return Error(std::make_shared<ProxyPortLimitError>(std::move(localIP), localPort, limit));
}

}  // namespace ostrel::domain::programproxy
