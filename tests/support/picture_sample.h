#pragma once

#include "compare/comparison/comparison.h"
#include "comparison_lookup.h"
#include "report_fixtures.h"

// The comparison the picture's tests draw and write.
// A baseline of one report and a candidate of two, CreateFile in microseconds (one cycle without a
// time), CreateProcess in milliseconds and 30 % slower in the candidate, where a new agent correlates
// with it.
inline Comparison SampleComparison() {
  RunRecord before =
      FixtureRun("before.json", {{"CreateFile", {120e-6, 130e-6, 125e-6, 140e-6}},
                                 {"CreateProcess", {0.060, 0.061, 0.062, 0.063, 0.064, 0.065}}});
  before.Metrics[0].CycleSeconds[2] = std::nullopt;
  RunRecord after1 =
      FixtureRun("after/1.json", {{"CreateFile", {121e-6, 131e-6, 126e-6}},
                                  {"CreateProcess", {0.078, 0.079, 0.080, 0.081, 0.082, 0.083}}});
  RunRecord after2 = FixtureRun(
      "after/2.json",
      {{"CreateFile", {122e-6, 132e-6}}, {"CreateProcess", {0.084, 0.085, 0.086, 0.087, 0.088, 0.089}}});
  AddAgent(before, 40, "C:\\Windows\\System32\\svchost.exe", "10.0.1",
           {{"CreateFile", 1}, {"CreateProcess", 2}});
  AddAgent(after1, 41, "C:\\Windows\\System32\\svchost.exe", "10.0.1", {{"CreateProcess", 2}});
  AddAgent(after1, 77, "C:\\Program Files\\Guard\\guard.exe", "2.1.0.0", {{"CreateProcess", 5}});
  AddAgent(after2, 78, "C:\\Program Files\\Guard\\guard.exe", "2.1.0.0", {{"CreateProcess", 6}});
  return Compare({before}, {after1, after2}, RankTestOnCycles());
}
