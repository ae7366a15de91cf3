// Prints the figures behind the program's speed and footprint goals, one table at the end:
// figure, value, goal, and whether the goal is met. Runs under Wine from scripts/bench.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "agents/activity_sampling_win32.h"
#include "agents/agent_naming_win32.h"
#include "agents/image_version_win32.h"
#include "agents/process_snapshot_win32.h"
#include "common/metric_catalogue.h"
#include "common/steady_clock_win32.h"
#include "common/unique_handle_win32.h"
#include "import_hook.h"
#include "metrics/metric_runner_win32.h"
#include "metrics/process_metrics_win32.h"
#include "metrics/system_metrics_win32.h"
#include "planning/duration_fit.h"
#include "planning/iteration_plan.h"
#include "run/command_line.h"
#include "run/detailed_run_win32.h"
#include "run/run_driver_win32.h"
#include "run/run_plan.h"
#include "run/run_steps.h"
#include "statistics/median_interval.h"
#include "win_test_support.h"

namespace {

struct Row {
  std::string Figure;
  std::string Value;
  std::string Goal;     // empty for a figure shown without a goal
  std::string Verdict;  // "yes", "NO", "noise", or empty without a goal
};

std::vector<Row> g_rows;

// A figure with `decimals` places and an optional unit.
std::string Format(double value, int decimals, const char* unit = "") {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.*f%s", decimals, value, unit);
  return buffer;
}

void AddRow(const std::string& figure, const std::string& value, const std::string& goal, bool met) {
  g_rows.push_back(Row{figure, value, goal, met ? "yes" : "NO"});
}

// A figure printed for the record: no goal, so no verdict.
void AddFigure(const std::string& figure, const std::string& value) {
  g_rows.push_back(Row{figure, value, "", ""});
}

// The value below which a share `q` of the values lie, between neighbours.
double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const double position = q * static_cast<double>(values.size() - 1);
  const auto below = static_cast<std::size_t>(position);
  const std::size_t above = std::min(below + 1, values.size() - 1);
  return values[below] + (values[above] - values[below]) * (position - static_cast<double>(below));
}

double Median(const std::vector<double>& values) { return Quantile(values, 0.5); }

double SecondsOf(const std::function<void()>& work) {
  const std::uint64_t start = SteadyClockNanoseconds();
  work();
  return static_cast<double>(SteadyClockNanoseconds() - start) / 1e9;
}

// A ratio of ours to a yardstick over many rounds: the median of the rounds' ratios and, as its
// spread, the interval that holds the true median with 95 % confidence (order statistics of the
// binomial, which assume nothing of how the rounds are distributed). A verdict is only given where that
// interval does not straddle the goal.
struct Ratio {
  double Median = 0;
  double Low = 0;
  double High = 0;
};

Ratio Summarise(std::vector<double> ratios) {
  std::sort(ratios.begin(), ratios.end());
  const MedianInterval interval = MedianConfidenceInterval(ratios.size(), 0.95);
  return Ratio{Median(ratios), ratios[interval.Low], ratios[interval.High]};
}

// Each round times both sides back to back, the first of them alternating from round to round, and
// keeps their ratio: a pair sees the same state of the machine (and of the Wine server), so the
// ratios hold where the absolute times drift.
Ratio PairedRatios(int rounds, const std::function<void()>& ours, const std::function<void()>& bare,
                   double* oursMedianSeconds = nullptr, double* bareMedianSeconds = nullptr) {
  std::vector<double> ratios, oursSeconds, bareSeconds;
  for (int i = 0; i < rounds; ++i) {
    const bool oursFirst = i % 2 == 0;
    const double first = SecondsOf(oursFirst ? ours : bare);
    const double second = SecondsOf(oursFirst ? bare : ours);
    oursSeconds.push_back(oursFirst ? first : second);
    bareSeconds.push_back(oursFirst ? second : first);
    ratios.push_back(oursSeconds.back() / bareSeconds.back());
  }
  if (oursMedianSeconds != nullptr) *oursMedianSeconds = Median(oursSeconds);
  if (bareMedianSeconds != nullptr) *bareMedianSeconds = Median(bareSeconds);
  return Summarise(ratios);
}

// A ratio whose goal is an upper bound: met when the whole interval is within it, missed when the
// whole interval is beyond it; otherwise the rounds spread wider than the margin to the goal and the
// verdict is "noise".
void AddRatioRow(const std::string& figure, const Ratio& ratio, double goal) {
  const std::string verdict = ratio.High <= goal ? "yes" : ratio.Low > goal ? "NO" : "noise";
  g_rows.push_back(
      Row{figure, Format(ratio.Median, 3) + " (" + Format(ratio.Low, 2) + "-" + Format(ratio.High, 2) + ")",
          "<= " + Format(goal, 2), verdict});
}

std::vector<std::uint32_t> Agents(const ProcessSnapshot& snapshot) {
  std::vector<std::uint32_t> ids;
  for (const auto& owner : snapshot) ids.insert(ids.end(), owner.second.begin(), owner.second.end());
  return ids;
}

// The yardsticks below call the system directly, closing by hand: they are the bare calls our code is
// measured against, with nothing of ours around them.
void SamplerAgainstBareCall() {
  const ProcessSnapshot snapshot = TakeProcessSnapshot();
  SystemProcessReading reading = SystemWideReading();
  ActivityMap map;
  SampleActivity(snapshot, map, reading);
  std::vector<std::uint64_t> buffer(reading.Buffer.size());
  const auto bareQuery = reading.Query;
  constexpr int kSamplesPerRound = 20;
  double ours = 0;
  double bare = 0;
  const Ratio ratio = PairedRatios(
      61,
      [&] {
        for (int i = 0; i < kSamplesPerRound; ++i) SampleActivity(snapshot, map, reading);
      },
      [&] {
        for (int i = 0; i < kSamplesPerRound; ++i) {
          ULONG needed = 0;
          bareQuery(5, buffer.data(), static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t)), &needed);
        }
      },
      &ours, &bare);
  std::printf("sampler: %zu agents, one sample %.1f us, the bare system-wide call %.1f us (medians)%s\n",
              Agents(snapshot).size(), ours * 1e6 / kSamplesPerRound, bare * 1e6 / kSamplesPerRound,
              reading.FellBack ? "; THE READING FELL BACK" : "");
  AddRatioRow("sampler / bare system-wide call", ratio, 1.20);
}

// One sample of every agent with 50, 200 and 1,000 processes on the machine: each process opened on its
// own twice (how agents were read before) against the one system-wide reading. The machine's processes
// are filled up with sleeping ones of ours; every process is an agent, as in a real run.
void SamplerByProcessCount() {
  std::vector<StartedProcess> sleepers;
  const std::wstring sleeper = SiblingPath(L"sleeping_child.exe");
  for (const std::size_t target : {std::size_t{50}, std::size_t{200}, std::size_t{1000}}) {
    ProcessSnapshot snapshot = TakeProcessSnapshot();
    while (Agents(snapshot).size() < target) {
      const std::size_t missing = target - Agents(snapshot).size();
      for (std::size_t i = 0; i < missing; ++i) {
        sleepers.push_back(StartDiscardingOutput(L"\"" + sleeper + L"\""));
        if (!sleepers.back().Process) break;
      }
      if (!sleepers.back().Process) break;
      snapshot = TakeProcessSnapshot();
    }
    const std::size_t agents = Agents(snapshot).size();
    SystemProcessReading reading = SystemWideReading();
    ActivityMap oneByOne, systemWide;
    SampleEachProcess(snapshot, oneByOne);
    SampleActivity(snapshot, systemWide, reading);
    double each = 0, one = 0;
    const Ratio ratio = PairedRatios(
        agents >= 1000 ? 15 : 31, [&] { SampleEachProcess(snapshot, oneByOne); },
        [&] { SampleActivity(snapshot, systemWide, reading); }, &each, &one);
    std::printf("sampler at %zu processes: one by one %.2f ms, system-wide %.3f ms a sample (medians)%s\n",
                agents, each * 1e3, one * 1e3, reading.FellBack ? "; THE READING FELL BACK" : "");
    g_rows.push_back(Row{
        "sample, " + std::to_string(agents) + " processes: one by one / system-wide",
        Format(ratio.Median, 1) + " (" + Format(ratio.Low, 1) + "-" + Format(ratio.High, 1) + ")", "", ""});
    if (agents < target) {
      std::printf("sampler: only %zu processes could be started\n", agents);
      break;
    }
  }
  for (const StartedProcess& started : sleepers) {
    if (started.Process) ::TerminateProcess(started.Process.get(), 0);
  }
}

void MetricLoopsAgainstBareLoops() {
  constexpr int kIterations = 2000;
  double openHandle = 0, bareEvents = 0, regRead = 0, bareKeys = 0;
  const Ratio events = PairedRatios(
      61, [] { OpenHandleMetric(kIterations); },
      [] {
        for (int i = 0; i < kIterations; ++i) {
          HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, L"TestEvent");
          if (event != nullptr) ::CloseHandle(event);
        }
      },
      &openHandle, &bareEvents);
  const Ratio keys = PairedRatios(
      61, [] { RegReadHklmMetric(kIterations); },
      [] {
        for (int i = 0; i < kIterations; ++i) {
          HKEY key = nullptr;
          if (::RegOpenKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE", &key) == ERROR_SUCCESS) ::RegCloseKey(key);
        }
      },
      &regRead, &bareKeys);
  std::printf("OpenHandle: %.3f us per iteration, bare loop %.3f us (medians)\n",
              openHandle / kIterations * 1e6, bareEvents / kIterations * 1e6);
  std::printf("RegReadHKLM: %.3f us per iteration, bare loop %.3f us (medians)\n",
              regRead / kIterations * 1e6, bareKeys / kIterations * 1e6);
  AddRatioRow("OpenHandle / bare loop", events, 1.05);
  AddRatioRow("RegReadHKLM / bare loop", keys, 1.05);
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
  std::vector<std::wstring> allButProcess;
  for (const wchar_t* name : kAllMetricNames) {
    if (std::wstring(name) != metric_names::kCreateProcess) allButProcess.emplace_back(name);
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
  for (int i = 0; i < count; ++i) seconds.push_back(SecondsOf([&] { CreateProcessMetric(path, 1); }));
  return Median(seconds);
}

void ChildStartUp() {
  // Started as the process-creation metric starts its child: no arguments, waited for.
  struct Program {
    const char* Name;
    std::wstring Path;
    std::vector<double> Seconds;
  };
  std::vector<Program> programs = {{"metrics.exe", SiblingPath(L"metrics.exe"), {}},
                                   {"kernel32-only program", SiblingPath(L"trivial_child.exe"), {}},
                                   {"C-runtime program", SiblingPath(L"crt_child.exe"), {}}};
  constexpr int kRounds = 151;
  std::vector<double> kernelRatios, runtimeRatios;
  for (int round = 0; round < kRounds; ++round) {
    // Each round starts all three, the first of them rotating from round to round.
    double seconds[3] = {};
    for (int k = 0; k < 3; ++k) {
      const int which = (round + k) % 3;
      seconds[which] =
          SecondsOf([&] { CreateProcessMetric(programs[static_cast<std::size_t>(which)].Path, 1); });
    }
    for (int which = 0; which < 3; ++which)
      programs[static_cast<std::size_t>(which)].Seconds.push_back(seconds[which]);
    kernelRatios.push_back(seconds[0] / seconds[1]);
    runtimeRatios.push_back(seconds[0] / seconds[2]);
  }
  for (const Program& program : programs) {
    std::printf("no-argument start of the %s: median %.1f ms, tenth percentile %.1f ms, fastest %.1f ms\n",
                program.Name, Median(program.Seconds) * 1e3, Quantile(program.Seconds, 0.1) * 1e3,
                Quantile(program.Seconds, 0.0) * 1e3);
  }
  const auto lowQuantileRatio = [&](std::size_t yardstick) {
    return Quantile(programs[0].Seconds, 0.1) / Quantile(programs[yardstick].Seconds, 0.1);
  };
  std::printf(
      "child start-up, ratio of the tenth percentiles: %.3f to the kernel32-only program, %.3f to the "
      "C-runtime program\n",
      lowQuantileRatio(1), lowQuantileRatio(2));
  // The goal compares like with like: a program on the same C runtime, as small as one can be. Against
  // a program without any runtime the figure shows what loading and starting msvcrt itself costs
  // (about 5 % of a start under Wine), which no program on that runtime can avoid.
  const Ratio kernelOnly = Summarise(kernelRatios);
  AddFigure("child start-up / kernel32-only program", Format(kernelOnly.Median, 3) + " (" +
                                                          Format(kernelOnly.Low, 2) + "-" +
                                                          Format(kernelOnly.High, 2) + ")");
  AddRatioRow("child start-up / C-runtime program", Summarise(runtimeRatios), 1.05);
}

// The detailed report's own cost: naming the busy agents between cycles (image, file version, owner),
// then reading their identities and the machine, building the document and writing it, after four
// default cycles of every metric, against a default run's wall time.
void DetailedReportCost(double defaultRunSeconds) {
  RunSettings settings;
  settings.ExecutablePath = SiblingPath(L"metrics.exe");
  settings.DetailedReport = true;
  const RunPlan run = PlanRun(settings);
  MetricRunner runner(settings.Volume, TakeProcessSnapshot(), false);
  const MetricPlan plan = BuildMetricPlan(run.DetectionMode, run.ScaleFactor);
  RunObservations observed;
  double namingSeconds = SecondsOf([&] { observed.Names.Folders = ReadPersonalFolders(); });
  std::vector<CycleResult> cycles;
  for (int cycle = 0; cycle < run.Cycles; ++cycle) {
    cycles.push_back(
        RunCycle(runner, settings.ExecutablePath, run.Metrics, run.Sampling, run.SettleWaitMs, plan));
    namingSeconds += SecondsOf([&] { NameNewlyBusyAgents(cycles.back(), observed.Names); });
  }
  const RunTallies tallies = TallyRun(cycles, plan, run);
  observed.Volume = GetVolumeGeometry(*runner.Volume);
  std::size_t bytes = 0;
  OutputStream discard(ByteSink{[&bytes](std::string_view text) {
                                  bytes += text.size();
                                  return true;
                                },
                                [] { return true; }});
  const double reportSeconds = SecondsOf([&] {
    WriteDetailedReport(discard, MakeDetailedReport(settings, run, observed, plan, cycles, tallies));
  });
  std::printf(
      "detailed report of a default run: %zu bytes; %zu agents named between cycles in %.2f ms; identities "
      "read, built and written in %.2f ms\n",
      bytes, observed.Names.ById.size(), namingSeconds * 1e3, reportSeconds * 1e3);
  const double share = (namingSeconds + reportSeconds) / defaultRunSeconds * 100.0;
  AddRow("detailed report, % of a default run's wall", Format(share, 2, " %"), "<= 1 %", share <= 1.0);
}

// One read of an image file's version as the naming makes it: every process named between cycles has
// its image read afresh (a path names no one file over time), so a run naming N processes pays N of these.
void VersionReadCost() {
  wchar_t system[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  for (const std::wstring& path :
       {std::wstring(system, length) + L"\\kernel32.dll", SiblingPath(L"metrics.exe")}) {
    std::vector<double> seconds;
    for (int i = 0; i < 200; ++i) seconds.push_back(SecondsOf([&] { ReadImageFileVersionFromDisk(path); }));
    const std::wstring name = path.substr(path.rfind(L'\\') + 1);
    std::printf("version read from %ls: median %.1f us, ninetieth percentile %.1f us (200 reads)\n",
                name.c_str(), Median(seconds) * 1e6, Quantile(seconds, 0.9) * 1e6);
    AddFigure("one image's version read, " + Narrow(name), Format(Median(seconds) * 1e6, 1, " us"));
  }
}

// The time the run's code spent in Sleep, as slept: the settle waits (and the yields before each timed
// operation) take longer than asked when the processor is busy elsewhere, and that time is the
// machine's, not the program's.
struct Slept {
  double SettleSeconds = 0;  // Sleep with a time: the settle waits
  double AskedSeconds = 0;
  double YieldSeconds = 0;  // Sleep(0): giving up the rest of the time slice
  int SettleWaits = 0;
};
Slept g_slept;
const ImportHook* g_sleepHook = nullptr;

void WINAPI TimedSleep(DWORD milliseconds) {
  const std::uint64_t start = SteadyClockNanoseconds();
  g_sleepHook->Original<decltype(&::Sleep)>()(milliseconds);
  const double seconds = static_cast<double>(SteadyClockNanoseconds() - start) / 1e9;
  if (milliseconds == 0) {
    g_slept.YieldSeconds += seconds;
    return;
  }
  g_slept.SettleSeconds += seconds;
  g_slept.AskedSeconds += static_cast<double>(milliseconds) / 1000.0;
  ++g_slept.SettleWaits;
}

double ProcessorSeconds() {
  FILETIME created, exited, kernel, user;
  ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
  const auto seconds = [](const FILETIME& time) {
    return static_cast<double>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) /
           1e7;
  };
  return seconds(kernel) + seconds(user);
}

double MetricSecondsOf(const std::string& tabular) {
  double seconds = 0;
  const std::regex metricRow(R"re(\{"Agent":"","Metric":"[A-Za-z]+","Time":"([0-9.]+)"\})re");
  for (auto it = std::sregex_iterator(tabular.begin(), tabular.end(), metricRow);
       it != std::sregex_iterator(); ++it) {
    seconds += std::stod((*it)[1]);
  }
  return seconds;
}

// The same default full run made in this process through the run driver, with every Sleep of it timed.
struct RunSplit {
  int Status = -1;
  bool SleepTimed = false;
  double WallSeconds = 0;
  double MetricSeconds = 0;
  double ProcessorSeconds = 0;  // this process's as the system reports it; the Wine server's not included
  Slept Waits;
};

RunSplit SplitOfAFullRun() {
  const ParsedCommandLine parsed = ParseCommandLine({L"C:", L"-t"}, SiblingPath(L"metrics.exe"), [] {});
  std::string tabular;
  OutputStream out(ByteSink{[&tabular](std::string_view text) {
                              tabular.append(text);
                              return true;
                            },
                            [] { return true; }});
  RunSplit split;
  g_slept = Slept{};
  const ImportHook hook("kernel32.dll", "Sleep", &TimedSleep);
  split.SleepTimed = hook.Hooked();
  g_sleepHook = &hook;
  const double processorBefore = ProcessorSeconds();
  split.WallSeconds = SecondsOf([&] { split.Status = RunMetrics(parsed.Settings, out); });
  split.ProcessorSeconds = ProcessorSeconds() - processorBefore;
  // Nothing sleeps between here and the hook's end: the slot goes back as it was.
  g_sleepHook = nullptr;
  split.MetricSeconds = MetricSecondsOf(tabular);
  split.Waits = g_slept;
  return split;
}

// A default full run ("C: -t") split into its parts. The program itself runs as a child for its wall
// time and peak memory; the split comes from the same run made in this process (SplitOfAFullRun):
// wall = metrics + settle waits as slept + the program's own time. Taking the waits as asked instead
// left their overshoot in the program's share, which then read anywhere from 8 to 24 % on a loaded
// machine.
void FullRunOverhead() {
  const CapturedRun run = RunCapturing(Quoted(SiblingPath(L"metrics.exe")) + L" C: -t", INFINITE);
  std::printf("full run \"C: -t\" of metrics.exe: exit %lu, wall %.3f s, metrics %.3f s\n", run.ExitCode,
              run.Seconds, MetricSecondsOf(run.Stdout));
  std::printf("full run peak memory: working set %.1f MiB, committed %.1f MiB\n",
              static_cast<double>(run.PeakWorkingSet) / 1048576.0,
              static_cast<double>(run.PeakCommitted) / 1048576.0);

  const double startUp = MedianStart(SiblingPath(L"trivial_child.exe"), 9);
  const RunSplit split = SplitOfAFullRun();
  const Slept& waits = split.Waits;
  const double own = split.WallSeconds - split.MetricSeconds - waits.SettleSeconds - waits.YieldSeconds;
  const double share = own / (startUp + split.WallSeconds) * 100.0;
  std::printf(
      "full run \"C: -t\" in this process (Sleep %s): exit %d, start-up %.3f + wall %.3f s = metrics %.3f + "
      "%d settle waits slept %.3f (asked %.3f) + yields %.3f + own %.3f; processor time %.3f s\n",
      split.SleepTimed ? "timed" : "NOT timed: the split is wrong", split.Status, startUp, split.WallSeconds,
      split.MetricSeconds, waits.SettleWaits, waits.SettleSeconds, waits.AskedSeconds, waits.YieldSeconds,
      own, split.ProcessorSeconds);
  AddRow("full run: own overhead, % of wall", Format(share, 1, " %"), "<= 10 %",
         split.SleepTimed && share <= 10.0);
  DetailedReportCost(run.Seconds);
  AddFigure("full run: peak working set",
            Format(static_cast<double>(run.PeakWorkingSet) / 1048576.0, 1, " MiB"));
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
  // With names given, only those sections run: sampler processes loops timer child version run soak.
  const std::vector<std::pair<std::string, void (*)()>> sections = {{"sampler", SamplerAgainstBareCall},
                                                                    {"processes", SamplerByProcessCount},
                                                                    {"loops", MetricLoopsAgainstBareLoops},
                                                                    {"timer", TimerOverhead},
                                                                    {"child", ChildStartUp},
                                                                    {"version", VersionReadCost},
                                                                    {"run", FullRunOverhead},
                                                                    {"soak", Soak}};
  for (const auto& [name, section] : sections) {
    if (argc < 2 || std::find(argv + 1, argv + argc, name) != argv + argc) section();
  }

  std::printf("\n%-44s | %-20s | %-10s | %s\n", "figure", "value (95% of median)", "goal", "met");
  for (const Row& row : g_rows) {
    std::printf("%-44s | %-20s | %-10s | %s\n", row.Figure.c_str(), row.Value.c_str(), row.Goal.c_str(),
                row.Verdict.c_str());
  }
  return 0;
}
