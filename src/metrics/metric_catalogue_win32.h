#pragma once

#include <functional>
#include <map>
#include <string>

#include "common/metric_plan.h"

struct VolumeReader;

// One metric's work, bound to its iteration count and context when the table is built.
using MetricOperation = std::function<void()>;

// Ordered by the plain wide-string order of the names: that order is the run order.
using MetricTable = std::map<std::wstring, MetricOperation>;

// All fourteen metrics with the counts the plan holds now (later changes to the plan do not reach the
// table). `gdiplusPath` and `selfTimingSlot` must outlive the table.
MetricTable BuildMetricTable(const MetricPlan& plan, VolumeReader* volume, const std::wstring& executablePath,
                             const std::wstring& gdiplusPath, double* selfTimingSlot);

// The two metrics that time themselves and write their seconds into the slot.
bool IsSelfTimed(const std::wstring& metricName);
