#include "agents/agent_naming_win32.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "activity_builders.h"
#include "agents/image_names_win32.h"
#include "run/instance_guard_win32.h"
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
  EXPECT_EQ(::CompareStringOrdinal(TemporaryDirectory().c_str(), static_cast<int>(root.size()), root.c_str(),
                                   -1, TRUE),
            CSTR_EQUAL)
      << Narrow(root) << " " << Narrow(TemporaryDirectory());
}

CycleResult BusyCycle(std::uint32_t processId, std::uint64_t startTime) {
  AgentActivity busy = Percent(90);
  busy.StartTime = startTime;
  CycleResult cycle;
  cycle.Activity[L"Memory"].During = {{processId, busy}, {processId + 4, AgentActivity{}}};
  return cycle;
}

TEST(NameNewlyBusyAgents, NamesABusyAgentOnceWhileItIsTheProcessSampled) {
  AgentNames names;
  names.Folders = ReadPersonalFolders();
  const std::uint32_t self = ::GetCurrentProcessId();
  const std::uint64_t ownStart = StartTimeOf(::GetCurrentProcess());
  NameNewlyBusyAgents(BusyCycle(self, ownStart), names);
  ASSERT_EQ(names.ById.size(), 1U);  // the idle one is not named
  const SampledName& own = names.ById.at(self);
  EXPECT_EQ(own.StartTime, ownStart);
  EXPECT_EQ(own.ImagePath, WithoutPersonalFolders(GetProcessImageName(self), names.Folders));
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

// The program's own test copy, started from a folder of its own, sleeping.
struct SleepingCopy {
  ProgramCopy Copy;
  StartedProcess Child;
  std::uint64_t Start = 0;

  explicit SleepingCopy(const std::wstring& folder) : Copy(ProgramName(), folder) {
    if (!Copy.Copied()) return;
    const ScopedEnvironment mode(kChildModeVariable, L"sleep=30000");
    Child = StartDiscardingOutput(L"\"" + Copy.Path() + L"\"");
    if (Child.Process) Start = StartTimeOf(Child.Process.get());
  }
  ~SleepingCopy() {
    if (!Child.Process) return;
    ::TerminateProcess(Child.Process.get(), 0);
    ::WaitForSingleObject(Child.Process.get(), 10000);
  }
  SleepingCopy(const SleepingCopy&) = delete;
  SleepingCopy& operator=(const SleepingCopy&) = delete;

  static std::wstring ProgramName() {
    const std::wstring self = ThisExecutablePath();
    return self.substr(self.rfind(L'\\') + 1);
  }
};

// Names the copy, which runs and whose file carries no version resource: it is read, and has none.
void NameTheSleepingCopy(const SleepingCopy& running, AgentNames& names) {
  ASSERT_TRUE(running.Child.Process);
  ASSERT_NE(running.Start, 0U);
  NameNewlyBusyAgents(BusyCycle(running.Child.ProcessId, running.Start), names);
  EXPECT_EQ(names.ById.at(running.Child.ProcessId).VersionMissing, "no-version-resource");
}

// Moves the file at `path` aside (a running program's file can be moved, not overwritten) and puts a
// copy of metrics.exe, which carries a version, in its place.
bool ReplaceByMetrics(const std::wstring& path) {
  return ::MoveFileW(path.c_str(), (path + L".old").c_str()) &&
         ::CopyFileW(SiblingPath(L"metrics.exe").c_str(), path.c_str(), TRUE);
}

// A program that moves its file aside and puts another in its place after it started: the file now at
// its path is not the one it runs, so that file's version is not given as the program's.
TEST(NameNewlyBusyAgents, AnImageReplacedAfterTheProcessStartedHasNoVersion) {
  const SleepingCopy running(L"metrics-replaced");
  AgentNames before;
  ASSERT_NO_FATAL_FAILURE(NameTheSleepingCopy(running, before));

  const std::wstring path = running.Copy.Path();
  ASSERT_TRUE(ReplaceByMetrics(path));
  EXPECT_EQ(Narrow(FileVersionOf(path)), METRICS_VERSION ".0");  // what the name alone would give
  AgentNames after;
  NameNewlyBusyAgents(BusyCycle(running.Child.ProcessId, running.Start), after);
  const SampledName& name = after.ById.at(running.Child.ProcessId);
  EXPECT_EQ(name.ImagePath, before.ById.at(running.Child.ProcessId).ImagePath);
  EXPECT_EQ(name.FileVersion, L"");
  EXPECT_EQ(name.VersionMissing, "changed-since-start");
}

// Two processes started from one path, the file replaced between their starts: each is named with the
// version of the file it started from, the later one's read afresh rather than taken from the earlier.
// The later one is metrics.exe, waiting for the guard it finds held (-w), so it runs long enough to be named.
TEST(NameNewlyBusyAgents, AFileReplacedBetweenTwoStartsFromOnePathGivesEachItsOwnVersion) {
  const SleepingCopy first(L"metrics-reused");
  AgentNames names;
  ASSERT_NO_FATAL_FAILURE(NameTheSleepingCopy(first, names));

  const std::wstring path = first.Copy.Path();
  ASSERT_TRUE(ReplaceByMetrics(path));
  const UniqueHandle guard(::CreateEventW(nullptr, TRUE, FALSE, kInstanceEventName));
  ASSERT_TRUE(guard);
  const StartedProcess second = StartDiscardingOutput(L"\"" + path + L"\" Q: -w -tn OpenHandle");
  ASSERT_TRUE(second.Process);
  NameNewlyBusyAgents(BusyCycle(second.ProcessId, StartTimeOf(second.Process.get())), names);
  ::TerminateProcess(second.Process.get(), 0);
  ::WaitForSingleObject(second.Process.get(), 10000);
  const SampledName& later = names.ById.at(second.ProcessId);
  EXPECT_EQ(later.ImagePath, names.ById.at(first.Child.ProcessId).ImagePath);  // the one path
  EXPECT_EQ(Narrow(later.FileVersion), METRICS_VERSION ".0");
  EXPECT_EQ(later.VersionMissing, "");
}

// A running program whose file is as it started is named with its file's version. metrics.exe waits
// for the guard it finds held (-w), so it runs long enough to be named.
TEST(NameNewlyBusyAgents, ARunningProgramIsNamedWithItsFilesVersion) {
  const UniqueHandle guard(::CreateEventW(nullptr, TRUE, FALSE, kInstanceEventName));
  ASSERT_TRUE(guard);
  const StartedProcess waiting =
      StartDiscardingOutput(L"\"" + SiblingPath(L"metrics.exe") + L"\" Q: -w -tn OpenHandle");
  ASSERT_TRUE(waiting.Process);
  AgentNames names;
  NameNewlyBusyAgents(BusyCycle(waiting.ProcessId, StartTimeOf(waiting.Process.get())), names);
  ::TerminateProcess(waiting.Process.get(), 0);
  ::WaitForSingleObject(waiting.Process.get(), 10000);
  const SampledName& name = names.ById.at(waiting.ProcessId);
  EXPECT_EQ(Narrow(name.FileVersion), METRICS_VERSION ".0");
  EXPECT_EQ(name.VersionMissing, "");
}

bool Lists(const PersonalFolders& folders, const std::wstring& folder) {
  return std::find(folders.Profiles.begin(), folders.Profiles.end(), folder) != folders.Profiles.end();
}

// Every person's profile the machine lists is read, wherever it lies, its variables expanded; a
// roaming profile's folder on its server too; a service's profile is no person's.
TEST(ReadPersonalFolders, ListsPeoplesProfilesWhereverTheyLie) {
  const std::wstring id = std::to_wstring(::GetCurrentProcessId());
  const ScopedProfileEntry elsewhere(L"S-1-5-21-7-7-7-" + id, L"ProfileImagePath",
                                     L"%SystemDrive%\\elsewhere\\p" + id, REG_EXPAND_SZ);
  const ScopedProfileEntry roaming(L"S-1-12-1-7-7-7-" + id, L"CentralProfile", L"\\\\fs\\profiles$\\r" + id,
                                   REG_SZ);
  const ScopedProfileEntry service(L"S-1-5-80-7-7-7-" + id, L"ProfileImagePath", L"C:\\service\\s" + id,
                                   REG_SZ);
  ASSERT_TRUE(elsewhere.Made() && roaming.Made() && service.Made());
  const PersonalFolders folders = ReadPersonalFolders();
  EXPECT_EQ(folders.ProfilesRoot, ProfilesRoot());
  wchar_t drive[MAX_PATH] = {};
  ASSERT_NE(::GetEnvironmentVariableW(L"SystemDrive", drive, MAX_PATH), 0U);
  EXPECT_TRUE(Lists(folders, std::wstring(drive) + L"\\elsewhere\\p" + id));
  EXPECT_TRUE(Lists(folders, L"\\\\fs\\profiles$\\r" + id));
  EXPECT_FALSE(Lists(folders, L"C:\\service\\s" + id));
  // The prefix's own user is listed too, under the root.
  wchar_t profile[MAX_PATH] = {};
  ASSERT_NE(::GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH), 0U);
  EXPECT_EQ(std::count_if(folders.Profiles.begin(), folders.Profiles.end(),
                          [&](const std::wstring& listed) {
                            return ::CompareStringOrdinal(listed.c_str(), -1, profile, -1, TRUE) ==
                                   CSTR_EQUAL;
                          }),
            1);
}

}  // namespace
