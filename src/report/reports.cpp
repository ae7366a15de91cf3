/*
 * Writes the run's totals in the three fixed report forms: a one-line JSON summary, a JSON array
 * with one row per metric and per reported agent, and a raw line of a timestamp and times. Every
 * form walks the metrics through InFixedFormOrder, so names and times follow FixedFormOrder rather
 * than the table's own order. SelectReportedAgents picks the agents the tabular form lists, and
 * EscapeAndQuote turns their image paths into JSON strings that the byte-per-unit stream can
 * carry.
 */
#include "report/reports.h"

#include <ctime>
#include <type_traits>
#include <vector>

#include "common/fixed_form_order.h"
#include "common/numeric.h"

namespace {

// The totals in the order every fixed form lists them.
std::vector<std::pair<std::wstring, double>> InFixedFormOrder(const MetricTotals& totals) {
  // Only the names are passed to FixedFormOrder. Each reordered name is then looked up again to
  // pair it with its total.
  std::vector<std::wstring> names;
  for (const auto& entry : totals) names.push_back(entry.first);
  std::vector<std::pair<std::wstring, double>> ordered;
  for (const std::wstring& name : FixedFormOrder(names)) ordered.emplace_back(name, totals.at(name));
  return ordered;
}

// Writes "key":"a|b|c", with format turning each ordered entry into one part. An empty table gives
// "key":"".
template <typename Format>
void WriteJoined(OutputStream& out, const MetricTotals& table, const std::wstring& key, Format format) {
  out << L"\"" << key << L"\":\"";
  bool first = true;
  for (const auto& entry : InFixedFormOrder(table)) {
    if (!first) out << "|";
    first = false;
    out << format(entry);
  }
  out << "\"";
}

}  // namespace

void WriteReport(OutputStream& out, ReportForm form, const MetricTotals& totals, const AgentWeights& weights,
                 const CorrelationCounts& counts, std::int32_t cycleCount,
                 const ImageNameLookup& imageNameOf) {
  switch (form) {
    case ReportForm::kTabular:
      WriteTabularReport(out, totals, weights, counts, cycleCount, imageNameOf);
      return;
    case ReportForm::kRaw:
      WriteRawReport(out, totals, static_cast<std::int64_t>(std::time(nullptr)));
      return;
    case ReportForm::kSummary:
    // A kDetailed request gets the summary line from this function.
    case ReportForm::kDetailed:
      WriteJsonSummary(out, totals);
      return;
  }
}

void WriteJsonSummary(OutputStream& out, const MetricTotals& totals) {
  out << "[{";
  WriteJoinedNames(out, totals, L"Metrics");
  out << ",";
  WriteJoinedTimes(out, totals, L"Times");
  out << ",";
  // The summary never names agents; the members stay so every summary has the same four.
  const MetricTotals noAgents;
  WriteJoinedNames(out, noAgents, L"Agents");
  out << ",";
  WriteJoinedTimes(out, noAgents, L"AgentTimes");
  out << "}]" << EndLine;
}

void WriteJoinedNames(OutputStream& out, const MetricTotals& table, const std::wstring& key) {
  WriteJoined(out, table, key, [](const auto& entry) -> const std::wstring& { return entry.first; });
}

void WriteJoinedTimes(OutputStream& out, const MetricTotals& table, const std::wstring& key) {
  // Example: a total of 2.5 is divided by kMillisecondsPerSecond and printed as "0.002500".
  WriteJoined(out, table, key,
              [](const auto& entry) { return FormatNumber(entry.second / kMillisecondsPerSecond); });
}

void WriteTabularReport(OutputStream& out, const MetricTotals& totals, const AgentWeights& weights,
                        const CorrelationCounts& counts, std::int32_t cycleCount,
                        const ImageNameLookup& imageNameOf) {
  // The opening bracket and every row end with EndLine, so each row reaches the reader as a line
  // of its own.
  out << "[" << EndLine;
  bool first = true;
  for (const auto& [name, seconds] : InFixedFormOrder(totals)) {
    // The comma leads every row after the first, so the last metric row has no trailing comma.
    if (!first) out << ",";
    first = false;
    out << "{" << Quote(L"Agent") << ":" << Quote(L"") << "," << Quote(L"Metric") << ":" << Quote(name) << ","
        << Quote(L"Time") << ":" << Quote(FormatNumber(seconds)) << "}" << EndLine;
  }
  for (const auto& [processId, weight] : SelectReportedAgents(weights, counts, cycleCount)) {
    // Agent rows always start with a comma, following the metric rows. Agent holds the escaped
    // image path and Metric is empty.
    out << ","
        << "{" << Quote(L"Agent") << ":" << EscapeAndQuote(imageNameOf(processId)) << "," << Quote(L"Metric")
        << ":" << Quote(L"") << "," << Quote(L"Time") << ":"
        << Quote(FormatNumber(weight / kMillisecondsPerSecond)) << "}" << EndLine;
  }
  out << "]" << EndLine;
}

void WriteRawReport(OutputStream& out, const MetricTotals& totals, std::int64_t timestamp) {
  bool first = true;
  for (const auto& entry : InFixedFormOrder(totals)) {
    // The timestamp is written only before the first column, so an empty table yields a bare
    // newline with no timestamp.
    if (first) out << timestamp;
    first = false;
    // Unlike the summary, raw columns hold the totals undivided: 2.5 prints as ",2.500000".
    out << "," << FormatNumber(entry.second);
  }
  out << EndLine;
}

ReportedAgents SelectReportedAgents(const AgentWeights& weights, const CorrelationCounts& counts,
                                    std::int32_t cycleCount) {
  ReportedAgents reported;
  // An agent is listed if its count passes the threshold at any single position. Counts from
  // different positions are never summed, and an agent absent at a position counts 0 there.
  for (const auto& [processId, weight] : weights) {
    for (const auto& countsAtPosition : counts) {
      auto found = countsAtPosition.find(processId);
      const std::int32_t count = found == countsAtPosition.end() ? 0 : found->second;
      if (PassesAgentThreshold(count, cycleCount)) {
        // Repeated passes just rewrite the same weight, so each process id appears once, with its
        // weight unchanged.
        reported[processId] = weight;
      }
    }
  }
  return reported;
}

std::wstring Quote(const std::wstring& text) { return L"\"" + text + L"\""; }

std::wstring EscapeAndQuote(const std::wstring& text) {
  static constexpr wchar_t kHexDigits[] = L"0123456789abcdef";
  std::wstring escaped = L"\"";
  for (wchar_t unit : text) {
    // Converting through the unsigned type first keeps a signed wchar_t from sign-extending, so
    // the range checks see the true unit value.
    const auto value = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(unit));
    if (unit == L'\\' || unit == L'"') {
      escaped += L'\\';
      escaped += unit;
    } else if (value < 0x20 || value > 0xFF) {
      // Above U+00FF the byte stream cannot carry the unit. Below U+0020 JSON forbids it raw: a tab or
      // line end in an image path (a rename can put one there) would make the whole report invalid.
      // wchar_t is 32 bits on Linux; a unit there is split as UTF-16 would carry it.
      auto appendEscape = [&escaped](std::uint32_t codeUnit) {
        escaped += L"\\u";
        for (int shift = 12; shift >= 0; shift -= 4) escaped += kHexDigits[(codeUnit >> shift) & 0xF];
      };
      if (value > 0xFFFF) {
        const std::uint32_t offset = value - 0x10000;
        appendEscape(0xD800 + ((offset >> 10) & 0x3FF));
        appendEscape(0xDC00 + (offset & 0x3FF));
      } else {
        appendEscape(value);
      }
    } else {
      escaped += unit;
    }
  }
  escaped += L"\"";
  return escaped;
}
