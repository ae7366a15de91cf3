#include <gtest/gtest.h>

#include "metrics/system_metrics_win32.h"
#include "win_test_support.h"

namespace {

// The CreateFile metric leaves its empty file behind on purpose; a test program that ran it does not.
class RemoveMetricLeftovers : public testing::Environment {
 public:
  void TearDown() override { ::DeleteFileW((MetricFileFolder() + kTemporaryFileName).c_str()); }
};

}  // namespace

int main(int argc, char** argv) {
  int exitCode = 0;
  if (RunChildModeIfAsked(exitCode)) return exitCode;
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new RemoveMetricLeftovers);  // gtest owns and deletes it
  return RUN_ALL_TESTS();
}
