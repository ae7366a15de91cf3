/*
 * Tests run identities. SipHash128 is checked against reference vectors, and IdentityOf is always
 * reached through ReadReport, so each identity compared is the one the reader computes from text.
 * One run written with other white space, indentation, member order or number spelling must keep
 * its identity. A one-step change to a time, a changed text, count or flag, a missing time, or a
 * change deep in a long metric must each give another identity. Identities are only compared
 * within this process, since the hash key is drawn per process.
 */
#include "compare/reading/run_identity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "compare/reading/report_reader.h"
#include "report_fixtures.h"

namespace {

// The reference implementation's vectors: key 00..0f, the message 00..(n-1).
TEST(SipHash128, TheReferenceVectors) {
  std::array<std::uint8_t, 16> key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  // The lengths cover an empty message, a tail shorter than one 8-byte block, exactly one block, a
  // block plus a tail, two blocks, and many blocks with a tail of 7.
  const std::pair<std::size_t, const char*> cases[] = {
      {0, "a3817f04ba25a8e66df67214c7550293"},  {7, "a1f1ebbed8dbc153c0b84aa61ff08239"},
      {8, "3b62a9ba6258f5610f83e264f31497b4"},  {15, "5493e99933b0a8117e08ec0f97cfc3d9"},
      {16, "6ee2a4ca67b054bbfd3315bf85230577"}, {63, "5150d1772f50834a503e069a973fbd7c"},
  };
  for (const auto& [length, expected] : cases) {
    std::string message;
    for (std::size_t i = 0; i < length; ++i) message += static_cast<char>(i);
    std::string hex;
    // Three chars hold two hex digits and snprintf's terminating null.
    char digits[3];
    // Bytes are written in the order SipHash128 returns them, each as two lowercase hex digits, to
    // match the expected strings.
    for (const std::uint8_t byte : SipHash128(key, message)) {
      std::snprintf(digits, sizeof(digits), "%02x", byte);
      hex += digits;
    }
    EXPECT_EQ(hex, expected) << length << " bytes";
  }
}

RunRecord Sample() {
  RunRecord run = FixtureRun(
      "a.json", {{"CreateFile", {0.001, 0.002, 0.0015, 0.0012}}, {"Memory", {0.5, 0.6, 0.55, 0.52}}}, 10);
  AddAgent(run, 56, "C:\\Windows\\System32\\svchost.exe", "10.0.19041.1", {{"Memory", 3}});
  run.Warnings.push_back({"metric-varies", "Memory varies"});
  run.WallSeconds = 100;  // longer than its cycles, so that the document carries it as it is
  return run;
}

// A failed read is recorded by EXPECT and gives the unset identity, so the caller's comparison
// runs on instead of touching a missing value.
RunIdentity IdentityOfText(const std::string& text) {
  const ReadOutcome outcome = ReadReport(text, "x.json");
  EXPECT_TRUE(outcome.Ok()) << outcome.Error();
  return outcome.Ok() ? outcome.Value().Identity : RunIdentity{};
}

// One run however its document is written: spaces after it, another indentation, members in another
// order, a number spelt otherwise.
TEST(RunIdentity, OneRunHoweverItsDocumentIsWritten) {
  const nlohmann::ordered_json document = ReportJsonOf(Sample());
  const RunIdentity identity = IdentityOfText(document.dump(2));
  // IsSet rules out the default identity that IdentityOfText returns on a failed read.
  EXPECT_TRUE(identity.IsSet());
  std::string respelt = document.dump();
  // The compact dump writes no space after a colon, so this exact text is found. 4.0e0 is the same
  // value spelt with a fraction and an exponent.
  const std::string cycles = "\"cycles\":4";
  respelt.replace(respelt.find(cycles), cycles.size(), "\"cycles\":4.0e0");
  const std::string written[] = {
      document.dump(),
      document.dump(2) + "   ",
      document.dump(7),
      nlohmann::json(document).dump(1),  // members in the order of their names
      respelt,
  };
  // Only the first 80 characters are printed on failure, which is enough to tell which spelling it
  // was.
  for (const std::string& text : written) EXPECT_EQ(IdentityOfText(text), identity) << text.substr(0, 80);
}

// Two runs that differ by the smallest step of any figure, or any character, are two runs.
TEST(RunIdentity, TheSmallestStepMakesAnotherRun) {
  const RunRecord sample = Sample();
  // Each step below is read back through the same compact dump, so the step is the only
  // difference.
  const RunIdentity identity = IdentityOfText(ReportJsonOf(sample).dump());
  const std::pair<const char*, std::function<void(RunRecord&)>> steps[] = {
      {"a time to the next double",
       [](RunRecord& r) {
         // nextafter toward 1.0 moves the time up one double, the smallest step there is.
         r.Metrics[1].CycleSeconds[2] = std::nextafter(*r.Metrics[1].CycleSeconds[2], 1.0);
       }},
      {"a time to the previous double",
       [](RunRecord& r) {
         r.Metrics[0].CycleSeconds[0] = std::nextafter(*r.Metrics[0].CycleSeconds[0], 0.0);
       }},
      {"a time not a number", [](RunRecord& r) { r.Metrics[0].CycleSeconds[3].reset(); }},
      {"two cycles swapped",
       [](RunRecord& r) { std::swap(r.Metrics[1].CycleSeconds[0], r.Metrics[1].CycleSeconds[1]); }},
      {"an argument", [](RunRecord& r) { r.Arguments[1] = "-stat"; }},
      {"an argument more", [](RunRecord& r) { r.Arguments.push_back(""); }},
      {"arguments split otherwise", [](RunRecord& r) { r.Arguments = {"C:-stats"}; }},
      {"the program's version", [](RunRecord& r) { r.ProgramVersion = "1.2.1"; }},
      {"the start by a millisecond", [](RunRecord& r) { r.Start = "2026-12-13T04:00:00.001Z"; }},
      {"the wall time", [](RunRecord& r) { r.WallSeconds = std::nextafter(r.WallSeconds, 200.0); }},
      {"iterations", [](RunRecord& r) { r.Metrics[0].IterationsPerCycle += 1; }},
      {"an agent's version", [](RunRecord& r) { r.Agents[0].FileVersion = "10.0.19041.2"; }},
      {"an agent's weight",
       [](RunRecord& r) { r.Agents[0].WeightSeconds = std::nextafter(r.Agents[0].WeightSeconds, 1.0); }},
      {"an agent's cycles in a metric", [](RunRecord& r) { r.Metrics[1].Agents[0].CorrelatedCycles -= 1; }},
      {"an agent's busy cycles in a metric", [](RunRecord& r) { r.Metrics[1].Agents[0].BusyCycles -= 1; }},
      {"an agent's process in a metric", [](RunRecord& r) { r.Metrics[1].Agents[0].ProcessId += 1; }},
      {"a warning", [](RunRecord& r) { r.Warnings[0].Message += "."; }},
      {"the machine", [](RunRecord& r) { r.LogicalProcessors += 1; }},
      {"detection mode", [](RunRecord& r) { r.DetectionMode = true; }},
      {"low priority", [](RunRecord& r) { r.LowPriority = true; }},
      {"the emulation layer", [](RunRecord& r) { r.EmulationLayer = "Wine 8.0"; }},
  };
  for (const auto& [name, step] : steps) {
    // Each step edits its own copy, so steps never stack.
    RunRecord changed = sample;
    step(changed);
    EXPECT_NE(IdentityOfText(ReportJsonOf(changed).dump()), identity) << name;
  }
}

// Times are gathered a few hundred words at a time: a step in a long metric's times, on either side of
// where a gathering ends, still makes another run.
TEST(RunIdentity, AStepAnywhereInALongMetric) {
  // 700 cycles span close to three 256-word gatherings. Times repeat 0.001 to 0.007, so
  // neighbouring cycles differ.
  std::vector<double> times(700);
  for (std::size_t i = 0; i < times.size(); ++i) times[i] = 0.001 * static_cast<double>(1 + i % 7);
  const RunRecord sample = FixtureRun("long.json", {{"CreateFile", times}, {"Memory", times}});
  const RunIdentity identity = IdentityOfText(ReportJsonOf(sample).dump());
  // The indented dump checks that a long document is still one run however it is written.
  EXPECT_EQ(IdentityOfText(ReportJsonOf(sample).dump(2)), identity);
  // The first and last cycles, and ones around 256 and 512. Other words come before each metric's
  // times, so the two metrics' times start at different places in the gathering.
  for (const std::size_t cycle : {0U, 200U, 255U, 256U, 511U, 699U}) {
    for (const std::size_t metric : {0U, 1U}) {
      RunRecord changed = sample;
      std::optional<double>& time = changed.Metrics[metric].CycleSeconds[cycle];
      time = std::nextafter(*time, 1.0);
      EXPECT_NE(IdentityOfText(ReportJsonOf(changed).dump()), identity) << metric << " " << cycle;
    }
  }
}

// A time that is missing is no figure, not even 0.
TEST(RunIdentity, AMissingTimeIsNotZero) {
  RunRecord missing = Sample();
  missing.Metrics[0].CycleSeconds[3].reset();
  RunRecord zero = Sample();
  zero.Metrics[0].CycleSeconds[3] = 0.0;
  // IdentityOf hashes a missing time as a NaN bit pattern, while 0.0 has all bits zero, so the two
  // identities differ.
  EXPECT_NE(IdentityOfText(ReportJsonOf(missing).dump()), IdentityOfText(ReportJsonOf(zero).dump()));
}

}  // namespace
