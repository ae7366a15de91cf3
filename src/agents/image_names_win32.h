#pragma once

#include <cstdint>
#include <string>

#include "common/win32.h"

// Full image path of the process holding `processId` now, or "".
std::wstring GetProcessImageName(std::uint32_t processId);
std::wstring GetImageNameFromHandle(HANDLE process);
// Device path to drive-letter path over the machine's logical drives, or "".
std::wstring DevicePathToDrivePath(const std::wstring& devicePath);
