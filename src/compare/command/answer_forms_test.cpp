#include "compare/command/answer_forms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "compare/reading/utc_time.h"
#include "report_fixtures.h"

namespace {

// A metric's name that would set a terminal's title and ring its bell, clear the screen, and be a tag
// in a page.
const std::string kHostile =
    "Create\x1b]0;owned\x07Process\x1b[2J\xc2\x9b"
    "1m<b>";

// The bytes a terminal acts on: C0 controls but the line's end, and unless `c0Only` DEL and the C1
// controls (in UTF-8).
std::string ActedOn(const std::string& written, bool c0Only = false) {
  std::string found;
  for (std::size_t i = 0; i < written.size(); ++i) {
    const auto byte = static_cast<unsigned char>(written[i]);
    const bool c1 = byte == 0xC2 && i + 1 < written.size() &&
                    static_cast<unsigned char>(written[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(written[i + 1]) < 0xA0;
    if ((byte < 0x20 && byte != '\n') || (!c0Only && (byte == 0x7F || c1)))
      found += std::to_string(byte) + " at " + std::to_string(i) + "; ";
  }
  return found;
}

RunRecord Renamed(RunRecord run) {
  for (MetricRecord& metric : run.Metrics) {
    if (metric.Name == "CreateProcess") metric.Name = kHostile;
  }
  for (AgentRecord& agent : run.Agents) {
    if (agent.Image) agent.Image = kHostile + ".exe";
  }
  return run;
}

}  // namespace

// Every form of the list, the comparison's and the history's, holds a report's text away from the
// terminal it is written to: a form added to the list without its own showing fails here.
TEST(AnswerForms, EveryFormShowsAReportsTextsItsOwnWay) {
  ReportPair pair = FormsPair();
  for (RunRecord& run : pair.Baseline) run = Renamed(run);
  for (RunRecord& run : pair.Candidate) run = Renamed(run);
  const Comparison comparison = Compare(pair.Baseline, pair.Candidate, CompareOptions{});
  std::vector<RunRecord> runs;
  for (int day = 0; day < 12; ++day) {
    std::vector<double> cycles;
    for (const double offset : {-0.02, 0.02, -0.01, 0.01})
      cycles.push_back(std::exp(-7.0 + (day >= 6 ? 0.5 : 0) + offset));
    char name[32];
    std::snprintf(name, sizeof(name), "e/%02d.json", day);
    RunRecord run = FixtureRun(name, {{kHostile, cycles}});
    run.Start = UtcText(*UtcSeconds("2026-01-01T06:00:00.000Z") + day * 86400.0);
    runs.push_back(std::move(run));
  }
  const History history = AnalyseHistory(runs, HistoryOptions{});
  for (const FormName& form : kForms) {
    SCOPED_TRACE(form.Name);
    std::vector<std::string> written = {ComparisonInForm(form.Value, comparison, "1.2.0")};
    if (const std::optional<std::string> historyWritten = HistoryInForm(form.Value, history, "1.2.0"))
      written.push_back(*historyWritten);
    for (const std::string& answer : written) {
      EXPECT_NE(answer.find("owned"), std::string::npos) << "the name is shown, not dropped";
      // What each form is read by: a new form says here how it keeps a report's text in its place.
      switch (form.Value) {
        case Form::kText:
        case Form::kMarkdown:
          EXPECT_EQ(ActedOn(answer), "");  // a terminal
          break;
        case Form::kJson:
          // A machine's: every text exactly, the C0 controls in JSON's escapes (DEL and the C1 controls
          // are JSON's own characters).
          EXPECT_EQ(ActedOn(answer, true), "");
          EXPECT_NE(answer.find("\\u001b]0;owned\\u0007"), std::string::npos);
          break;
        case Form::kHtml:
          EXPECT_EQ(answer.find("Process\x1b[2J\xc2\x9b"
                                "1m<b>"),
                    std::string::npos);  // a browser: no tag
          EXPECT_NE(answer.find("1m&lt;b&gt;"), std::string::npos);
          break;
      }
    }
  }
}

TEST(Forms, EachNameNamesItsForm) {
  for (const FormName& form : kForms) {
    EXPECT_EQ(FormNamed(form.Name), form.Value);
    EXPECT_STREQ(FormNameOf(form.Value), form.Name);
  }
  EXPECT_EQ(FormNamed("csv"), std::nullopt);
  EXPECT_EQ(FormNamed("JSON"), std::nullopt);
  EXPECT_EQ(FormNames("|", "|"), "text|markdown|json|html");
  EXPECT_EQ(FormNames(", ", " or "), "text, markdown, json or html");
}
