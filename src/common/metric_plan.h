#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

// Metric name to iterations per cycle; always holds every catalogue name.
using MetricPlan = std::unordered_map<std::wstring, std::int32_t>;

// Names given on the command line; empty means every metric.
using MetricSelection = std::unordered_set<std::wstring>;

// Metric name to seconds, summed over cycles (or per-iteration means with a duration).
using MetricTotals = std::unordered_map<std::wstring, double>;
