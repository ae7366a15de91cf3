#include "agents/agent_identity.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "common/path_case.h"

namespace {

bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool SameIgnoringCase(const std::wstring& a, std::size_t offset, const std::wstring& b) {
  return a.size() >= offset && StartsWithPathIgnoringCase(std::wstring_view(a).substr(offset), b);
}

// The length of "\\?\GLOBALROOT", "\\.\GLOBALROOT" or "\??\GLOBALROOT" leading `path` before a
// backslash (the object namespace's root reached from a namespace), 0 when none does.
std::size_t GlobalRootLength(const std::wstring& path) {
  for (const wchar_t* prefix : {L"\\\\?\\GLOBALROOT\\", L"\\\\.\\GLOBALROOT\\", L"\\??\\GLOBALROOT\\"}) {
    const std::wstring globalRoot(prefix);
    if (SameIgnoringCase(path, 0, globalRoot)) return globalRoot.size() - 1;
  }
  return 0;
}

// "\\\\server\\share\\rest" from any of the UNC forms, or nothing when `path` is not one.
std::optional<std::wstring> UncForm(const std::wstring& path) {
  for (const wchar_t* longForm : {L"\\\\?\\UNC\\", L"\\\\.\\UNC\\", L"\\??\\UNC\\"}) {
    const std::wstring prefix(longForm);
    if (SameIgnoringCase(path, 0, prefix)) return L"\\\\" + path.substr(prefix.size());
  }
  // The redirectors' devices, which every UNC path is opened through.
  const std::size_t device = GlobalRootLength(path);
  for (const wchar_t* redirector : {L"\\Device\\Mup\\", L"\\Device\\LanmanRedirector\\"}) {
    const std::wstring prefix(redirector);
    if (SameIgnoringCase(path, device, prefix)) return L"\\\\" + path.substr(device + prefix.size());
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

// The end of the volume's name ("\Device\HarddiskVolume3", also after "\\?\GLOBALROOT") leading a
// device path, 0 when `path` is none.
std::size_t DeviceVolumeEnd(const std::wstring& path) {
  const std::size_t start = GlobalRootLength(path);
  const std::wstring device(L"\\Device\\");
  const std::size_t name = start + device.size();
  if (!SameIgnoringCase(path, start, device) || path.size() <= name || path[name] == L'\\') return 0;
  return std::min(path.find(L'\\', name), path.size());
}

// Whether `name` is a short (8.3) name Windows could have made for `longName`: the long name's first
// characters (spaces, periods and characters a short name cannot hold dropped or replaced, as Windows
// makes them) or its first two and four hex digits, then '~' and a number, then perhaps an extension
// of up to three characters. Compared without regard to case.
bool IsShortNameOf(std::wstring_view name, std::wstring_view longName) {
  const std::size_t dot = name.rfind(L'.');
  const std::wstring_view base = name.substr(0, dot);
  if (dot != std::wstring_view::npos && name.size() - dot - 1 > 3) return false;
  const std::size_t tilde = base.rfind(L'~');
  if (tilde == std::wstring_view::npos || tilde == 0 || tilde > 6 || tilde + 1 == base.size() ||
      base.size() > 8)
    return false;
  for (std::size_t i = tilde + 1; i < base.size(); ++i) {
    if (base[i] < L'0' || base[i] > L'9') return false;
  }
  std::wstring squeezed;
  const std::size_t longDot = longName.rfind(L'.');
  for (std::size_t i = 0; i < longName.size() && i < longDot; ++i) {
    const wchar_t c = longName[i];
    if (c == L' ' || c == L'.') continue;
    squeezed += std::wstring_view(L"+,;=[]").find(c) == std::wstring_view::npos ? c : L'_';
  }
  const std::wstring_view stem = base.substr(0, tilde);
  if (StartsWithPathIgnoringCase(squeezed, stem)) return true;
  // After a few names alike, Windows keeps one or two characters and adds four hex digits of a hash.
  if (stem.size() < 5) return false;
  const std::wstring_view kept = stem.substr(0, stem.size() - 4);
  for (const wchar_t c : stem.substr(kept.size())) {
    if (std::wstring_view(L"0123456789ABCDEFabcdef").find(c) == std::wstring_view::npos) return false;
  }
  return StartsWithPathIgnoringCase(squeezed, kept);
}

// How many characters of `path` name `folder`, component by component, each the same but for case or
// its short name; nothing when `path` does not lie in `folder` (or is it).
std::optional<std::size_t> FolderLength(std::wstring_view path, std::wstring_view folder) {
  std::size_t at = 0;
  std::size_t from = 0;
  for (;;) {
    const std::size_t folderEnd = std::min(folder.find(L'\\', from), folder.size());
    const std::size_t pathEnd = std::min(path.find(L'\\', at), path.size());
    const std::wstring_view want = folder.substr(from, folderEnd - from);
    const std::wstring_view have = path.substr(at, pathEnd - at);
    if (!SamePathIgnoringCase(have, want) && !IsShortNameOf(have, want)) return std::nullopt;
    if (folderEnd == folder.size()) return pathEnd;
    if (pathEnd == path.size()) return std::nullopt;
    from = folderEnd + 1;
    at = pathEnd + 1;
  }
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

namespace {

// Where in `path` the person's folder below the profiles' root `root` ends: the root, compared as
// FolderLength does, then one folder other than "Public"; nothing when `path` holds none.
std::optional<std::size_t> ProfileInRootLength(std::wstring_view path, std::wstring_view root) {
  while (!root.empty() && root.back() == L'\\') root.remove_suffix(1);
  if (root.empty()) return std::nullopt;
  const std::optional<std::size_t> rootLength = FolderLength(path, root);
  if (!rootLength || *rootLength >= path.size()) return std::nullopt;
  const std::size_t folder = *rootLength + 1;
  const std::size_t folderEnd = std::min(path.find(L'\\', folder), path.size());
  if (folderEnd == folder) return std::nullopt;
  if (SamePathIgnoringCase(path.substr(folder, folderEnd - folder), L"Public")) return std::nullopt;
  return folderEnd;
}

// The profiles' roots a path may lie in: the system's, the same kept aside by a reinstallation
// ("C:\Users.old") and the previous installation's ("C:\Windows.old\Users").
std::vector<std::wstring> ProfileRoots(std::wstring root) {
  while (!root.empty() && root.back() == L'\\') root.pop_back();
  if (root.empty()) return {};
  std::vector<std::wstring> roots{root, root + L".old"};
  if (IsDrivePath(root, 0) && root.size() > 2)
    roots.push_back(root.substr(0, 2) + L"\\Windows.old" + root.substr(2));
  return roots;
}

// Where in `path` a person's folder ends: the longest listed profile folder that holds it, else a folder
// in one of the profiles' roots. With `belowDrive`, `path` is a volume's path without its drive and
// folders are compared without theirs (a device path, whose volume's letter is not known).
std::optional<std::size_t> PersonalFolderLength(std::wstring_view path, const PersonalFolders& folders,
                                                bool belowDrive) {
  const auto comparable = [belowDrive](std::wstring_view folder) -> std::optional<std::wstring_view> {
    if (!belowDrive) return folder;
    if (!IsDrivePath(std::wstring(folder), 0) || folder.size() <= 2) return std::nullopt;
    return folder.substr(2);
  };
  std::optional<std::size_t> longest;
  for (const std::wstring& listed : folders.Profiles) {
    const std::optional<std::wstring> folder = ComparableFolder(listed);
    if (!folder) continue;
    const std::optional<std::wstring_view> compared = comparable(*folder);
    const std::optional<std::size_t> length = compared ? FolderLength(path, *compared) : std::nullopt;
    if (length && (!longest || *length > *longest)) longest = length;
  }
  if (longest) return longest;
  for (const std::wstring& root : ProfileRoots(folders.ProfilesRoot)) {
    const std::optional<std::wstring_view> compared = comparable(root);
    const std::optional<std::size_t> length = compared ? ProfileInRootLength(path, *compared) : std::nullopt;
    if (length) return length;
  }
  return std::nullopt;
}

// Whether `c` may stand next to a security identifier in a name without being part of it.
bool BoundsAnIdentifier(wchar_t c) {
  return !((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'));
}

// `path` with every security identifier in string form ("S-1-5-21-...-1001", an account and its domain
// or machine) written as kSidToken.
std::wstring WithoutSids(const std::wstring& path) {
  std::wstring written;
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t end = at;
    if ((at == 0 || BoundsAnIdentifier(path[at - 1])) && SameIgnoringCase(path, at, L"S-1-")) {
      // The revision's "S-1", then at least two numbers each after a '-'.
      std::size_t numbers = 0;
      std::size_t next = at + 3;
      while (next + 1 < path.size() && path[next] == L'-' && path[next + 1] >= L'0' &&
             path[next + 1] <= L'9') {
        next += 1;
        while (next < path.size() && path[next] >= L'0' && path[next] <= L'9') ++next;
        ++numbers;
      }
      if (numbers >= 2) end = next;
    }
    if (end > at) {
      written += kSidToken;
      at = end;
    } else {
      written += path[at++];
    }
  }
  return written;
}

std::wstring WithoutPersonalFoldersKeepingSids(const std::wstring& path, const PersonalFolders& folders) {
  const std::optional<std::wstring> unc = UncForm(path);
  const std::size_t prefix = unc ? 0 : NamespacePrefixLength(path);
  // A volume's GUID is this machine's own: the name is written without it, the path below it kept.
  if (prefix > 0 && SameIgnoringCase(path, prefix, L"Volume{")) {
    const std::size_t end = path.find(L'\\', prefix);
    return path.substr(0, prefix) + kVolumeToken + (end == std::wstring::npos ? L"" : path.substr(end));
  }
  // A volume's device ("\Device\HarddiskVolume3\Users\..."): the same folders as on any drive.
  if (!unc) {
    if (const std::size_t volumeEnd = DeviceVolumeEnd(path); volumeEnd > 0) {
      const std::wstring_view below = std::wstring_view(path).substr(volumeEnd);
      const std::optional<std::size_t> length = PersonalFolderLength(below, folders, true);
      return length ? L"%USERPROFILE%" + std::wstring(below.substr(*length)) : path;
    }
  }
  // "\\?\C:\Users\..." names the same folders as "C:\Users\...".
  std::wstring plain = unc ? *unc : path;
  if (!unc && prefix > 0 && IsDrivePath(path, prefix)) plain = path.substr(prefix);
  if (const std::optional<std::size_t> length = PersonalFolderLength(plain, folders, false))
    return L"%USERPROFILE%" + plain.substr(*length);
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

}  // namespace

std::wstring WithoutProfileFolder(const std::wstring& path, const std::wstring& profilesRoot) {
  const std::optional<std::size_t> length = ProfileInRootLength(path, profilesRoot);
  return length ? L"%USERPROFILE%" + path.substr(*length) : path;
}

std::wstring WithoutPersonalFolders(const std::wstring& path, const PersonalFolders& folders) {
  return WithoutSids(WithoutPersonalFoldersKeepingSids(path, folders));
}
