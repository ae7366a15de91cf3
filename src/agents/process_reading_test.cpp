/*
 * Builds readings with ProcessReadingOf and checks that ParseProcessReading files every record
 * under its id with its own counters. The tests also check that the operation count sums exactly
 * three fields and that large readings are found in full. Broken or short chains must stop the
 * walk while keeping earlier records. The vector's storage must survive a second parse.
 */
#include "agents/process_reading.h"

#include <gtest/gtest.h>

#include <cstring>

#include "activity_builders.h"

namespace {

ProcessCounters Process(std::uint32_t id, std::uint64_t created, std::uint64_t user, std::uint64_t kernel,
                        std::uint64_t io) {
  return ProcessCounters{id, created, user, kernel, io};
}

TEST(ProcessReading, EveryRecordFiledByIdWithItsOwnCounters) {
  const std::vector<unsigned char> reading = ProcessReadingOf(
      {Process(900, 11, 12, 13, 14), Process(4, 21, 22, 23, 24), Process(0, 0, 5, 77, 0)}, 3);
  std::vector<ProcessCounters> processes;
  ASSERT_TRUE(ParseProcessReading(reading.data(), reading.size(), processes));
  ASSERT_EQ(processes.size(), 3U);
  const ProcessCounters* found = FindProcess(processes, 900);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->CreateTime, 11U);
  EXPECT_EQ(found->UserTime, 12U);
  EXPECT_EQ(found->KernelTime, 13U);
  EXPECT_EQ(found->IoOperations, 14U);
  ASSERT_NE(FindProcess(processes, 4), nullptr);
  EXPECT_EQ(FindProcess(processes, 4)->UserTime, 22U);
  EXPECT_EQ(FindProcess(processes, 0)->KernelTime, 77U);
  // Absent ids, one between two present ones and one just past the largest, must give nullptr.
  EXPECT_EQ(FindProcess(processes, 5), nullptr);
  EXPECT_EQ(FindProcess(processes, 901), nullptr);
}

// Read, write and other operations are added; the byte counts that follow them are not.
TEST(ProcessReading, OperationsAreTheThreeCountsNotBytes) {
  std::vector<unsigned char> reading = ProcessReadingOf({Process(8, 1, 0, 0, 3)}, 0);
  const std::uint64_t writes = 5;
  const std::uint64_t others = 7;
  // Only the write and other counts are overwritten. 15 = 3 + 5 + 7 shows that the builder's 3
  // sits in the read count and that all three are added.
  std::memcpy(reading.data() + process_record::kWriteOperationCount, &writes, sizeof(writes));
  std::memcpy(reading.data() + process_record::kOtherOperationCount, &others, sizeof(others));
  std::vector<ProcessCounters> processes;
  ASSERT_TRUE(ParseProcessReading(reading.data(), reading.size(), processes));
  EXPECT_EQ(processes.at(0).IoOperations, 15U);
}

TEST(ProcessReading, TwoThousandProcessesAllFound) {
  std::vector<ProcessCounters> planted;
  // Ids run downward from 8000 to 8000 - 4 * 1999 = 4, so every lookup depends on the parser's
  // sort.
  for (std::uint32_t i = 0; i < 2000; ++i) planted.push_back(Process(8000 - 4 * i, i, i * 3, i * 5, i));
  const std::vector<unsigned char> reading = ProcessReadingOf(planted, 7);
  std::vector<ProcessCounters> processes;
  ASSERT_TRUE(ParseProcessReading(reading.data(), reading.size(), processes));
  EXPECT_EQ(processes.size(), 2000U);
  for (const ProcessCounters& process : planted) {
    const ProcessCounters* found = FindProcess(processes, process.ProcessId);
    ASSERT_NE(found, nullptr) << process.ProcessId;
    EXPECT_EQ(found->UserTime, process.UserTime);
  }
}

// A reading cut short or chained wrongly is not walked past its end; what came before stays.
TEST(ProcessReading, BrokenChainsEndTheWalk) {
  const std::vector<unsigned char> whole =
      ProcessReadingOf({Process(4, 1, 2, 3, 4), Process(8, 5, 6, 7, 8)}, 1);
  // The two records are built alike, so half the reading is where the second record starts.
  const std::size_t stride = whole.size() / 2;
  struct Case {
    const char* Name;
    std::size_t Size;
    std::uint32_t FirstNext;
    std::size_t Parsed;
  };
  // With stride as the first next, a size of stride + 100 cannot hold the second record's 256
  // fixed bytes. A next of the whole size, or of 0xFFFFFFFF, puts offset past size - kSize. A next
  // of 8 is refused as shorter than a record. Sizes below one record never enter the loop.
  const Case cases[] = {
      {"cut inside the second record", stride + 100, static_cast<std::uint32_t>(stride), 1},
      {"next past the end", whole.size(), static_cast<std::uint32_t>(whole.size()), 1},
      {"next shorter than a record", whole.size(), 8, 1},
      {"next overflowing the size", whole.size(), 0xFFFFFFFF, 1},
      {"shorter than one record", process_record::kSize - 1, static_cast<std::uint32_t>(stride), 0},
      {"empty", 0, static_cast<std::uint32_t>(stride), 0},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> reading = whole;
    // Only the first record's next offset is replaced; the second still ends the chain with 0.
    std::memcpy(reading.data(), &c.FirstNext, sizeof(c.FirstNext));
    // Starting with five elements shows that a failed parse still replaces the earlier contents.
    std::vector<ProcessCounters> processes(5);
    EXPECT_FALSE(ParseProcessReading(reading.data(), c.Size, processes)) << c.Name;
    EXPECT_EQ(processes.size(), c.Parsed) << c.Name;
  }
}

// The sampler parses into the same vector at every sample: once it has held a reading's records, the
// next reading of as many fits in its storage.
TEST(ProcessReading, KeepsItsStorageFromOneReadingToTheNext) {
  const std::vector<unsigned char> reading =
      ProcessReadingOf({Process(4, 1, 2, 3, 4), Process(8, 5, 6, 7, 8)});
  std::vector<ProcessCounters> processes;
  ASSERT_TRUE(ParseProcessReading(reading.data(), reading.size(), processes));
  // The data pointer staying the same after a second parse of the same reading shows that no
  // reallocation happened.
  const ProcessCounters* storage = processes.data();
  ASSERT_TRUE(ParseProcessReading(reading.data(), reading.size(), processes));
  EXPECT_EQ(processes.data(), storage);
  EXPECT_EQ(processes.size(), 2U);
}

}  // namespace
