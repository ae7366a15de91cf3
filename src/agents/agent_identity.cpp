#include "agents/agent_identity.h"

#include <optional>
#include <string_view>

#include "common/path_case.h"

namespace {

bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool SameIgnoringCase(const std::wstring& a, std::size_t offset, const std::wstring& b) {
  return a.size() >= offset && StartsWithPathIgnoringCase(std::wstring_view(a).substr(offset), b);
}

bool HoldsFolder(const std::wstring& path, const std::wstring& folder) {
  return SameIgnoringCase(path, 0, folder) && (path.size() == folder.size() || path[folder.size()] == L'\\');
}

// "\\\\server\\share\\rest" from any of the UNC forms, or nothing when `path` is not one.
std::optional<std::wstring> UncForm(const std::wstring& path) {
  for (const wchar_t* longForm : {L"\\\\?\\UNC\\", L"\\\\.\\UNC\\", L"\\??\\UNC\\"}) {
    const std::wstring prefix(longForm);
    if (SameIgnoringCase(path, 0, prefix)) return L"\\\\" + path.substr(prefix.size());
  }
  if (path.size() < 3 || path.compare(0, 2, L"\\\\") != 0 || path[2] == L'\\') return std::nullopt;
  // "\\\\?\\" and "\\\\.\\" lead the system's other namespaces: local paths and devices.
  if ((path[2] == L'?' || path[2] == L'.') && (path.size() == 3 || path[3] == L'\\')) return std::nullopt;
  return path;
}

// The length of a namespace's prefix ("\\?\", "\\.\" or the object manager's "\??\") that leads
// `path`, 0 when none does.
std::size_t NamespacePrefixLength(const std::wstring& path) {
  for (const wchar_t* prefix : {L"\\\\?\\", L"\\\\.\\", L"\\??\\"}) {
    if (path.compare(0, 4, prefix) == 0) return 4;
  }
  return 0;
}

// Whether a drive's path ("C:", "C:\...") starts at `offset`.
bool IsDrivePath(const std::wstring& path, std::size_t offset) {
  if (path.size() < offset + 2 || path[offset + 1] != L':') return false;
  const wchar_t letter = path[offset];
  const bool isLetter = (letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z');
  return isLetter && (path.size() == offset + 2 || path[offset + 2] == L'\\');
}

// A listed profile folder as it is compared: in its plain UNC form, without a closing backslash;
// nothing when it is a drive's root, a server or a share alone, or no absolute path at all.
std::optional<std::wstring> ComparableFolder(const std::wstring& listed) {
  std::wstring folder = UncForm(listed).value_or(listed);
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  if (folder.size() > 3 && folder[1] == L':' && folder[2] == L'\\') return folder;
  const bool unc = folder.compare(0, 2, L"\\\\") == 0;
  const std::size_t share = unc ? folder.find(L'\\', 2) : std::wstring::npos;
  const std::size_t below = share == std::wstring::npos ? share : folder.find(L'\\', share + 1);
  if (below != std::wstring::npos && below + 1 < folder.size()) return folder;
  return std::nullopt;
}

}  // namespace

AgentFate DecideIdentity(std::uint64_t sampledStart, const IdentityReading& now) {
  if (!now.Opened) {
    // Access denied and the like say some process holds the id, not which one.
    return now.OpenError == kErrorNoSuchProcess ? AgentFate::kEnded : AgentFate::kUnverifiable;
  }
  if (!now.TimesRead || sampledStart == 0) return AgentFate::kUnverifiable;
  if (now.CreationTime != sampledStart) return AgentFate::kIdReused;
  return now.ExitTime != 0 ? AgentFate::kEnded : AgentFate::kRunning;
}

const char* FateName(AgentFate fate) {
  switch (fate) {
    case AgentFate::kRunning:
      return "running";
    case AgentFate::kEnded:
      return "ended";
    case AgentFate::kIdReused:
      return "id-reused";
    case AgentFate::kUnverifiable:
      return "unverifiable";
  }
  return "unverifiable";
}

AccountKind AccountKindOfSid(const std::wstring& sid) {
  if (sid == L"S-1-5-18") return AccountKind::kSystem;
  if (sid == L"S-1-5-19") return AccountKind::kLocalService;
  if (sid == L"S-1-5-20") return AccountKind::kNetworkService;
  // Virtual accounts that Windows makes for services and system components, one per service or
  // session: NT SERVICE\*, IIS application pools, Window Manager (DWM-n), Font Driver Host (UMFD-n).
  for (const wchar_t* prefix : {L"S-1-5-80-", L"S-1-5-82-", L"S-1-5-90-", L"S-1-5-96-"}) {
    if (StartsWith(sid, prefix)) return AccountKind::kService;
  }
  // Local and domain accounts, and accounts of a cloud directory: people, or accounts named like them.
  for (const wchar_t* prefix : {L"S-1-5-21-", L"S-1-12-1-"}) {
    if (StartsWith(sid, prefix)) return AccountKind::kUser;
  }
  return AccountKind::kUnknown;
}

const char* AccountKindName(AccountKind kind) {
  switch (kind) {
    case AccountKind::kSystem:
      return "system";
    case AccountKind::kLocalService:
      return "local-service";
    case AccountKind::kNetworkService:
      return "network-service";
    case AccountKind::kService:
      return "service";
    case AccountKind::kUser:
      return "user";
    case AccountKind::kUnknown:
      return "unknown";
  }
  return "unknown";
}

std::wstring WithoutProfileFolder(const std::wstring& path, const std::wstring& profilesRoot) {
  std::wstring root = profilesRoot;
  while (!root.empty() && root.back() == L'\\') root.pop_back();
  if (root.empty() || !SameIgnoringCase(path, 0, root) || path.size() <= root.size() ||
      path[root.size()] != L'\\')
    return path;
  const std::size_t folder = root.size() + 1;
  const std::size_t folderEnd = path.find(L'\\', folder);
  if (folderEnd == folder) return path;
  const std::size_t folderLength = (folderEnd == std::wstring::npos ? path.size() : folderEnd) - folder;
  if (folderLength == 6 && SameIgnoringCase(path, folder, L"Public")) return path;
  return L"%USERPROFILE%" + (folderEnd == std::wstring::npos ? std::wstring() : path.substr(folderEnd));
}

std::wstring WithoutPersonalFolders(const std::wstring& path, const PersonalFolders& folders) {
  const std::optional<std::wstring> unc = UncForm(path);
  const std::size_t prefix = unc ? 0 : NamespacePrefixLength(path);
  // A volume's GUID is this machine's own: the name is written without it, the path below it kept.
  if (prefix > 0 && SameIgnoringCase(path, prefix, L"Volume{")) {
    const std::size_t end = path.find(L'\\', prefix);
    return path.substr(0, prefix) + kVolumeToken + (end == std::wstring::npos ? L"" : path.substr(end));
  }
  // "\\?\C:\Users\..." names the same folders as "C:\Users\...".
  std::wstring plain = unc ? *unc : path;
  if (!unc && prefix > 0 && IsDrivePath(path, prefix)) plain = path.substr(prefix);
  std::size_t longest = 0;
  for (const std::wstring& listed : folders.Profiles) {
    const std::optional<std::wstring> folder = ComparableFolder(listed);
    if (folder && folder->size() > longest && HoldsFolder(plain, *folder)) longest = folder->size();
  }
  if (longest > 0) return L"%USERPROFILE%" + plain.substr(longest);
  std::wstring underRoot = WithoutProfileFolder(plain, folders.ProfilesRoot);
  if (underRoot != plain) return underRoot;
  if (!unc) return path;
  // A mapped drive's path may carry the redirector's connection (";Z:0000…") before the server; no
  // server's name starts with ';'.
  std::size_t serverStart = 2;
  while (serverStart < plain.size() && plain[serverStart] == L';') {
    const std::size_t next = plain.find(L'\\', serverStart);
    serverStart = next == std::wstring::npos ? plain.size() : next + 1;
  }
  const std::size_t shareStart = plain.find(L'\\', serverStart);
  const std::size_t rest = shareStart == std::wstring::npos ? shareStart : plain.find(L'\\', shareStart + 1);
  std::wstring written = std::wstring(L"\\\\") + kServerToken;
  if (shareStart != std::wstring::npos) written += std::wstring(L"\\") + kShareToken;
  if (rest != std::wstring::npos) written += plain.substr(rest);
  return written;
}
