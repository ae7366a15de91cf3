#pragma once

#include <map>
#include <string>

#include "common/activity.h"

// The agents' activity around one metric's run: in the quiet interval before it, across the metric,
// and in the quiet interval after it.
struct MetricActivity {
  ActivityMap Before;
  ActivityMap During;
  ActivityMap After;
};

// One cycle, by metric name: the seconds of each metric that ran and, when agents were sampled, the
// activity around each.
struct CycleResult {
  std::map<std::wstring, double> Times;
  std::map<std::wstring, MetricActivity> Activity;  // empty without sampling
};
