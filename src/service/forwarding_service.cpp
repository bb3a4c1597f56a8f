/*
 * Opens, lists and closes local listeners, each tied to one proxy session and kept in `active_`
 * under its port. Create and BatchCreate clean the source, read the configured range, settle the
 * candidate ports, have the session extracted unless told to skip that, and end in
 * startFirstAvailable, the one place that adds to `active_`. Their checks before that are early
 * exits; the ones that decide run after the listener has started, under the write lock. Release
 * and ReleaseAll take entries out of the map first and close them after unlocking.
 */
#include "service/forwarding_service.h"

#include <algorithm>
#include <mutex>

#include "common/error_cause.h"
#include "common/log.h"
#include "common/strings.h"
#include "domain/settings/network.h"

namespace ostrel::service {

using df::ErrForwardNotFound;
using df::ErrInvalidForwardSource;
using df::ErrPortOccupied;
using df::ErrPortOutOfRange;
using df::ErrPortUnavailable;
using df::ErrSessionAlreadyBound;

// Trims in place, so what the caller stores and compares afterwards is the trimmed form. Country,
// State and City may be empty.
bool sanitizeSource(df::Source& s) {
  for (std::string* f : {&s.Session, &s.ExitIP, &s.Country, &s.State, &s.City}) *f = trim(*f);
  return !s.Session.empty() && !s.ExitIP.empty();
}

std::string resolveForwardBindIP(std::string_view text) {
  // The bind-address rule of a manual binding: IPv4 (mapped forms included), else loopback.
  return domain::settings::ResolveBindIP({"manual", "", "", std::string(text), "", ""});
}

std::string formatList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ' ';
    out += items[i];
  }
  return out + "]";
}

ForwardingService::ForwardingService(SettingsReader& settings, df::PortScanner& scanner, df::ListenerFactory& factory,
                                     df::UpstreamProbe* probe, df::SessionExtractor* extract)
    : settings_(settings), scanner_(scanner), factory_(factory), probe_(probe), extract_(extract) {}

// Closes what still listens; a destructor has no way to return the error, so it is dropped.
ForwardingService::~ForwardingService() { (void)ReleaseAll(Context::background()); }

// Nothing is kept between calls: a changed range or address applies to the next creation, while
// running forwards stay where they are.
Result<ForwardingService::Configured> ForwardingService::configuredRange(const Context& ctx) {
  auto s = settings_.Get(ctx);
  if (!s) return wrap("load settings: %w", s.error());
  // Only saving bounds a range, so a stored one may reach past the last port:
  // it ends there instead.
  const int64_t end = domain::settings::RangePassesMaxPort(s->StartPort, s->PortCount)
                          ? domain::settings::kMaxPort
                          : s->StartPort + s->PortCount - 1;
  // The end is inclusive: start 10000 with count 100 gives 10000 to 10099.
  return Configured{{s->StartPort, end}, resolveForwardBindIP(s->Network.IPv4)};
}

Result<std::vector<int64_t>> ForwardingService::availablePorts(const Context& ctx, const Configured& c) {
  OSTREL_TRY(auto ports, scanner_.ScanAvailable(ctx, c.bindIP, c.range.Start, c.range.End));
  // Ascending order makes "first free" the lowest port, and a batch fills the range from below.
  std::sort(ports.begin(), ports.end());
  return ports;
}

bool ForwardingService::isSessionActive(const std::string& session) const {
  std::shared_lock lock(mu_);
  return isSessionActiveLocked(session);
}

// The caller holds `mu_`. startFirstAvailable needs this form, because isSessionActive would lock
// the mutex a second time on the same thread. The map is keyed by port, so finding a session means
// walking it.
bool ForwardingService::isSessionActiveLocked(const std::string& session) const {
  return std::any_of(active_.begin(), active_.end(), [&](const auto& kv) { return kv.second.record.Session == session; });
}

bool ForwardingService::isPortActive(int64_t port) const {
  std::shared_lock lock(mu_);
  return active_.count(port) > 0;
}

// Releasing one forward leaves its session in this set, so a later Create for it skips the
// service; only ReleaseAll empties it.
void ForwardingService::markExtractedSessions(const std::vector<std::string>& sessions) {
  std::unique_lock lock(mu_);
  for (const auto& s : sessions) {
    std::string t = trim(s);
    if (!t.empty()) extracted_.insert(std::move(t));
  }
}

df::ProbeResult ForwardingService::probeStatus(const Context& ctx) {
  return probe_ ? probe_->Probe(ctx) : df::ProbeResult{};
}

Result<df::Record> ForwardingService::Create(const Context& ctx, df::Source source, int64_t port,
                                             std::string_view token, bool skipExtraction) {
  if (!sanitizeSource(source)) return ErrInvalidForwardSource;
  // Spares a scan and an extraction for a session already bound; another call can still bind it
  // later, so startFirstAvailable checks again.
  if (isSessionActive(source.Session)) return ErrSessionAlreadyBound;
  OSTREL_TRY(Configured c, configuredRange(ctx));

  std::vector<int64_t> candidates;
  if (port <= 0) {
    OSTREL_TRY(candidates, availablePorts(ctx, c));
  } else {
    // A port asked for by number is not scanned; whether another program holds it shows when the
    // listener starts.
    if (port < c.range.Start || port > c.range.End) return ErrPortOutOfRange;
    if (isPortActive(port)) return ErrPortOccupied;
    candidates.push_back(port);
  }
  // Comes after the port checks, so a port out of range or in use fails before anything is
  // reserved at the service.
  if (!skipExtraction) {
    OSTREL_TRY(Extracted got, extract(ctx, token, {source.Session}, kSingleWording));
    // Only one session was asked for, so an entry in `failed` refuses the creation even if
    // something else was extracted.
    if (!got.failed.empty()) return errorf("extract sessions failed: failed={}", formatList(got.failed));
  }

  auto rec = startFirstAvailable(ctx, c.bindIP, candidates, source);
  // With port <= 0 the caller named no port, so ErrPortUnavailable goes back as it is; other
  // errors do so in both cases.
  if (!rec && port > 0 && is(rec.error(), ErrPortUnavailable)) {
    // The one port asked for could not be bound; the bind failure stays the cause.
    const auto& bindFailure = rec.error().node()->cause();
    return bindFailure ? because(ErrPortOccupied, Error(bindFailure)) : ErrPortOccupied;
  }
  return rec;
}

// Create may be tried again after a failed bind without a second extraction; a batch asks for all
// its sessions each time.
const ForwardingService::ExtractWording ForwardingService::kSingleWording{"", "no success session", true};
const ForwardingService::ExtractWording ForwardingService::kBatchWording{"batch ", "no sessions extracted", false};

Result<ForwardingService::Extracted> ForwardingService::extract(const Context& ctx, std::string_view token,
                                                                const std::vector<std::string>& sessions,
                                                                const ExtractWording& w) {
  // Extractor and token are required even when it turns out below that no session has to be asked
  // for.
  if (!extract_) return Error("session extractor is not configured");
  const std::string tok = trim(token);
  if (tok.empty()) return Error("missing auth token");
  std::vector<std::string> pending;
  {
    std::shared_lock lock(mu_);
    for (const auto& s : sessions) {
      std::string t = trim(s);
      if (!t.empty() && !(w.skipExtracted && extracted_.count(t))) pending.push_back(std::move(t));
    }
  }
  // Success with an empty set, which Create accepts. A batch does not get here: its sessions are
  // trimmed, not empty and not skipped.
  if (pending.empty()) return Extracted{};
  log::printf("[forwarding] extracting {}sessions before listen: {}", w.label, formatList(pending));
  auto got = extract_->ExtractSessions(ctx, tok, pending);
  if (!got) return wrap("extract sessions failed: %w", got.error());
  log::printf("[forwarding] {}extract result: success={} failed={}", w.label, formatList(got->Extracted),
              formatList(got->Failed));
  // Remembered even if Create then refuses because of an entry in `failed`; the next try does not
  // ask for these again.
  markExtractedSessions(got->Extracted);
  Extracted out;
  for (const auto& s : got->Extracted) {
    if (!trimView(s).empty()) out.sessions.insert(trim(s));
  }
  // A partial success passes, and the caller judges the rest: Create refuses on a failure,
  // BatchCreate reports it and goes on.
  if (out.sessions.empty()) return errorf("extract sessions failed: {}", w.noneExtracted);
  out.failed = std::move(got->Failed);
  return out;
}

// Tries the candidates in order and returns the first that both starts and gets registered. A
// failed bind or a port taken meanwhile moves on to the next one; a cancelled context or a session
// bound meanwhile ends the search.
Result<df::Record> ForwardingService::startFirstAvailable(const Context& ctx, const std::string& bindIP,
                                                          const std::vector<int64_t>& candidates,
                                                          const df::Source& source) {
  std::optional<Error> lastFailure;  // why the last candidate could not be bound
  for (int64_t port : candidates) {
    if (auto e = ctx.err()) return *e;
    // A port beyond 16 bits would be narrowed into a different one.
    if (port < 1 || port > domain::settings::kMaxPort || isPortActive(port)) continue;
    auto listener = factory_.Start(bindIP, static_cast<uint16_t>(port), source.Session);
    if (!listener) {
      lastFailure = listener.error();
      continue;
    }
    const df::ProbeResult probe = probeStatus(ctx);

    // Another call may have registered this session or port since the earlier checks. The lock
    // stays held from here through the emplace, so checking and inserting are one step.
    std::unique_lock lock(mu_);
    if (isSessionActiveLocked(source.Session)) {
      // Unlocked first because closing can wait for connections to end, which would hold up every
      // other user of the map.
      lock.unlock();
      (void)(*listener)->Close();
      return ErrSessionAlreadyBound;
    }
    // Possible although the bind worked: listeners on different addresses can share a port number,
    // but the map has one entry per port.
    if (active_.count(port)) {
      lock.unlock();
      (void)(*listener)->Close();
      continue;
    }
    df::Record rec;
    rec.Session = source.Session;
    rec.LocalIP = bindIP;
    rec.LocalPort = port;
    rec.ExitIP = source.ExitIP;
    rec.Country = source.Country;
    rec.State = source.State;
    rec.City = source.City;
    rec.Listening = true;
    // State of this moment; List puts a newer probe result into the copies it returns.
    rec.UpstreamOK = probe.Reachable;
    rec.LatencyMS = probe.LatencyMS;
    rec.CreatedAt = std::chrono::system_clock::now();
    active_.emplace(port, ActiveForward{rec, std::move(*listener)});
    lock.unlock();
    log::printf("[forwarding] local listener started: {}:{} (session={})", bindIP, port, source.Session);
    return rec;
  }
  // `lastFailure` is empty when no bind failed: there were no candidates, or they were out of
  // range or already active.
  return lastFailure ? because(ErrPortUnavailable, *lastFailure) : ErrPortUnavailable;
}

// A bad source costs only itself and is noted in Failed, with port 0 as long as none was assigned.
// Errors that concern the whole batch go through `fail`, which keeps the notes made so far.
BatchCreateResult ForwardingService::BatchCreate(const Context& ctx, std::vector<df::Source> sources,
                                                 std::string_view token) {
  BatchCreateResult out;
  auto& failed = out.result.Failed;
  std::vector<df::Source> accepted;
  std::set<std::string> seen;
  for (auto& s : sources) {
    if (!sanitizeSource(s)) {
      failed.push_back({0, ErrInvalidForwardSource.message()});
    } else if (!seen.insert(s.Session).second || isSessionActive(s.Session)) {
      failed.push_back({0, ErrSessionAlreadyBound.message()});
    } else {
      accepted.push_back(s);
    }
  }
  // Moves `out` away, so each use has to return at once.
  auto fail = [&](Error e) {
    out.error = std::move(e);
    return std::move(out);
  };
  if (accepted.empty()) return fail(ErrInvalidForwardSource);
  auto c = configuredRange(ctx);
  if (!c) return fail(c.error());
  auto ports = availablePorts(ctx, *c);
  if (!ports) return fail(ports.error());
  // All or nothing here: three accepted sources with two free ports fail before any session is
  // extracted.
  if (ports->size() < accepted.size()) {
    return fail(ErrPortUnavailable.wrap(fmt::format("%w: need={} available={}", accepted.size(), ports->size())));
  }

  std::vector<std::string> sessions;
  for (const auto& s : accepted) sessions.push_back(s.Session);
  auto got = extract(ctx, token, sessions, kBatchWording);
  if (!got) return fail(got.error());
  const std::set<std::string>& extracted = got->sessions;
  for (const auto& s : got->failed) {
    if (!trimView(s).empty()) failed.push_back({0, fmt::format("session {} extract failed", s)});
  }

  size_t cursor = 0;
  for (const auto& s : accepted) {
    if (cursor >= ports->size()) break;
    // A session that was not extracted uses up no port.
    if (!extracted.count(s.Session)) continue;
    // The port is spent even if the start fails: with 8000 and 8001 free and 8000 failing to bind,
    // the next session gets 8001 and the first is not retried.
    const int64_t port = (*ports)[cursor++];
    auto rec = startFirstAvailable(ctx, c->bindIP, {port}, s);
    if (rec) {
      out.result.Success.push_back(std::move(*rec));
    } else {
      failed.push_back({port, rec.error().message()});
    }
  }
  return out;
}

std::vector<df::Record> ForwardingService::List(const Context& ctx) {
  // One probe, made before locking, fills every row.
  const df::ProbeResult probe = probeStatus(ctx);
  std::vector<df::Record> out;
  {
    std::shared_lock lock(mu_);
    for (const auto& [port, fwd] : active_) {
      df::Record r = fwd.record;
      r.Listening = true;
      r.UpstreamOK = probe.Reachable;
      r.LatencyMS = probe.LatencyMS;
      const auto stats = fwd.listener->Stats();
      r.OpenConnections = static_cast<int64_t>(stats.openConnections);
      r.ConnectionsServed = static_cast<int64_t>(stats.connectionsServed);
      r.BytesSent = stats.bytesUp;
      r.BytesReceived = stats.bytesDown;
      r.InUse = stats.openConnections > 0;
      out.push_back(std::move(r));
    }
  }
  // The map is ordered by port already; sorting keeps the promise explicit.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.LocalPort < b.LocalPort; });
  return out;
}

Result<void> ForwardingService::Release(const Context&, int64_t port) {
  std::unique_ptr<df::Listener> listener;
  {
    std::unique_lock lock(mu_);
    auto it = active_.find(port);
    if (it == active_.end()) return ErrForwardNotFound;
    // Taking the listener and erasing the entry under one lock lets just one of two simultaneous
    // releases close it; the other gets ErrForwardNotFound. The session can be bound again from
    // here on, even while the close is still running.
    listener = std::move(it->second.listener);
    active_.erase(it);
  }
  return listener->Close();
}

Result<void> ForwardingService::ReleaseAll(const Context&) {
  std::map<int64_t, ActiveForward> taken;
  {
    std::unique_lock lock(mu_);
    // The swap empties the map in one step; forwards created after it are not touched by this
    // call.
    taken.swap(active_);
    extracted_.clear();
  }
  std::vector<std::string> notes;
  for (auto& [port, fwd] : taken) {
    // One failed close does not stop the others; the messages are joined, as in "port 8000: x;
    // port 8001: y".
    if (auto st = fwd.listener->Close(); !st) notes.push_back(fmt::format("port {}: {}", port, st.error().message()));
  }
  if (notes.empty()) return {};
  std::string joined;
  for (size_t i = 0; i < notes.size(); ++i) joined += (i ? "; " : "") + notes[i];
  return errorf("release all forwards failed: {}", joined);
}

// Only looks and reserves nothing, so a port reported here may be taken before Create asks for it.
Result<std::pair<df::PortRange, std::vector<int64_t>>> ForwardingService::DetectAvailablePorts(const Context& ctx) {
  OSTREL_TRY(Configured c, configuredRange(ctx));
  OSTREL_TRY(auto ports, availablePorts(ctx, c));
  return std::pair{c.range, std::move(ports)};
}

}  // namespace ostrel::service
