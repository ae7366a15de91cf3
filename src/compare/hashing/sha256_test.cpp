/*
 * Checks Sha256Base64 against fixed known digests, with input lengths on both sides of the point
 * where SHA-256's padding needs an extra 64-byte block.
 */
#include "compare/hashing/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// The digests Python's hashlib gives, in base64: blocks of every padding case.
TEST(Sha256Base64, TheStandardsDigests) {
  // 55 bytes plus the 0x80 byte and the 8-byte length fill one block exactly. 56 bytes spill into
  // a second block, 64 leave the padding a whole block, and a million bytes run through many
  // blocks.
  const std::pair<std::string, const char*> cases[] = {
      {"", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
      {"abc", "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "JI1qYdIGOLjlwCaTDD5gOaM85Flk/yFn9uzt1BnbBsE="},
      {std::string(55, 'a'), "n0OQ+NMMLdkuyfCVtl4rmumwqSWlJY4kHJ8ekQ9zQxg="},
      {std::string(56, 'a'), "s1Q5pKxvCUi21vnjxq8PX1kM4g8b3nCQ73lwaG7Gc4o="},
      {std::string(64, 'a'), "/+BU/nrgy23GXDr5th1SCfQ5hR20PQulmXM33xVGaOs="},
      {std::string(1000000, 'a'), "zcduXJkU+5KBocfihNc+Z/GAmkiklyAOBG05zMcRLNA="},
  };
  // A failure reports the input's size rather than its bytes, which for the million-byte case
  // would flood the output.
  for (const auto& [bytes, digest] : cases)
    EXPECT_EQ(Sha256Base64(bytes), digest) << bytes.size() << " bytes";
}

}  // namespace
