#pragma once

#include <cstdint>

// DiskRand's pseudo-random source: the classic linear congruential generator, state 1 at start and
// never reseeded, so every process reads the same cluster sequence.
struct MetricRandom {
  std::uint32_t State = 1;

  // A value from 0 to 32767.
  std::uint32_t Next() {
    State = State * 214013U + 2531011U;
    return (State >> 16) & 0x7FFFU;
  }
};

// The process's generator, drawn from by the main thread only.
inline MetricRandom& ProcessMetricRandom() {
  static MetricRandom generator;  // constant-initialised: nothing runs at start-up
  return generator;
}
