// Prints what the rank statistics cost at the largest comparison they serve: 14 metrics, each 1000
// baseline runs against 1000 candidate runs (log-normal times, a 1 % shift, and the same again rounded
// to a coarse grid for heavy ties), a Mann-Whitney test and a Hodges-Lehmann interval per metric, then
// Holm over the 14 p-values. Figures only; nothing here asserts. Built on both sides; the native
// build's sanitizers make it several times slower than a release build.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "statistics/hodges_lehmann.h"
#include "statistics/holm.h"
#include "statistics/mann_whitney.h"

namespace {

constexpr std::size_t kMetrics = 14;
constexpr std::size_t kRuns = 1000;
constexpr int kRounds = 7;

using Samples = std::vector<double>;

Samples LogTimes(std::mt19937_64& random, double shift, double grid) {
  std::normal_distribution<double> logTime(std::log(1e-3) + shift, 0.1);
  Samples values(kRuns);
  for (double& value : values) {
    value = logTime(random);
    if (grid > 0) value = std::round(value / grid) * grid;
  }
  return values;
}

// Seconds for one whole comparison; the p-values' sum is printed so that nothing is optimised away.
double CompareAll(const std::vector<std::pair<Samples, Samples>>& metrics, double& checksum) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<double> p;
  for (const auto& [baseline, candidate] : metrics) {
    p.push_back(MannWhitney(baseline, candidate).P);
    checksum += HodgesLehmannShift(baseline, candidate).Estimate;
  }
  for (const double adjusted : HolmAdjust(p)) checksum += adjusted;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Report(const char* what, const std::vector<std::pair<Samples, Samples>>& metrics) {
  double checksum = 0;
  std::vector<double> seconds;
  for (int round = 0; round < kRounds; ++round) seconds.push_back(CompareAll(metrics, checksum));
  std::sort(seconds.begin(), seconds.end());
  std::printf("%-44s median %8.1f ms, slowest %8.1f ms of %d rounds (goal: well under 1000 ms)  [%g]\n", what,
              seconds[seconds.size() / 2] * 1e3, seconds.back() * 1e3, kRounds, checksum);
}

}  // namespace

int main() {
  std::mt19937_64 random(1);
  std::vector<std::pair<Samples, Samples>> continuous;
  std::vector<std::pair<Samples, Samples>> tied;
  for (std::size_t metric = 0; metric < kMetrics; ++metric) {
    // One draw a statement: the order of a call's arguments is the compiler's choice.
    Samples baseline = LogTimes(random, 0.0, 0.0);
    Samples candidate = LogTimes(random, std::log(1.01), 0.0);
    continuous.emplace_back(std::move(baseline), std::move(candidate));
    baseline = LogTimes(random, 0.0, 0.05);
    candidate = LogTimes(random, std::log(1.01), 0.05);
    tied.emplace_back(std::move(baseline), std::move(candidate));
  }
  std::printf(
      "14 metrics, 1000 against 1000 runs each: MannWhitney + HodgesLehmannShift each, then HolmAdjust\n");
  Report("distinct log-times", continuous);
  Report("log-times on a 0.05 grid (heavy ties)", tied);

  // The exact method's largest case: its null distribution is built once per test and interval.
  std::vector<std::pair<Samples, Samples>> exact;
  for (std::size_t metric = 0; metric < kMetrics; ++metric) {
    Samples baseline = LogTimes(random, 0.0, 0.0);
    Samples candidate = LogTimes(random, 0.0, 0.0);
    baseline.resize(kExactLargestSide);
    candidate.resize(kExactLargestSide);
    exact.emplace_back(std::move(baseline), std::move(candidate));
  }
  Report("50 against 50 (exact method)", exact);
  return 0;
}
