#pragma once

#include <vector>

// Descriptive statistics of a sample: the detailed report's spread of each metric's per-iteration
// times, and the comparison's medians and quartiles.

// The value below which a share `q` of the sorted `values` lie, between neighbours (linear
// interpolation between order statistics, as numpy's default). `values` must not be empty.
double Quantile(const std::vector<double>& sorted, double q);

// Quantile(values sorted, 0.5). `values` must not be empty.
double Median(std::vector<double> values);

// The spread of a sample: smallest, median, mean, largest, sample standard deviation (n - 1) and
// coefficient of variation (standard deviation over the mean). `values` must not be empty.
struct Spread {
  double Min = 0;
  double Median = 0;
  double Mean = 0;
  double Max = 0;
  double StandardDeviation = 0;
  double CoefficientOfVariation = 0;
};
Spread SpreadOf(std::vector<double> values);
