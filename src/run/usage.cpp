/*
 * Writes the command-line help to an OutputStream. The first line is built from the given program
 * name and the option synopsis, and a fixed list of description lines follows. Every line, the
 * first included, is ended with EndLine. Apart from the name, the text never changes, and nothing
 * here parses or checks arguments.
 */
#include "run/usage.h"

// The output is always 21 lines: the synopsis line plus the 20 entries of the array below. Each
// line goes out as its own EndLine-terminated write, in the array's order.
void WriteUsage(OutputStream& out, const std::wstring& programName) {
  // One source line per line of output; clang-format would split them mid-phrase.
  // clang-format off
  out << L"Usage: " << programName << " volume|default|-h|-? [-w] [-x <factor>] [-c <count>] [-d <duration>] [-le] [-ra] [-p] [-t[a|n]] [<MetricToRun> ....]" << EndLine;
  // Adding, removing or rewording an entry also changes what usage_test.cpp expects. That means
  // the flush count of 21 and the full expected tail, which must match byte for byte.
  const wchar_t* const lines[] = {
      L"where",
      L"\tvolume specifies drive to run disk tests on; any invalid string e.g 'x' is taken to mean the OS volume.",
      L"\t-t present tabular results, -tn same but do not wait before or after test to collate agent activity",
      L"\t-ta collect other agent activity but report all high CPU/IO agents, whether or not their activity correlates with the metrics being run",
      L"\t-x <factor> is a scale factor e.g -x 0.1 will divide all test cycle counts by 0.1 so tests run 10 x faster",
      L"\t-det Specifies detection mode, where we run each operation multiple times.",
      L"\t-dryrun Specifies that only iteration counts should be calculated and returned, no performance metrics run.",
      L"\t-raw Specifies producing raw (non-JSON) output.",
      L"\t-p specifies tests should run at low priority; this should magnify the effects of any other active tasks on performance",
      L"\t-d <duration> defines a maximum time period for the tests to run (min = 10 sec). The iteration counts will be",
      L"\t   computed so that the tests will all run within the defined maximum time period.",
      L"\t   If a duration is specified then the scale factor is ignored.",
      L"\t-c <count> is a loop count specifying how many times we will repeat the metric(s), primarily for agent correlation testing",
      L"\t   i.e we will wait before and after each metric in each cycle in order to correlate agent activity during the cycle.",
      L"\t   Then at the end we will weight each agent by how often we found its CPU and I/O activity correlated with a metric.",
      L"\t   Default (and min) is 4 cycles.",
      L"\tIf duration is specified as well as count, then the iterations per count cycle are adjusted so that the total test time falls within the duration",
      L"If run with an existing instance already executing, returns immediately with status code 2 (already running) unless either invoked with no arguments",
      L"(i.e being used for the CreateProcess dummy executable to be run), or if invoked with -w option, in which case it will wait until the current instance terminates",
      L"or a timeout (currently 120 sec) expires",
  };
  // clang-format on
  for (const wchar_t* line : lines) out << line << EndLine;
}
