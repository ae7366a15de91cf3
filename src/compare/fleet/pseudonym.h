#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/outcome.h"

// Tables that leave the team need not name the fleet's endpoints: each name is replaced by a keyed
// hash of it, the same under the same key in every export (so that runs still meet their endpoint and
// exports can be joined), and without the key no one can tell which endpoint a pseudonym stands for,
// nor test a guess.

// HMAC-SHA-256 (RFC 2104, FIPS 198-1) of `message` under `key`.
std::array<std::uint8_t, 32> HmacSha256(std::string_view key, std::string_view message);

// The pseudonym of `name` under `key`: the first 128 bits of HMAC-SHA-256 in 32 lowercase hex digits.
std::string Pseudonym(std::string_view key, std::string_view name);

// The names a document's rows carry.
struct FleetNames {
  std::string Source;    // the document's path
  std::string Endpoint;  // the folder it was found in
};

// As found when `key` is empty; otherwise the endpoint's pseudonym, and for the source the endpoint's
// pseudonym, '/' and the source's own, so that its first folder still names its endpoint.
FleetNames FleetNamesOf(const std::string& source, const std::string& endpoint, std::string_view key);

// The fewest bytes a key file holds: 128 bits, what the pseudonyms keep.
inline constexpr std::size_t kShortestPseudonymKey = 16;
// The most that is read of it.
inline constexpr std::size_t kLongestPseudonymKey = 4096;

// The key in the file at `path`, its bytes as they are, or a message that says why it cannot be used.
Outcome<std::string> ReadPseudonymKey(const std::string& path);
