/*
 * Names busy agents between cycles and later reports what became of each sampled process id.
 * NameNewlyBusyAgents walks the During readings of every metric in one cycle, and calls NameOf for
 * each busy id not yet in AgentNames::ById. NameOf opens the process and accepts its image path,
 * owner kind and file version only when its creation time equals the start time sampled with its
 * readings; otherwise it records why in ImageMissing. ReadPersonalFolders fills
 * AgentNames::Folders, which NameOf hands to WithoutPersonalFolders, so it has to be read before
 * the first naming. ReadAgentIdentities copies each id's stored name, or the first nonzero sampled
 * start when the id was never named, and adds DecideIdentity over a fresh ReadIdentity.
 */
#include "agents/agent_naming_win32.h"

#include <cwchar>
#include <optional>
#include <vector>

#include "agents/correlation.h"
#include "agents/device_path.h"
#include "agents/image_names_win32.h"
#include "agents/image_version_win32.h"
#include "agents/process_snapshot_win32.h"
#include "common/unique_handle_win32.h"

namespace {

// The checks run in order and the first failing one sets ImageMissing: a sampled start of 0 gives
// "start-unreadable" even when the process opened, and times are only read once a handle exists.
SampledName NameOf(std::uint32_t processId, std::uint64_t sampledStart, const AgentNames& names) {
  SampledName name;
  name.StartTime = sampledStart;
  const UniqueHandle process = OpenProcessForQuery(processId);
  const std::optional<ProcessTimesReading> times =
      process ? ReadProcessTimes(process.get()) : std::optional<ProcessTimesReading>();
  if (!process) {
    name.ImageMissing = "not-openable";
  } else if (sampledStart == 0 || !times) {
    name.ImageMissing = "start-unreadable";  // nothing proves this is the process sampled
  } else if (times->Creation != sampledStart) {
    name.ImageMissing = "started-anew";  // the id changed hands since it was sampled
  } else {
    const std::wstring image = GetImageNameFromHandle(process.get());
    if (image.empty()) name.ImageMissing = "image-unreadable";
    name.ImagePath = WithoutPersonalFolders(image, names.Folders);
    // The owner kind is read for any process proven to be the sampled one, even when its image
    // name could not be read.
    name.OwnerKind = OwnerKindOf(process.get());
    if (!image.empty()) {
      // Read now, for this process: only the file at the path now, with its change time, says whether
      // it is still the one this process started from.
      const VersionReading version = VersionForProcess(ReadImageFileVersionFromDisk(image), sampledStart);
      name.FileVersion = version.Version;
      name.VersionMissing = version.Missing;
    }
  }
  // Any name left without an image path gets kNoImage as its version reason, whichever of the
  // earlier branches it took; the tests expect "no-image" for a process that started anew.
  if (name.ImagePath.empty()) name.VersionMissing = version_missing::kNoImage;
  return name;
}

// Scans cycles in order and each cycle's metrics in map order, and returns the first nonzero start
// recorded for the id; 0 when no reading has one.
std::uint64_t SampledStartTime(std::uint32_t processId, const std::vector<CycleResult>& cycles) {
  for (const CycleResult& cycle : cycles) {
    for (const auto& [metric, activity] : cycle.Activity) {
      auto found = activity.During.find(processId);
      if (found != activity.During.end() && found->second.StartTime != 0) return found->second.StartTime;
    }
  }
  return 0;
}

}  // namespace

void NameNewlyBusyAgents(const CycleResult& cycle, AgentNames& names) {
  for (const auto& [metric, activity] : cycle.Activity) {
    for (const auto& [processId, record] : activity.During) {
      // An id already in ById is skipped, so it keeps the name from the first busy reading met,
      // even when a later cycle samples a different start time for it.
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
  // For example, SystemDrive "D:" gives "D:\Users"; an unset variable, or one too long for the
  // buffer, falls back to "C:\Users".
  return (length > 0 && length < MAX_PATH ? std::wstring(drive, length) : std::wstring(L"C:")) + L"\\Users";
}

// Returns only the root when ProfileList cannot be opened. Each user SID can add up to two
// folders, ProfileImagePath then CentralProfile; values that fail to read are skipped, and repeats
// are kept.
PersonalFolders ReadPersonalFolders() {
  PersonalFolders folders;
  folders.ProfilesRoot = ProfilesRoot();
  HKEY rawList = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0,
                      KEY_READ, &rawList) != ERROR_SUCCESS)
    return folders;
  const UniqueRegistryKey list(rawList);
  constexpr DWORD kLongestKeyName = 256;  // a SID in its string form is far shorter
  // Only ERROR_NO_MORE_ITEMS ends the walk; any other failure skips that index and moves to the
  // next.
  for (DWORD index = 0;; ++index) {
    wchar_t sid[kLongestKeyName] = {};
    // Reset on every pass, since RegEnumKeyExW writes the name's length back into it.
    DWORD length = kLongestKeyName;
    const LSTATUS status =
        ::RegEnumKeyExW(list.get(), index, sid, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    // Services' and the system's own profiles name no one, and are worth keeping in a path.
    if (status != ERROR_SUCCESS || AccountKindOfSid(sid) != AccountKind::kUser) continue;
    for (const wchar_t* value : {L"ProfileImagePath", L"CentralProfile"}) {
      std::vector<wchar_t> folder(kPathBufferCharacters, L'\0');
      // RegGetValueW takes and returns a size in bytes, not characters.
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
  const std::vector<unsigned char> tokenUser = ReadTokenUser(process);
  if (tokenUser.empty()) return AccountKind::kUnknown;
  wchar_t* text = nullptr;
  // Unknown when the token's user cannot be read or its SID cannot be turned into text; the text
  // stays owned by UniqueLocalMemory until AccountKindOfSid has read it.
  if (!::ConvertSidToStringSidW(TokenUserSid(tokenUser), &text)) return AccountKind::kUnknown;
  const UniqueLocalMemory owned(text);
  return AccountKindOfSid(text);
}

IdentityReading ReadIdentity(std::uint32_t processId) {
  IdentityReading reading;
  const UniqueHandle process = OpenProcessForQuery(processId);
  if (!process) {
    // Read straight after the failed open, before another call can overwrite the thread's last
    // error.
    reading.OpenError = ::GetLastError();
    return reading;
  }
  reading.Opened = true;
  const std::optional<ProcessTimesReading> times = ReadProcessTimes(process.get());
  if (!times) return reading;
  reading.TimesRead = true;
  reading.CreationTime = times->Creation;
  reading.ExitTime = times->Exit;
  return reading;
}

std::unordered_map<std::uint32_t, AgentIdentity> ReadAgentIdentities(
    const std::vector<std::uint32_t>& processIds, const std::vector<CycleResult>& cycles,
    const AgentNames& names) {
  std::unordered_map<std::uint32_t, AgentIdentity> identities;
  for (const std::uint32_t processId : processIds) {
    // operator[] creates the entry, so an id listed twice rebuilds the same one.
    AgentIdentity& identity = identities[processId];
    auto named = names.ById.find(processId);
    if (named != names.ById.end()) {
      const SampledName& name = named->second;
      identity.StartFileTime = name.StartTime;
      identity.ImagePath = name.ImagePath;
      identity.FileVersion = name.FileVersion;
      identity.ImageMissing = name.ImageMissing;
      identity.VersionMissing = name.VersionMissing;
      identity.OwnerKind = name.OwnerKind;
    } else {
      identity.StartFileTime = SampledStartTime(processId, cycles);
      identity.ImageMissing = "never-named";
      identity.VersionMissing = "no-image";
    }
    identity.IsThisProgram = processId == ::GetCurrentProcessId();
    // Compares the sampled start with what the id holds now: a child that exited while its handle
    // is held still opens with the same creation time but reads as ended.
    identity.Fate = DecideIdentity(identity.StartFileTime, ReadIdentity(processId));
  }
  return identities;
}
