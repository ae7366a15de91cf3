#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "common/activity.h"

// One cycle: seconds per metric that ran, and per metric run (in run order) the activity
// maps of the quiet interval before it, of the metric itself and of the quiet interval after.
struct CycleResult {
  std::unordered_map<std::wstring, double> Times;
  std::vector<ActivityMap> During;
  std::vector<ActivityMap> Before;
  std::vector<ActivityMap> After;
};
