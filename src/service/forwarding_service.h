#pragma once
// The active forwards of the running program: one local port per proxy
// session, inside the configured port range, each listening only after its
// session was extracted at the service. Nothing is persisted.
//
// Thread-safe. `mu_` guards `active_` and `extracted_` and is never held while
// settings are read, ports scanned, listeners started or closed, the gateway
// probed or the extractor called; final checks under the write lock make
// concurrent creations of one session or port safe (the loser closes its
// listener).
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "domain/forwarding/forwarding.h"
#include "domain/forwarding/listener.h"
#include "service/settings_reader.h"

namespace ostrel::service {

namespace df = domain::forwarding;

struct BatchCreateResult {
  df::BatchResult result;
  std::optional<Error> error;  // failures collected so far stay in `result`
};

class ForwardingService {
 public:
  // `probe` and `extract` may be null: the gateway then counts as unreachable
  // and every extraction fails.
  ForwardingService(SettingsReader& settings, df::PortScanner& scanner, df::ListenerFactory& factory,
                    df::UpstreamProbe* probe, df::SessionExtractor* extract);
  ~ForwardingService();

  // port <= 0 takes the first free port of the range.
  Result<df::Record> Create(const Context& ctx, df::Source source, int64_t port, std::string_view token,
                            bool skipExtraction);
  BatchCreateResult BatchCreate(const Context& ctx, std::vector<df::Source> sources, std::string_view token);
  // Sorted by port, with the gateway state, latency and live figures of now.
  std::vector<df::Record> List(const Context& ctx);
  // Returns once every connection of the forward has ended.
  Result<void> Release(const Context& ctx, int64_t port);
  Result<void> ReleaseAll(const Context& ctx);
  Result<std::pair<df::PortRange, std::vector<int64_t>>> DetectAvailablePorts(const Context& ctx);

 private:
  struct ActiveForward {
    df::Record record;
    std::unique_ptr<df::Listener> listener;
  };
  struct Configured {
    df::PortRange range;
    std::string bindIP;
  };

  Result<Configured> configuredRange(const Context& ctx);
  Result<std::vector<int64_t>> availablePorts(const Context& ctx, const Configured& c);
  // Create and BatchCreate reserve sessions the same way; their texts differ.
  struct ExtractWording {
    const char* label;          // in the log lines: "" or "batch "
    const char* noneExtracted;  // the failure when the service extracted none
    bool skipExtracted;         // sessions extracted before are not asked for again
  };
  static const ExtractWording kSingleWording, kBatchWording;
  struct Extracted {
    std::set<std::string> sessions;   // trimmed; empty when none had to be asked for
    std::vector<std::string> failed;  // as the service named them
  };
  // Reserves the sessions at the service. Fails when there is no extractor or
  // token, when the call fails or when the service extracted none.
  Result<Extracted> extract(const Context& ctx, std::string_view token, const std::vector<std::string>& sessions,
                            const ExtractWording& wording);
  Result<df::Record> startFirstAvailable(const Context& ctx, const std::string& bindIP,
                                         const std::vector<int64_t>& candidates, const df::Source& source);
  bool isSessionActive(const std::string& session) const;
  bool isSessionActiveLocked(const std::string& session) const;
  bool isPortActive(int64_t port) const;
  void markExtractedSessions(const std::vector<std::string>& sessions);
  df::ProbeResult probeStatus(const Context& ctx);

  SettingsReader& settings_;
  df::PortScanner& scanner_;
  df::ListenerFactory& factory_;
  df::UpstreamProbe* probe_;
  df::SessionExtractor* extract_;

  mutable std::shared_mutex mu_;
  std::map<int64_t, ActiveForward> active_;
  std::set<std::string> extracted_;
};

// Trims all five fields; valid when the session and the exit IP are not empty.
bool sanitizeSource(df::Source& source);
// The trimmed text when it is an IPv4 address (a mapped IPv6 form written as
// the dotted quad), else "127.0.0.1".
std::string resolveForwardBindIP(std::string_view text);
// "[a b c]"
std::string formatList(const std::vector<std::string>& items);

}  // namespace ostrel::service
