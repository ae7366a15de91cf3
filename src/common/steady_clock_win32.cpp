/*
 * Converts the performance counter's reading into nanoseconds using the frequency it reports.
 */
#include "common/steady_clock_win32.h"

#include "common/win32.h"

std::uint64_t SteadyClockNanoseconds() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER counter;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&counter);
  const auto ticks = static_cast<std::uint64_t>(counter.QuadPart);
  const auto perSecond = static_cast<std::uint64_t>(frequency.QuadPart);
  constexpr std::uint64_t kNsPerSecond = 1000000000ULL;
  // At 10 MHz, 25,000,001 counts give 2·10^9 + 5,000,001·10^9/10^7 = 2,500,000,100 ns.
  return ticks / perSecond * kNsPerSecond + ticks % perSecond * kNsPerSecond / perSecond;
}
