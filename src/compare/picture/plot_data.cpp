/*
 * Turns a comparison into the rows behind three plots: a strip of cycle times per metric, a forest
 * of changes on a log-ratio axis, and a grid of agents against metrics. Each also gets a
 * description that gives the same figures in words. Every builder walks the comparison's metrics
 * and uses SidesOf and SideName to visit the baseline, and the candidate only in a two-side
 * comparison. Numbers pass through Rounded to keep the output small, and names written as text
 * pass through Isolated. No state is kept between calls.
 */
#include "compare/picture/plot_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/listing.h"
#include "compare/forms/comparison_words.h"
#include "compare/reading/shown_text.h"

namespace {

using json = PlotRows;

// Times are held in seconds and scaled to the unit MetricUnit chose: 0.0025 s in "ms" becomes 2.5.
// Any other unit is left unscaled.
double UnitScale(const std::string& unit) {
  if (unit == "µs") return 1e6;
  if (unit == "ms") return 1e3;
  return 1.0;
}

// Offsets in -1..1 that spread a side's points evenly across its row, so that equal times do not hide
// each other: the fractional parts of multiples of the golden ratio, the same at every run.
double Jitter(std::size_t index) {
  // Worked values: index 0 gives -1, index 1 gives 0.618 and so 0.236, and index 2 gives 1.236 mod
  // 1 = 0.236 and so -0.528.
  const double fraction = std::fmod(static_cast<double>(index) * 0.6180339887498949, 1.0);
  return Rounded(2.0 * fraction - 1.0, 3);
}

std::string MedianText(const MetricSide& side, const std::string& unit) {
  // A side without samples has no median, so this text stands in its place and StripRowsOf adds no
  // median tick for it.
  if (side.Samples.empty()) return "no cycle with a time";
  return "median " + TimeText(side.Median, unit);
}

// What the grid shows an agent as: its file name and version, or its whole path where two agents
// share a file name and version.
std::map<AgentKey, std::string> AgentNames(const std::set<AgentKey>& keys) {
  // Keeps only what follows the last slash or backslash of the image, so "/opt/x/agent" is shown
  // as "agent".
  auto shortName = [](const AgentKey& key) {
    if (key.Image.empty()) return std::string("unknown agent");
    const std::size_t slash = key.Image.find_last_of("\\/");
    const std::string file = Isolated(slash == std::string::npos ? key.Image : key.Image.substr(slash + 1));
    return key.Version.empty() ? file : file + " " + Isolated(key.Version);
  };
  // Short names are counted first, so that a second pass can fall back to AgentText's full path
  // only for the names that collide.
  std::map<std::string, int> uses;
  for (const AgentKey& key : keys) ++uses[shortName(key)];
  std::map<AgentKey, std::string> names;
  for (const AgentKey& key : keys) names[key] = uses[shortName(key)] > 1 ? AgentText(key) : shortName(key);
  return names;
}

}  // namespace

double Rounded(double value, int digits) {
  char text[40];
  // Printing with %g and parsing the text back rounds to significant digits, not to decimal
  // places. Rounded(0.0123456, 3) is 0.0123, and Rounded(12345.6, 3) is 12300.
  std::snprintf(text, sizeof(text), "%.*g", digits, value);
  return std::strtod(text, nullptr);
}

const char* SideName(const Comparison& comparison, bool baseline) {
  if (!comparison.TwoSides) return "runs";
  return baseline ? "baseline" : "candidate";
}

std::vector<std::pair<const MetricSide*, bool>> SidesOf(const Comparison& comparison,
                                                        const MetricComparison& metric) {
  // The baseline is first. MetricStripPlot relies on this order to colour and shape the first row
  // as the baseline.
  std::vector<std::pair<const MetricSide*, bool>> sides = {{&metric.Baseline, true}};
  if (comparison.TwoSides) sides.emplace_back(&metric.Candidate, false);
  return sides;
}

std::string AgentText(const AgentKey& key) {
  // An agent without an image falls back to AgentLabel. Otherwise the image and the version are
  // each isolated, so each keeps its own direction.
  if (key.Image.empty()) return AgentLabel(key);
  return key.Version.empty() ? Isolated(key.Image) : Isolated(key.Image) + " " + Isolated(key.Version);
}

std::set<AgentKey> GridAgents(const Comparison& comparison) {
  std::set<AgentKey> keys;
  for (const MetricComparison& metric : comparison.Metrics) {
    // Because this is a set, an agent listed under several metrics appears once, in AgentKey's
    // order.
    for (const AgentChange& change : metric.Agents) keys.insert(change.Key);
  }
  return keys;
}

bool IsSuspect(const MetricComparison& metric, const AgentKey& key) {
  return std::find(metric.Suspects.begin(), metric.Suspects.end(), key) != metric.Suspects.end();
}

StripRows StripRowsOf(const Comparison& comparison, const MetricComparison& metric) {
  StripRows strip;
  strip.Unit = MetricUnit(metric);
  const std::string& unit = strip.Unit;
  const double scale = UnitScale(unit);
  json& values = strip.Cycles;
  json& medians = strip.Medians;
  // The extremes start from the first time seen, which `any` records. Without any time both stay
  // 0, and WantsLogScale then declines a log scale.
  double smallest = 0;
  double largest = 0;
  bool any = false;
  for (const auto& [side, baseline] : SidesOf(comparison, metric)) {
    const std::string name = SideName(comparison, baseline);
    strip.SideNames.push_back(name);
    strip.SideLines.emplace_back(name, MedianText(*side, unit));
    // The jitter index restarts for each side, so each row is spread the same way from its first
    // point.
    std::size_t index = 0;
    // Reports are numbered among those of the side that ran the metric.
    for (std::size_t report = 0; report < side->CyclesByReport.size(); ++report) {
      for (const double seconds : side->CyclesByReport[report]) {
        // The extremes are taken in seconds, before scaling, as StripRows documents.
        smallest = any ? std::min(smallest, seconds) : seconds;
        largest = any ? std::max(largest, seconds) : seconds;
        any = true;
        // "report" is 1-based. "t" is scaled to the unit, so 0.0000123 s in "µs" becomes 12.3.
        values.push_back({{"side", name},
                          {"report", report + 1},
                          {"t", Rounded(seconds * scale, 4)},
                          {"jitter", Jitter(index++)}});
      }
    }
    if (!side->Samples.empty())
      medians.push_back({{"side", name},
                         {"t", Rounded(side->Median * scale, 4)},
                         {"label", name + " " + MedianText(*side, unit)}});
  }
  strip.Smallest = smallest;
  strip.Largest = largest;
  return strip;
}

std::string StripDescription(const Comparison& comparison, const MetricComparison& metric) {
  const std::string unit = MetricUnit(metric);
  std::string text = Isolated(metric.Name) + ": time per iteration of every cycle.";
  for (const auto& [side, baseline] : SidesOf(comparison, metric)) {
    text +=
        std::string(" ") + SideName(comparison, baseline) + ": " + Plural(side->Cycles, "cycle", "cycles");
    if (!side->Samples.empty())
      text += ", median " + TimeText(side->Median, unit) + ", quartiles " + QuartilesText(*side, unit);
    text += ".";
  }
  return text;
}

double LogRatio(double change) {
  // Clamping keeps log1p finite, since a change of -1 or less would give -infinity or NaN. A
  // change of +1.0 maps to ln 2 ≈ 0.693, and -0.5 maps to -0.693.
  return std::log1p(std::clamp(change, kSmallestChangeShown, kLargestChangeShown));
}

ForestRows ForestRowsOf(const Comparison& comparison) {
  const double threshold = comparison.Options.Threshold;
  // The axis spans at least twice the threshold on each side, so the noise band always fits. A
  // threshold of 0.05 gives ln 0.9 to ln 1.1, about -0.105 to 0.095.
  double low = LogRatio(-2 * threshold);
  double high = LogRatio(2 * threshold);
  for (const MetricComparison& metric : comparison.Metrics) {
    // A metric that was not compared has no change and does not widen the axis.
    if (!metric.Compared) continue;
    low = std::min(low, LogRatio(metric.Change));
    high = std::max(high, LogRatio(metric.Change));
    if (metric.ChangeLow) low = std::min(low, LogRatio(*metric.ChangeLow));
    if (metric.ChangeHigh) high = std::max(high, LogRatio(*metric.ChangeHigh));
  }
  // Each end is padded by 6 % of the span, so that marks at the ends are not cut off.
  const double padding = (high - low) * 0.06;
  low = Rounded(low - padding, 6);
  high = Rounded(high + padding, 6);

  ForestRows forest;
  forest.Low = low;
  forest.High = high;
  // Round percentages, labelled as such; Vega drops the labels that would overlap.
  for (const double percent : {-99.9, -99.0, -90.0, -75.0, -50.0, -25.0, -10.0, -5.0, 0.0, 5.0, 10.0, 25.0,
                               50.0, 100.0, 200.0, 500.0, 1000.0, 10000.0}) {
    // Rounding the tick, for example ln 2 for +100 %, lets the tick be compared with the rounded
    // ends, and keeps only the ticks that lie on the axis.
    const double at = Rounded(std::log1p(percent / 100.0), 9);
    if (at >= low && at <= high) forest.Ticks.push_back(at);
  }
  json& names = forest.MetricNames;
  json& rows = forest.Rows;
  for (const MetricComparison& metric : comparison.Metrics) {
    names.push_back(metric.Name);
    // Every metric gets a row, including one that was not compared. That row lacks "logChange", so
    // the plot's isValid filters skip it while the words column still lists it.
    json row = {{"metric", metric.Name}, {"verdict", VerdictWords(metric.Outcome)}};
    if (metric.Compared) {
      row["label"] =
          VerdictWords(metric.Outcome) + ": " + ChangeText(metric.Change) + " (" + IntervalText(metric) + ")";
      row["text"] = Isolated(metric.Name) + ": " + row["label"].get<std::string>();
      // An end beyond what is shown is drawn open at the axis's edge, as an unbounded one.
      const bool lowShown = metric.ChangeLow && *metric.ChangeLow >= kSmallestChangeShown;
      const bool highShown = metric.ChangeHigh && *metric.ChangeHigh <= kLargestChangeShown;
      row["logChange"] = Rounded(LogRatio(metric.Change), 6);
      // An open end, or one outside the clamp range, is placed exactly at the axis's edge, and its
      // flag makes the arm dashed.
      row["logLow"] = lowShown ? Rounded(LogRatio(*metric.ChangeLow), 6) : low;
      row["logHigh"] = highShown ? Rounded(LogRatio(*metric.ChangeHigh), 6) : high;
      row["lowOpen"] = !lowShown;
      row["highOpen"] = !highShown;
    } else {
      row["label"] = "not compared: one side did not run it";
    }
    rows.push_back(row);
  }
  return forest;
}

std::string ForestDescription(const Comparison& comparison) {
  std::string text = "Change of the time per iteration per metric, with its interval and verdict.";
  for (const MetricComparison& metric : comparison.Metrics) {
    text += " " + Isolated(metric.Name) + ": " + VerdictWords(metric.Outcome);
    if (metric.Compared) text += ", " + ChangeText(metric.Change) + " (" + IntervalText(metric) + ")";
    text += ".";
  }
  return text;
}

GridRows GridRowsOf(const Comparison& comparison) {
  GridRows grid;
  const std::set<AgentKey> agents = GridAgents(comparison);
  // With no correlated agent the grid stays empty, and AgentGridPlot then draws nothing.
  if (agents.empty()) return grid;
  const std::map<AgentKey, std::string> names = AgentNames(agents);
  std::map<AgentKey, double> highest;
  json& cells = grid.Cells;
  json& metricNames = grid.MetricNames;
  for (const MetricComparison& metric : comparison.Metrics) {
    metricNames.push_back(metric.Name);
    for (const AgentChange& change : metric.Agents) {
      const bool suspect = IsSuspect(metric, change.Key);
      for (const auto& [share, baseline] :
           {std::pair{&change.Baseline, true}, std::pair{&change.Candidate, false}}) {
        // In a one-side summary only the baseline's share describes the runs, so the candidate's
        // pair is skipped.
        if (!baseline && !comparison.TwoSides) continue;
        const std::string side = SideName(comparison, baseline);
        // Only the candidate's cell of a suspect is framed. The baseline's cell of the same agent
        // is not.
        const bool framed = suspect && !baseline;
        // operator[] starts an agent at 0. The value then keeps the agent's largest share over all
        // metrics and sides, which is the key for the ordering below.
        double& top = highest[change.Key];
        top = std::max(top, share->Share);
        cells.push_back(
            {{"metric", metric.Name},
             {"agent", names.at(change.Key)},
             {"side", side},
             {"share", Rounded(share->Share * 100.0, 3)},
             {"text", PercentFigure(share->Share)},
             {"suspect", framed},
             {"label", AgentText(change.Key) + " with " + Isolated(metric.Name) + ", " + side + ": " +
                           WholePercent(share->Share) + " of cycles (" +
                           std::to_string(share->CorrelatedCycles) + ")" + (framed ? ", a suspect" : "")}});
      }
    }
  }
  // Agents by their highest share, so the ones that matter most come first.
  std::vector<AgentKey> order(agents.begin(), agents.end());
  // A stable sort keeps AgentKey's order among agents with equal highest shares, so the rows come
  // out the same at every run.
  std::stable_sort(order.begin(), order.end(),
                   [&](const AgentKey& a, const AgentKey& b) { return highest[a] > highest[b]; });
  for (const AgentKey& key : order) grid.AgentNames.push_back(names.at(key));
  return grid;
}
