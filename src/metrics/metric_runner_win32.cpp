/*
 * Runs a cycle of metrics by name: the gdiplus path is filled once, a table is built and bound to
 * a slot local to the cycle, and each named metric is timed. With sampling on, each metric is
 * framed by activity samples and settle waits outside the timed call. A self-timed metric records
 * the value it left in the slot, any other metric the time measured here. MetricRunner opens the
 * volume once for every cycle and reads its first cluster ahead of the disk metrics.
 */
#include "metrics/metric_runner_win32.h"

#include <cmath>
#include <limits>
#include <vector>

#include "agents/activity_sampling_win32.h"
#include "common/steady_clock_win32.h"

namespace {

constexpr UINT kSystemDirectoryCharacters = 260;

void FillGdiplusPath() {
  std::wstring& path = GdiplusPath();
  // Once filled, the path stays the same for the rest of the process.
  if (!path.empty()) return;
  wchar_t directory[kSystemDirectoryCharacters];
  const UINT length = ::GetSystemDirectoryW(directory, kSystemDirectoryCharacters);
  // GetSystemDirectoryW returns 0 on failure and the needed size when the buffer is too small, so
  // in both cases the path stays empty and the next cycle tries again.
  if (length != 0 && length < kSystemDirectoryCharacters)
    path = std::wstring(directory, length) + L"\\gdiplus.dll";
}

// Two samples into the same map, one on each side of the wait, give each agent both a previous and
// a current sample time; a negative wait sleeps 0.
ActivityMap SampleAroundSettleWait(const ProcessSnapshot& snapshot, SystemProcessReading& reading,
                                   std::int32_t settleWaitMs) {
  ActivityMap map;
  SampleActivity(snapshot, map, reading);
  ::Sleep(static_cast<DWORD>(settleWaitMs > 0 ? settleWaitMs : 0));
  SampleActivity(snapshot, map, reading);
  return map;
}

}  // namespace

std::wstring& GdiplusPath() {
  static std::wstring path;
  return path;
}

MetricRunner::MetricRunner(std::wstring volumeName, ProcessSnapshot snapshot, bool printBootSectorError)
    : Volume(std::make_unique<VolumeReader>(VolumeReader{std::move(volumeName), UniqueFileHandle()})),
      Snapshot(std::move(snapshot)) {
  Volume->PrintBootSectorError = printBootSectorError;
  VolumeOpen = OpenVolume(*Volume);
  if (VolumeOpen) {
    // Warms the volume's first cluster so the disk metrics do not pay for it.
    const VolumeGeometry geometry = GetVolumeGeometry(*Volume);
    std::vector<unsigned char> cluster(ClusterSize(geometry));
    ReadAt(*Volume, 0, cluster.data(), ClusterSize(geometry));
  }
}

double TimeOperation(const MetricOperation& operation) {
  ::Sleep(0);
  const std::uint64_t start = SteadyClockNanoseconds();
  operation();
  const std::uint64_t end = SteadyClockNanoseconds();
  // The nanosecond difference becomes seconds, for example 2500000 ns gives 0.0025.
  return static_cast<double>(end - start) / 1e9;
}

CycleResult RunCycle(MetricRunner& runner, const std::wstring& executablePath,
                     const std::vector<std::wstring>& metrics, bool sampling, std::int32_t settleWaitMs,
                     const MetricPlan& plan) {
  FillGdiplusPath();
  // The table holds this local's address, which is safe because the table is also local and is
  // gone when the cycle returns.
  double selfTimingSlot = 0.0;
  const MetricTable table = BuildMetricTable(
      plan, MetricContext{runner.Volume.get(), executablePath, &GdiplusPath(), &selfTimingSlot});
  return RunMetricTable(table, runner.Snapshot, runner.Reading, metrics, sampling, settleWaitMs,
                        selfTimingSlot);
}

CycleResult RunCalibrationCycle(MetricRunner& runner, const std::wstring& executablePath,
                                const std::vector<std::wstring>& metrics, const MetricPlan& plan) {
  return RunCycle(runner, executablePath, metrics, false, 0, plan);
}

CycleResult RunMetricTable(const MetricTable& table, const ProcessSnapshot& snapshot,
                           SystemProcessReading& reading, const std::vector<std::wstring>& metrics,
                           bool sampling, std::int32_t settleWaitMs, double& selfTimingSlot) {
  CycleResult result;
  for (const std::wstring& name : metrics) {
    auto operation = table.find(name);
    // A name the table lacks gets no entry in Times or Activity, so the result can hold fewer
    // names than `metrics`.
    if (operation == table.end()) continue;
    MetricActivity activity;
    if (sampling) {
      // The second sample into During is taken after the timed call, so During spans just the
      // operation.
      activity.Before = SampleAroundSettleWait(snapshot, reading, settleWaitMs);
      SampleActivity(snapshot, activity.During, reading);
    }

    // A self-timed operation whose setup failed leaves the slot as it is (NaN): its own measured
    // time stands then, never a value left by another metric.
    selfTimingSlot = std::numeric_limits<double>::quiet_NaN();
    const double measured = TimeOperation(operation->second);
    // For example, a MessageDispatch that slept 30 ms but wrote 0.004 records 0.004, while a
    // UDPSend that left the slot at NaN records its measured time.
    result.Times[name] = IsSelfTimed(name) && !std::isnan(selfTimingSlot) ? selfTimingSlot : measured;

    if (sampling) {
      SampleActivity(snapshot, activity.During, reading);
      activity.After = SampleAroundSettleWait(snapshot, reading, settleWaitMs);
      result.Activity.emplace(name, std::move(activity));
    }
  }
  return result;
}
