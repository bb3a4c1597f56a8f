/*
 * Leads from the arguments to the exit code: parse, validate, open the log, update. The log's
 * directory comes from the validated app path, so problems found up to its opening go to standard
 * error, and later ones to the log.
 */
#include "updater.h"

#include "options.h"
#include "paths.h"
#include "update_run.h"

namespace updater {

int runUpdater(const std::vector<std::string>& argv, Environment env) {
  const std::string program = argv.empty() ? "updater" : argv[0];
  // With an empty argv there is no program name to skip, and begin() + 1 would step past the end.
  const std::vector<std::string> args(argv.empty() ? argv.end() : argv.begin() + 1, argv.end());

  const ParsedCommandLine parsed = parseCommandLine(args);
  switch (parsed.outcome) {
    case ParsedCommandLine::Outcome::Help:
      env.err << usageText(program) << std::flush;
      return 0;
    case ParsedCommandLine::Outcome::Invalid:
      env.err << parsed.error << '\n' << usageText(program) << std::flush;
      return 2;
    case ParsedCommandLine::Outcome::Run:
      break;
  }
  auto options = validateOptions(parsed.options);
  if (!options) {
    env.err << "invalid arguments: " << options.error().message << '\n' << std::flush;
    return 2;
  }

  auto logger = Logger::open(parentDir(options->appExe), env.wallClock);
  if (!logger) {
    env.err << "init updater logger failed: " << logger.error().message << '\n' << std::flush;
    return 1;
  }
  Logger& log = **logger;
  log.log("updater started installer=" + options->installer + " appPID=" + std::to_string(options->appPID) +
          " appExe=" + options->appExe);

  if (auto st = runUpdate(env.system, env.clock, log, *options); !st) {
    log.log("updater failed: " + st.error().message);
    return 1;
  }
  // The app has already been started again at this point and may be running while this line is
  // written.
  log.log("updater completed successfully");
  log.close();
  return 0;
}

}  // namespace updater
