/*
 * Tests the report writers by rendering them through a real OutputStream and comparing the exact
 * bytes. Small cases check each form's layout and WriteReport's dispatch. FixedForms pins the full
 * column order for all fourteen metrics and for a subset. Other tests cover agent selection by the
 * three-quarter threshold and JSON escaping of image paths, with IsValidJson confirming that the
 * reports parse.
 */
#include "report/reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "common/metric_catalogue.h"
#include "fixed_form_metrics.h"
#include "json_check.h"
#include "rendered.h"

namespace {

// Renders through a real OutputStream into bytes.
std::string Render(const std::function<void(OutputStream&)>& write) { return Rendered(write); }

// These small tables' names keep their sorted order in every fixed form (the order itself is pinned
// byte for byte by FixedForms.ListTheMetricsInTheirRecordedOrder).
std::string JoinedNames(const MetricTotals& totals) {
  // Makes a narrow copy of each name, unit by unit. The names used with it are plain ASCII, so
  // each unit fits in one char.
  std::string joined;
  for (const auto& entry : totals)
    joined += (joined.empty() ? "" : "|") + std::string(entry.first.begin(), entry.first.end());
  return joined;
}

// An image lookup that always returns an empty path, so agent rows carry an empty Agent string.
const ImageNameLookup kNoImages = [](std::uint32_t) { return std::wstring(); };

TEST(JsonSummary, EmptyAndSingleMetric) {
  // With no metrics, every member is still present and empty.
  EXPECT_EQ(Render([](OutputStream& out) { WriteJsonSummary(out, {}); }),
            "[{\"Metrics\":\"\",\"Times\":\"\",\"Agents\":\"\",\"AgentTimes\":\"\"}]\n");
  EXPECT_EQ(Render([](OutputStream& out) {
              WriteJsonSummary(out, {{L"Memory", 2.5}});
            }),
            "[{\"Metrics\":\"Memory\",\"Times\":\"0.002500\",\"Agents\":\"\",\"AgentTimes\":\"\"}]\n");
}

TEST(JsonSummary, NamesAndTimesWalkTheSameOrder) {
  const MetricTotals totals = {{L"CreateFile", 1.25}, {L"Memory", 0.5}, {L"UDPSend", 12.3456789}};
  const std::string line = Render([&](OutputStream& out) { WriteJsonSummary(out, totals); });
  std::string times;
  for (const auto& entry : totals) {
    // Expected times are the totals scaled as WriteJoinedTimes does and rounded to six decimals:
    // 12.3456789 becomes 0.012346.
    const std::string time = entry.second == 1.25  ? "0.001250"
                             : entry.second == 0.5 ? "0.000500"
                                                   : "0.012346";
    times += (times.empty() ? "" : "|") + time;
  }
  EXPECT_EQ(line, "[{\"Metrics\":\"" + JoinedNames(totals) + "\",\"Times\":\"" + times +
                      "\",\"Agents\":\"\",\"AgentTimes\":\"\"}]\n");
  EXPECT_TRUE(IsValidJson(line));
}

TEST(WriteReport, WritesTheFormItIsGiven) {
  const MetricTotals totals = {{L"Memory", 2.5}};
  const AgentWeights weights = {{4321, 2500.0}};
  // There is one metric position, where process 4321 passed in all 4 of the 4 cycles, so the
  // tabular form reports it.
  const CorrelationCounts counts = {{{4321, 4}}};
  auto render = [&](ReportForm form) {
    return Render([&](OutputStream& out) { WriteReport(out, form, totals, weights, counts, 4, kNoImages); });
  };
  EXPECT_EQ(render(ReportForm::kSummary),
            "[{\"Metrics\":\"Memory\",\"Times\":\"0.002500\",\"Agents\":\"\",\"AgentTimes\":\"\"}]\n");
  // The agent row shows the weight 2500.0 divided to 2.500000, with an empty Agent from kNoImages
  // and an empty Metric.
  EXPECT_EQ(render(ReportForm::kTabular),
            "[\n{\"Agent\":\"\",\"Metric\":\"Memory\",\"Time\":\"2.500000\"}\n"
            ",{\"Agent\":\"\",\"Metric\":\"\",\"Time\":\"2.500000\"}\n]\n");
  // The raw line begins with the current time, so only its tail is checked.
  EXPECT_NE(render(ReportForm::kRaw).find(",2.500000\n"), std::string::npos);
}

TEST(TabularReport, WorkedExample) {
  const MetricTotals totals = {{L"CreateFile", 5.123}, {L"Memory", 0.75}};
  const AgentWeights weights = {{4321, 2500.0}, {77, 90.0}};
  // Process 4321 passed 3 of 4 cycles at the first position and is reported. Process 77 reaches
  // only 1 and 2, never three quarters at one position, so it is left out.
  const CorrelationCounts counts = {{{4321, 3}, {77, 1}}, {{4321, 1}, {77, 2}}};
  const ImageNameLookup images = [](std::uint32_t id) {
    return id == 4321 ? std::wstring(L"C:\\Tools\\sampler.exe") : std::wstring(L"C:\\other.exe");
  };
  const std::string report =
      Render([&](OutputStream& out) { WriteTabularReport(out, totals, weights, counts, 4, images); });
  std::string metricRows;
  for (const auto& [name, seconds] : totals) {
    metricRows += std::string(metricRows.empty() ? "" : ",") + "{\"Agent\":\"\",\"Metric\":\"" +
                  std::string(name.begin(), name.end()) + "\",\"Time\":\"" +
                  (seconds == 5.123 ? "5.123000" : "0.750000") + "\"}\n";
  }
  // EscapeAndQuote doubles the image path's backslashes. The agent row shows 2500.0 as 2.500000.
  EXPECT_EQ(report,
            "[\n" + metricRows +
                ",{\"Agent\":\"C:\\\\Tools\\\\sampler.exe\",\"Metric\":\"\",\"Time\":\"2.500000\"}\n]\n");
  EXPECT_TRUE(IsValidJson(report));
}

TEST(TabularReport, NoMetricsIsAnEmptyArray) {
  // With no metrics and no agents, the array still opens and closes on lines of their own.
  EXPECT_EQ(Render([](OutputStream& out) { WriteTabularReport(out, {}, {}, {}, 4, kNoImages); }), "[\n]\n");
}

TEST(RawReport, TimestampThenUndividedTimes) {
  EXPECT_EQ(Render([](OutputStream& out) {
              WriteRawReport(out, {{L"Memory", 2.5}}, 1797089364);
            }),
            "1797089364,2.500000\n");
  // No metrics means no timestamp either: the raw line is just a newline.
  EXPECT_EQ(Render([](OutputStream& out) { WriteRawReport(out, {}, 1797089364); }), "\n");
  // A timestamp of -1, from an unreadable clock, is written as it is.
  EXPECT_EQ(Render([](OutputStream& out) { WriteRawReport(out, {{L"Memory", 0.0}}, -1); }), "-1,0.000000\n");
}

// Every byte of the three forms, over the fourteen metrics and over a subset whose order is neither the
// names' nor the fourteen's: the platform reads the raw form's unnamed columns by position. Each metric's
// seconds are its catalogue row (from 1) plus a quarter, so a column out of place shows.
TEST(FixedForms, ListTheMetricsInTheirRecordedOrder) {
  struct Case {
    std::vector<std::wstring> ran;
    const char* raw;
    const char* summary;
    const char* tabular;
  };
  const std::vector<std::wstring> every = FixedFormMetrics();
  const Case cases[] = {
      {every,
       "1797089364,5.250000,10.250000,4.250000,1.250000,14.250000,3.250000,2.250000,7.250000,11.250000,9."
       "250000,"
       "13.250000,12.250000,6.250000,8.250000\n",
       "[{\"Metrics\":\"OpenHandle|UDPSend|CreateFile|DiskSeq|CreateThread|LoadDLL|DiskRand|RegReadHKLM|"
       "CreateProcess|RegWriteHKLM|MessageDispatch|CreateWindow|Memory|RegWriteHKCU\",\"Times\":\"0.005250|"
       "0.010250|0.004250|0.001250|0.014250|0.003250|0.002250|0.007250|0.011250|0.009250|0.013250|0.012250|"
       "0.006250|0.008250\",\"Agents\":\"\",\"AgentTimes\":\"\"}]\n",
       "[\n{\"Agent\":\"\",\"Metric\":\"OpenHandle\",\"Time\":\"5.250000\"}\n"
       ",{\"Agent\":\"\",\"Metric\":\"UDPSend\",\"Time\":\"10.250000\"}\n"
       ",{\"Agent\":\"\",\"Metric\":\"CreateFile\",\"Time\":\"4.250000\"}\n"
       ",{\"Agent\":\"\",\"Metric\":\"DiskSeq\",\"Time\":\"1.250000\"}\n"
       ",{\"Agent\":\"\",\"Metric\":\"CreateThread\",\"Time\":\"14.250000\"}\n"
       ",{\"Agent\":\"\",\"Metric\":\"LoadDLL\",\"Time\":\"3.250000\"}\n"
       ",{\"Agent\":\"\",\"Metric\":\"DiskRand\",\"Time\":\"2.250000\"}\n"
       ",{\"Agent\":\"\",\"Metric\":\"RegReadHKLM\",\"Time\":\"7.250000\"}\n"
       ",{\"Agent\":\"\",\"Metric\":\"CreateProcess\",\"Time\":\"11.250000\"}\n"
       ",{\"Agent\":\"\",\"Metric\":\"RegWriteHKLM\",\"Time\":\"9.250000\"}\n"
       ",{\"Agent\":\"\",\"Metric\":\"MessageDispatch\",\"Time\":\"13.250000\"}\n"
       ",{\"Agent\":\"\",\"Metric\":\"CreateWindow\",\"Time\":\"12.250000\"}\n"
       ",{\"Agent\":\"\",\"Metric\":\"Memory\",\"Time\":\"6.250000\"}\n"
       ",{\"Agent\":\"\",\"Metric\":\"RegWriteHKCU\",\"Time\":\"8.250000\"}\n]\n"},
      {{L"CreateProcess", L"CreateThread", L"DiskRand", L"DiskSeq"},
       "1797089364,11.250000,1.250000,14.250000,2.250000\n",
       "[{\"Metrics\":\"CreateProcess|DiskSeq|CreateThread|DiskRand\",\"Times\":\"0.011250|0.001250|0.014250|"
       "0.002250\",\"Agents\":\"\",\"AgentTimes\":\"\"}]\n",
       "[\n{\"Agent\":\"\",\"Metric\":\"CreateProcess\",\"Time\":\"11.250000\"}\n"
       ",{\"Agent\":\"\",\"Metric\":\"DiskSeq\",\"Time\":\"1.250000\"}\n"
       ",{\"Agent\":\"\",\"Metric\":\"CreateThread\",\"Time\":\"14.250000\"}\n"
       ",{\"Agent\":\"\",\"Metric\":\"DiskRand\",\"Time\":\"2.250000\"}\n]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ran.size() << " metrics");
    MetricTotals totals;
    for (const std::wstring& name : c.ran) {
      const auto row = std::find_if(std::begin(kMetricCatalogue), std::end(kMetricCatalogue),
                                    [&name](const MetricDefinition& entry) { return name == entry.Name; });
      // Each total is the metric's catalogue row plus 0.25. DiskSeq at row 1 gets 1.25, so the
      // 1.250000 in the fourth raw column shows where it sorts.
      totals[name] = static_cast<double>(row - std::begin(kMetricCatalogue) + 1) + 0.25;
    }
    // The same totals feed all three forms, and each must list the metrics in the same order. The
    // summary divides (5.25 becomes 0.005250); the other two do not.
    EXPECT_EQ(Render([&](OutputStream& out) { WriteRawReport(out, totals, 1797089364); }), c.raw);
    EXPECT_EQ(Render([&](OutputStream& out) { WriteJsonSummary(out, totals); }), c.summary);
    EXPECT_EQ(Render([&](OutputStream& out) { WriteTabularReport(out, totals, {}, {}, 4, kNoImages); }),
              c.tabular);
  }
}

TEST(SelectReportedAgents, ThreeQuartersAtOnePosition) {
  struct Case {
    const char* name;
    CorrelationCounts counts;
    std::int32_t cycles;
    bool listed;
  };
  // The boundary is three quarters of the cycles at a single position: 3 of 4 and 6 of 8 pass, 3
  // of 5 does not, and 2 plus 2 at two positions is not combined.
  const Case cases[] = {
      {"3 of 4 at one position", {{{1, 3}}}, 4, true},
      {"2 of 4 everywhere", {{{1, 2}}, {{1, 2}}, {{1, 2}}}, 4, false},
      {"2 and 2 at two positions are never added", {{{1, 2}}, {{1, 2}}}, 4, false},
      {"3 of 5 is below three quarters", {{{1, 3}}}, 5, false},
      {"4 of 5", {{}, {{1, 4}}}, 5, true},
      {"6 of 8", {{{1, 6}}}, 8, true},
      {"absent", {{{2, 4}}}, 4, false},
  };
  for (const Case& c : cases) {
    // The agent's weight of 12.5 must come through unchanged when it is listed.
    const ReportedAgents reported = SelectReportedAgents({{1, 12.5}}, c.counts, c.cycles);
    EXPECT_EQ(reported.count(1) == 1, c.listed) << c.name;
    if (c.listed) {
      EXPECT_EQ(reported.at(1), 12.5) << c.name;
    }
  }
}

TEST(EscapeAndQuote, Cases) {
  struct Case {
    std::wstring text;
    std::wstring quoted;
  };
  const Case cases[] = {
      {L"C:\\a\"b\\c", L"\"C:\\\\a\\\"b\\\\c\""},
      {L"\\\\server\\\"", L"\"\\\\\\\\server\\\\\\\"\""},
      {L"caf\u00e9.exe", L"\"caf\u00e9.exe\""},                    // Latin-1 stays one unit
      {L"C:\\\u4e2d\u6587.exe", L"\"C:\\\\\\u4e2d\\u6587.exe\""},  // beyond Latin-1: escaped
      {std::wstring(L"tab\there", 8), L"\"tab\\u0009here\""},
      {L"", L"\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeAndQuote(c.text), c.quoted);
  // Quote only adds the outer quotes and escapes nothing, so the inner quote stays raw.
  EXPECT_EQ(Quote(L"a\"b"), L"\"a\"b\"");
}

TEST(TabularReport, AgentBeyondLatin1DoesNotCutTheReport) {
  const ImageNameLookup images = [](std::uint32_t) { return std::wstring(L"C:\\\u0416\\x.exe"); };
  const std::string report = Render([&](OutputStream& out) {
    WriteTabularReport(out, {{L"Memory", 1.0}}, {{9, 1.0}}, {{{9, 4}}}, 4, images);
  });
  EXPECT_NE(report.find("\"C:\\\\\\u0416\\\\x.exe\""), std::string::npos);
  // The report must run on to its closing bracket and stay parseable.
  EXPECT_EQ(report.substr(report.size() - 2), "]\n");
  EXPECT_TRUE(IsValidJson(report));
}

}  // namespace
