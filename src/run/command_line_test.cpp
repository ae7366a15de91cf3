/*
 * Pins down how ParseCommandLine and its value readers behave. Parse runs the parser with a fixed
 * executable path and counts the priority callbacks. The cases check that only the first argument
 * can be help or the volume, how output flags interact in order, how values are clamped and
 * consumed, and that unrecognised text becomes a metric name. The last case checks that very many
 * and very long arguments are handled.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// With a null counter the callback still runs but counts nothing.
RunSettings Parse(std::vector<std::wstring> arguments, int* priorityLowered = nullptr) {
  return ParseCommandLine(arguments, L"C:\\tools\\metrics.exe",
                          [priorityLowered] {
                            if (priorityLowered != nullptr) ++*priorityLowered;
                          })
      .Settings;
}

TEST(CommandLine, HelpOnlyInFirstPosition) {
  for (const wchar_t* help : {L"-h", L"-?", L"-help"}) {
    // An empty std::function is passed for lowerPriority; no "-p" appears, so it is never called.
    EXPECT_EQ(ParseCommandLine({help}, L"", {}).Action, CommandLineAction::kShowUsage) << help;
    const ParsedCommandLine later = ParseCommandLine({L"C:", help}, L"", {});
    EXPECT_EQ(later.Action, CommandLineAction::kRun);
    // Later on, the help forms fall through to the metric selection.
    EXPECT_EQ(later.Settings.SelectedMetrics, MetricSelection{help});
  }
  // "-H" is not help, because the match is case-sensitive.
  EXPECT_EQ(ParseCommandLine({L"-H"}, L"", {}).Action, CommandLineAction::kRun);
}

TEST(CommandLine, Defaults) {
  // "x" has no colon, so nothing is set and the struct defaults show through.
  const RunSettings settings = Parse({L"x"});
  EXPECT_EQ(settings.Volume, L"C:");
  EXPECT_EQ(settings.ScaleFactor, 1.0);
  EXPECT_EQ(settings.CycleCount, 4);
  EXPECT_EQ(settings.Duration, 0);
  EXPECT_TRUE(settings.JsonOutput);
  EXPECT_FALSE(settings.TabularOutput);
  EXPECT_TRUE(settings.CollectAgentActivity);
  EXPECT_FALSE(settings.ReportAllAgents || settings.DetectionMode || settings.DryRun ||
               settings.WaitForRunningInstance);
  EXPECT_TRUE(settings.SelectedMetrics.empty());
  EXPECT_EQ(settings.ExecutablePath, L"C:\\tools\\metrics.exe");
}

TEST(CommandLine, FirstArgumentIsVolumeOnlyWithColon) {
  EXPECT_EQ(Parse({L"D:"}).Volume, L"D:");
  // A colon anywhere makes the first argument the volume, unchecked.
  EXPECT_EQ(Parse({L"weird:volume"}).Volume, L"weird:volume");
  EXPECT_EQ(Parse({L"default"}).Volume, L"C:");
  const RunSettings tabularInFirst = Parse({L"-t"});
  EXPECT_EQ(tabularInFirst.Volume, L"C:");
  // In first place "-t" is neither a flag nor a metric name.
  EXPECT_FALSE(tabularInFirst.TabularOutput);
  EXPECT_TRUE(tabularInFirst.SelectedMetrics.empty());
}

TEST(CommandLine, OutputFlagsInAnyOrder) {
  struct Case {
    std::vector<std::wstring> arguments;
    bool json, tabular, collect, reportAll;
  };
  // Trace of "-raw -t": "-raw" clears both outputs, then "-t" finds JSON off and leaves tabular
  // off; "-T" is a metric name and changes nothing.
  const Case cases[] = {
      {{L"C:", L"-t"}, true, true, true, false},
      {{L"C:", L"-t", L"-raw"}, false, false, true, false},
      {{L"C:", L"-raw", L"-t"}, false, false, true, false},
      {{L"C:", L"-ra", L"-ta"}, false, false, true, true},
      {{L"C:", L"-r", L"-tn"}, false, false, false, false},
      {{L"C:", L"-ta"}, true, true, true, true},
      {{L"C:", L"-tn"}, true, true, false, false},
      {{L"C:", L"-T"}, true, false, true, false},
  };
  for (const Case& c : cases) {
    const RunSettings settings = Parse(c.arguments);
    SCOPED_TRACE(c.arguments.back());
    EXPECT_EQ(settings.JsonOutput, c.json);
    EXPECT_EQ(settings.TabularOutput, c.tabular);
    EXPECT_EQ(settings.CollectAgentActivity, c.collect);
    EXPECT_EQ(settings.ReportAllAgents, c.reportAll);
  }
}

TEST(CommandLine, ModeFlags) {
  for (const wchar_t* form : {L"-de", L"-det", L"-detection"})
    EXPECT_TRUE(Parse({L"C:", form}).DetectionMode);
  for (const wchar_t* form : {L"-dry", L"-dryrun"}) EXPECT_TRUE(Parse({L"C:", form}).DryRun);
  EXPECT_TRUE(Parse({L"C:", L"-w"}).WaitForRunningInstance);
}

TEST(CommandLine, DetailedReportIsChosenBesideTheOtherForms) {
  // "-raw" clears the output forms after "-t", while DetailedReport is a separate setting that
  // neither flag touches.
  const RunSettings stats = Parse({L"C:", L"-t", L"-stats", L"-raw", L"-p", L"Memory"});
  EXPECT_TRUE(stats.DetailedReport);
  EXPECT_TRUE(stats.LowPriority);
  EXPECT_EQ(stats.SelectedMetrics, MetricSelection{L"Memory"});  // not a metric name
  EXPECT_EQ(stats.Arguments, (std::vector<std::wstring>{L"C:", L"-t", L"-stats", L"-raw", L"-p", L"Memory"}));
  const RunSettings plain = Parse({L"C:", L"-t"});
  EXPECT_FALSE(plain.DetailedReport);
  EXPECT_FALSE(plain.LowPriority);
}

TEST(CommandLine, CycleCountAndDuration) {
  struct Case {
    std::vector<std::wstring> arguments;
    std::int32_t cycles, duration;
  };
  // Traces: "abc" reads 0 and rises to 4; " 12junk" skips the space and stops at the letters,
  // giving 12; a repeated "-c" keeps the last value; a missing value keeps 4 or 0 and is not
  // raised; the huge negative clamps to the int32 minimum, then rises to 4.
  const Case cases[] = {
      {{L"C:", L"-c", L"2"}, 4, 0},
      {{L"C:", L"-c", L"abc"}, 4, 0},
      {{L"C:", L"-c", L"10"}, 10, 0},
      {{L"C:", L"-c", L" 12junk"}, 12, 0},
      {{L"C:", L"-c", L"8", L"-c", L"6"}, 6, 0},
      {{L"C:", L"-c"}, 4, 0},
      {{L"C:", L"-c", L"99999999999999999999"}, std::numeric_limits<std::int32_t>::max(), 0},
      {{L"C:", L"-c", L"-99999999999999999999"}, 4, 0},
      {{L"C:", L"-d", L"5"}, 4, 10},
      {{L"C:", L"-d", L"0"}, 4, 10},
      {{L"C:", L"-d", L"soon"}, 4, 10},
      {{L"C:", L"-d", L"60"}, 4, 60},
      {{L"C:", L"-d"}, 4, 0},
  };
  for (const Case& c : cases) {
    const RunSettings settings = Parse(c.arguments);
    SCOPED_TRACE(testing::Message() << c.arguments.size() << " arguments, last "
                                    << c.arguments.back().size());
    EXPECT_EQ(settings.CycleCount, c.cycles);
    EXPECT_EQ(settings.Duration, c.duration);
  }
}

TEST(CommandLine, ValueOptionConsumesNextArgumentWhateverItIs) {
  // "-c" swallows "-t" as its value, which reads 0 and rises to 4.
  const RunSettings settings = Parse({L"C:", L"-c", L"-t"});
  EXPECT_EQ(settings.CycleCount, 4);
  EXPECT_FALSE(settings.TabularOutput);
  EXPECT_TRUE(settings.SelectedMetrics.empty());
}

TEST(CommandLine, ScaleFactorReadLikeWcstod) {
  struct Case {
    const wchar_t* text;
    double factor;
  };
  // Leading spaces are skipped and trailing text ignored; "fast" gives 0.0 and negatives pass
  // unclamped.
  const Case cases[] = {{L"0.5", 0.5}, {L"2e1", 20.0}, {L"fast", 0.0}, {L"  1.5x", 1.5}, {L"-3", -3.0}};
  for (const Case& c : cases) EXPECT_EQ(Parse({L"C:", L"-x", c.text}).ScaleFactor, c.factor) << c.text;
  // With "-x" in last place there is no value, so the factor stays 1.0.
  EXPECT_EQ(Parse({L"C:", L"-x"}).ScaleFactor, 1.0);
}

TEST(CommandLine, SelectionKeepsDistinctNamesCaseSensitively) {
  // The unknown flag "-le" becomes a name, and the duplicate "DiskSeq" is kept once.
  const RunSettings settings = Parse({L"C:", L"DiskSeq", L"DiskSeq", L"memory", L"-le"});
  EXPECT_EQ(settings.SelectedMetrics, (MetricSelection{L"DiskSeq", L"memory", L"-le"}));
}

TEST(CommandLine, PriorityLoweredWhileParsing) {
  int lowered = 0;
  Parse({L"C:", L"-p", L"-p"}, &lowered);
  EXPECT_EQ(lowered, 2);
  lowered = 0;
  // "-x" consumes "-p" as its value (reading 0.0), so the callback never runs.
  Parse({L"C:", L"-x", L"-p"}, &lowered);
  EXPECT_EQ(lowered, 0);
}

TEST(CommandLine, HostileArgumentsNeverCrash) {
  std::vector<std::wstring> arguments{L"C:"};
  // Every third argument is "-c", followed by 0 to 6 nines: i 1 gives "9" (a value), i 2 gives
  // "99" (a name), and i 7 gives "" which "-c" reads as 0 and raises to 4.
  for (int i = 0; i < 5000; ++i)
    arguments.push_back(i % 3 == 0 ? L"-c" : std::wstring(static_cast<std::size_t>(i % 7), L'9'));
  arguments.push_back(std::wstring(100000, L'x'));
  arguments.push_back(L"");
  const RunSettings settings = Parse(arguments);
  // The last "-c", at i 4998, takes "9" at i 4999, so the count ends at 9.
  EXPECT_GE(settings.CycleCount, 4);
  // The final empty argument is a name, and earlier empty names collapse into it in the set.
  EXPECT_TRUE(settings.SelectedMetrics.count(L"") == 1);
}

}  // namespace
