#pragma once

#include <cstdint>

#include "common/win32.h"

// A FILETIME read as the one 64-bit count of 100 ns units it is.
inline std::uint64_t ToUint64(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Now, in 100 ns units since 1601-01-01 UTC.
inline std::uint64_t SystemTimeNow() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  return ToUint64(now);
}
