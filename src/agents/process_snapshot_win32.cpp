/*
 * Opens processes with the limited query right alone, without inheritance, and reads their times
 * and the user of their token. The token's SID is resolved to "domain\account".
 * TakeProcessSnapshot enumerates up to kMaxSnapshotProcesses ids and files each under its owner
 * string. Ids whose owner cannot be read go under "". Every process and token handle is held in a
 * UniqueHandle and closed when its function returns.
 */
#include "agents/process_snapshot_win32.h"

#include "common/file_time_win32.h"

namespace {
// A name longer than this makes LookupAccountSidW fail, and the owner is then "".
constexpr DWORD kNameBufferCharacters = 260;
}

UniqueHandle OpenProcessForQuery(std::uint32_t processId) {
  return UniqueHandle(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
}

std::optional<ProcessTimesReading> ReadProcessTimes(HANDLE process) {
  FILETIME creation{}, exit{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &creation, &exit, &kernel, &user)) return std::nullopt;
  // FILETIMEs arrive as creation, exit, kernel, user; they are stored in that order.
  return ProcessTimesReading{ToUint64(creation), ToUint64(exit), ToUint64(kernel), ToUint64(user)};
}

std::vector<unsigned char> ReadTokenUser(HANDLE process) {
  HANDLE rawToken = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &rawToken)) return {};
  const UniqueHandle token(rawToken);
  DWORD required = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &required);
  std::vector<unsigned char> buffer(required);
  // A zero size means the sizing call gave nothing, so the second call is not made.
  if (required == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), required, &required))
    return {};
  return buffer;
}

std::wstring GetProcessOwner(std::uint32_t processId) {
  const UniqueHandle process = OpenProcessForQuery(processId);
  if (!process) return {};
  const std::vector<unsigned char> tokenUser = ReadTokenUser(process.get());
  if (tokenUser.empty()) return {};

  wchar_t account[kNameBufferCharacters] = {};
  wchar_t domain[kNameBufferCharacters] = {};
  DWORD accountSize = kNameBufferCharacters;
  DWORD domainSize = kNameBufferCharacters;
  SID_NAME_USE use;
  // An unmapped SID leaves the buffers undefined: no name then.
  if (!::LookupAccountSidW(nullptr, TokenUserSid(tokenUser), account, &accountSize, domain, &domainSize,
                           &use))
    return {};
  return std::wstring(domain) + L"\\" + account;
}

ProcessSnapshot TakeProcessSnapshot() {
  ProcessSnapshot snapshot;
  std::vector<DWORD> ids(kMaxSnapshotProcesses);
  DWORD bytesReturned = 0;
  // A failed enumeration gives an empty snapshot, not an error.
  if (!::EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytesReturned))
    return snapshot;
  // Fewer ids than the buffer holds come back as fewer bytes; a full buffer keeps only the first
  // 10000.
  const std::size_t count = bytesReturned / sizeof(DWORD);
  // Each id opens its own handle. A process gone since enumeration, or one refusing the query, is
  // filed under "".
  for (std::size_t i = 0; i < count; ++i) snapshot[GetProcessOwner(ids[i])].push_back(ids[i]);
  return snapshot;
}
