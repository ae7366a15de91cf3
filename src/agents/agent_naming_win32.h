#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "agents/agent_identity.h"
#include "common/cycle_result.h"
#include "common/win32.h"

// An agent's name as read the first time it was seen busy, while it was provably the process sampled.
struct SampledName {
  std::uint64_t StartTime = 0;  // the creation time sampled with its readings
  std::wstring ImagePath;       // with a user's profile folder written as %USERPROFILE%
  std::wstring FileVersion;
  std::string ImageMissing;     // why ImagePath is empty ("not-openable", "started-anew", ...)
  std::string VersionMissing;   // why FileVersion is empty ("no-image", "no-version-resource")
  AccountKind OwnerKind = AccountKind::kUnknown;
};

struct AgentNames {
  std::wstring ProfilesRoot;  // read once, before the first cycle
  std::unordered_map<std::uint32_t, SampledName> ById;
  std::unordered_map<std::wstring, std::wstring> VersionByImage;  // each image's version is read once
};

// Names every agent busy during some metric of `cycle` that has no name yet: opens it and, when it
// still started when the sampled process did, reads its image path, the image's file version and its
// owner's kind. Called between cycles, outside every timed region and sampling window.
void NameNewlyBusyAgents(const CycleResult& cycle, AgentNames& names);

// The folder that holds the users' profiles ("C:\\Users"), as the system says; where it cannot say,
// "Users" on the system drive, the default.
std::wstring ProfilesRoot();

// "a.b.c.d" from the fixed file information of the file's version resource, "" when it has none.
std::wstring FileVersionOf(const std::wstring& path);

// The kind of account the process runs as, from its token's user SID.
AccountKind OwnerKindOf(HANDLE process);

// What opening the id and reading its times returns now.
IdentityReading ReadIdentity(std::uint32_t processId);
