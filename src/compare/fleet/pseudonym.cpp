/*
 * Computes HMAC-SHA-256 on top of Sha256 and turns a name into a 32-digit hex pseudonym taken from
 * the digest's first 16 bytes. It maps a document's source and endpoint to pseudonyms under a key,
 * and it reads that key from a file within size limits.
 */
#include "compare/fleet/pseudonym.h"

#include <fstream>
#include <iterator>

#include "compare/hashing/sha256.h"

namespace {

constexpr std::size_t kBlockBytes = 64;  // SHA-256's block
constexpr std::size_t kPseudonymBytes = 16;

}  // namespace

std::array<std::uint8_t, 32> HmacSha256(std::string_view key, std::string_view message) {
  std::string block(kBlockBytes, '\0');
  // A key longer than a block is replaced by its 32-byte digest. Either way the rest of the
  // 64-byte block stays zero.
  if (key.size() > kBlockBytes) {
    const std::array<std::uint8_t, 32> digest = Sha256(key);
    std::copy(digest.begin(), digest.end(), block.begin());
  } else {
    std::copy(key.begin(), key.end(), block.begin());
  }
  std::string inner(kBlockBytes, '\0');
  std::string outer(kBlockBytes, '\0');
  for (std::size_t i = 0; i < kBlockBytes; ++i) {
    inner[i] = static_cast<char>(block[i] ^ 0x36);
    outer[i] = static_cast<char>(block[i] ^ 0x5C);
  }
  inner.append(message);
  const std::array<std::uint8_t, 32> innerDigest = Sha256(inner);
  outer.append(innerDigest.begin(), innerDigest.end());
  return Sha256(outer);
}

std::string Pseudonym(std::string_view key, std::string_view name) {
  constexpr char kHex[] = "0123456789abcdef";
  const std::array<std::uint8_t, 32> digest = HmacSha256(key, name);
  std::string text;
  for (std::size_t i = 0; i < kPseudonymBytes; ++i) {
    // High nibble first, so byte 0x3a gives "3a".
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0xF];
  }
  return text;
}

FleetNames FleetNamesOf(const std::string& source, const std::string& endpoint, std::string_view key) {
  if (key.empty()) return {source, endpoint};
  // Each kind of name hashed apart, so that a source and an endpoint spelt alike differ.
  const std::string endpointPseudonym = Pseudonym(key, "endpoint\n" + endpoint);
  return {endpointPseudonym + "/" + Pseudonym(key, "source\n" + source), endpointPseudonym};
}

Outcome<std::string> ReadPseudonymKey(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Failure{path + ": the pseudonyms' key cannot be read"};
  std::string read;
  // One byte past the limit is asked for, so an oversized file shows as 4097 bytes read and is
  // refused without being read in full.
  read.resize(kLongestPseudonymKey + 1);
  file.read(read.data(), static_cast<std::streamsize>(read.size()));
  read.resize(static_cast<std::size_t>(file.gcount()));
  // Reaching end of file early sets failbit but not badbit, so only bad() counts as a read
  // failure.
  if (file.bad()) return Failure{path + ": the pseudonyms' key cannot be read"};
  if (read.size() < kShortestPseudonymKey)
    return Failure{
        path + ": the pseudonyms' key holds fewer than 16 bytes (make one with: head -c 32 /dev/urandom)"};
  if (read.size() > kLongestPseudonymKey)
    return Failure{path + ": the pseudonyms' key holds more than 4096 bytes"};
  return read;
}
