#pragma once

#include <cstdint>

// The steady clock from the performance counter, in nanoseconds from its own epoch: whole seconds of
// counts times 10^9 plus the remaining counts scaled, so the product never overflows.
std::uint64_t SteadyClockNanoseconds();
