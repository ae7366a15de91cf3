// Prints the figures behind the program's speed and footprint goals, one table at the end:
// figure, value, goal, and whether the goal is met. Runs under Wine from scripts/bench.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "agents/activity_sampling_win32.h"
#include "agents/process_snapshot_win32.h"
#include "common/metric_names.h"
#include "common/steady_clock_win32.h"
#include "common/unique_handle_win32.h"
#include "metrics/metric_runner_win32.h"
#include "metrics/system_metrics_win32.h"
#include "planning/iteration_plan.h"
#include "win_test_support.h"

namespace {

struct Row {
  std::string Figure;
  std::string Value;
  std::string Goal;
  bool Met;
};

std::vector<Row> g_rows;

// A figure with `decimals` places and an optional unit.
std::string Format(double value, int decimals, const char* unit = "") {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.*f%s", decimals, value, unit);
  return buffer;
}

void AddRow(const std::string& figure, const std::string& value, const std::string& goal, bool met) {
  g_rows.push_back(Row{figure, value, goal, met});
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double SecondsOf(const std::function<void()>& work) {
  const std::uint64_t start = SteadyClockNanoseconds();
  work();
  return static_cast<double>(SteadyClockNanoseconds() - start) / 1e9;
}

// Fastest round of `ours` and of `bare`, taken alternately so that drift hits both alike. The fastest
// round is the one least disturbed by the rest of the machine (under Wine, by the server's load).
std::pair<double, double> Alternate(int rounds, const std::function<void()>& ours,
                                    const std::function<void()>& bare) {
  double oursBest = 1e300;
  double bareBest = 1e300;
  for (int i = 0; i < rounds; ++i) {
    oursBest = std::min(oursBest, SecondsOf(ours));
    bareBest = std::min(bareBest, SecondsOf(bare));
  }
  return {oursBest, bareBest};
}

std::vector<std::uint32_t> Agents(const ProcessSnapshot& snapshot) {
  std::vector<std::uint32_t> ids;
  for (const auto& owner : snapshot) ids.insert(ids.end(), owner.second.begin(), owner.second.end());
  return ids;
}

// The yardsticks below call the system directly, closing by hand: they are the bare calls our code is
// measured against, with nothing of ours around them.
void SamplerAgainstBareCalls() {
  const ProcessSnapshot snapshot = TakeProcessSnapshot();
  const std::vector<std::uint32_t> agents = Agents(snapshot);
  ActivityMap map;
  SampleActivity(snapshot, map);
  constexpr int kSamplesPerRound = 20;
  auto [ours, bare] = Alternate(
      31,
      [&] {
        for (int i = 0; i < kSamplesPerRound; ++i) SampleActivity(snapshot, map);
      },
      [&] {
        for (int i = 0; i < kSamplesPerRound; ++i) {
          for (std::uint32_t id : agents) {
            FILETIME c, e, k, u;
            IO_COUNTERS io;
            if (id == 0) continue;
            HANDLE first = ::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id);
            if (first != nullptr) {
              ::GetProcessTimes(first, &c, &e, &k, &u);
              ::CloseHandle(first);
            }
            HANDLE second = ::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, id);
            if (second != nullptr) {
              ::GetProcessIoCounters(second, &io);
              ::CloseHandle(second);
            }
          }
        }
      });
  const double perAgent = 1e6 / (kSamplesPerRound * static_cast<double>(agents.size()));
  std::printf("sampler: %zu agents, one sample per agent %.2f us, bare calls %.2f us\n", agents.size(),
              ours * perAgent, bare * perAgent);
  const double ratio = ours / bare;
  AddRow("sampler / bare calls", Format(ratio, 3), "<= 1.20", ratio <= 1.20);
}

void MetricLoopsAgainstBareLoops() {
  constexpr int kIterations = 2000;
  auto [openHandle, bareEvents] = Alternate(
      31, [] { OpenHandleMetric(kIterations); },
      [] {
        for (int i = 0; i < kIterations; ++i) {
          HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, L"TestEvent");
          if (event != nullptr) ::CloseHandle(event);
        }
      });
  auto [regRead, bareKeys] = Alternate(
      31, [] { RegReadHklmMetric(kIterations); },
      [] {
        for (int i = 0; i < kIterations; ++i) {
          HKEY key = nullptr;
          if (::RegOpenKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE", &key) == ERROR_SUCCESS) ::RegCloseKey(key);
        }
      });
  std::printf("OpenHandle: %.3f us per iteration, bare loop %.3f us\n", openHandle / kIterations * 1e6,
              bareEvents / kIterations * 1e6);
  std::printf("RegReadHKLM: %.3f us per iteration, bare loop %.3f us\n", regRead / kIterations * 1e6,
              bareKeys / kIterations * 1e6);
  AddRow("OpenHandle / bare loop", Format(openHandle / bareEvents, 3), "<= 1.05",
         openHandle / bareEvents <= 1.05);
  AddRow("RegReadHKLM / bare loop", Format(regRead / bareKeys, 3), "<= 1.05", regRead / bareKeys <= 1.05);
}

void TimerOverhead() {
  const MetricOperation empty = [] {};
  std::vector<double> overheads;
  for (int i = 0; i < 2001; ++i) overheads.push_back(TimeOperation(empty) * 1e9);
  const double overheadNs = Median(overheads);
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  const double resolutionNs = 1e9 / static_cast<double>(frequency.QuadPart);

  // The fastest metric's time for one cycle at the default plan, on the volume of a default run.
  MetricRunner runner(L"C:", ProcessSnapshot{});
  const MetricPlan plan = BuildMetricPlan(false, 1.0);
  MetricSelection allButProcess;
  for (const wchar_t* name : kAllMetricNames) {
    if (std::wstring(name) != metric_names::kCreateProcess) allButProcess.insert(name);
  }
  std::vector<CycleResult> cycles;
  for (int i = 0; i < 5; ++i) cycles.push_back(RunCycle(runner, L"", allButProcess, false, 0, plan));
  double fastest = 1e9;
  std::wstring fastestName;
  for (const auto& entry : cycles.front().Times) {
    std::vector<double> times;
    for (const CycleResult& cycle : cycles) times.push_back(cycle.Times.at(entry.first));
    const double median = Median(times);
    if (median > 0 && median < fastest) {
      fastest = median;
      fastestName = entry.first;
    }
  }
  std::printf("TimeOperation around an empty operation: %.0f ns; clock resolution %.0f ns\n", overheadNs,
              resolutionNs);
  std::printf("fastest metric per cycle at the default plan: %ls, %.1f us\n", fastestName.c_str(),
              fastest * 1e6);
  const double share = overheadNs / (fastest * 1e9) * 100.0;
  AddRow("timer overhead, % of fastest metric", Format(share, 2, " %"), "< 1 %", share < 1.0);
}

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

double MedianStart(const std::wstring& path, int count) {
  std::vector<double> seconds;
  for (int i = 0; i < count; ++i) seconds.push_back(RunCapturing(Quoted(path), INFINITE).Seconds);
  return Median(seconds);
}

void ChildStartUp() {
  const std::wstring metrics = SiblingPath(L"metrics.exe");
  const std::wstring kernelOnly = SiblingPath(L"trivial_child.exe");
  const std::wstring runtimeOnly = SiblingPath(L"crt_child.exe");
  std::vector<double> ours, kernelYardstick, runtimeYardstick;
  for (int i = 0; i < 60; ++i) {
    ours.push_back(RunCapturing(Quoted(metrics), INFINITE).Seconds);
    kernelYardstick.push_back(RunCapturing(Quoted(kernelOnly), INFINITE).Seconds);
    runtimeYardstick.push_back(RunCapturing(Quoted(runtimeOnly), INFINITE).Seconds);
  }
  auto fastest = [](const std::vector<double>& seconds) {
    return *std::min_element(seconds.begin(), seconds.end());
  };
  std::printf(
      "no-argument start, median (fastest) of 60: metrics.exe %.1f (%.1f) ms, kernel32-only program %.1f "
      "(%.1f) ms, C-runtime program %.1f (%.1f) ms\n",
      Median(ours) * 1e3, fastest(ours) * 1e3, Median(kernelYardstick) * 1e3, fastest(kernelYardstick) * 1e3,
      Median(runtimeYardstick) * 1e3, fastest(runtimeYardstick) * 1e3);
  // Process starts under Wine fall into a fast and a slow group (seen: 15 and 45 ms) whatever the
  // program; the fastest start of each is what compares the programs themselves.
  const double ratio = fastest(ours) / fastest(kernelYardstick);
  AddRow("child start-up / kernel32-only program", Format(ratio, 3), "<= 1.05", ratio <= 1.05);
  const double runtimeRatio = fastest(ours) / fastest(runtimeYardstick);
  AddRow("child start-up / C-runtime program", Format(runtimeRatio, 3), "(printed)", true);
}

void FullRunOverhead() {
  const CapturedRun run = RunCapturing(Quoted(SiblingPath(L"metrics.exe")) + L" C: -t", INFINITE);
  const double startUp = MedianStart(SiblingPath(L"trivial_child.exe"), 9);
  double metricSeconds = 0;
  const std::regex metricRow(R"re(\{"Agent":"","Metric":"[A-Za-z]+","Time":"([0-9.]+)"\})re");
  for (auto it = std::sregex_iterator(run.Stdout.begin(), run.Stdout.end(), metricRow);
       it != std::sregex_iterator(); ++it) {
    metricSeconds += std::stod((*it)[1]);
  }
  constexpr double kSettleSeconds = 4 * 14 * 2 * 0.025;
  const double remainder = run.Seconds - startUp - metricSeconds - kSettleSeconds;
  const double share = remainder / run.Seconds * 100.0;
  std::printf(
      "full run \"C: -t\": exit %lu, wall %.3f s = start-up %.3f + metrics %.3f + settle waits %.3f + own "
      "%.3f\n",
      run.ExitCode, run.Seconds, startUp, metricSeconds, kSettleSeconds, remainder);
  std::printf("full run peak memory: working set %.1f MiB, committed %.1f MiB\n",
              static_cast<double>(run.PeakWorkingSet) / 1048576.0,
              static_cast<double>(run.PeakCommitted) / 1048576.0);
  AddRow("full run: own overhead, % of wall", Format(share, 1, " %"), "<= 10 %", share <= 10.0);
  AddRow("full run: peak working set", Format(static_cast<double>(run.PeakWorkingSet) / 1048576.0, 1, " MiB"),
         "(printed)", true);
}

struct Footprint {
  DWORD Handles = 0;
  DWORD GdiObjects = 0;
  DWORD UserObjects = 0;
  SIZE_T PrivateBytes = 0;
};

Footprint CurrentFootprint() {
  Footprint footprint;
  footprint.Handles = CountOpenHandles();
  footprint.GdiObjects = ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS);
  footprint.UserObjects = ::GetGuiResources(::GetCurrentProcess(), GR_USEROBJECTS);
  PROCESS_MEMORY_COUNTERS_EX memory{};
  ::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                         sizeof(memory));
  // Wine 8 reports no private usage; the commit charge stands in for it there.
  footprint.PrivateBytes = memory.PrivateUsage != 0 ? memory.PrivateUsage : memory.PagefileUsage;
  return footprint;
}

void Soak() {
  constexpr int kCycles = 50;
  MetricRunner runner(L"C:", TakeProcessSnapshot());
  const MetricPlan plan = BuildMetricPlan(false, 1.0);
  const std::wstring metrics = SiblingPath(L"metrics.exe");
  std::vector<Footprint> footprints;
  std::printf("soak: cycle handles gdi user private-KiB\n");
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    const CycleResult result = RunCycle(runner, metrics, {}, true, 10, plan);
    footprints.push_back(CurrentFootprint());
    const Footprint& f = footprints.back();
    std::printf("soak: %5d %7lu %3lu %4lu %11.0f\n", cycle + 1, f.Handles, f.GdiObjects, f.UserObjects,
                static_cast<double>(f.PrivateBytes) / 1024.0);
  }
  const Footprint& first = footprints.front();
  const Footprint& last = footprints.back();
  const long handleGrowth = static_cast<long>(last.Handles) - static_cast<long>(first.Handles);
  const long guiGrowth = static_cast<long>(last.GdiObjects + last.UserObjects) -
                         static_cast<long>(first.GdiObjects + first.UserObjects);
  const double privateGrowthKiB =
      (static_cast<double>(last.PrivateBytes) - static_cast<double>(first.PrivateBytes)) / 1024.0;
  AddRow("soak: handle growth, cycle 1 to 50", std::to_string(handleGrowth), "0", handleGrowth <= 0);
  // Wine 8 counts no GDI or user objects (always 0); the figure is real on Windows.
  AddRow("soak: GDI+user object growth", std::to_string(guiGrowth), "0", guiGrowth <= 0);
  AddRow("soak: private bytes growth", Format(privateGrowthKiB, 0, " KiB"), "<= 256 KiB",
         privateGrowthKiB <= 256.0);
}

}  // namespace

int main(int argc, char** argv) {
  // With names given, only those sections run: sampler loops timer child run soak.
  const std::vector<std::pair<std::string, void (*)()>> sections = {{"sampler", SamplerAgainstBareCalls},
                                                                    {"loops", MetricLoopsAgainstBareLoops},
                                                                    {"timer", TimerOverhead},
                                                                    {"child", ChildStartUp},
                                                                    {"run", FullRunOverhead},
                                                                    {"soak", Soak}};
  for (const auto& [name, section] : sections) {
    if (argc < 2 || std::find(argv + 1, argv + argc, name) != argv + argc) section();
  }

  std::printf("\n%-40s | %-12s | %-10s | %s\n", "figure", "value", "goal", "met");
  for (const Row& row : g_rows) {
    std::printf("%-40s | %-12s | %-10s | %s\n", row.Figure.c_str(), row.Value.c_str(), row.Goal.c_str(),
                row.Met ? "yes" : "NO");
  }
  return 0;
}
