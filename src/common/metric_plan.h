#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>

// Tables keyed by metric name. Where a report lists them, it orders them itself
// (common/fixed_form_order.h, or the run order): never by walking a table.

// Metric name to iterations per cycle; always holds every catalogue name.
using MetricPlan = std::map<std::wstring, std::int32_t>;

// Names given on the command line; empty means every metric.
using MetricSelection = std::unordered_set<std::wstring>;

// Metric name to seconds, summed over cycles (or per-iteration means with a duration).
using MetricTotals = std::map<std::wstring, double>;
