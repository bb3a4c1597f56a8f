/*
 * Stands in for the operating system and for time, so that update logic can be tested without real
 * programs or real waiting. A test sets the answers in FakeSystem's public fields, runs the code
 * and then reads back the recorded calls. Program starts are recorded in order in one list, while
 * open attempts are only counted. StepClock moves its time forward by each sleep and keeps the
 * lengths.
 */
#pragma once
// A scripted System and a clock that moves only when slept on.
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "system.h"

namespace updater::testing {

class StepClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return t_; }
  void sleep(std::chrono::nanoseconds d) override {
    t_ += d;
    sleeps.push_back(d);
  }
  std::vector<std::chrono::nanoseconds> sleeps;

 private:
  std::chrono::steady_clock::time_point t_{std::chrono::hours(1)};
};

struct Call {
  std::string what;  // "runHidden", "runElevated", "startDetached", "startElevated"
  std::string file;
  std::vector<std::string> args;
  std::string dir;
};

class FakeSystem final : public System {
 public:
  // By default the awaited process is already gone.
  std::function<bool(int64_t)> exists = [](int64_t) { return false; };
  std::deque<OpenAttempt> opens;  // then Opened for good
  std::map<std::string, std::string> statErrors;
  Result<Finished> hidden = Finished{0, ""};
  Result<int> elevated = 0;
  Status detached;
  Status elevatedStart;
  std::vector<Call> calls;
  int openCount = 0;

  bool processExists(int64_t pid) override { return exists(pid); }
  OpenAttempt tryOpenForWriting(const std::string&) override {
    ++openCount;
    if (opens.empty()) return {};
    // The last entry stays in the queue and answers every later call: {Locked, Opened} gives
    // Locked once, then Opened. A single Locked entry therefore stays locked for good.
    OpenAttempt a = opens.front();
    if (opens.size() > 1) opens.pop_front();
    return a;
  }
  Status statFile(const std::string& path) override {
    if (auto it = statErrors.find(path); it != statErrors.end()) return fail(it->second);
    return {};
  }
  Result<Finished> runHidden(const std::string& file, const std::vector<std::string>& args,
                             const std::string& dir) override {
    calls.push_back({"runHidden", file, args, dir});
    return hidden;
  }
  Result<int> runElevated(const std::string& file, const std::string& parameters, const std::string& dir) override {
    // The parameters are one command-line text, recorded as a single element of args.
    calls.push_back({"runElevated", file, {parameters}, dir});
    return elevated;
  }
  Status startDetached(const std::string& file, const std::string& dir) override {
    calls.push_back({"startDetached", file, {}, dir});
    return detached;
  }
  Status startElevated(const std::string& file, const std::string& dir) override {
    calls.push_back({"startElevated", file, {}, dir});
    return elevatedStart;
  }
};

// A start refused for want of elevation.
inline std::unexpected<Error> needsElevation() {
  // The true marks the error as a demand for elevation, which the text alone does not do.
  return std::unexpected(Error{"fork/exec setup.exe: The requested operation requires elevation.", true});
}

}  // namespace updater::testing
