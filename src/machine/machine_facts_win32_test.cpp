#include "machine/machine_facts_win32.h"

#include <gtest/gtest.h>

namespace {

// The machine's figures as the system gives them, before the report coarsens any: the volume's
// geometry as the run read it, the counter's frequency and the processors as the system says now.
TEST(ReadMachineFacts, TheFiguresAsTheSystemGivesThem) {
  const VolumeGeometry volume{8, 512, 1000, 250001};
  const ReportedMachine machine = ReadMachineFacts(volume);
  EXPECT_EQ(machine.ClusterBytes, 4096U);
  EXPECT_EQ(machine.TotalClusters, 250001U);
  LARGE_INTEGER frequency{};
  ASSERT_TRUE(::QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(machine.TimerFrequency, static_cast<std::uint64_t>(frequency.QuadPart));
  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);
  EXPECT_EQ(machine.LogicalProcessors, system.dwNumberOfProcessors);
}

}  // namespace
