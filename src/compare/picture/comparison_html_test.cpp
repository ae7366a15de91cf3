#include "compare/picture/comparison_html.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "compare/command/compare_command.h"
#include "compare/forms/comparison_json.h"
#include "compare/forms/comparison_text.h"
#include "compare/forms/comparison_words.h"
#include "compare/hashing/sha256.h"
#include "compare/picture/charting_library.h"
#include "compare/reading/report_files.h"
#include "comparison_lookup.h"
#include "picture_sample.h"
#include "report_fixtures.h"
#include "scratch_folder.h"

namespace {

using json = PlotDocument;

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The plots' descriptions as the page carries them.
json PlotsOf(const std::string& html) {
  const std::string start = "<script type=\"application/json\" id=\"picture-plots\">";
  const std::size_t begin = html.find(start);
  if (begin == std::string::npos) return nullptr;
  const std::size_t end = html.find("</script>", begin);
  return json::parse(html.substr(begin + start.size(), end - begin - start.size()));
}

TEST(ComparisonHtml, TextsAreEscapedForHtmlAndForScripts) {
  struct Case {
    const char* text;
    const char* html;
    const char* script;  // as a JSON string inside <script>
  };
  const Case cases[] = {
      {"plain.json", "plain.json", "\"plain.json\""},
      {"</script><b>x</b>", "&lt;/script&gt;&lt;b&gt;x&lt;/b&gt;", "\"\\u003c/script>\\u003cb>x\\u003c/b>\""},
      {"a & \"b\" 'c'", "a &amp; &quot;b&quot; &#39;c&#39;", "\"a & \\\"b\\\" 'c'\""},
      {"<!-- µs", "&lt;!-- µs", "\"\\u003c!-- µs\""},
      // Nothing a terminal acts on, should the page be written to one: ESC, BEL, CR and tab as references,
      // DEL too, the C1 CSI (U+009B) and NEL (U+0085) visibly; U+00A0 is no control.
      {"a\x1b[2J\x07\r\tb", "a&#27;[2J&#7;&#13;&#9;b", "\"a\\u001b[2J\\u0007\\r\\tb\""},
      {"a\x7f\u009b2J\u0085\u00a0", "a&#127;\\u009b2J\\u0085\u00a0", "\"a\\u007f\\u009b2J\\u0085\u00a0\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HtmlEscaped(c.text), c.html);
    EXPECT_EQ(ScriptSafeJson(json(c.text)), c.script);
    EXPECT_EQ(json::parse(ScriptSafeJson(json(c.text))), json(c.text));  // what the page's script reads back
  }
}

// One file: the charting library inlined whole, the plot descriptions readable by the page's script,
// nothing able to close a script early, the warnings before the plots, and with one side no forest plot.
TEST(ComparisonHtml, OneSelfContainedPage) {
  RunRecord hostile =
      FixtureRun("</script><script>alert(1)</script>.json", {{"Memory", {0.0010, 0.0011, 0.0012}}}, 2);
  hostile.Warnings.push_back({"emulated", "Runs under <Wine>."});
  RunRecord other = FixtureRun("b.json", {{"Memory", {0.0010, 0.0011, 0.0013}}}, 2);
  other.DetectionMode = true;  // changes what a time means: a comparability warning
  const Comparison comparison = Compare({hostile}, {other}, RankTestOnCycles());
  ASSERT_FALSE(comparison.Warnings.empty());
  const std::string html = ComparisonHtml(comparison, "1.2.0");

  std::string ours = html;  // the page without the library
  for (const ChartingScript& script : {VegaScript(), VegaLiteScript(), VegaInterpreterScript()}) {
    ASSERT_GT(script.Text.size(), script.Name == "vega-interpreter" ? 2000U : 100000U) << script.Name;
    EXPECT_EQ(Count(html, std::string(script.Text)), 1U) << script.Name;
    ours.erase(ours.find(script.Text), script.Text.size());
  }
  EXPECT_EQ(ours.find("src="), std::string::npos);  // nothing to load
  EXPECT_EQ(ours.find("://"), std::string::npos);
  // vega, vega-lite, vega-interpreter, the plot descriptions and the script that draws: no other
  // element ends.
  EXPECT_EQ(Count(html, "</script"), 5U);
  EXPECT_EQ(Count(html, "<script"), 5U);
  EXPECT_NE(html.find("&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;.json"), std::string::npos);
  EXPECT_EQ(html.find("http-equiv=\"Content-Security-Policy\" content=\"default-src 'none';"),
            html.find("http-equiv"));

  const json picture = PlotsOf(html);
  ASSERT_TRUE(picture.is_object());
  const json& plots = picture.at("plots");
  EXPECT_EQ(plots.at("forest"), ForestPlot(comparison));
  EXPECT_EQ(plots.at("metric-0"), MetricStripPlot(comparison, comparison.Metrics[0]));
  EXPECT_EQ(plots.size(), 2U);  // no agent, no grid
  EXPECT_EQ(Count(html, "class=\"plot\" data-plot="), 2U);

  const std::size_t warnings = html.find("id=\"warnings\"");
  ASSERT_NE(warnings, std::string::npos);
  EXPECT_LT(warnings, html.find("<figure"));
  for (const ComparisonWarning& warning : comparison.Warnings)
    EXPECT_NE(html.find(HtmlEscaped(warning.Message), warnings), std::string::npos) << warning.Code;
  EXPECT_NE(html.find("<span class=\"code\"><bdi>emulated</bdi></span> in 1 of 1 report"), std::string::npos);

  const Comparison summary = Summarise({other}, {});
  const std::string one = ComparisonHtml(summary, "1.2.0");
  EXPECT_FALSE(PlotsOf(one).at("plots").contains("forest"));
  EXPECT_EQ(one.find("figure-forest"), std::string::npos);
  EXPECT_EQ(Count(one, "<figure class=\"strip\" data-metric=\"Memory\">"), 1U);
}

// The page's words from their own figures (the forms' shared pair): each row of the facts table from
// its own setting, the lede counting the metrics compared (UDPSend, run by the baseline only, is not),
// and the changes table's Holm column the adjusted p (0.00684 x 3 metrics for CreateProcess).
TEST(ComparisonHtml, FactsLedeAndChangesFromTheirOwnFigures) {
  const ReportPair pair = FormsPair();
  const std::string html =
      ComparisonHtml(Compare(pair.Baseline, pair.Candidate, RankTestOnCycles()), "1.2.0");
  struct Case {
    const char* row;
    const char* baseline;
    const char* candidate;
  };
  const Case facts[] = {
      {"Windows", "<bdi>10.0.19045</bdi>", "<bdi>10.0.22631</bdi>"},
      {"Processors", "<bdi>Example CPU @ 3.00GHz</bdi>",
       "not named in the report, <bdi>Example CPU @ 3.00GHz</bdi>"},
      {"Logical processors", "8", "4, 8"},
      {"Emulation layer", "none (Windows itself)", "<bdi>Wine 8.0</bdi>"},
      {"metrics.exe versions", "<bdi>1.2.0</bdi>", "<bdi>1.2.0</bdi>, <bdi>1.3.0</bdi>"},
      {"Report format versions", "2", "2"},
      {"Cycles a run", "5", "5"},
      {"Detection mode", "off", "on"},
      {"Duration mode", "on", "off"},
      {"Sampling of other processes", "off, on", "on"},
      {"Low priority", "on", "off, on"},
      {"Volume readable", "off, on", "off"},
      {"Every agent reported", "off", "off, on"},
  };
  for (const Case& c : facts) {
    const std::string row = std::string("<tr><th scope=\"row\">") + c.row + "</th><td>" + c.baseline +
                            "</td><td>" + c.candidate + "</td></tr>";
    EXPECT_NE(html.find(row), std::string::npos) << row;
  }
  EXPECT_NE(
      html.find(
          "<p>Did the candidate&#39;s runs get slower? 1 metric is judged slower of 3 metrics compared.</p>"),
      std::string::npos);
  EXPECT_NE(html.find("<td class=\"number\">0.0068</td><td class=\"number\">0.021</td><td>slower</td></tr>"),
            std::string::npos);
}

// With the mixed model the page says what the reports could have detected, per metric, beside the
// forest plot; and a version-1 report's emulation layer is unknown, not Windows itself.
TEST(ComparisonHtml, WhatTheReportsCouldDetectAndAnUnknownEmulation) {
  std::vector<RunRecord> before, after;
  for (const double scale : {1.0, 1.1, 0.95}) {
    before.push_back(FixtureRun("b", {{"Memory", {0.001 * scale, 0.0011 * scale, 0.0012 * scale}}}));
    after.push_back(FixtureRun("c", {{"Memory", {0.0013 * scale, 0.0012 * scale, 0.0014 * scale}}}));
  }
  before[0].FormatVersion = 1;
  before[0].EmulationLayer.reset();
  const Comparison comparison = Compare(before, after, {});
  const MetricComparison& memory = MetricOf(comparison, "Memory");
  const std::string html = ComparisonHtml(comparison, "1.2.0");
  const DetectionTexts texts = DetectionOf(memory);
  EXPECT_EQ(texts.Slower, ChangeText(std::expm1(memory.SmallestDetectableShift)));
  EXPECT_EQ(texts.Reports, std::to_string(memory.ReportsPerSideNeeded->Runs));
  const std::string row = "<tr><th scope=\"row\"><bdi>Memory</bdi></th><td class=\"number\">" + texts.Slower +
                          "</td><td class=\"number\">" + texts.Faster + "</td><td class=\"number\">" +
                          texts.Reports + "</td></tr>";
  const std::size_t table = html.find("<table id=\"detection\">");
  ASSERT_NE(table, std::string::npos);
  EXPECT_NE(html.find(row, table), std::string::npos) << row;
  EXPECT_NE(html.find("<th scope=\"row\">Emulation layer</th><td>none (Windows itself), unknown (not "
                      "recorded)</td><td>none "
                      "(Windows itself)</td>"),
            std::string::npos);
}

// The policy runs the page's own scripts and style, each allowed by its hash, and nothing else: no
// inline code another hand put in the page (no 'unsafe-inline'), no eval (no 'unsafe-eval'), nothing
// fetched. The hashes are those of the elements as written, whatever their texts.
TEST(ComparisonHtml, ThePolicyAllowsOnlyThePagesOwnScriptsAndStyleByTheirHashes) {
  const std::string html = ComparisonHtml(SampleComparison(), "1.2.0");
  const std::string start = "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  const std::size_t at = html.find(start);
  ASSERT_NE(at, std::string::npos);
  const std::string policy =
      html.substr(at + start.size(), html.find('"', at + start.size()) - at - start.size());
  EXPECT_EQ(policy.find("unsafe"), std::string::npos) << policy;
  // Each element's text between its tags, hashed here: the classic scripts (not the plots' data) and the
  // style.
  auto hashes = [&html](const std::string& open, const std::string& close) {
    std::string sources;
    for (std::size_t from = html.find(open); from != std::string::npos; from = html.find(open, from + 1)) {
      const std::size_t body = from + open.size();
      sources += " 'sha256-" +
                 Sha256Base64(std::string_view(html).substr(body, html.find(close, body) - body)) + "'";
    }
    return sources;
  };
  EXPECT_EQ(policy, "default-src 'none'; script-src" + hashes("<script>", "</script>") + "; style-src" +
                        hashes("<style>", "</style>") +
                        "; img-src data:; base-uri 'none'; form-action 'none'");
  EXPECT_EQ(Count(html, "<script>"), 4U);  // vega, vega-lite, vega-interpreter and the script that draws
  // Vega parses its expressions to syntax trees that the interpreter walks: nothing it compiles.
  EXPECT_NE(html.find("vega.parse(vegaDefinitionOf(plot), null, {ast: true})"), std::string::npos);
  EXPECT_NE(html.find("expr: vega.expressionInterpreter"), std::string::npos);
}

// Every string the plots pass to Vega-Lite, with the member it is the value of.
void StringsOf(const json& value, const std::string& key,
               std::vector<std::pair<std::string, std::string>>& strings) {
  if (value.is_string()) strings.emplace_back(key, value.get<std::string>());
  if (value.is_object()) {
    for (const auto& [name, member] : value.items()) StringsOf(member, name, strings);
  }
  if (value.is_array()) {
    for (const json& element : value) StringsOf(element, key, strings);
  }
}

bool HasSortList(const json& value) {
  if (value.is_object()) {
    for (const auto& [name, member] : value.items()) {
      if ((name == "sort" && member.is_array()) || HasSortList(member)) return true;
    }
  }
  if (value.is_array()) {
    for (const json& element : value) {
      if (HasSortList(element)) return true;
    }
  }
  return false;
}

// No text of a report reaches an expression of the plots: Vega-Lite writes a sort list's values, the
// members compared in a filter and every test into expressions that Vega parses, and Vega's parser
// rejects a string literal with U+2028 or U+2029 in it (a name so written stopped the whole page). The
// plots order their rows by their scales' domains, which are values, and carry labels as data.
TEST(ComparisonHtml, NoReportTextReachesAnExpression) {
  const std::string separator = "\xE2\x80\xA8";
  RunRecord before =
      FixtureRun("a.json", {{"Mem" + separator + "ory", {0.010, 0.011, 0.012, 0.013, 0.014, 0.015}}});
  RunRecord after =
      FixtureRun("b.json", {{"Mem" + separator + "ory", {0.020, 0.021, 0.022, 0.023, 0.024, 0.025}}});
  AddAgent(before, 4, "C:\\a" + separator + ".exe", "1" + separator, {{"Mem" + separator + "ory", 3}});
  AddAgent(after, 5, "C:\\a" + separator + ".exe", "1" + separator, {{"Mem" + separator + "ory", 6}});
  const Comparison comparison = Compare({before}, {after}, RankTestOnCycles());
  const Comparison summary = Summarise({before}, {});
  for (const json& plot :
       {ForestPlot(comparison), MetricStripPlot(comparison, comparison.Metrics[0]), AgentGridPlot(comparison),
        MetricStripPlot(summary, summary.Metrics[0]), AgentGridPlot(summary)}) {
    ASSERT_TRUE(plot.is_object());
    EXPECT_FALSE(HasSortList(plot)) << plot.dump();
    std::vector<std::pair<std::string, std::string>> strings;
    StringsOf(plot, "", strings);
    std::size_t carried = 0;
    for (const auto& [key, text] : strings) {
      const bool expression = key == "calculate" || key == "filter" || key == "test" || key == "labelExpr" ||
                              key == "expr" || key == "signal" || key == "equal";
      if (expression) {
        EXPECT_EQ(text.find(separator), std::string::npos) << key << ": " << text;
      }
      carried += text.find(separator) != std::string::npos ? 1U : 0U;
    }
    EXPECT_GT(carried, 0U) << "the names are in the plot, as values";
  }
  const json forest = ForestPlot(comparison);
  EXPECT_EQ(forest.at("hconcat").at(0).at("layer").at(4).at("encoding").at("y").at("scale").at("domain"),
            json::array({"Mem" + separator + "ory"}));
}

// Each value a report (or a file's name) puts in the page stands isolated from its neighbours: in
// markup a <bdi> element, in a line of text (a plot's label, a caption, a warning) an isolate around a
// value that holds a right-to-left character or a bidirectional control, from which a stray isolate end
// is dropped. A right-to-left override in one value then cannot reverse the next.
TEST(ComparisonHtml, EachValueIsolatedFromItsNeighbours) {
  const std::string rlo = "\xE2\x80\xAE";
  const std::string fsi = "\xE2\x81\xA8";
  const std::string pdi = "\xE2\x81\xA9";
  const std::string metric = "Mem" + rlo + "ory";
  RunRecord before = FixtureRun("r" + rlo + "1.json", {{metric, {0.010, 0.011, 0.012, 0.013, 0.014, 0.015}}});
  before.WindowsVersion = "10" + rlo;
  before.EmulationLayer = "Wine" + pdi + rlo;
  RunRecord after = FixtureRun("r2.json", {{metric, {0.020, 0.021, 0.022, 0.023, 0.024, 0.025}}});
  AddAgent(before, 4, "C:\\a" + rlo + ".exe", "1.0", {{metric, 3}});
  AddAgent(after, 5, "C:\\a" + rlo + ".exe", "2.0", {{metric, 6}});
  AddAgent(after, 6, "C:\\new" + rlo + ".exe", "3.0", {{metric, 6}});
  const RunRecord other = FixtureRun("r3.json", {{metric, {0.010, 0.011, 0.012, 0.013, 0.014, 0.016}}});
  const Comparison comparison = Compare({before, other}, {after}, RankTestOnCycles());
  ASSERT_EQ(comparison.Metrics[0].Outcome, Verdict::kSlower);
  const std::string html = ComparisonHtml(comparison, "1.2.0");
  const json plots = PlotsOf(html).at("plots");
  const std::string agentCell = fsi + "C:\\new" + rlo + ".exe" + pdi + " 3.0";
  struct Case {
    const char* what;
    std::string expected;
    bool inPage;  // else in the plots' data
  };
  const Case cases[] = {
      {"a report's name", "<li><bdi>r" + rlo + "1.json</bdi></li>", true},
      {"each value of a list", "<td><bdi>10.0.19045</bdi>, <bdi>10" + rlo + "</bdi></td>", true},
      {"a metric heading a row", "<th scope=\"row\"><bdi>" + metric + "</bdi></th>", true},
      {"an agent in a cell: image and version apart", "<td>" + agentCell + "</td>", true},
      {"a new agent", "new (only in the candidate's runs): " + agentCell + "</li>", true},
      {"a version change",
       "version changed: <bdi>C:\\a" + rlo + ".exe</bdi> <bdi>1.0</bdi> to <bdi>2.0</bdi>", true},
      {"a caption", ">" + fsi + metric + pdi + ": time per iteration of every cycle.", true},
      {"a warning's sentence, the stray isolate end dropped",
       "Some runs ran under <bdi>Wine" + rlo + "</bdi>, which", true},
      {"the forest plot's label", json(fsi + metric + pdi + ": slower: ").dump().substr(0, 20), false},
      {"the grid's agent", json(fsi + "new" + rlo + ".exe" + pdi + " 3.0").dump(), false},
      {"the grid's label",
       json(agentCell + " with " + fsi + metric + pdi + ", candidate").dump().substr(0, 30), false},
  };
  const std::string data = plots.dump();
  for (const Case& c : cases)
    EXPECT_NE((c.inPage ? html : data).find(c.expected), std::string::npos) << c.what << ": " << c.expected;
}

TEST(RunCompare, HtmlWritesThePictureOrSaysWhyNot) {
  const ScratchFolder folder;
  const RunRecord run = FixtureRun("a.json", {{"Memory", {0.0010, 0.0011, 0.0012}}});
  const std::string report = folder.Write("a.json", ReportJsonOf(run).dump(2));

  const std::string picture = folder.In("a.html");
  std::ostringstream out, err;
  EXPECT_EQ(RunCompare({report, "--html", picture}, "1.2.0", out, err), kCompareNothingSlower) << err.str();
  std::ostringstream html;
  html << std::ifstream(picture, std::ios::binary).rdbuf();
  std::vector<std::string> errors;
  EXPECT_EQ(html.str(), ComparisonHtml(Summarise(ReadReports({report}, errors), {}), "1.2.0"));
  EXPECT_NE(out.str().find("Summary of 1 report"), std::string::npos);  // the table is written too

  const std::string nowhere = folder.In("no-such-folder/a.html");
  std::ostringstream out2, err2;
  EXPECT_EQ(RunCompare({report, "--html", nowhere}, "1.2.0", out2, err2), kCompareBadUsageOrInput);
  EXPECT_EQ(err2.str(), "metrics-compare: " + nowhere + ": the picture cannot be written there\n");
}

}  // namespace
