#pragma once

#include <cstdint>

#include "common/metric_plan.h"

// Base count times factor, truncated toward zero; never below 1. A product beyond 32 bits (or a
// NaN factor) saturates instead of being undefined.
std::int32_t ScaleCount(std::int32_t baseCount, double factor);

// Every catalogue metric with their base counts (normal or detection mode) scaled by `factor`.
MetricPlan BuildMetricPlan(bool detectionMode, double factor);
