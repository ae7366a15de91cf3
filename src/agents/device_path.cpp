/*
 * Reads the drive list four characters a drive, asks the injected query for each drive's device
 * name, and turns the first name that prefixes the input into a drive-letter path.
 */
#include "agents/device_path.h"

#include "common/path_case.h"

namespace {

constexpr std::size_t kCharactersPerDrive = 4;  // letter, ':', '\\', terminating zero

}  // namespace

std::wstring TranslateDevicePath(const std::wstring& devicePath, const std::wstring& driveStrings,
                                 const DosDeviceQuery& queryDosDevice) {
  if (devicePath.empty()) return {};
  const std::size_t driveCount = driveStrings.size() / kCharactersPerDrive;
  for (std::size_t drive = 0; drive < driveCount; ++drive) {
    const std::wstring driveName{driveStrings[drive * kCharactersPerDrive], L':'};
    const std::optional<std::wstring> deviceName = queryDosDevice(driveName);
    if (!deviceName || deviceName->size() >= kPathBufferCharacters) continue;
    if (!StartsWithPathIgnoringCase(devicePath, *deviceName)) continue;
    // A backslash must follow the name, so HarddiskVolume1 is not taken for a path on
    // HarddiskVolume10, and a bare device name gives nothing.
    if (devicePath.size() <= deviceName->size() || devicePath[deviceName->size()] != L'\\') continue;
    std::wstring translated = driveName + devicePath.substr(deviceName->size());
    if (translated.size() >= kPathBufferCharacters) translated.resize(kPathBufferCharacters - 1);
    return translated;
  }
  return {};
}
