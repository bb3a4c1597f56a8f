#pragma once
// Program-proxy failures that carry fields. Each matches its sentinel, so
// `is(err, ErrX)` finds them through any wrapping; `as<T>(err)` gives the fields.
#include <string>

#include "common/error.h"
#include "domain/programproxy/errors.h"

namespace ostrel::domain::programproxy {

// `Name` is the imported file's base name without extension, case kept.
class UnsupportedProgramError final : public ErrorNode {
 public:
  explicit UnsupportedProgramError(std::string name);
  bool matches(const ErrorNode* sentinel) const override;
  std::string Name;
};

class ProgramAlreadyImportedError final : public ErrorNode {
 public:
  explicit ProgramAlreadyImportedError(std::string name);
  bool matches(const ErrorNode* sentinel) const override;
  std::string Name;
};

class ProxyPortLimitError final : public ErrorNode {
 public:
  ProxyPortLimitError(std::string localIP, int localPort, int limit);
  bool matches(const ErrorNode* sentinel) const override;
  std::string LocalIP;
  int LocalPort = 0;
  int Limit = 0;
};

// Error values holding one of the types above.
Error unsupportedProgram(std::string name);
Error programAlreadyImported(std::string name);
Error proxyPortLimit(std::string localIP, int localPort, int limit);

}  // namespace ostrel::domain::programproxy
