#include "backend/error_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/forwarding/forwarding.h"
#include "domain/programproxy/errors.h"
#include "domain/programproxy/typed_errors.h"

namespace ostrel::backend {
namespace {

namespace fwd = domain::forwarding;
namespace pp = domain::programproxy;

struct Case {
  const char* name;
  Error err;
  std::string want;
};

Error deep(const Error& e) { return wrap("start listener: %w", wrap("create forward failed: %w", e)); }

// The page's text is the code; the failure it stands for is its cause,
// unchanged, so everything the failure matched it still matches.
void expectCodeWrapping(const Error& got, const Case& c) {
  EXPECT_EQ(got.message(), c.want) << c.name;
  const auto* coded = as<CodedError>(got);
  ASSERT_NE(coded, nullptr) << c.name;
  EXPECT_EQ(got.node(), coded) << c.name << ": the code is the outermost error";
  EXPECT_EQ(coded->cause(), c.err.shared()) << c.name;
  EXPECT_TRUE(is(got, c.err)) << c.name;
}

TEST(MapForwardCreateError, Table) {
  const std::vector<Case> cases = {
      {"balance sentinel", wrap("ensure balance: %w", ErrBalanceInsufficient), "ERR_CODE:BALANCE_INSUFFICIENT"},
      {"invalid source", fwd::ErrInvalidForwardSource, "ERR_CODE:FORWARD_INVALID_SOURCE"},
      {"out of range", deep(fwd::ErrPortOutOfRange), "ERR_CODE:FORWARD_PORT_OUT_OF_RANGE"},
      {"occupied deep", deep(fwd::ErrPortOccupied), "ERR_CODE:FORWARD_PORT_OCCUPIED"},
      {"unavailable", deep(fwd::ErrPortUnavailable), "ERR_CODE:FORWARD_PORT_UNAVAILABLE"},
      {"session bound", deep(fwd::ErrSessionAlreadyBound), "ERR_CODE:FORWARD_SESSION_IN_USE"},
      // The client that reads the service's reply gives its words the identity.
      {"balance named by the service",
       wrap("extract sessions failed: %w",
            Error(std::make_shared<ErrorNode>("extract rejected: code=1001 message=余额不足 error=",
                                              ErrBalanceInsufficient.shared()))),
       "ERR_CODE:BALANCE_INSUFFICIENT"},
      // Words alone decide nothing.
      {"balance words without the identity", Error("Extract failed: InSufficient BALANCE on account"),
       "ERR_CODE:FORWARD_CREATE_FAILED"},
      {"unreachable service", Error("post https://api: connection refused"), "ERR_CODE:FORWARD_CREATE_FAILED"},
      // Identity comes before keywords: a port failure whose text mentions
      // the balance keeps its own code.
      {"identity before keywords", wrap("please recharge: %w", fwd::ErrPortOccupied),
       "ERR_CODE:FORWARD_PORT_OCCUPIED"},
  };
  for (const auto& c : cases) expectCodeWrapping(mapForwardCreateError(c.err), c);
}

TEST(NamesInsufficientBalance, Keywords) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"balance insufficient", true},
      {"  Insufficient Balance  ", true},
      {"insufficient credits left", true},
      {"NOT ENOUGH BALANCE", true},
      {"Please Recharge", true},
      {"失败：余额不足", true},
      {"失敗：餘額不足", true},
      {"请先充值", true},
      {"請先充值", true},
      {"", false},
      {" \t\n", false},
      {"balance ok", false},
      {"insufficient", false},
      {"余额充足", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(domain::balance::NamesInsufficientBalance(text), want) << text;
}

TEST(MapProgramImportError, Table) {
  const std::vector<Case> cases = {
      {"already imported", wrap("import: %w", pp::programAlreadyImported(" Chrome ")),
       "ERR_CODE:PROGRAM_ALREADY_IMPORTED:Chrome"},
      {"already imported blank", pp::programAlreadyImported("  "), "ERR_CODE:PROGRAM_ALREADY_IMPORTED"},
      {"unsupported", wrap("import: %w", pp::unsupportedProgram("notepad")),
       "ERR_CODE:PROGRAM_UNSUPPORTED:notepad"},
      {"unsupported blank", pp::unsupportedProgram(""), "ERR_CODE:PROGRAM_UNSUPPORTED"},
      {"invalid path", wrap("import: %w", pp::ErrInvalidProgramPath), "ERR_CODE:PROGRAM_INVALID_PATH"},
      {"only exe", pp::ErrOnlyExeSupported, "ERR_CODE:PROGRAM_ONLY_EXE"},
      // No forwarding codes and no balance keywords here.
      {"forwarding error", fwd::ErrPortOccupied, "ERR_CODE:PROGRAM_IMPORT_FAILED"},
      {"balance words", Error("insufficient balance"), "ERR_CODE:PROGRAM_IMPORT_FAILED"},
      {"anything else", Error("disk full"), "ERR_CODE:PROGRAM_IMPORT_FAILED"},
  };
  for (const auto& c : cases) expectCodeWrapping(mapProgramImportError(c.err), c);
}

TEST(MapProgramRuntimeError, Table) {
  struct RuntimeCase {
    const char* name;
    Error err;
    const char* action;
    std::string want;
  };
  const std::vector<RuntimeCase> cases = {
      {"port limit", wrap("start: %w", pp::proxyPortLimit("127.0.0.1", 20001, 1)), "start",
       "ERR_CODE:PROGRAM_PROXY_PORT_LIMIT:20001:1"},
      {"not found on stop", wrap("stop: %w", pp::ErrProgramNotFound), "stop", "ERR_CODE:PROGRAM_NOT_FOUND"},
      {"already running", pp::ErrProgramAlreadyRunning, "start", "ERR_CODE:PROGRAM_ALREADY_RUNNING"},
      {"invalid proxy", wrap("start: %w", pp::ErrInvalidProxyServer), "start", "ERR_CODE:PROGRAM_INVALID_PROXY"},
      {"invalid source", fwd::ErrInvalidForwardSource, "start", "ERR_CODE:FORWARD_INVALID_SOURCE"},
      {"out of range", deep(fwd::ErrPortOutOfRange), "start", "ERR_CODE:FORWARD_PORT_OUT_OF_RANGE"},
      {"occupied", deep(fwd::ErrPortOccupied), "start", "ERR_CODE:FORWARD_PORT_OCCUPIED"},
      {"unavailable", fwd::ErrPortUnavailable, "start", "ERR_CODE:FORWARD_PORT_UNAVAILABLE"},
      {"session bound", fwd::ErrSessionAlreadyBound, "stop", "ERR_CODE:FORWARD_SESSION_IN_USE"},
      {"other stop", Error("taskkill failed"), " stop ", "ERR_CODE:PROGRAM_STOP_FAILED"},
      {"other clear", Error("access denied"), "clear_cache", "ERR_CODE:PROGRAM_CLEAR_CACHE_FAILED"},
      {"other start", Error("exec failed"), "start", "ERR_CODE:PROGRAM_START_FAILED"},
      {"unknown action", Error("x"), "Stop", "ERR_CODE:PROGRAM_START_FAILED"},
      // The runtime mapping ignores the balance keywords.
      {"balance words", Error("insufficient balance"), "start", "ERR_CODE:PROGRAM_START_FAILED"},
  };
  for (const auto& c : cases) expectCodeWrapping(mapProgramRuntimeError(c.err, c.action), {c.name, c.err, c.want});
}

}  // namespace
}  // namespace ostrel::backend
