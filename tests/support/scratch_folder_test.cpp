#include "scratch_folder.h"

#include <gtest/gtest.h>

namespace {

// Whatever a test makes in its folder goes with the folder, files in folders of their own too.
TEST(ScratchFolder, RemovesAllItHoldsWhenItGoes) {
  std::filesystem::path made;
  {
    const ScratchFolder folder;
    made = folder.Path;
    EXPECT_EQ(made.filename().string(), "metrics-test-ScratchFolder.RemovesAllItHoldsWhenItGoes");
    const std::string file = folder.Write("a/b/c.json", "{}");
    EXPECT_EQ(file, folder.In("a/b/c.json"));
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
  }
  EXPECT_FALSE(std::filesystem::exists(made));
}

}  // namespace
