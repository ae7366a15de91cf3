#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

struct RunRecord;

// What makes one run the same run however its document is written: a 128-bit keyed hash of every
// figure and text the reader keeps of it (the source's name aside). Two copies of one report that
// differ only in white space, indentation, the order of members or the spelling of a number ("1.0",
// "1") are one run; two runs that differ by the smallest step of any figure are two. The key is drawn
// once per process, so no one can write a report that takes another run's identity on purpose.
struct RunIdentity {
  std::uint64_t High = 0;
  std::uint64_t Low = 0;
  bool IsSet() const { return High != 0 || Low != 0; }
  bool operator==(const RunIdentity& other) const { return High == other.High && Low == other.Low; }
  bool operator!=(const RunIdentity& other) const { return !(*this == other); }
  bool operator<(const RunIdentity& other) const {
    return High != other.High ? High < other.High : Low < other.Low;
  }
};

struct RunIdentityHash {
  std::size_t operator()(const RunIdentity& identity) const { return static_cast<std::size_t>(identity.Low); }
};

// Computed once per document, as it is read.
RunIdentity IdentityOf(const RunRecord& run);

// SipHash-2-4 with a 128-bit result (the reference's byte order: the first half's low byte first).
std::array<std::uint8_t, 16> SipHash128(const std::array<std::uint8_t, 16>& key, std::string_view bytes);
