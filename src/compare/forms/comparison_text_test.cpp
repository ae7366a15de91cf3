#include "compare/forms/comparison_text.h"

#include <gtest/gtest.h>

#include <sstream>

#include "compare/forms/comparison_words.h"
#include "comparison_lookup.h"
#include "report_fixtures.h"

namespace {

Comparison PairCompared(UnitChoice unit = UnitChoice::kCycles) {
  const ReportPair pair = FormsPair();
  CompareOptions options;
  options.Unit = unit;
  return Compare(pair.Baseline, pair.Candidate, options);
}

// The text table's cells of one column, row by row, by where the header puts the column: `left` cells
// start where the header's title starts, the others end where it ends (two spaces part the columns).
std::map<std::string, std::string> Column(const std::string& text, const std::string& title, bool left) {
  std::istringstream lines(text);
  std::string line;
  std::size_t start = std::string::npos;
  std::map<std::string, std::string> cells;
  while (std::getline(lines, line)) {
    if (line.rfind("Metric ", 0) == 0) {
      start = line.find("  " + title) + 2;
      continue;
    }
    if (start == std::string::npos || line.empty()) {
      if (!cells.empty()) break;
      continue;
    }
    // Columns count characters; "µ" is two bytes.
    std::u32string wide;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) wide += static_cast<char32_t>(line[i]);
    }
    const std::string name = line.substr(0, line.find(' '));
    std::string cell;
    if (left) {
      for (std::size_t i = start;
           i < wide.size() && !(wide[i] == U' ' && i + 1 < wide.size() && wide[i + 1] == U' '); ++i)
        cell += static_cast<char>(wide[i]);
      if (start < wide.size() && wide[start - 1] != U' ') cell = "(not at the column's start)";
    } else {
      const std::size_t end = start + title.size();
      std::size_t from = end;
      while (from > 1 && !(wide[from - 1] == U' ' && wide[from - 2] == U' ')) --from;
      for (std::size_t i = from; i < end; ++i) cell += static_cast<char>(wide[i]);
      if (end < wide.size() && wide[end] != U' ') cell = "(not at the column's end)";
    }
    cells[name] = cell;
  }
  return cells;
}

// The table of a comparison: the Holm column carries the adjusted p (CreateProcess: 85 of its 100
// pairs above, p = 2 P(U <= 15) = 0.00684, as scipy.stats.mannwhitneyu gives it exactly, times three
// metrics 0.0205), a change of exactly nothing reads +0.0 %, and the verdicts stand left-aligned.
TEST(ComparisonText, TheTablesColumnsHoldTheirOwnFigures) {
  const std::string text = ComparisonText(PairCompared());
  struct Case {
    const char* title;
    bool left;
    std::map<std::string, std::string> cells;
  };
  const Case cases[] = {
      {"p", false, {{"CreateFile", "0.739"}, {"CreateProcess", "0.0068"}, {"Memory", "1"}, {"UDPSend", ""}}},
      {"Holm p", false, {{"CreateFile", "1"}, {"CreateProcess", "0.021"}, {"Memory", "1"}, {"UDPSend", ""}}},
      {"Change",
       false,
       {{"CreateFile", "+0.2 %"}, {"CreateProcess", "+7.0 %"}, {"Memory", "+0.0 %"}, {"UDPSend", ""}}},
      {"Verdict",
       true,
       {{"CreateFile", "unchanged"},
        {"CreateProcess", "slower"},
        {"Memory", "unchanged"},
        {"UDPSend", "not compared (one side did not run it)"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Column(text, c.title, c.left), c.cells) << c.title << "\n" << text;
}

// The answer comes first: the slower metrics with their change and interval, then how the others went;
// where nothing could be tested it says so instead of "no metric slower".
TEST(ComparisonText, TheAnswerComesFirst) {
  const Comparison compared = PairCompared();
  const MetricComparison& process = MetricOf(compared, "CreateProcess");
  ASSERT_TRUE(process.ChangeLow && process.ChangeHigh);
  const std::string text = ComparisonText(compared);
  EXPECT_EQ(text.substr(0, text.find('\n')), "1 of 3 metrics slower: CreateProcess +7.0 % [" +
                                                 ChangeFigure(*process.ChangeLow) + ", " +
                                                 ChangeFigure(*process.ChangeHigh) + "]; 2 unchanged.")
      << text;
  EXPECT_EQ(ComparisonMarkdown(compared).rfind("1 of 3 metrics slower: ", 0), 0U);

  // One report a side under the mixed model: no test at all.
  const ReportPair pair = FormsPair();
  const Comparison untested = Compare({pair.Baseline[0]}, {pair.Candidate[0]}, CompareOptions{});
  const std::string none = ComparisonText(untested);
  EXPECT_EQ(none.substr(0, none.find('\n')),
            "No verdict: none of the 3 metrics compared could be tested (see Undecided below).");
}

// A summary names each metric's agents from the largest share of its cycles down.
TEST(ComparisonText, ASummaryListsAMetricsAgentsFromTheLargestShareDown) {
  const std::string text = ComparisonText(Summarise(FormsPair().Baseline, {}));
  EXPECT_NE(
      text.find("  Memory:\n"
                "    C:\\Tools\\indexer.exe 5.0: 70 % of cycles, 7.000 ms of processor time per cycle\n"
                "    C:\\Apps\\updater.exe 2.0: 10 % of cycles, 1.000 ms of processor time per cycle\n"),
      std::string::npos)
      << text;
}

}  // namespace
