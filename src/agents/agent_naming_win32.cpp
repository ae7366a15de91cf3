#include "agents/agent_naming_win32.h"

#include <cwchar>
#include <vector>

#include "agents/correlation.h"
#include "agents/device_path.h"
#include "agents/image_names_win32.h"
#include "agents/image_version_win32.h"
#include "agents/process_snapshot_win32.h"
#include "common/file_time_win32.h"
#include "common/unique_handle_win32.h"

namespace {

SampledName NameOf(std::uint32_t processId, std::uint64_t sampledStart, AgentNames& names) {
  SampledName name;
  name.StartTime = sampledStart;
  const UniqueHandle process = OpenProcessForQuery(processId);
  FILETIME creation{}, exit{}, kernel{}, user{};
  if (!process) {
    name.ImageMissing = "not-openable";
  } else if (sampledStart == 0 || !::GetProcessTimes(process.get(), &creation, &exit, &kernel, &user)) {
    name.ImageMissing = "start-unreadable";  // nothing proves this is the process sampled
  } else if (ToUint64(creation) != sampledStart) {
    name.ImageMissing = "started-anew";  // the id changed hands since it was sampled
  } else {
    const std::wstring image = GetImageNameFromHandle(process.get());
    if (image.empty()) name.ImageMissing = "image-unreadable";
    name.ImagePath = WithoutPersonalFolders(image, names.Folders);
    name.OwnerKind = OwnerKindOf(process.get());
    if (!image.empty()) {
      auto known = names.VersionByImage.find(image);
      if (known == names.VersionByImage.end())
        known = names.VersionByImage.emplace(image, ReadImageFileVersionFromDisk(image)).first;
      const VersionReading version = VersionForProcess(known->second, sampledStart);
      name.FileVersion = version.Version;
      name.VersionMissing = version.Missing;
    }
  }
  if (name.ImagePath.empty()) name.VersionMissing = version_missing::kNoImage;
  return name;
}

}  // namespace

void NameNewlyBusyAgents(const CycleResult& cycle, AgentNames& names) {
  for (const auto& [metric, activity] : cycle.Activity) {
    for (const auto& [processId, record] : activity.During) {
      if (!IsBusy(record) || names.ById.count(processId) == 1) continue;
      names.ById.emplace(processId, NameOf(processId, record.StartTime, names));
    }
  }
}

std::wstring ProfilesRoot() {
  DWORD characters = 0;
  ::GetProfilesDirectoryW(nullptr, &characters);
  std::vector<wchar_t> buffer(characters + 1, L'\0');
  if (characters != 0 && ::GetProfilesDirectoryW(buffer.data(), &characters)) return buffer.data();
  // Without an answer, Windows' own default: with no root at all, a program under a user's profile
  // would be reported with that user's name in its path.
  wchar_t drive[MAX_PATH] = {};
  const DWORD length = ::GetEnvironmentVariableW(L"SystemDrive", drive, MAX_PATH);
  return (length > 0 && length < MAX_PATH ? std::wstring(drive, length) : std::wstring(L"C:")) + L"\\Users";
}

PersonalFolders ReadPersonalFolders() {
  PersonalFolders folders;
  folders.ProfilesRoot = ProfilesRoot();
  HKEY rawList = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0,
                      KEY_READ, &rawList) != ERROR_SUCCESS)
    return folders;
  const UniqueRegistryKey list(rawList);
  constexpr DWORD kLongestKeyName = 256;  // a SID in its string form is far shorter
  for (DWORD index = 0;; ++index) {
    wchar_t sid[kLongestKeyName] = {};
    DWORD length = kLongestKeyName;
    const LSTATUS status =
        ::RegEnumKeyExW(list.get(), index, sid, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    // Services' and the system's own profiles name no one, and are worth keeping in a path.
    if (status != ERROR_SUCCESS || AccountKindOfSid(sid) != AccountKind::kUser) continue;
    for (const wchar_t* value : {L"ProfileImagePath", L"CentralProfile"}) {
      std::vector<wchar_t> folder(kPathBufferCharacters, L'\0');
      DWORD bytes = kPathBufferCharacters * sizeof(wchar_t);
      // Read as text with its environment variables expanded ("%SystemDrive%\\Users\\name").
      if (::RegGetValueW(list.get(), sid, value, RRF_RT_REG_SZ, nullptr, folder.data(), &bytes) ==
          ERROR_SUCCESS)
        folders.Profiles.emplace_back(folder.data(), ::wcsnlen(folder.data(), kPathBufferCharacters));
    }
  }
  return folders;
}

std::wstring FileVersionOf(const std::wstring& path) { return ReadImageFileVersionFromDisk(path).Version; }

AccountKind OwnerKindOf(HANDLE process) {
  HANDLE rawToken = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &rawToken)) return AccountKind::kUnknown;
  const UniqueHandle token(rawToken);
  DWORD required = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &required);
  std::vector<unsigned char> buffer(required);
  if (required == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), required, &required))
    return AccountKind::kUnknown;
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid, &text))
    return AccountKind::kUnknown;
  const UniqueLocalMemory owned(text);
  return AccountKindOfSid(text);
}

IdentityReading ReadIdentity(std::uint32_t processId) {
  IdentityReading reading;
  const UniqueHandle process = OpenProcessForQuery(processId);
  if (!process) {
    reading.OpenError = ::GetLastError();
    return reading;
  }
  reading.Opened = true;
  FILETIME creation{}, exit{}, kernel{}, user{};
  reading.TimesRead = ::GetProcessTimes(process.get(), &creation, &exit, &kernel, &user) != 0;
  reading.CreationTime = ToUint64(creation);
  reading.ExitTime = ToUint64(exit);
  return reading;
}
