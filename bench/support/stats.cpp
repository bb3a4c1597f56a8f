/*
 * Takes the sample at rank ceil(p * n), clamped to 1..n: for five samples, p = 0.5 gives 2.5 and
 * so the third smallest.
 */
#include "support/stats.h"

#include <algorithm>
#include <cmath>

namespace ostrel::bench {

double percentile(std::vector<double>& samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  auto rank = static_cast<size_t>(std::ceil(p * static_cast<double>(samples.size())));
  if (rank == 0) rank = 1;
  return samples[std::min(rank, samples.size()) - 1];
}

}  // namespace ostrel::bench
