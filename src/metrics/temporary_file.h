#pragma once

#include <cstdint>

// Where the CreateFile metric creates its file, and how it opens it.
//
// Run as SYSTEM, GetTempPathW names the Windows temporary folder, where every user may create files;
// the file's name is public, so a link planted under it in advance would redirect the truncation onto a
// file of the planter's choosing. GetTempPath2W gives SYSTEM a folder that only SYSTEM and
// administrators reach, and every other account what GetTempPathW gives; but kernel32 has it only on
// current systems, so it is looked up at run time. Where it is missing, the public folder is used; there
// a user who creates the file first can also hold an oplock on it and never acknowledge its break, which
// would keep an ordinary open waiting (and the run holding its guard) for ever: so there the file is
// opened by NtCreateFile, which alone can ask to complete at once instead.

#include <string>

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

// Which call each iteration makes.
enum class TemporaryFileCall {
  kCreateFileW,
  kNtCreateFile,  // the path in the object namespace's form (NtPathOfFile)
};

// The folder and the arguments of each iteration's call besides the path: CreateFileW's, or
// NtCreateFile's (then FlagsAndAttributes holds its file attributes, CreateOptions its options).
struct TemporaryFileOpen {
  TemporaryFolder Folder = TemporaryFolder::kNone;
  TemporaryFileCall Call = TemporaryFileCall::kCreateFileW;
  std::uint32_t DesiredAccess = 0;
  std::uint32_t ShareMode = 0;
  std::uint32_t CreationDisposition = 0;
  std::uint32_t FlagsAndAttributes = 0;
  std::uint32_t CreateOptions = 0;
};

TemporaryFileOpen PlanTemporaryFileOpen(SafeTempPathLookup lookup);

// The file `name` in `folder` (a Win32 path, as GetTempPathW gives it, with or without its closing
// backslash) as NtCreateFile takes it: "\\??\\C:\\Windows\\Temp\\name", a share's
// "\\??\\UNC\\server\\share\\name";
// "" for a folder in no form it knows (relative, a device's).
std::wstring NtPathOfFile(const std::wstring& folder, const std::wstring& name);

// Windows' values, written out because this file includes no Windows header; the Win32 side checks
// each against the system's own definition.
inline constexpr std::uint32_t kGenericRead = 0x80000000;
inline constexpr std::uint32_t kGenericWrite = 0x40000000;
inline constexpr std::uint32_t kCreateAlways = 2;
inline constexpr std::uint32_t kFileAttributeNormal = 0x00000080;
inline constexpr std::uint32_t kFileFlagOpenReparsePoint = 0x00200000;
// NtCreateFile's: what CreateFileW with CREATE_ALWAYS and FILE_FLAG_OPEN_REPARSE_POINT asks for, and
// FILE_COMPLETE_IF_OPLOCKED.
inline constexpr std::uint32_t kSynchronize = 0x00100000;
inline constexpr std::uint32_t kFileReadAttributes = 0x00000080;
inline constexpr std::uint32_t kFileOverwriteIf = 5;
inline constexpr std::uint32_t kFileNonDirectoryFile = 0x00000040;
inline constexpr std::uint32_t kFileSynchronousIoNonalert = 0x00000020;
inline constexpr std::uint32_t kFileOpenReparsePoint = 0x00200000;
inline constexpr std::uint32_t kFileCompleteIfOplocked = 0x00000100;
