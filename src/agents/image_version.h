#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// An agent's file version is read from its image file as the running account (usually SYSTEM), by the
// path the process was started from: a path any user chooses. So it is read only from a plain path on a
// local fixed volume, one step at a time, following no reparse point and waiting for no other program;
// otherwise the report says why there is no version.

// Why an image's file version is missing: the detailed report's versionMissing.
namespace version_missing {
inline constexpr char kNoImage[] = "no-image";                       // the image path is unknown
inline constexpr char kNoVersionResource[] = "no-version-resource";  // the file has no readable one
inline constexpr char kNotLocal[] = "not-local";              // not a plain path on a local fixed volume
inline constexpr char kReparsePoint[] = "reparse-point";      // a step of the path is a reparse point
inline constexpr char kWouldWait[] = "would-wait";            // opening it would wait for another program
inline constexpr char kFileUnreadable[] = "file-unreadable";  // it could not be opened or read
inline constexpr char kChangedSinceStart[] =
    "changed-since-start";  // the file changed after the process started
}  // namespace version_missing

// GetDriveTypeW's answer for a volume with fixed media (DRIVE_FIXED).
inline constexpr std::uint32_t kDriveFixed = 3;

// File attributes (FILE_ATTRIBUTE_*) that may stop a read: a reparse point whose tag names another file
// or folder (junction, symbolic link, mount point), and data kept elsewhere that a read would fetch.
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;
inline constexpr std::uint32_t kAttributeOffline = 0x1000;
inline constexpr std::uint32_t kAttributeRecallOnOpen = 0x40000;
inline constexpr std::uint32_t kAttributeRecallOnDataAccess = 0x400000;
// The bit of a reparse tag that says it names another file or folder (IsReparseTagNameSurrogate): a
// junction or mount point (0xA0000003), a symbolic link (0xA000000C). Tags without it keep the file
// where it is and serve its data themselves: compressed system files (WOF, 0x80000017), deduplicated
// ones (0x80000013), cloud files (0x9000xxxA), which are read through as any file.
inline constexpr std::uint32_t kReparseTagNameSurrogate = 0x20000000;
// A tag that could not be read: taken as one that names another file.
inline constexpr std::uint32_t kReparseTagUnknown = 0xFFFFFFFF;

// Why one opened step of a path stops the read: "reparse-point" for a reparse point whose tag names
// another file or folder, "not-local" for data kept elsewhere (offline, recalled on open or on access);
// "" for every other step, reparse points of other tags among them.
std::string StepRefusal(std::uint32_t attributes, std::uint32_t reparseTag);

// "C:\\a\\b.exe" as drive 'C', folders {"a"}, file "b.exe".
struct DrivePath {
  wchar_t Drive = L'\0';
  std::vector<std::wstring> Folders;
  std::wstring File;
};

// The path split into its steps when it is a plain drive-letter path ("X:\\" and names, none empty, "."
// or "..", none holding a separator, a stream's colon, a wildcard or a control character); nothing for
// every other form: UNC, "\\\\?\\", "\\\\.\\", WebDAV, relative.
std::optional<DrivePath> SplitDrivePath(const std::wstring& path);

// `size` bytes of the file from `offset`: nothing when the read failed, fewer bytes at its end.
using FileRead =
    std::function<std::optional<std::vector<unsigned char>>(std::uint64_t offset, std::uint32_t size)>;

// What opening one step of a path gave.
struct OpenedStep {
  enum class Outcome { kOpened, kWouldWait, kFailed };
  Outcome Result = Outcome::kFailed;
  std::uint32_t Attributes = 0;  // of what was opened
  std::uint64_t ChangeTime = 0;  // its last change of data or metadata, in 100 ns units since 1601
  std::uint32_t ReparseTag = 0;  // of a reparse point; kReparseTagUnknown when it could not be read
};

// The calls the read makes. OpenStep opens the volume's root first (named "X:"), then each name within
// what it opened last, a folder but for the file; what it opens stays open until the read ends, so
// that no step can be renamed or replaced meanwhile. Read reads the file opened last.
struct ImageFileCalls {
  std::function<std::uint32_t(wchar_t drive)> DriveType;
  std::function<OpenedStep(const std::wstring& name, bool folder)> OpenStep;
  FileRead Read;
};

// The version read from an image file: the version, or why there is none; with the file's change time
// when it was opened.
struct ImageFileVersion {
  std::wstring Version;
  std::string Missing;
  std::uint64_t ChangeTime = 0;
};

ImageFileVersion ReadImageFileVersion(const std::wstring& imagePath, const ImageFileCalls& calls);

// What the report says of a process started at `processStart` (100 ns units since 1601) from that file:
// a file changed after the start may not be the one the process runs, so its version is not given.
struct VersionReading {
  std::wstring Version;
  std::string Missing;
};
VersionReading VersionForProcess(const ImageFileVersion& file, std::uint64_t processStart);

// "a.b.c.d" of the fixed file information in the version resource of a PE image (the resource
// GetFileVersionInfoW reads: type 16, name 1, its first language), read through `read`; "" when the
// file has none or is malformed. ReadFailed when a read failed, so that nothing can be said.
struct ParsedVersion {
  std::wstring Version;
  bool ReadFailed = false;
};
ParsedVersion FixedFileVersion(const FileRead& read);
