#pragma once
// Order statistics for latency samples.
#include <vector>

namespace ostrel::bench {

// The p-quantile (0 <= p <= 1) by the nearest-rank method; sorts `samples`.
// 0 for no samples.
double percentile(std::vector<double>& samples, double p);

}  // namespace ostrel::bench
