#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What became of an agent by the time the report is written. A process id means nothing on its own:
// with the start time sampled beside it, it names one process.
enum class AgentFate {
  kRunning,       // the process sampled still holds the id and has not exited
  kEnded,         // it has exited (its object may live on while another process holds a handle to it)
  kIdReused,      // another process, started later, holds the id now
  kUnverifiable,  // a process holds the id but cannot be read (opened, or its times), so which one is unknown
};

// What the calls made when the report is written returned for one id.
struct IdentityReading {
  bool Opened = false;
  std::uint32_t OpenError = 0;     // GetLastError of a failed open
  bool TimesRead = false;          // GetProcessTimes succeeded
  std::uint64_t CreationTime = 0;  // 100 ns units since 1601
  std::uint64_t ExitTime = 0;      // 0 while the process runs
};

// The Win32 error of opening an id that no process holds.
inline constexpr std::uint32_t kErrorNoSuchProcess = 87;  // ERROR_INVALID_PARAMETER

// `sampledStart` is the creation time read while sampling (0 when it could not be read).
AgentFate DecideIdentity(std::uint64_t sampledStart, const IdentityReading& now);

// The text the detailed report writes for a fate.
const char* FateName(AgentFate fate);

// What kind of account owns a process, from its SID in string form ("S-1-5-18"). The report carries
// the kind, never the account's name: a user's name, or a local account's domain (the computer's
// name), must not leave the machine.
enum class AccountKind { kUnknown, kSystem, kLocalService, kNetworkService, kService, kUser };
AccountKind AccountKindOfSid(const std::wstring& sid);
const char* AccountKindName(AccountKind kind);

// One agent, named as it was sampled: read the first time it was busy, between cycles, and kept
// whatever became of the process afterwards.
struct AgentIdentity {
  std::uint64_t StartFileTime = 0;  // as sampled; 0 when unreadable
  std::wstring ImagePath;           // as WithoutPersonalFolders writes it
  std::wstring FileVersion;         // of the image's version resource, "a.b.c.d"
  std::string ImageMissing;         // why ImagePath is empty: a code of the schema, "" when it is not
  std::string VersionMissing;       // why FileVersion is empty
  AccountKind OwnerKind = AccountKind::kUnknown;
  bool IsThisProgram = false;
  AgentFate Fate = AgentFate::kRunning;  // when the report is written
};

// `path` with a user's profile folder (the profiles' root followed by one folder, other than the
// shared "Public") written as "%USERPROFILE%", compared without regard to case as Windows compares
// paths: the same per-user program is then one agent across users and endpoints, and no user's name
// leaves the machine. Any other path is returned unchanged; so is every path when the root is empty.
std::wstring WithoutProfileFolder(const std::wstring& path, const std::wstring& profilesRoot);

// The folders a report must not name, because their names are people's: the profiles' root (every
// folder in it but "Public" is one person's) and each folder the system lists as a person's profile
// (ProfileImagePath, and CentralProfile for a roaming one), wherever it lies.
struct PersonalFolders {
  std::wstring ProfilesRoot;
  std::vector<std::wstring> Profiles;
};

// What a UNC path's server and share are written as. No real path holds '<' or '>', which Windows
// reserves, so the written path cannot be taken for one.
inline constexpr wchar_t kServerToken[] = L"<server>";
inline constexpr wchar_t kShareToken[] = L"<share>";
// What a volume's name ("Volume{GUID}", which is this machine's own) is written as.
inline constexpr wchar_t kVolumeToken[] = L"Volume{<volume>}";
// What a security identifier in a path ("S-1-5-21-…-1001", which names an account and its domain or
// machine, as the recycle bin's folders do) is written as.
inline constexpr wchar_t kSidToken[] = L"<sid>";

// `path` as the detailed report writes it: a listed profile folder (the longest that holds it), or else
// a folder in the profiles' root, in the same root kept aside ("C:\Users.old") or in the previous
// installation's ("C:\Windows.old\Users"), written as "%USERPROFILE%"; otherwise a UNC path
// ("\\server\share", "\\?\UNC\server\share", "\\.\UNC\server\share", "\??\UNC\server\share",
// "\Device\Mup\server\share") as "\\<server>\<share>" followed by the rest, and a volume's name
// ("\\?\Volume{GUID}\...") as kVolumeToken; then every security identifier in it as kSidToken. A
// drive's path in a namespace's long form ("\\?\C:\...", "\\.\C:\...", "\??\C:\...") is compared as
// the drive's path, and a volume's device path ("\Device\HarddiskVolume3\...", also after
// "\\?\GLOBALROOT") as a path on any drive. Folders are compared without regard to case, each also by
// a short (8.3) name Windows could have made for it ("ALICE~1"); a listed folder that is a drive's
// root, a server or a share alone is no one's and is ignored. Every other path is returned unchanged.
std::wstring WithoutPersonalFolders(const std::wstring& path, const PersonalFolders& folders);
