/*
 * Hands the real system, both clocks and standard error to runUpdater and returns its result as
 * the exit code.
 */
#include <chrono>
#include <iostream>

#include "broken_pipe.h"
#include "system.h"
#include "updater.h"

int main(int argc, char** argv) {
  updater::ignoreBrokenPipe();
  const auto sys = updater::makeSystem();
  return updater::runUpdater(updater::commandLineArguments(argc, argv),
                             {*sys, updater::realClock(), [] { return std::chrono::system_clock::now(); }, std::cerr});
}
