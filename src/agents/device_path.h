#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Room for one image or device path, in characters with the terminating zero: the buffer the image-name
// calls fill, and the longest path a translation returns (cut to one less).
inline constexpr std::uint32_t kPathBufferCharacters = 4096;

// The device name of one drive ("C:") as QueryDosDeviceW gives it, or nothing when it fails.
using DosDeviceQuery = std::function<std::optional<std::wstring>(const std::wstring& driveName)>;

// Translates a device path ("\\Device\\HarddiskVolume1\\x") to the drive-letter path of the first
// drive whose device name is a prefix of it, case-insensitively, ending at a backslash. `driveStrings`
// is what GetLogicalDriveStringsW filled in (four characters a drive). Empty when no drive matches.
std::wstring TranslateDevicePath(const std::wstring& devicePath, const std::wstring& driveStrings,
                                 const DosDeviceQuery& queryDosDevice);
