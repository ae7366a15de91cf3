#include <gtest/gtest.h>

#include "win_test_support.h"

int main(int argc, char** argv) {
  int exitCode = 0;
  if (RunChildModeIfAsked(exitCode)) return exitCode;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
