#include "agents/device_path.h"

#include <cwctype>

namespace {

constexpr std::size_t kCharactersPerDrive = 4;  // letter, ':', '\\', terminating zero

bool StartsWithIgnoringCase(const std::wstring& text, const std::wstring& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::towlower(static_cast<std::wint_t>(text[i])) !=
        std::towlower(static_cast<std::wint_t>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::wstring TranslateDevicePath(const std::wstring& devicePath, const std::wstring& driveStrings,
                                 const DosDeviceQuery& queryDosDevice) {
  if (devicePath.empty()) return {};
  const std::size_t driveCount = driveStrings.size() / kCharactersPerDrive;
  for (std::size_t drive = 0; drive < driveCount; ++drive) {
    const std::wstring driveName{driveStrings[drive * kCharactersPerDrive], L':'};
    const std::optional<std::wstring> deviceName = queryDosDevice(driveName);
    if (!deviceName || deviceName->size() >= kPathBufferCharacters) continue;
    if (!StartsWithIgnoringCase(devicePath, *deviceName)) continue;
    if (devicePath.size() <= deviceName->size() || devicePath[deviceName->size()] != L'\\') continue;
    std::wstring translated = driveName + devicePath.substr(deviceName->size());
    if (translated.size() >= kPathBufferCharacters) translated.resize(kPathBufferCharacters - 1);
    return translated;
  }
  return {};
}
