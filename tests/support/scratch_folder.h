#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

// A folder of the running test's own in the test programs' temporary folder, emptied when made and
// removed with all it holds when the value goes, whether the test passed, failed or stopped at an
// ASSERT: under Wine that folder is the prefix's, which keeps whatever a test leaves there. Named after
// the test (suite and name), because ctest runs tests side by side.
struct ScratchFolder {
  std::filesystem::path Path;

  ScratchFolder() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    Path = std::filesystem::path(testing::TempDir()) /
           ("metrics-test-" + std::string(test->test_suite_name()) + "." + test->name());
    std::filesystem::remove_all(Path);
    std::filesystem::create_directories(Path);
  }
  ~ScratchFolder() {
    std::error_code ignored;  // a destructor must not throw
    std::filesystem::remove_all(Path, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // The path of `relative` below the folder.
  std::string In(const std::string& relative) const { return (Path / relative).string(); }
  // Writes `text` to `relative` below the folder, making its folders; its path.
  std::string Write(const std::string& relative, const std::string& text) const {
    std::filesystem::create_directories((Path / relative).parent_path());
    std::ofstream(Path / relative, std::ios::binary) << text;
    return In(relative);
  }
};
