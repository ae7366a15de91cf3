#pragma once

#include <cstdint>
#include <string>

#include "common/activity.h"
#include "common/unique_handle_win32.h"

inline constexpr std::size_t kMaxSnapshotProcesses = 10000;

// Every process id EnumProcesses gives (up to 10000), grouped by owner account.
ProcessSnapshot TakeProcessSnapshot();

// "DOMAIN\\account" of the process's token user, or "" when it cannot be read.
std::wstring GetProcessOwner(std::uint32_t processId);
std::wstring GetTokenUserName(HANDLE token);

// OpenProcess for PROCESS_QUERY_LIMITED_INFORMATION, not inheritable; empty when refused. Every call
// made on the handle asks no more (the times, the I/O counters, the image's name, the token), and it
// is the one right a protected process (an antivirus engine, a protected lsass) grants others.
UniqueHandle OpenProcessForQuery(std::uint32_t processId);
