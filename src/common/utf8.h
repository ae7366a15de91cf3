#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// UTF-8, written and read the one way both programs share: every text either writes or compares goes
// through this encoder and this decoder, so that the two agree on every byte.

// The code point of the well-formed UTF-8 sequence at `text[at]`, and its length.
struct Utf8Sequence {
  char32_t Point = 0;
  std::size_t Length = 0;
};

// The sequence at `text[at]`; none when the byte there starts no well-formed one (a stray continuation
// byte, an overlong form, a surrogate, beyond U+10FFFF, or cut short), so that a caller decides what
// becomes of that one byte.
std::optional<Utf8Sequence> DecodeUtf8At(std::string_view text, std::size_t at);

// Appends the UTF-8 of `point`; a surrogate or a value beyond U+10FFFF, which UTF-8 cannot carry,
// becomes U+FFFD.
void AppendUtf8(std::string& out, char32_t point);

// The UTF-8 of a wide text: UTF-16 on Windows (a pair of surrogates is one code point), one code point
// a unit natively; a lone surrogate becomes U+FFFD.
std::string Utf8(std::wstring_view text);
