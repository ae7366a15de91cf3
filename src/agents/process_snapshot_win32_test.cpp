#include "agents/process_snapshot_win32.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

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
  EXPECT_EQ(::CompareStringOrdinal(owner.c_str(), -1, (std::wstring(computer) + L"\\" + account).c_str(), -1,
                                   TRUE),
            CSTR_EQUAL)
      << Narrow(owner);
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
