/*
 * Gathers the Windows facts the detailed report needs. It reads the system's own version from
 * ntdll, the logical processor count, the performance counter frequency and the volume's geometry.
 * For each process id it builds an identity from three sources: the start time recorded during
 * sampling, the owner found in the process snapshot, and what the process handle shows now. Start
 * times are compared to tell an ended process or a reused id from a live one.
 */
#include "report/system_readings_win32.h"

#include "agents/image_names_win32.h"
#include "agents/process_snapshot_win32.h"
#include "common/win32.h"

namespace {

// Joins the two 32-bit halves into one count of 100 ns units, e.g. high 1 and low 5 give
// 4294967301.
std::uint64_t ToUint64(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Scans the cycles in order, and each cycle's During maps in order, returning the first nonzero
// start time recorded for the id; 0 means it was never seen with one.
std::uint64_t SampledStartTime(std::uint32_t processId, const std::vector<CycleResult>& cycles) {
  for (const CycleResult& cycle : cycles) {
    for (const ActivityMap& during : cycle.During) {
      auto found = during.find(processId);
      if (found != during.end() && found->second.StartTime != 0) return found->second.StartTime;
    }
  }
  return 0;
}

}  // namespace

std::uint64_t SystemTimeNow() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  return ToUint64(now);
}

MachineFacts ReadMachineFacts(const VolumeGeometry& volume) {
  MachineFacts machine;
  // GetVersionExW reports what an unmanifested program is allowed to see; ntdll tells the truth.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  const FARPROC address = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
  if (const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(address))) {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    // Zero is success; on any other status, or when the lookup failed, the version fields keep
    // their defaults.
    if (rtlGetVersion(&version) == 0) {
      machine.WindowsMajor = version.dwMajorVersion;
      machine.WindowsMinor = version.dwMinorVersion;
      machine.WindowsBuild = version.dwBuildNumber;
    }
  }
  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);
  machine.LogicalProcessors = system.dwNumberOfProcessors;
  LARGE_INTEGER frequency{};
  ::QueryPerformanceFrequency(&frequency);
  machine.TimerFrequency = static_cast<std::uint64_t>(frequency.QuadPart);
  machine.ClusterBytes = ClusterSize(volume);
  machine.TotalClusters = volume.TotalClusters;
  return machine;
}

std::unordered_map<std::uint32_t, AgentIdentity> ReadAgentIdentities(
    const std::vector<std::uint32_t>& processIds, const std::vector<CycleResult>& cycles,
    const ProcessSnapshot& snapshot) {
  // Inverts the snapshot from owner-to-ids into id-to-owner; an id listed under several owners
  // keeps the last one met.
  std::unordered_map<std::uint32_t, std::wstring> owners;
  for (const auto& [owner, ids] : snapshot) {
    for (const std::uint32_t id : ids) owners[id] = owner;
  }
  std::unordered_map<std::uint32_t, AgentIdentity> identities;
  for (const std::uint32_t processId : processIds) {
    AgentIdentity& identity = identities[processId];
    identity.StartFileTime = SampledStartTime(processId, cycles);
    // An id missing from the snapshot is inserted here with an empty owner.
    identity.Owner = owners[processId];
    identity.IsThisProgram = processId == ::GetCurrentProcessId();
    const UniqueHandle process = OpenProcessForQuery(processId);
    // When no handle can be opened the process counts as ended, but its sampled start time and
    // owner are still kept.
    if (!process) {
      identity.Fate = AgentFate::kEnded;
      continue;
    }
    FILETIME creation{}, exit{}, kernel{}, user{};
    const bool timesRead = ::GetProcessTimes(process.get(), &creation, &exit, &kernel, &user) != 0;
    // A creation time that differs from the sampled one means the id now names another process, so
    // its image path is not read; with no sampled time or unreadable times the check is skipped.
    if (timesRead && identity.StartFileTime != 0 && ToUint64(creation) != identity.StartFileTime) {
      identity.Fate = AgentFate::kIdReused;
      continue;
    }
    identity.ImagePath = GetImageNameFromHandle(process.get());
  }
  return identities;
}
