#include "agents/agent_naming_win32.h"

#include <gtest/gtest.h>

#include "activity_builders.h"
#include "agents/image_names_win32.h"
#include "win_test_support.h"

namespace {

// A child that has ended while this process still holds its handle: it can still be opened, and its
// start time is unchanged, but its exit time says it is gone.
TEST(ReadIdentity, AChildThatEndedWhileItsHandleIsHeldIsEnded) {
  const StartedProcess child = StartTestChild(L"burn=0");
  ASSERT_TRUE(child.Process);
  const std::uint64_t sampledStart = StartTimeOf(child.Process.get());
  ASSERT_NE(sampledStart, 0U);
  EXPECT_EQ(DecideIdentity(sampledStart, ReadIdentity(child.ProcessId)), AgentFate::kRunning);
  ASSERT_EQ(::WaitForSingleObject(child.Process.get(), 10000), WAIT_OBJECT_0);

  const IdentityReading held = ReadIdentity(child.ProcessId);
  EXPECT_TRUE(held.Opened);
  EXPECT_EQ(held.CreationTime, sampledStart);
  EXPECT_NE(held.ExitTime, 0U);
  EXPECT_EQ(DecideIdentity(sampledStart, held), AgentFate::kEnded);
}

TEST(ReadIdentity, AnIdNoProcessHoldsIsEnded) {
  const std::uint32_t ended = IdOfEndedProcess();
  ASSERT_NE(ended, 0U);
  const IdentityReading reading = ReadIdentity(ended);
  EXPECT_FALSE(reading.Opened);
  EXPECT_EQ(reading.OpenError, kErrorNoSuchProcess);
  const std::uint64_t ownStart = StartTimeOf(::GetCurrentProcess());
  EXPECT_EQ(DecideIdentity(ownStart, reading), AgentFate::kEnded);
  EXPECT_EQ(DecideIdentity(ownStart, ReadIdentity(::GetCurrentProcessId())), AgentFate::kRunning);
}

TEST(FileVersionOf, ReadsTheVersionResource) {
  EXPECT_EQ(Narrow(FileVersionOf(SiblingPath(L"metrics.exe"))), METRICS_VERSION ".0");
  wchar_t system[MAX_PATH] = {};
  ASSERT_NE(::GetSystemDirectoryW(system, MAX_PATH), 0U);
  EXPECT_NE(FileVersionOf(std::wstring(system) + L"\\kernel32.dll"), L"");
  EXPECT_EQ(FileVersionOf(ThisExecutablePath()), L"");  // the tests carry none
  EXPECT_EQ(FileVersionOf(L"C:\\no\\such\\file.exe"), L"");
}

// Under Wine the tests run as an ordinary user account.
TEST(OwnerKindOf, ThisProcessRunsAsAUser) {
  EXPECT_EQ(OwnerKindOf(::GetCurrentProcess()), AccountKind::kUser);
}

TEST(ProfilesRoot, HoldsTheTemporaryFolder) {
  const std::wstring root = ProfilesRoot();
  ASSERT_FALSE(root.empty());
  // Under Wine the temporary folder lies in the user's profile, under the root.
  EXPECT_EQ(::CompareStringOrdinal(TemporaryDirectory().c_str(), static_cast<int>(root.size()), root.c_str(), -1, TRUE),
            CSTR_EQUAL)
      << Narrow(root) << " " << Narrow(TemporaryDirectory());
}

CycleResult BusyCycle(std::uint32_t processId, std::uint64_t startTime) {
  AgentActivity busy = Percent(90);
  busy.StartTime = startTime;
  CycleResult cycle;
  cycle.During.push_back({{processId, busy}, {processId + 4, AgentActivity{}}});
  return cycle;
}

TEST(NameNewlyBusyAgents, NamesABusyAgentOnceWhileItIsTheProcessSampled) {
  AgentNames names;
  names.ProfilesRoot = ProfilesRoot();
  const std::uint32_t self = ::GetCurrentProcessId();
  const std::uint64_t ownStart = StartTimeOf(::GetCurrentProcess());
  NameNewlyBusyAgents(BusyCycle(self, ownStart), names);
  ASSERT_EQ(names.ById.size(), 1U);  // the idle one is not named
  const SampledName& own = names.ById.at(self);
  EXPECT_EQ(own.StartTime, ownStart);
  EXPECT_EQ(own.ImagePath, WithoutProfileFolder(GetProcessImageName(self), names.ProfilesRoot));
  EXPECT_EQ(own.ImageMissing, "");
  EXPECT_EQ(own.VersionMissing, "no-version-resource");
  EXPECT_EQ(own.OwnerKind, AccountKind::kUser);

  // Named once: a later cycle does not read it again.
  NameNewlyBusyAgents(BusyCycle(self, ownStart + 1), names);
  EXPECT_EQ(names.ById.at(self).StartTime, ownStart);

  // A start time that is not the process's: the id changed hands, and nothing is named.
  AgentNames other;
  NameNewlyBusyAgents(BusyCycle(self, ownStart + 1), other);
  EXPECT_EQ(other.ById.at(self).ImagePath, L"");
  EXPECT_EQ(other.ById.at(self).ImageMissing, "started-anew");
  EXPECT_EQ(other.ById.at(self).VersionMissing, "no-image");

  const std::uint32_t ended = IdOfEndedProcess();
  ASSERT_NE(ended, 0U);
  NameNewlyBusyAgents(BusyCycle(ended, ownStart), other);
  EXPECT_EQ(other.ById.at(ended).ImageMissing, "not-openable");
}

}  // namespace
