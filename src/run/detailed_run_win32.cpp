/*
 * Fills a DetailedReportInput from the settings, the plan, what the run observed, and the finished
 * cycles and tallies. Agent identities and machine facts are read at this moment, and the rest is
 * copied or moved in. The result goes to BuildDetailedReport.
 */
#include "run/detailed_run_win32.h"

#include "common/steady_clock_win32.h"
#include "machine/machine_facts_win32.h"
#include "run/reported_run.h"

DetailedReport MakeDetailedReport(const RunSettings& settings, const RunPlan& runPlan,
                                  const RunObservations& observed, const MetricPlan& plan,
                                  std::vector<CycleResult> cycles, RunTallies tallies) {
  DetailedReportInput input;
  // Reads the identities from the cycles before they are moved away below.
  input.Agents = ReadAgentIdentities(BusyAgents(cycles), cycles, observed.Names);
  input.ThisProcessId = ::GetCurrentProcessId();
  input.SampledEachProcess = observed.SampledEachProcess;
  input.Machine = ReadMachineFacts(observed.Volume);
  input.Run = ReportedRunOf(settings, runPlan);
  input.Run.ProgramVersion = METRICS_VERSION;
  input.Run.GuardWaitSeconds = observed.GuardWaitSeconds;
  input.Run.StartFileTime = observed.StartFileTime;
  input.Run.VolumeReadable = observed.VolumeReadable;
  input.Run.VolumeError = observed.VolumeError;
  input.MetricOrder = runPlan.Metrics;
  // The duration-fit section exists only when the run was fitted to a duration.
  if (observed.Fit) {
    ReportedDurationFit& fit = input.Run.DurationFit.emplace();
    fit.Calibrated = observed.Fit->Calibrated;
    fit.CalibrationIterations = kCalibrationIterations;
    fit.MetricCount = observed.Fit->MetricCount;
    fit.BudgetMs = observed.Fit->BudgetMs;
    // Calibration times are listed in the plan's metric order, skipping metrics that have none.
    for (const std::wstring& name : input.MetricOrder) {
      auto calibrated = observed.Fit->CalibrationSeconds.find(name);
      if (calibrated != observed.Fit->CalibrationSeconds.end())
        fit.CalibrationSeconds.emplace_back(name, calibrated->second);
    }
  }
  input.Plan = plan;
  input.Cycles = std::move(cycles);
  input.Attributions = std::move(tallies.Attributions);
  input.Counts = std::move(tallies.Counts);
  input.Weights = std::move(tallies.Weights);
  // The wall time runs to the moment the document is made, its own making aside.
  input.Run.WallSeconds = static_cast<double>(SteadyClockNanoseconds() - observed.StartNs) / 1e9;
  return BuildDetailedReport(input);
}
