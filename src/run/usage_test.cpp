/*
 * Renders WriteUsage into a byte string and compares it exactly with the expected help text. Every
 * test goes through UsageFor, which also asserts that the rendering flushed 21 times. The three
 * tests cover a plain program name, a name that is a Windows path, and a name holding a character
 * beyond Latin-1.
 */
#include "run/usage.h"

#include <gtest/gtest.h>

#include <string>

#include "rendered.h"

namespace {

std::string UsageFor(const std::wstring& name) {
  int flushes = 0;
  // Rendered runs the lambda against an OutputStream, counts the flushes into `flushes` and
  // returns the bytes written.
  std::string bytes = Rendered([&](OutputStream& out) { WriteUsage(out, name); }, &flushes);
  // 21 is the synopsis line plus the 20 fixed lines in usage.cpp. Keep the two in step when the
  // text changes.
  EXPECT_EQ(flushes, 21);  // one flush per line
  return bytes;
}

TEST(Usage, FirstLineCarriesTheProgramName) {
  // The name is written verbatim right after "Usage: ", so the first line here ends up starting
  // "Usage: metrics volume|".
  const std::string text = UsageFor(L"metrics");
  // clang-format off
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "Usage: metrics volume|default|-h|-? [-w] [-x <factor>] [-c <count>] [-d <duration>] [-le] [-ra] [-p] [-t[a|n]] [<MetricToRun> ....]");
  // clang-format on
}

TEST(Usage, WholeTextLineByLine) {
  // The backslashes of the path must pass through unchanged, both in the synopsis and without
  // affecting the lines after it.
  const std::string text = UsageFor(L"C:\\bin\\metrics");
  // One source line per line of output, as the program writes them.
  // clang-format off
  const std::string expectedTail =
      "where\n"
      "\tvolume specifies drive to run disk tests on; any invalid string e.g 'x' is taken to mean the OS volume.\n"
      "\t-t present tabular results, -tn same but do not wait before or after test to collate agent activity\n"
      "\t-ta collect other agent activity but report all high CPU/IO agents, whether or not their activity correlates with the metrics being run\n"
      "\t-x <factor> is a scale factor e.g -x 0.1 will divide all test cycle counts by 0.1 so tests run 10 x faster\n"
      "\t-det Specifies detection mode, where we run each operation multiple times.\n"
      "\t-dryrun Specifies that only iteration counts should be calculated and returned, no performance metrics run.\n"
      "\t-raw Specifies producing raw (non-JSON) output.\n"
      "\t-p specifies tests should run at low priority; this should magnify the effects of any other active tasks on performance\n"
      "\t-d <duration> defines a maximum time period for the tests to run (min = 10 sec). The iteration counts will be\n"
      "\t   computed so that the tests will all run within the defined maximum time period.\n"
      "\t   If a duration is specified then the scale factor is ignored.\n"
      "\t-c <count> is a loop count specifying how many times we will repeat the metric(s), primarily for agent correlation testing\n"
      "\t   i.e we will wait before and after each metric in each cycle in order to correlate agent activity during the cycle.\n"
      "\t   Then at the end we will weight each agent by how often we found its CPU and I/O activity correlated with a metric.\n"
      "\t   Default (and min) is 4 cycles.\n"
      "\tIf duration is specified as well as count, then the iterations per count cycle are adjusted so that the total test time falls within the duration\n"
      "If run with an existing instance already executing, returns immediately with status code 2 (already running) unless either invoked with no arguments\n"
      "(i.e being used for the CreateProcess dummy executable to be run), or if invoked with -w option, in which case it will wait until the current instance terminates\n"
      "or a timeout (currently 120 sec) expires\n";
  // clang-format on
  EXPECT_EQ(text.substr(text.find('\n') + 1), expectedTail);
  // Using rfind with position 0 can only match at offset 0, so this checks that the text starts
  // with the prefix.
  EXPECT_EQ(text.rfind("Usage: C:\\bin\\metrics volume|", 0), 0U);
}

TEST(Usage, NameBeyondLatin1KeepsTheRestOfTheText) {
  const std::string text = UsageFor(L"C:\\\u0416\\metrics");
  // The test expects the character U+0416 to come out as a single '?', with the rest of the name
  // intact.
  EXPECT_EQ(text.rfind("Usage: C:\\?\\metrics volume|", 0), 0U);
  // Finding the last help line checks that the replaced character did not cut the output short.
  EXPECT_NE(text.find("or a timeout (currently 120 sec) expires\n"), std::string::npos);
}

}  // namespace
