#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "agents/agent_identity.h"
#include "agents/image_version.h"
#include "common/cycle_result.h"
#include "common/win32.h"

// An agent's name as read the first time it was seen busy, while it was provably the process sampled.
struct SampledName {
  std::uint64_t StartTime = 0;  // the creation time sampled with its readings
  std::wstring ImagePath;       // as WithoutPersonalFolders writes it
  std::wstring FileVersion;
  std::string ImageMissing;    // why ImagePath is empty ("not-openable", "started-anew", ...)
  std::string VersionMissing;  // why FileVersion is empty (version_missing)
  AccountKind OwnerKind = AccountKind::kUnknown;
};

struct AgentNames {
  PersonalFolders Folders;  // read once, before the first cycle
  std::unordered_map<std::uint32_t, SampledName> ById;
};

// Names every agent busy during some metric of `cycle` that has no name yet: opens it and, when it
// still started when the sampled process did, reads its image path, the image's file version (as
// ReadImageFileVersionFromDisk reads it, and only when the file has not changed since the process
// started) and its owner's kind. Called between cycles, outside every timed region and sampling window.
// Each process's image file is read for it alone: a path names no one file over time, and a file put
// in place between two processes' starts is the later one's only.
void NameNewlyBusyAgents(const CycleResult& cycle, AgentNames& names);

// For each id: its name as sampled (or its start time from the readings when it was never named),
// whether it is this program, and what became of it (DecideIdentity over what the calls return now).
std::unordered_map<std::uint32_t, AgentIdentity> ReadAgentIdentities(
    const std::vector<std::uint32_t>& processIds, const std::vector<CycleResult>& cycles,
    const AgentNames& names);

// The folder that holds the users' profiles ("C:\\Users"), as the system says; where it cannot say,
// "Users" on the system drive, the default.
std::wstring ProfilesRoot();

// The profiles' root and the profile folders the system lists for people's accounts (local, domain
// and cloud ones), from HKEY_LOCAL_MACHINE's ProfileList, which only administrators can change.
PersonalFolders ReadPersonalFolders();

// "a.b.c.d" from the fixed file information of the file's version resource, "" when it has none or
// cannot be read as ReadImageFileVersionFromDisk reads it.
std::wstring FileVersionOf(const std::wstring& path);

// The kind of account the process runs as, from its token's user SID.
AccountKind OwnerKindOf(HANDLE process);

// What opening the id and reading its times returns now.
IdentityReading ReadIdentity(std::uint32_t processId);
