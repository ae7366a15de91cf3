#pragma once

#include <cstdint>

// Where the CreateFile metric creates its file, and how it opens it.
//
// Run as SYSTEM, GetTempPathW names the Windows temporary folder, where every user may create files;
// the file's name is public, so a link planted under it in advance would redirect the truncation onto a
// file of the planter's choosing. GetTempPath2W gives SYSTEM a folder that only SYSTEM and
// administrators reach, and every other account what GetTempPathW gives; but kernel32 has it only on
// current systems, so it is looked up at run time.

// What that lookup found.
enum class SafeTempPathLookup {
  kFound,           // kernel32 has GetTempPath2W and it named a folder
  kMissing,         // kernel32 has no GetTempPath2W
  kFoundButFailed,  // kernel32 has it, but it named no folder that fits
};

// Whose folder the file goes into.
enum class TemporaryFolder {
  kGetTempPath2W,
  kGetTempPathW,
  kNone,  // no folder: the metric runs no iteration
};

// The folder and the arguments of each iteration's CreateFileW besides the path.
struct TemporaryFileOpen {
  TemporaryFolder Folder = TemporaryFolder::kNone;
  std::uint32_t DesiredAccess = 0;
  std::uint32_t ShareMode = 0;
  std::uint32_t CreationDisposition = 0;
  std::uint32_t FlagsAndAttributes = 0;
};

TemporaryFileOpen PlanTemporaryFileOpen(SafeTempPathLookup lookup);

// Windows' values, written out because this file includes no Windows header; the Win32 side checks
// each against the system's own definition.
inline constexpr std::uint32_t kGenericRead = 0x80000000;
inline constexpr std::uint32_t kGenericWrite = 0x40000000;
inline constexpr std::uint32_t kCreateAlways = 2;
inline constexpr std::uint32_t kFileAttributeNormal = 0x00000080;
inline constexpr std::uint32_t kFileFlagOpenReparsePoint = 0x00200000;
