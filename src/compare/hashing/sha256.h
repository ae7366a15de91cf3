#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// SHA-256 (FIPS 180-4), for the hashes by which the picture's content security policy allows its own
// inline script and style, and nothing else.
std::array<std::uint8_t, 32> Sha256(std::string_view bytes);
// The digest in base64 (RFC 4648, with padding), as a policy's 'sha256-...' source takes it.
std::string Sha256Base64(std::string_view bytes);
