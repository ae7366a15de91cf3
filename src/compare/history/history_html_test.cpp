#include "compare/history/history_html.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "compare/history/history.h"
#include "compare/history/history_forms.h"
#include "compare/picture/picture_page.h"
#include "report_fixtures.h"

namespace {

// An endpoint's 30 runs of Memory, a day apart, 1.6 times slower from the 16th, when an agent whose
// image holds a right-to-left override came; each report's name holds one too.
History HostileHistory() {
  std::vector<RunRecord> runs;
  for (std::size_t i = 0; i < 30; ++i) {
    const double level =
        (static_cast<double>((7919 * i) % 101) / 101.0 - 0.5) * 0.5 + (i >= 15 ? std::log(1.6) : 0);
    std::vector<double> cycles;
    for (const double offset : {-0.02, 0.02, -0.01, 0.01}) cycles.push_back(std::exp(-7.0 + level + offset));
    char name[48];
    std::snprintf(name, sizeof(name), "e/%02zu\u202enosj.json", i);
    runs.push_back(FixtureRun(name, {{"Memory", cycles}}));
    char start[40];
    std::snprintf(start, sizeof(start), "2026-01-%02zuT06:00:00.000Z", i + 1);
    runs.back().Start = start;
    if (i >= 15) AddAgent(runs.back(), 11, "C:\\New\\\u202eexe.tnega", "3.1\u202e", {{"Memory", 1}});
  }
  return AnalyseHistory(runs, HistoryOptions{});
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace

// Every value from a report stands isolated from its neighbours: in a cell as a <bdi> element, in a
// sentence (a cell's, a caption, a plot's label) between U+2068 and U+2069.
TEST(HistoryHtml, IsolatesEveryValueFromAReport) {
  const History history = HostileHistory();
  ASSERT_EQ(history.Metrics.at(0).Changes.size(), 1U);
  const std::string html = HistoryHtml(history, "1.2.0");
  const std::string after = "e/15\u202enosj.json";
  // The runs' table and the changes' table.
  EXPECT_EQ(Count(html, "<td><bdi>" + after + "</bdi></td>"), 2U);
  EXPECT_EQ(Count(html, "<td><bdi>2026-01-16T06:00:00.000Z</bdi></td>"), 2U);
  EXPECT_EQ(Count(html, "<th scope=\"row\"><bdi>Memory</bdi></th>"), 1U);
  EXPECT_NE(
      html.find(
          "appeared: \u2068C:\\New\\\u202eexe.tnega\u2069 \u20683.1\u202e\u2069 (in 15 of 15 runs after)"),
      std::string::npos);
  // The caption, the text alternative, the plot's description and the change's label, each naming the
  // first run after.
  EXPECT_EQ(Count(html, "from run 16, \u2068" + after + "\u2069 (started 2026-01-16T06:00:00.000Z)"), 4U);
  EXPECT_EQ(html.find(after + " (started"), std::string::npos);
  const PlotDocument plot = HistoryMetricPlot(history, history.Metrics[0]);
  for (const PlotDocument& layer : plot.at("layer")) {
    for (const PlotDocument& row : layer.at("data").at("values")) {
      const std::string label = row.at("label").get<std::string>();
      if (label.find("nosj") != std::string::npos) {
        EXPECT_NE(label.find("\u2068e/"), std::string::npos) << label;
      }
    }
  }
}

// A warning that quotes a report's text (a name holding a right-to-left override) isolates it on the page
// alone, in a <bdi> element: the text form and the JSON carry the text as it is, no isolate of ours
// (which the text form would show as an escape).
TEST(HistoryHtml, IsolatesTheTextsAWarningQuotesOnThePageAlone) {
  const std::string named = "e/\\u202enosj.json";  // how the text form shows the override
  const std::string name = "e/\u202enosj.json";
  const std::string metric = "Disk\u202eTimes";
  std::vector<RunRecord> runs;
  for (int i = 0; i < 4; ++i) {
    runs.push_back(FixtureRun("e/" + std::to_string(i) + "\u202enosj.json", {{"Memory", {0.001, 0.002}}}));
    runs.back().Start = "2026-01-0" + std::to_string(i + 1) + "T06:00:00.000Z";
  }
  runs[1].Metrics.push_back(FixtureRun("x", {{metric, {0.001, 0.002}}}).Metrics.at(0));
  runs[3].Start = runs[2].Start;  // same-start, another run at the same time
  runs[3].Metrics[0].CycleSeconds = {0.003, 0.004};
  runs.push_back(FixtureRun(name, {{"Memory", {0.001}}}));
  runs.back().Start = "not a time";  // no-start
  const History history = AnalyseHistory(runs, HistoryOptions{});

  struct Case {
    const char* code;
    std::vector<std::string> quoted;
  };
  const Case cases[] = {
      {"no-start", {name}},
      {"same-start", {"e/2\u202enosj.json", "e/3\u202enosj.json", "2026-01-03T06:00:00.000Z"}},
      {"metric-sets-differ", {metric}},  // Memory is in all four placed runs
      {"too-few-runs", {"Memory", metric}},
      {"one-iteration-per-cycle", {"Memory", metric}},
  };
  const std::string text = HistoryText(history);
  const std::string document = HistoryJson(history, "1.2.0").dump();
  const std::string html = HistoryHtml(history, "1.2.0");
  EXPECT_EQ(text.find("\\u2068"), std::string::npos) << text;
  EXPECT_EQ(text.find("\\u2069"), std::string::npos) << text;
  EXPECT_EQ(document.find("\u2068"), std::string::npos) << document;
  EXPECT_NE(text.find(named), std::string::npos) << text;
  for (const Case& c : cases) {
    const auto warning = std::find_if(history.Warnings.begin(), history.Warnings.end(),
                                      [&c](const HistoryWarning& w) { return w.Code == c.code; });
    ASSERT_NE(warning, history.Warnings.end()) << c.code;
    EXPECT_EQ(warning->Message.find("\u2068"), std::string::npos) << c.code << ": " << warning->Message;
    EXPECT_EQ(warning->Message.find("\u2069"), std::string::npos) << c.code << ": " << warning->Message;
    EXPECT_NE(document.find(warning->Message), std::string::npos) << c.code;
    std::vector<std::string> quoted;
    for (const TextSpan& span : warning->Quoted)
      quoted.push_back(warning->Message.substr(span.Offset, span.Length));
    EXPECT_EQ(quoted, c.quoted) << c.code;
    const std::size_t item =
        html.find("<span class=\"code\"><bdi>" + std::string(c.code) + "</bdi></span>: ");
    ASSERT_NE(item, std::string::npos) << c.code;
    const std::string shown = html.substr(item, html.find("</li>", item) - item);
    for (const std::string& value : c.quoted)
      EXPECT_NE(shown.find("<bdi>" + value + "</bdi>"), std::string::npos) << c.code << ": " << shown;
    EXPECT_EQ(shown.find("\u2068"), std::string::npos) << c.code << ": " << shown;
  }
}

// The band around a change is the step's interval drawn from the level before: its plot, its caption
// and its label say so.
TEST(HistoryHtml, SaysWhatTheBandIs) {
  const History history = HostileHistory();
  const PlotDocument plot = HistoryMetricPlot(history, history.Metrics.at(0));
  const std::string words = "the band is the step's 95 % interval drawn from the level before";
  EXPECT_EQ(plot.at("title").at("subtitle"),
            PlotDocument::array({"each run's median time per iteration; red: changes", words}));
  EXPECT_NE(plot.at("description").get<std::string>().find("; " + words + "."), std::string::npos);
  const PlotDocument& band = plot.at("layer").at(0);
  ASSERT_EQ(band.at("name"), "intervals");
  const std::string label = band.at("data").at("values").at(0).at("label").get<std::string>();
  EXPECT_EQ(label.rfind("the step's 95 % interval from the level before: ", 0), 0U) << label;
  const std::string html = HistoryHtml(history, "1.2.0");
  EXPECT_NE(html.find("and after it, and " + HtmlEscaped(words) + ".</p>"), std::string::npos);
  EXPECT_EQ(Count(html, "; " + HtmlEscaped(words) + "."), 2U);  // the caption and the text alternative
}
