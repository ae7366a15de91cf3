#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "agents/activity_sampling_win32.h"
#include "common/activity.h"
#include "common/cycle_result.h"
#include "common/metric_plan.h"
#include "metrics/disk_metrics_win32.h"
#include "metrics/metric_catalogue_win32.h"

// What every cycle needs: the raw volume (opened, boot sector and first cluster read at
// construction), the snapshot of agents and the system-wide reading they are sampled from.
struct MetricRunner {
  // `printBootSectorError` false: a failed boot-sector read is only kept in Volume->Error.
  MetricRunner(std::wstring volumeName, ProcessSnapshot snapshot, bool printBootSectorError = true);

  std::unique_ptr<VolumeReader> Volume;
  bool VolumeOpen = false;
  ProcessSnapshot Snapshot;
  SystemProcessReading Reading = SystemWideReading();
};

// Runs each of `metrics` (the run's, in run order) once with its planned count; with sampling on, each
// is framed by the before, during and after samples and two settle waits, none of it timed.
CycleResult RunCycle(MetricRunner& runner, const std::wstring& executablePath,
                     const std::vector<std::wstring>& metrics, bool sampling, std::int32_t settleWaitMs,
                     const MetricPlan& plan);

// The calibration cycle of a duration fit: each of `metrics` once with the calibration plan, with no
// sampling and no settle wait, so that it takes no longer than the metrics themselves.
CycleResult RunCalibrationCycle(MetricRunner& runner, const std::wstring& executablePath,
                                const std::vector<std::wstring>& metrics, const MetricPlan& plan);

// Runs the operations of `table` named by `metrics`, in that order, as RunCycle does (a name the
// table lacks runs nothing). A self-timed entry records what its operation left in `selfTimingSlot`
// (the slot the table's operations were bound to), any other entry its time measured here.
CycleResult RunMetricTable(const MetricTable& table, const ProcessSnapshot& snapshot,
                           SystemProcessReading& reading, const std::vector<std::wstring>& metrics,
                           bool sampling, std::int32_t settleWaitMs, double& selfTimingSlot);

// Seconds taken by `operation` alone, after giving up the rest of the time slice.
double TimeOperation(const MetricOperation& operation);

// The system directory followed by "\\gdiplus.dll", filled by the first cycle that can.
std::wstring& GdiplusPath();
