#pragma once

#include <cstdint>

// The number of handles this process has open. GetProcessHandleCount where the system reports it;
// Wine 8 reports 0, so there the handle table is probed instead (handle values are multiples of 4).
std::uint32_t CountOpenHandles();
