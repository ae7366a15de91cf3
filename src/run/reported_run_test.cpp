/*
 * Parses five command lines, plans each run, and checks that every field of the resulting run
 * record matches the value expected from its own option.
 */
#include "run/reported_run.h"

#include <gtest/gtest.h>

namespace {

// Each of the report's run facts follows its own option, and no other.
TEST(ReportedRunOf, EachFactFollowsItsOwnOption) {
  struct Case {
    std::vector<std::wstring> arguments;
    std::int32_t cycles, durationSeconds, settleWaitMs;
    double factor;
    bool detection, sampling, reportAll, lowPriority;
  };
  // The first case is the baseline of 4 cycles, factor 1 and a 25 ms settle wait. "-tn" turns
  // sampling and the settle wait off, "-x 2" doubles the wait to 50 ms, and "-d 30" sets only the
  // duration beside "-p".
  const Case cases[] = {
      {{L"D:", L"-stats"}, 4, 0, 25, 1.0, false, true, false, false},
      {{L"D:", L"-stats", L"-det"}, 4, 0, 25, 1.0, true, true, false, false},
      {{L"D:", L"-stats", L"-tn", L"-c", L"6"}, 6, 0, 0, 1.0, false, false, false, false},
      {{L"D:", L"-stats", L"-ta", L"-x", L"2"}, 4, 0, 50, 2.0, false, true, true, false},
      {{L"D:", L"-stats", L"-p", L"-d", L"30"}, 4, 30, 25, 1.0, false, true, false, true},
  };
  for (const Case& c : cases) {
    const RunSettings settings = ParseCommandLine(c.arguments, L"C:\\metrics.exe", {}).Settings;
    const ReportedRun run = ReportedRunOf(settings, PlanRun(settings));
    SCOPED_TRACE(testing::Message() << c.arguments.size() << " arguments, last "
                                    << c.arguments.back().size());
    EXPECT_EQ(run.Arguments, c.arguments);
    EXPECT_EQ(run.Volume, L"D:");
    EXPECT_EQ(run.Cycles, c.cycles);
    EXPECT_EQ(run.DurationSeconds, c.durationSeconds);
    EXPECT_EQ(run.SettleWaitMs, c.settleWaitMs);
    EXPECT_EQ(run.ScaleFactor, c.factor);
    EXPECT_EQ(run.DetectionMode, c.detection);
    EXPECT_EQ(run.Sampling, c.sampling);
    EXPECT_EQ(run.ReportAllAgents, c.reportAll);
    EXPECT_EQ(run.LowPriority, c.lowPriority);
  }
}

}  // namespace
