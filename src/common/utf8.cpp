/*
 * Encodes and decodes UTF-8 by hand. DecodeUtf8At reads one sequence at a byte offset and accepts
 * only well-formed ones, narrowing the allowed range of the second byte for the lead bytes where
 * overlong forms, surrogates or values beyond U+10FFFF would otherwise slip through. AppendUtf8
 * writes one code point and replaces what UTF-8 cannot carry with U+FFFD. Utf8 walks wide text,
 * joins each surrogate pair into one code point and hands every code point to AppendUtf8.
 */
#include "common/utf8.h"

#include <cstdint>
#include <type_traits>

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::optional<Utf8Sequence> DecodeUtf8At(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) {
    // Past the end reads as 0x100, which no continuation range admits, so a cut-short sequence
    // fails without reading beyond the view.
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0x100U;
  };
  auto continuation = [&](std::size_t i, unsigned lowest = 0x80, unsigned highest = 0xBF) {
    return byte(i) >= lowest && byte(i) <= highest;
  };
  const unsigned lead = byte(0);
  if (lead < 0x80) return Utf8Sequence{lead, 1};
  // C0 and C1 could start only overlong forms, hence the range begins at C2; for example, C3 A9
  // gives (0x03 << 6) | 0x29 = 0xE9.
  if (lead >= 0xC2 && lead <= 0xDF && continuation(1))
    return Utf8Sequence{((lead & 0x1FU) << 6) | (byte(1) & 0x3FU), 2};
  if (lead >= 0xE0 && lead <= 0xEF) {
    // E0 needs A0..BF after it (else overlong), ED 80..9F (else a surrogate).
    const unsigned lowest = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned highest = lead == 0xED ? 0x9F : 0xBF;
    if (!continuation(1, lowest, highest) || !continuation(2)) return std::nullopt;
    return Utf8Sequence{((lead & 0x0FU) << 12) | ((byte(1) & 0x3FU) << 6) | (byte(2) & 0x3FU), 3};
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // F0 needs 90..BF after it (else overlong), F4 80..8F (else beyond U+10FFFF).
    const unsigned lowest = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned highest = lead == 0xF4 ? 0x8F : 0xBF;
    if (!continuation(1, lowest, highest) || !continuation(2) || !continuation(3)) return std::nullopt;
    return Utf8Sequence{
        ((lead & 0x07U) << 18) | ((byte(1) & 0x3FU) << 12) | ((byte(2) & 0x3FU) << 6) | (byte(3) & 0x3FU), 4};
  }
  // Leads 80..C1 and F5..FF end up here, and so does a two-byte lead whose continuation is
  // missing.
  return std::nullopt;
}

void AppendUtf8(std::string& out, char32_t point) {
  if (IsHighSurrogate(point) || IsLowSurrogate(point) || point > 0x10FFFF) point = kReplacementCharacter;
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

std::string Utf8(std::wstring_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  auto unitAt = [&text](std::size_t i) {
    // Passing through the unsigned type keeps a signed wchar_t from sign-extending into a value
    // above U+FFFF.
    return static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i]));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint32_t unit = unitAt(i);
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(unitAt(i + 1))) {
      // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      AppendUtf8(bytes, static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00)));
      ++i;
      continue;
    }
    AppendUtf8(bytes, static_cast<char32_t>(unit));  // a lone surrogate is replaced there
  }
  return bytes;
}
