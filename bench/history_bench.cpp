// How well metrics-compare history finds change points, on histories made from real runs: three A/A
// series recorded once under Wine (bench/data/aa-series.json, 40 runs each), shuffled (any order of an
// A/A series is equally likely, so a shuffled history has no change), and with steps injected at known
// places. Prints, per scenario and length, over many seeded histories: the share of histories with any
// change found ("any"; on shuffled ones and single odd runs every change is false), precision and recall
// of the injected steps (a found change is true when it is in a metric with a step and within one run
// of it, each step matched once), the mean place error of the nearest found change, and how often the
// step's interval holds the injected step. Writes the clean single steps' series with the places found
// to a CSV for the cross-check against R's strucchange (bench/history_strucchange.R).
//
//   history_bench DATA.json [STRUCCHANGE.csv|-] [LENGTHS] [SERIES] [SCENARIO]
//
// LENGTHS (default 20,40,365,3650), SERIES (default every one, e.g. A) and SCENARIO (the start of its
// name) choose the rows, so that they can run apart: each row is the same whatever else runs.
//
// Deterministic: every history comes from a fixed seed per scenario, length and repetition.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "compare/history/history.h"

namespace {

struct RecordedRun {
  std::vector<std::pair<std::string, std::pair<std::int64_t, std::vector<double>>>>
      Metrics;  // name, iterations, cycles
};

using Series = std::vector<RecordedRun>;

// A run's level in a metric: the mean of ln(seconds per iteration) over cycles with a time.
double LevelOf(const std::pair<std::int64_t, std::vector<double>>& metric) {
  double sum = 0;
  int count = 0;
  for (const double seconds : metric.second) {
    if (!(seconds > 0)) continue;
    sum += std::log(seconds / static_cast<double>(metric.first));
    ++count;
  }
  return count > 0 ? sum / count : 0.0;
}

// Each metric's standard deviation of run levels over the series: the "deviation" of a step of 4.
std::vector<double> Deviations(const Series& series) {
  std::vector<double> deviations;
  for (std::size_t m = 0; m < series.front().Metrics.size(); ++m) {
    double mean = 0;
    for (const RecordedRun& run : series) mean += LevelOf(run.Metrics[m].second);
    mean /= static_cast<double>(series.size());
    double squares = 0;
    for (const RecordedRun& run : series) squares += std::pow(LevelOf(run.Metrics[m].second) - mean, 2);
    deviations.push_back(std::sqrt(squares / static_cast<double>(series.size() - 1)));
  }
  return deviations;
}

enum class Kind { kNone, kStep, kTwoSteps, kTwoUp, kOutlier, kDrift };

struct Scenario {
  const char* Name;
  Kind What;
  double Deviations;  // the step in run-to-run deviations, or 0 for a fixed ratio
  double Ratio;       // the step as a ratio of times when Deviations is 0
  int Metrics;        // how many metrics get it
  int Direction;      // +1 up (slower), -1 down
};

struct Injected {
  std::size_t Metric;
  std::size_t Place;  // first run after
  double Step;        // in logs
};

struct Score {
  int Histories = 0;
  int WithAny = 0;
  int Found = 0;
  int TrueFound = 0;
  int InjectedSteps = 0;
  int Covered = 0;
  double PlaceError = 0;
  int PlaceErrors = 0;
};

// Daily runs from 2026-01-01: no gaps, no equal starts.
std::string Start(std::size_t day) { return UtcText(1767247200.0 + static_cast<double>(day) * 86400.0); }

RunRecord RecordOf(const RecordedRun& recorded, std::size_t index, const std::vector<double>& shifts) {
  RunRecord run;
  char name[48];
  std::snprintf(name, sizeof(name), "h/%04zu.json", index);
  run.Source = name;
  run.FormatVersion = 2;
  run.Start = Start(index);
  run.WindowsVersion = "6.1.7601";
  for (std::size_t m = 0; m < recorded.Metrics.size(); ++m) {
    MetricRecord metric;
    metric.Name = recorded.Metrics[m].first;
    metric.IterationsPerCycle = recorded.Metrics[m].second.first;
    const double factor = std::exp(shifts[m]);
    for (const double seconds : recorded.Metrics[m].second.second)
      metric.CycleSeconds.emplace_back(seconds * factor);
    run.Metrics.push_back(std::move(metric));
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: history_bench DATA.json [STRUCCHANGE.csv|-] [LENGTHS] [SERIES] [SCENARIO]\n");
    return 2;
  }
  std::vector<std::size_t> lengths = {20, 40, 365, 3650};
  if (argc > 3) {
    lengths.clear();
    const std::string list = argv[3];
    for (std::size_t at = 0; at < list.size();) {
      const std::size_t comma = std::min(list.find(',', at), list.size());
      lengths.push_back(std::stoul(list.substr(at, comma - at)));
      at = comma + 1;
    }
  }
  const std::string onlySeries = argc > 4 ? argv[4] : "";
  const std::string onlyScenario = argc > 5 ? argv[5] : "";
  std::ifstream file(argv[1]);
  const nlohmann::json data = nlohmann::json::parse(file);
  std::map<std::string, Series> recorded;
  for (const auto& [name, runs] : data.at("series").items()) {
    for (const auto& run : runs) {
      RecordedRun entry;
      for (const auto& [metric, figures] : run.at("metrics").items()) {
        std::vector<double> cycles;
        for (const auto& seconds : figures.at(1))
          cycles.push_back(seconds.is_number() ? seconds.get<double>() : 0.0);
        entry.Metrics.push_back({metric, {figures.at(0).get<std::int64_t>(), cycles}});
      }
      std::sort(entry.Metrics.begin(), entry.Metrics.end());
      recorded[name].push_back(std::move(entry));
    }
  }
  std::ofstream strucchange;
  if (argc > 2 && std::string(argv[2]) != "-") {
    strucchange.open(argv[2]);
    strucchange << "series,length,history,injected,found,values\n";
  }

  const Scenario scenarios[] = {
      {"shuffled, nothing injected", Kind::kNone, 0, 1, 0, 1},
      {"4 dev. up, 1 metric", Kind::kStep, 4, 1, 1, 1},
      {"4 dev. down, 1 metric", Kind::kStep, 4, 1, 1, -1},
      {"4 dev. up, 3 metrics", Kind::kStep, 4, 1, 3, 1},
      {"4 dev. up, 14 metrics", Kind::kStep, 4, 1, 14, 1},
      {"x1.2 up, 1 metric", Kind::kStep, 0, 1.2, 1, 1},
      {"x1.2 down, 1 metric", Kind::kStep, 0, 1.2, 1, -1},
      {"x1.5 up, 1 metric", Kind::kStep, 0, 1.5, 1, 1},
      {"x1.5 down, 1 metric", Kind::kStep, 0, 1.5, 1, -1},
      {"x1.5 up, 14 metrics", Kind::kStep, 0, 1.5, 14, 1},
      {"two 4 dev. steps up, down", Kind::kTwoSteps, 4, 1, 1, 1},
      {"two 4 dev. steps up, up", Kind::kTwoUp, 4, 1, 1, 1},
      {"one run 8 dev. off, 1 metric", Kind::kOutlier, 8, 1, 1, 1},
      {"one run 8 dev. off, 14 metrics", Kind::kOutlier, 8, 1, 14, 1},
      {"slow drift of 4 dev., 1 metric", Kind::kDrift, 4, 1, 1, 1},
  };
  constexpr std::size_t kMinimumSide = 5;

  std::printf("%-32s %-6s %5s %7s %6s %6s %7s %6s %6s\n", "scenario", "series", "runs", "any", "P", "R",
              "place", "cover", "hist.");
  std::map<std::size_t, double> slowestSeconds;  // per length
  std::map<std::size_t, double> totalSeconds;
  std::map<std::size_t, int> searched;
  for (const Scenario& scenario : scenarios) {
    if (std::string(scenario.Name).compare(0, onlyScenario.size(), onlyScenario) != 0) continue;
    for (const auto& [seriesName, series] : recorded) {
      if (!onlySeries.empty() && seriesName != onlySeries) continue;
      const std::vector<double> deviations = Deviations(series);
      const std::size_t metrics = series.front().Metrics.size();
      for (const std::size_t length : lengths) {
        const int repetitions = length >= 3650 ? 20 : length >= 365 ? 50 : 200;
        Score score;
        for (int repetition = 0; repetition < repetitions; ++repetition) {
          std::mt19937_64 random(
              std::hash<std::string>{}(std::string(scenario.Name) + seriesName) ^
              (static_cast<std::uint64_t>(length) * 1000003U + static_cast<std::uint64_t>(repetition)));
          // The runs: 20 of the 40 or all 40 in a random order, or a year or ten drawn with replacement.
          std::vector<std::size_t> order(series.size());
          for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
          std::vector<std::size_t> picked;
          if (length <= series.size()) {
            std::shuffle(order.begin(), order.end(), random);
            picked.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(length));
          } else {
            std::uniform_int_distribution<std::size_t> any(0, series.size() - 1);
            for (std::size_t i = 0; i < length; ++i) picked.push_back(any(random));
          }
          // Which metrics, where, by how much.
          std::vector<std::size_t> chosen(metrics);
          for (std::size_t i = 0; i < metrics; ++i) chosen[i] = i;
          std::shuffle(chosen.begin(), chosen.end(), random);
          chosen.resize(static_cast<std::size_t>(scenario.Metrics));
          std::vector<std::vector<double>> shifts(length, std::vector<double>(metrics, 0.0));
          std::vector<Injected> injected;
          for (const std::size_t metric : chosen) {
            const double step =
                scenario.Direction *
                (scenario.Deviations > 0 && scenario.What != Kind::kOutlier && scenario.What != Kind::kDrift
                     ? scenario.Deviations * deviations[metric]
                     : std::log(scenario.Ratio));
            if (scenario.What == Kind::kStep) {
              std::uniform_int_distribution<std::size_t> place(kMinimumSide, length - kMinimumSide);
              const std::size_t at = place(random);
              for (std::size_t i = at; i < length; ++i) shifts[i][metric] = step;
              injected.push_back({metric, at, step});
            } else if (scenario.What == Kind::kTwoSteps || scenario.What == Kind::kTwoUp) {
              std::uniform_int_distribution<std::size_t> first(kMinimumSide, length - 2 * kMinimumSide);
              const std::size_t a = first(random);
              std::uniform_int_distribution<std::size_t> second(a + kMinimumSide, length - kMinimumSide);
              const std::size_t b = second(random);
              const double back = scenario.What == Kind::kTwoSteps ? -step : step;
              for (std::size_t i = a; i < length; ++i) shifts[i][metric] += step;
              for (std::size_t i = b; i < length; ++i) shifts[i][metric] += back;
              injected.push_back({metric, a, step});
              injected.push_back({metric, b, back});
            } else if (scenario.What == Kind::kOutlier) {
              std::uniform_int_distribution<std::size_t> at(0, length - 1);
              shifts[at(random)][metric] = scenario.Deviations * deviations[metric];
            } else if (scenario.What == Kind::kDrift) {
              for (std::size_t i = 0; i < length; ++i)
                shifts[i][metric] = scenario.Deviations * deviations[metric] * static_cast<double>(i) /
                                    static_cast<double>(length - 1);
            }
          }
          // The outlier's metrics all share one odd run.
          if (scenario.What == Kind::kOutlier && chosen.size() > 1) {
            std::size_t odd = 0;
            for (std::size_t i = 0; i < length; ++i) {
              if (shifts[i][chosen[0]] != 0) odd = i;
            }
            for (auto& run : shifts) std::fill(run.begin(), run.end(), 0.0);
            for (const std::size_t metric : chosen)
              shifts[odd][metric] = scenario.Deviations * deviations[metric];
          }
          std::vector<RunRecord> runs;
          runs.reserve(length);
          for (std::size_t i = 0; i < length; ++i) runs.push_back(RecordOf(series[picked[i]], i, shifts[i]));
          const auto started = std::chrono::steady_clock::now();
          const History history = AnalyseHistory(std::move(runs), HistoryOptions{});
          const double seconds =
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
          slowestSeconds[length] = std::max(slowestSeconds[length], seconds);
          totalSeconds[length] += seconds;
          ++searched[length];

          ++score.Histories;
          std::size_t found = 0;
          std::vector<bool> matched(injected.size(), false);
          std::vector<int> foundPlaces;
          for (std::size_t m = 0; m < history.Metrics.size(); ++m) {
            for (const HistoryChange& change : history.Metrics[m].Changes) {
              ++found;
              // The metric's index in the recorded order (names sorted the same way as the catalogue's
              // are not): find it by name.
              std::size_t recordedMetric = metrics;
              for (std::size_t k = 0; k < metrics; ++k) {
                if (series.front().Metrics[k].first == history.Metrics[m].Name) recordedMetric = k;
              }
              foundPlaces.push_back(static_cast<int>(change.FirstRunAfter));
              for (std::size_t k = 0; k < injected.size(); ++k) {
                const auto distance =
                    static_cast<long>(change.FirstRunAfter) - static_cast<long>(injected[k].Place);
                if (matched[k] || injected[k].Metric != recordedMetric || std::labs(distance) > 1) continue;
                matched[k] = true;
                ++score.TrueFound;
                const double low = std::log1p(change.ChangeLow);
                const double high = std::log1p(change.ChangeHigh);
                score.Covered += low <= injected[k].Step && injected[k].Step <= high ? 1 : 0;
                break;
              }
            }
          }
          // Place error: per injected step, the nearest change found in its metric.
          for (const Injected& step : injected) {
            const std::string& name = series.front().Metrics[step.Metric].first;
            for (const MetricHistory& metric : history.Metrics) {
              if (metric.Name != name || metric.Changes.empty()) continue;
              long nearest = 1L << 30;
              for (const HistoryChange& change : metric.Changes)
                nearest = std::min(nearest, std::labs(static_cast<long>(change.FirstRunAfter) -
                                                      static_cast<long>(step.Place)));
              score.PlaceError += static_cast<double>(nearest);
              ++score.PlaceErrors;
            }
          }
          score.Found += static_cast<int>(found);
          score.WithAny += found > 0 ? 1 : 0;
          score.InjectedSteps += static_cast<int>(injected.size());

          // Clean single steps and two steps in one metric, for strucchange: the searched series and the
          // places.
          if (strucchange.is_open() && scenario.Metrics == 1 && scenario.Deviations == 4 && length <= 40 &&
              (scenario.What == Kind::kStep || scenario.What == Kind::kTwoSteps)) {
            const std::string& name = series.front().Metrics[injected[0].Metric].first;
            std::string places;
            std::string values;
            for (const MetricHistory& metric : history.Metrics) {
              if (metric.Name != name) continue;
              for (const HistoryChange& change : metric.Changes)
                places += (places.empty() ? "" : " ") + std::to_string(change.FirstRunAfter);
              for (const HistoryPoint& point : metric.Points) {
                char value[32];
                std::snprintf(value, sizeof(value), "%.17g", point.MeanLog);
                values += (values.empty() ? "" : " ") + std::string(value);
              }
            }
            std::string truth;
            for (const Injected& step : injected)
              truth += (truth.empty() ? "" : " ") + std::to_string(step.Place);
            strucchange << seriesName << "," << length << "," << repetition << "," << truth << "," << places
                        << "," << values << "\n";
          }
        }
        const bool steps = score.InjectedSteps > 0;
        char precision[16] = "-", recall[16] = "-", place[16] = "-", cover[16] = "-";
        if (steps && score.Found > 0)
          std::snprintf(precision, sizeof(precision), "%.2f",
                        static_cast<double>(score.TrueFound) / score.Found);
        if (steps)
          std::snprintf(recall, sizeof(recall), "%.2f",
                        static_cast<double>(score.TrueFound) / score.InjectedSteps);
        if (score.PlaceErrors > 0)
          std::snprintf(place, sizeof(place), "%.2f", score.PlaceError / score.PlaceErrors);
        if (score.TrueFound > 0)
          std::snprintf(cover, sizeof(cover), "%.2f", static_cast<double>(score.Covered) / score.TrueFound);
        std::printf("%-32s %-6s %5zu %6.1f%% %6s %6s %7s %6s %6d\n", scenario.Name, seriesName.c_str(),
                    length, 100.0 * score.WithAny / score.Histories, precision, recall, place, cover,
                    score.Histories);
        std::fflush(stdout);
      }
    }
  }
  for (const auto& [length, slowest] : slowestSeconds) {
    std::printf(
        "search of one history of %zu runs x 14 metrics (in memory, elapsed): mean %.1f ms, slowest %.1f "
        "ms\n",
        length, totalSeconds[length] * 1000 / searched[length], slowest * 1000);
  }
  return 0;
}
