#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Truncates toward zero into 32 bits without the undefined behaviour of a plain cast:
// NaN gives the lowest value, anything beyond the range its nearest limit.
inline std::int32_t SaturatingTruncate(double value) {
  constexpr double kLowest = static_cast<double>(std::numeric_limits<std::int32_t>::min());
  constexpr double kHighest = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  if (std::isnan(value) || value <= kLowest) return std::numeric_limits<std::int32_t>::min();
  if (value >= kHighest) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

inline constexpr double kMillisecondsPerSecond = 1000.0;
