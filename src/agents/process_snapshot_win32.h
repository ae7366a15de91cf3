#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/activity.h"
#include "common/unique_handle_win32.h"

inline constexpr std::size_t kMaxSnapshotProcesses = 10000;

// Every process id EnumProcesses gives (up to 10000), grouped by owner account.
ProcessSnapshot TakeProcessSnapshot();

// "DOMAIN\\account" of the process's token user, or "" when it cannot be read.
std::wstring GetProcessOwner(std::uint32_t processId);

// OpenProcess for PROCESS_QUERY_LIMITED_INFORMATION, not inheritable; empty when refused. Every call
// made on the handle asks no more (the times, the I/O counters, the image's name, the token), and it
// is the one right a protected process (an antivirus engine, a protected lsass) grants others.
UniqueHandle OpenProcessForQuery(std::uint32_t processId);

// What GetProcessTimes gives, each FILETIME read as one 64-bit number of 100 ns units.
struct ProcessTimesReading {
  std::uint64_t Creation = 0;  // since 1601-01-01 UTC
  std::uint64_t Exit = 0;      // 0 while the process runs
  std::uint64_t Kernel = 0;
  std::uint64_t User = 0;
};

// The times of a process opened by OpenProcessForQuery; none when the call fails.
std::optional<ProcessTimesReading> ReadProcessTimes(HANDLE process);

// The TOKEN_USER record of the process's token, opened for TOKEN_QUERY alone (all that reading its user
// needs); empty when it cannot be read. Its SID (TokenUserSid) points into these bytes.
std::vector<unsigned char> ReadTokenUser(HANDLE process);
inline PSID TokenUserSid(const std::vector<unsigned char>& tokenUser) {
  return reinterpret_cast<const TOKEN_USER*>(tokenUser.data())->User.Sid;
}
