#include "statistics/descriptive.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

double Quantile(const std::vector<double>& sorted, double q) {
  const double position = q * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(position);
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  return sorted[below] + (sorted[above] - sorted[below]) * (position - static_cast<double>(below));
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return Quantile(values, 0.5);
}

Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto n = static_cast<double>(values.size());
  double sum = 0;
  for (double value : values) sum += value;
  Spread spread;
  spread.Mean = sum / n;
  double squares = 0;
  for (double value : values) squares += (value - spread.Mean) * (value - spread.Mean);
  // The sample standard deviation: the cycles are a sample of how the machine runs the metric.
  spread.StandardDeviation = values.size() > 1 ? std::sqrt(squares / (n - 1)) : 0.0;
  // The mean of the middle two by their sum, which can differ from Quantile's interpolation in the
  // last bit: the detailed report has always written this one.
  const std::size_t middle = values.size() / 2;
  spread.Median = values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  spread.Min = values.front();
  spread.Max = values.back();
  spread.CoefficientOfVariation = spread.Mean > 0 ? spread.StandardDeviation / spread.Mean : 0.0;
  return spread;
}
