#pragma once

#include <functional>
#include <map>
#include <string>

#include "common/metric_plan.h"

struct VolumeReader;

// One metric's work, bound to its iteration count and context when the table is built.
using MetricOperation = std::function<void()>;

// Each metric's operation, looked up by name: the run's plan says which run and in what order.
using MetricTable = std::map<std::wstring, MetricOperation>;

// What some operations need beside their count. The pointers must outlive the table.
struct MetricContext {
  VolumeReader* Volume = nullptr;             // DiskSeq, DiskRand
  std::wstring ExecutablePath;                // CreateProcess starts it
  const std::wstring* GdiplusPath = nullptr;  // LoadDLL loads it
  double* SelfTimingSlot = nullptr;           // where the self-timed metrics write their seconds
};

// Every metric of the catalogue with the count the plan holds now (later changes to the plan do not
// reach the table; a metric the plan lacks gets 0 and runs no iteration).
MetricTable BuildMetricTable(const MetricPlan& plan, const MetricContext& context);

// The metrics that time themselves and write their seconds into the slot.
bool IsSelfTimed(const std::wstring& metricName);
