#include "agents/process_snapshot_win32.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "activity_builders.h"
#include "agents/activity_sampling_win32.h"
#include "agents/agent_naming_win32.h"
#include "agents/image_names_win32.h"
#include "import_hook.h"
#include "win_test_support.h"

namespace {

std::set<std::uint32_t> EnumeratedIds() {
  std::vector<DWORD> ids(kMaxSnapshotProcesses);
  DWORD bytes = 0;
  ::EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes);
  return std::set<std::uint32_t>(ids.begin(), ids.begin() + bytes / sizeof(DWORD));
}

TEST(ProcessSnapshot, HoldsEveryEnumeratedProcessOnceGroupedByOwner) {
  const std::set<std::uint32_t> enumeratedBefore = EnumeratedIds();
  const ProcessSnapshot snapshot = TakeProcessSnapshot();
  const std::set<std::uint32_t> enumeratedAfter = EnumeratedIds();

  std::map<std::uint32_t, int> occurrences;
  std::map<std::uint32_t, std::wstring> ownerOf;
  for (const auto& [owner, ids] : snapshot) {
    for (std::uint32_t id : ids) {
      ++occurrences[id];
      ownerOf[id] = owner;
    }
  }
  for (const auto& [id, count] : occurrences) {
    EXPECT_EQ(count, 1) << id;
    EXPECT_TRUE(enumeratedBefore.count(id) == 1 || enumeratedAfter.count(id) == 1) << id;
  }
  for (std::uint32_t id : enumeratedBefore) {
    if (enumeratedAfter.count(id) == 1) {
      EXPECT_EQ(occurrences.count(id), 1U) << id;
    }
  }

  const std::uint32_t self = ::GetCurrentProcessId();
  ASSERT_EQ(occurrences.count(self), 1U);
  const std::wstring& selfOwner = ownerOf[self];
  EXPECT_EQ(selfOwner, GetProcessOwner(self));
  const std::size_t backslash = selfOwner.find(L'\\');
  ASSERT_NE(backslash, std::wstring::npos);
  EXPECT_GT(backslash, 0U);
  EXPECT_LT(backslash + 1, selfOwner.size());
  if (occurrences.count(0) == 1) {
    EXPECT_EQ(ownerOf[0], L"");
  }
}

// The owner reads domain first, then the account: for a local account the domain is the computer.
TEST(ProcessSnapshot, OwnerIsDomainBackslashAccount) {
  wchar_t account[256] = {};
  DWORD accountSize = 256;
  ASSERT_TRUE(::GetUserNameW(account, &accountSize));
  wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD computerSize = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(::GetComputerNameW(computer, &computerSize));
  const std::wstring owner = GetProcessOwner(::GetCurrentProcessId());
  EXPECT_EQ(
      ::CompareStringOrdinal(owner.c_str(), -1, (std::wstring(computer) + L"\\" + account).c_str(), -1, TRUE),
      CSTR_EQUAL)
      << Narrow(owner);
}

// What OpenProcess and OpenProcessToken were asked, noted and then done.
struct AccessRequest {
  DWORD Access;
  BOOL Inheritable;
};
std::vector<AccessRequest> g_processOpens;
std::vector<DWORD> g_tokenOpens;
const ImportHook* g_openProcess = nullptr;
const ImportHook* g_openToken = nullptr;

HANDLE WINAPI NoteProcessOpen(DWORD access, BOOL inheritable, DWORD processId) {
  g_processOpens.push_back({access, inheritable});
  return g_openProcess->Original<decltype(&::OpenProcess)>()(access, inheritable, processId);
}

BOOL WINAPI NoteTokenOpen(HANDLE process, DWORD access, PHANDLE token) {
  g_tokenOpens.push_back(access);
  return g_openToken->Original<decltype(&::OpenProcessToken)>()(process, access, token);
}

// Processes and their tokens are opened for the least query every call needs: a protected process
// grants no more to anyone, and another account's refuses more to an administrator. No handle is
// inheritable, so no child of the metrics gets one.
TEST(ProcessSnapshot, ProcessesAndTokensAreOpenedForQueryAlone) {
  const ImportHook processHook("kernel32.dll", "OpenProcess", &NoteProcessOpen);
  const ImportHook tokenHook("advapi32.dll", "OpenProcessToken", &NoteTokenOpen);
  ASSERT_TRUE(processHook.Hooked() && tokenHook.Hooked());
  g_openProcess = &processHook;
  g_openToken = &tokenHook;
  g_processOpens.clear();
  g_tokenOpens.clear();
  const std::uint32_t self = ::GetCurrentProcessId();
  EXPECT_FALSE(GetProcessOwner(self).empty());
  EXPECT_GT(ReadProcessCpuTimes(self).CreationTime, 0U);
  ReadProcessIoOperations(self);
  EXPECT_FALSE(GetProcessImageName(self).empty());
  ASSERT_EQ(g_processOpens.size(), 4U);
  for (const AccessRequest& open : g_processOpens) {
    EXPECT_EQ(open.Access, 0x1000U);  // PROCESS_QUERY_LIMITED_INFORMATION
    EXPECT_EQ(open.Inheritable, FALSE);
  }
  EXPECT_EQ(g_tokenOpens, std::vector<DWORD>{0x0008U});  // TOKEN_QUERY

  // So are they when an agent is named and its identity read for the detailed report.
  g_processOpens.clear();
  g_tokenOpens.clear();
  AgentNames names;
  CycleResult busy;
  AgentActivity record = Percent(90);
  record.StartTime = ReadProcessCpuTimes(self).CreationTime;
  busy.Activity[L"Memory"].During = {{self, record}};
  NameNewlyBusyAgents(busy, names);
  EXPECT_EQ(names.ById.at(self).OwnerKind, AccountKind::kUser);
  EXPECT_TRUE(ReadIdentity(self).Opened);
  ASSERT_GE(g_processOpens.size(), 3U);  // its times above, the naming, the identity
  for (const AccessRequest& open : g_processOpens) {
    EXPECT_EQ(open.Access, 0x1000U);
    EXPECT_EQ(open.Inheritable, FALSE);
  }
  EXPECT_EQ(g_tokenOpens, std::vector<DWORD>{0x0008U});
}

std::vector<DWORD> g_enumerationBuffers;

// A machine with more processes than any buffer holds: the buffer is filled with made-up ids.
BOOL WINAPI EnumerateManyProcesses(DWORD* ids, DWORD bufferBytes, DWORD* bytesReturned) {
  g_enumerationBuffers.push_back(bufferBytes);
  const DWORD fit = bufferBytes / sizeof(DWORD);
  for (DWORD i = 0; i < fit; ++i) ids[i] = 100000 + 4 * i;
  *bytesReturned = fit * sizeof(DWORD);
  return TRUE;
}

// The snapshot holds as many processes as the enumeration gives, up to 10000 (the first ones given).
TEST(ProcessSnapshot, HoldsUpToTenThousandProcesses) {
  const ImportHook hook("kernel32.dll", "K32EnumProcesses", &EnumerateManyProcesses);
  ASSERT_TRUE(hook.Hooked());
  g_enumerationBuffers.clear();
  const ProcessSnapshot snapshot = TakeProcessSnapshot();
  EXPECT_EQ(g_enumerationBuffers, std::vector<DWORD>{40000U});
  std::size_t ids = 0;
  for (const auto& owner : snapshot) ids += owner.second.size();
  EXPECT_EQ(ids, 10000U);
}

TEST(ProcessSnapshot, UnreadableOwnersAreEmpty) {
  EXPECT_EQ(GetProcessOwner(0), L"");
  const std::uint32_t endedId = IdOfEndedProcess();
  ASSERT_NE(endedId, 0U);
  EXPECT_EQ(GetProcessOwner(endedId), L"");
  EXPECT_FALSE(OpenProcessForQuery(endedId));
  EXPECT_FALSE(OpenProcessForQuery(0));
}

}  // namespace
