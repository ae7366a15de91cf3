/*
 * Tests that ReadReport turns a detailed report's JSON back into the RunRecord it was written
 * from, and that it rejects each bad document with one message naming the file, the fault and its
 * JSON path. Documents are built from a fixture run through ReportJsonOf, sometimes edited as
 * JSON, then dumped. Each text is read three ways: from a view, from a string with spare capacity
 * past its end, and by ReadReportByLibrary. All three must give the same error, or the same record
 * and identity. Several limits are tested from both sides: rejected just past the bound and read
 * just inside it.
 */
#include "compare/reading/report_reader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "compare/reading/report_open.h"
#include "report_fixtures.h"
#include "scratch_folder.h"

namespace {

// Version 2 unless asked, indented by two spaces, so these reads also cover white space between
// tokens.
std::string Dumped(const RunRecord& run, int version = 2) { return ReportJsonOf(run, version).dump(2); }

// Whichever parser the document met (simdjson's DOM where it is built in, the JSON library's tape
// where it is not), the same record or the same message.
void ExpectTheLibraryAgrees(const std::string& text, const ReadOutcome& outcome, const std::string& name) {
  // The library reader gets the same file name, so its message, which starts with the name, can be
  // compared byte for byte.
  const ReadOutcome library = ReadReportByLibrary(text, "x.json");
  EXPECT_EQ(library.Error(), outcome.Error()) << name;
  // Errors are compared first so that a mismatch shows both messages. ASSERT stops here when one
  // side failed and the other did not, because the comparison below needs a value from both.
  ASSERT_EQ(library.Ok(), outcome.Ok()) << name;
  if (!outcome.Ok()) return;
  // Comparing the re-dumped JSON covers every member ReportJsonOf writes, and the identity check
  // covers what IdentityOf hashes.
  EXPECT_EQ(ReportJsonOf(library.Value()).dump(), ReportJsonOf(outcome.Value()).dump()) << name;
  EXPECT_TRUE(library.Value().Identity == outcome.Value().Identity) << name;
}

// The text with the spare bytes a file's text has past it, which the reader parses where it is.
std::string Spared(const std::string& text) {
  std::string spared;
  // Reserving first and assigning after leaves capacity at least kTextSpare bytes past the text.
  // The string itself, not a view of it, is what the reader is then given.
  spared.reserve(text.size() + kTextSpare);
  spared.assign(text);
  return spared;
}

// Two metrics of four cycles at 10 iterations each, one agent correlated with Memory in 3 of those
// cycles, one warning, a missing time and a guard wait, so a round trip touches optional members
// and lists alike.
RunRecord Sample() {
  RunRecord run = FixtureRun(
      "a.json", {{"CreateFile", {0.001, 0.002, 0.0015, 0.0012}}, {"Memory", {0.5, 0.6, 0.55, 0.52}}}, 10);
  AddAgent(run, 56, "C:\\Windows\\System32\\svchost.exe", "10.0.19041.1", {{"Memory", 3}});
  run.Metrics[0].CycleSeconds[2].reset();  // a cycle whose time was not a finite number
  run.Warnings.push_back({"metric-varies", "..."});
  run.GuardWaitSeconds = 2.5;  // another instance held the guard for a while
  return run;
}

TEST(ReadReport, ReadsBackWhatAVersionTwoDocumentHolds) {
  // Dumped writes version 2, so every optional member the sample sets is present in the text.
  const ReadOutcome outcome = ReadReport(Dumped(Sample()), "a.json");
  ASSERT_TRUE(outcome.Ok()) << outcome.Error();
  const RunRecord& run = outcome.Value();
  EXPECT_EQ(run.Source, "a.json");
  EXPECT_EQ(run.FormatVersion, 2);
  EXPECT_EQ(run.Cycles, 4);
  EXPECT_EQ(run.GuardWaitSeconds, 2.5);
  // Sample sets no processor model, so this one comes from FixtureRun.
  EXPECT_EQ(run.ProcessorModel, "Example CPU @ 3.00GHz");
  ASSERT_EQ(run.Metrics.size(), 2U);
  EXPECT_EQ(run.Metrics[0].Name, "CreateFile");
  EXPECT_EQ(run.Metrics[0].IterationsPerCycle, 10);
  // The reset cycle reads back as missing rather than as any figure.
  EXPECT_FALSE(run.Metrics[0].CycleSeconds[2].has_value());
  // The figures given to FixtureRun come back as per-iteration times, in order, with the missing
  // third cycle left out.
  EXPECT_EQ(PerIterationSeconds(run.Metrics[0]), (std::vector<double>{0.001, 0.002, 0.0012}));
  ASSERT_EQ(run.Metrics[1].Agents.size(), 1U);
  // The 3 given to AddAgent for Memory lands in the second metric's agent list, as its
  // correlated-cycle count.
  EXPECT_EQ(run.Metrics[1].Agents[0].CorrelatedCycles, 3);
  ASSERT_EQ(run.Agents.size(), 1U);
  EXPECT_EQ(run.Agents[0].Image, "C:\\Windows\\System32\\svchost.exe");
  EXPECT_EQ(run.Agents[0].FileVersion, "10.0.19041.1");
  EXPECT_EQ(run.Warnings[0].Code, "metric-varies");
}

TEST(ReadReport, ReadsVersionOneWithoutWhatItLacks) {
  RunRecord sample = Sample();
  sample.Agents[0].Image.reset();  // version 1 named only running agents
  // Although the sample sets a file version and a guard wait, the record read from version 1 must
  // hold none of the members that version lacks, and the read must still succeed.
  const ReadOutcome outcome = ReadReport(Dumped(sample, 1), "old.json");
  ASSERT_TRUE(outcome.Ok()) << outcome.Error();
  EXPECT_EQ(outcome.Value().FormatVersion, 1);
  EXPECT_FALSE(outcome.Value().Agents[0].Image);
  EXPECT_FALSE(outcome.Value().Agents[0].FileVersion);
  EXPECT_FALSE(outcome.Value().ProcessorModel);
  EXPECT_FALSE(outcome.Value().GuardWaitSeconds);
}

// Each bad input gets one message naming the file and what is wrong, with the JSON path where it is.
TEST(ReadReport, BadDocumentsAreNamedWithWhatIsWrongAndWhere) {
  const std::string good = Dumped(Sample());
  // Each call starts from a fresh copy of the sample's JSON, so one case's edit never leaks into
  // another, and it dumps the result compactly.
  auto edited = [](const std::function<void(nlohmann::ordered_json&)>& edit) {
    nlohmann::ordered_json document = ReportJsonOf(Sample());
    edit(document);
    return document.dump();
  };
  // message is a prefix of the expected error, so text after it, such as a parse position, is not
  // pinned.
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // 1 << 20 is 1048576, so the array below holds a first 0 and 1048576 more: 1048577 elements, one
  // past the cap its message names.
  std::string zeros;  // one more element than any array may hold, after the first
  for (std::size_t i = 0; i < (std::size_t{1} << 20); ++i) zeros += ",0";
  // Cases written as raw text test parsing itself: empty input, truncation, duplicate keys, depth
  // and array length, including inside members the reader never uses. Edited cases parse and then
  // fail on one member's type, figure or count.
  const Case cases[] = {
      {"empty", "", "x.json: the file is empty: not a detailed report"},
      {"white space", " \n\t", "x.json: the file is empty: not a detailed report"},
      {"truncated", good.substr(0, good.size() / 2), "x.json: not JSON (parse error at line"},
      {"not JSON", "hello", "x.json: not JSON ("},
      {"a number beyond a double", "{\"format\": 1e999}",
       "x.json: a number out of range (number overflow parsing '1e999'): not a detailed report"},
      {"an array", "[1, 2]", "x.json: not a detailed report: the document is not a JSON object (at /)"},
      {"no format", "{}", "x.json: not a detailed report: it has no \"format\" (at /)"},
      {"another format", edited([](auto& d) { d["format"]["name"] = "metrics-comparison"; }),
       "x.json: not a detailed report: its format is \"metrics-comparison\" (at /format/name)"},
      {"another version", edited([](auto& d) { d["format"]["version"] = 3; }),
       "x.json: format version 3 is not one this program reads (1 or 2) (at /format/version)"},
      {"a metric without cycles",
       edited([](auto& d) { d["metrics"][1]["cycleSeconds"] = nlohmann::ordered_json::array(); }),
       "x.json: metric Memory has no cycles (at /metrics/1/cycleSeconds)"},
      {"a time that is text", edited([](auto& d) { d["metrics"][0]["cycleSeconds"][1] = "fast"; }),
       "x.json: expected a number (at /metrics/0/cycleSeconds/1)"},
      {"a negative time", edited([](auto& d) { d["metrics"][0]["cycleSeconds"][0] = -1; }),
       "x.json: expected seconds of at least 0 (at /metrics/0/cycleSeconds/0)"},
      {"no machine", edited([](auto& d) { d.erase("machine"); }),
       "x.json: the member \"machine\" is missing (at /)"},
      {"iterations of 0", edited([](auto& d) { d["metrics"][0]["iterationsPerCycle"] = 0; }),
       "x.json: expected a whole number of at least 1 (at /metrics/0/iterationsPerCycle)"},
      {"an agent's image a number", edited([](auto& d) { d["agents"][0]["image"] = 5; }),
       "x.json: expected a string (at /agents/0/image)"},
      {"a run of no cycles", edited([](auto& d) { d["run"]["cycles"] = 0; }),
       "x.json: expected a whole number of at least 1 (at /run/cycles)"},
      {"an agent correlated in more cycles than ran",
       edited([](auto& d) { d["metrics"][1]["agents"][0]["correlatedCycles"] = 5; }),
       "x.json: more cycles than metric Memory has (at /metrics/1/agents/0/correlatedCycles)"},
      // A key given twice: other readers keep the last, so the document shows them another run.
      {"a member given twice", "{\"metrics\": []," + good.substr(1),
       "x.json: the member \"metrics\" is given twice in one object: not a detailed report (at /)"},
      // Counts the document itself states.
      {"more cycles than the run has",
       edited([](auto& d) { d["metrics"][0]["cycleSeconds"].push_back(0.001); }),
       "x.json: more than 4 cycles, more than the run has (at /metrics/0/cycleSeconds)"},
      {"fewer cycles than the run has", edited([](auto& d) { d["metrics"][1]["cycleSeconds"].erase(3); }),
       "x.json: metric Memory has 3 of the run's 4 cycles (at /metrics/1/cycleSeconds)"},
      {"more cycles than any run", edited([](auto& d) { d["run"]["cycles"] = 1048577; }),
       "x.json: the whole number 1048577 is out of range (at most 1048576) (at /run/cycles)"},
      // Figures no report can hold.
      {"a time below one tick", edited([](auto& d) { d["metrics"][0]["cycleSeconds"][1] = 1e-300; }),
       "x.json: 1e-300 seconds, less than one tick of the report's timer (1/10000000 s) (at "
       "/metrics/0/cycleSeconds/1)"},
      {"a cycle longer than its run", edited([](auto& d) { d["metrics"][1]["cycleSeconds"][3] = 5e8; }),
       "x.json: 5e+08 seconds, longer than the whole run (21.742 s) (at /metrics/1/cycleSeconds/3)"},
      {"1e30 iterations", edited([](auto& d) { d["metrics"][0]["iterationsPerCycle"] = 1e30; }),
       "x.json: the whole number 1e+30 is out of range (at most 2147483647) (at "
       "/metrics/0/iterationsPerCycle)"},
      {"iterations beyond 64 bits",
       edited([](auto& d) { d["metrics"][0]["iterationsPerCycle"] = 18446744073709551615ULL; }),
       "x.json: the whole number 1.8446744073709552e+19 is out of range (at most 2147483647) (at "
       "/metrics/0/iterationsPerCycle)"},
      {"iterations with a fraction", edited([](auto& d) { d["metrics"][0]["iterationsPerCycle"] = 2.5; }),
       "x.json: expected a whole number (at /metrics/0/iterationsPerCycle)"},
      {"a process id beyond 32 bits", edited([](auto& d) { d["agents"][0]["processId"] = 4294967296LL; }),
       "x.json: the whole number 4294967296 is out of range (at most 4294967295) (at /agents/0/processId)"},
      {"no timer frequency", edited([](auto& d) { d["machine"]["timerFrequency"] = 0; }),
       "x.json: expected a whole number of at least 1 (at /machine/timerFrequency)"},
      // Caps no report comes near.
      {"a metric name of 129 bytes", edited([](auto& d) { d["metrics"][0]["name"] = std::string(129, 'M'); }),
       "x.json: a text of 129 bytes, longer than any this member holds (at most 128) (at /metrics/0/name)"},
      {"an image of 96 KiB and one byte",
       edited([](auto& d) { d["agents"][0]["image"] = std::string(98305, 'a'); }),
       "x.json: a text of 98305 bytes, longer than any this member holds (at most 98304) (at "
       "/agents/0/image)"},
      {"257 metrics", edited([](auto& d) {
         // Two metrics plus 255 copies is 257, one past the cap of 256.
         for (int i = 0; i < 255; ++i) {
           d["metrics"].push_back(d["metrics"][0]);
           // The names M0 to M254 keep every metric's name distinct, leaving the count as what
           // this case tests.
           d["metrics"].back()["name"] = "M" + std::to_string(i);
         }
       }),
       "x.json: more than 256 metrics (at /metrics)"},
      {"10,001 agents", edited([](auto& d) {
         // One agent plus 10000 copies is 10001, one past the cap of 10000.
         for (int i = 0; i < 10000; ++i) d["agents"].push_back(d["agents"][0]);
       }),
       "x.json: more than 10000 agents (at /agents)"},
      {"nested too deep",
       "{\"unread\": " + std::string(40, '[') + std::string(40, ']') + "," + good.substr(1),
       "x.json: nested more than 32 deep, deeper than any detailed report (at "
       "/unread/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/"
       "0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0)"},
      {"a million zeros nobody reads", "{\"unread\": [0" + zeros + "]," + good.substr(1),
       "x.json: an array of more than 1048576 elements, more than any detailed report holds (at /unread)"},
      {"a key given twice after numbers nobody reads",
       "{\"unread\": [1, 2.5, -3, null, 4, {\"a\": 1, \"a\": 2}]," + good.substr(1),
       "x.json: the member \"a\" is given twice in one object: not a detailed report (at /unread/5)"},
  };
  for (const Case& c : cases) {
    // A view carries no spare capacity, so this is the reader's other path from the spared copy
    // checked below.
    const ReadOutcome outcome = ReadReport(std::string_view(c.text), "x.json");
    EXPECT_FALSE(outcome.Ok()) << c.name;
    // rfind from position 0 returns 0 only when the error starts with the expected message, which
    // makes this a prefix test.
    EXPECT_EQ(outcome.Error().rfind(c.message, 0), 0U) << c.name << ": " << outcome.Error();
    // The spare-capacity path must give the same message byte for byte, not only the same prefix.
    EXPECT_EQ(ReadReport(Spared(c.text), "x.json").Error(), outcome.Error()) << c.name;
    ExpectTheLibraryAgrees(c.text, outcome, c.name);
  }
}

// Just inside each bound, the document is read.
TEST(ReadReport, FiguresJustInsideTheBoundsAreRead) {
  // As above, each case gets a fresh sample, edited and dumped compactly.
  auto edited = [](const std::function<void(nlohmann::ordered_json&)>& edit) {
    nlohmann::ordered_json document = ReportJsonOf(Sample());
    edit(document);
    return document.dump();
  };
  // Each case sits on or inside a bound that a rejection case crosses. 1e-7 is one tick of the
  // 10000000 Hz timer and 21.742 s is the run's whole time. 2147483647 is the largest 32-bit int,
  // 128 and 98304 (96 x 1024) bytes are the text caps, and 10000 is the agent cap.
  const std::pair<const char*, std::string> cases[] = {
      {"a time of one tick", edited([](auto& d) { d["metrics"][0]["cycleSeconds"][1] = 1e-7; })},
      // A clock of 14,318,180 Hz is written 14300000: its one tick is a little shorter than 1/14300000.
      {"one tick of a clock whose frequency was rounded", edited([](auto& d) {
         // One tick at 14300000 Hz is about 6.993e-8 s, while 1/14318180 is about 6.984e-8 s. The
         // test expects that slightly shorter time to be read.
         d["machine"]["timerFrequency"] = 14300000;
         d["metrics"][0]["cycleSeconds"][1] = 1.0 / 14318180;
       })},
      {"a time of 0", edited([](auto& d) { d["metrics"][0]["cycleSeconds"][1] = 0; })},
      {"a cycle as long as its run", edited([](auto& d) { d["metrics"][1]["cycleSeconds"][3] = 21.742; })},
      {"iterations written 1e3", edited([](auto& d) { d["metrics"][0]["iterationsPerCycle"] = 1e3; })},
      {"the most iterations", edited([](auto& d) { d["metrics"][0]["iterationsPerCycle"] = 2147483647; })},
      {"a metric name of 128 bytes",
       edited([](auto& d) { d["metrics"][0]["name"] = std::string(128, 'M'); })},
      {"an image of 96 KiB", edited([](auto& d) { d["agents"][0]["image"] = std::string(98304, 'a'); })},
      {"10,000 agents", edited([](auto& d) {
         // Starting at 1 adds 9999 copies to the one agent, giving exactly 10000.
         for (int i = 1; i < 10000; ++i) d["agents"].push_back(d["agents"][0]);
       })},
  };
  for (const auto& [name, text] : cases) {
    // Inside every bound, the view path, the library and the spared path must all succeed.
    const ReadOutcome outcome = ReadReport(std::string_view(text), "x.json");
    EXPECT_TRUE(outcome.Ok()) << name << ": " << outcome.Error();
    ExpectTheLibraryAgrees(text, outcome, name);
    // The spared read must also yield the same identity, which covers every figure the record
    // holds.
    const ReadOutcome spared = ReadReport(Spared(text), "x.json");
    ASSERT_TRUE(spared.Ok()) << name << ": " << spared.Error();
    EXPECT_TRUE(spared.Value().Identity == outcome.Value().Identity) << name;
  }
  // cases[4] is the 1e3 case, so this index must follow the list's order. Set as a double, the
  // figure must still arrive as the whole number 1000.
  const ReadOutcome thousand = ReadReport(cases[4].second, "x.json");
  ASSERT_TRUE(thousand.Ok());
  EXPECT_EQ(thousand.Value().Metrics[0].IterationsPerCycle, 1000);
}

}  // namespace
