#include "agents/process_snapshot_win32.h"

#include <vector>

namespace {
constexpr DWORD kNameBufferCharacters = 260;
}

UniqueHandle OpenProcessForQuery(std::uint32_t processId) {
  return UniqueHandle(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
}

std::wstring GetTokenUserName(HANDLE token) {
  DWORD required = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &required);
  std::vector<unsigned char> buffer(required);
  if (required == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), required, &required))
    return {};
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());

  wchar_t account[kNameBufferCharacters] = {};
  wchar_t domain[kNameBufferCharacters] = {};
  DWORD accountSize = kNameBufferCharacters;
  DWORD domainSize = kNameBufferCharacters;
  SID_NAME_USE use;
  // An unmapped SID leaves the buffers undefined: no name then.
  if (!::LookupAccountSidW(nullptr, user->User.Sid, account, &accountSize, domain, &domainSize, &use))
    return {};
  return std::wstring(domain) + L"\\" + account;
}

std::wstring GetProcessOwner(std::uint32_t processId) {
  const UniqueHandle process = OpenProcessForQuery(processId);
  if (!process) return {};
  HANDLE rawToken = nullptr;
  if (!::OpenProcessToken(process.get(), TOKEN_QUERY, &rawToken)) return {};
  const UniqueHandle token(rawToken);
  return GetTokenUserName(token.get());
}

ProcessSnapshot TakeProcessSnapshot() {
  ProcessSnapshot snapshot;
  std::vector<DWORD> ids(kMaxSnapshotProcesses);
  DWORD bytesReturned = 0;
  if (!::EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytesReturned))
    return snapshot;
  const std::size_t count = bytesReturned / sizeof(DWORD);
  for (std::size_t i = 0; i < count; ++i) snapshot[GetProcessOwner(ids[i])].push_back(ids[i]);
  return snapshot;
}
