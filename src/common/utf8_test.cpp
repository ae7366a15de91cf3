#include "common/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(Utf8, Cases) {
  struct Case {
    std::wstring text;
    std::string bytes;
  };
  const Case cases[] = {
      {L"C:\\a.exe", "C:\\a.exe"},
      {L"caf\u00e9", "caf\xc3\xa9"},
      {L"\u0416", "\xd0\x96"},
      {std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xf0\x9f\x98\x80"},  // a pair of UTF-16 units
      {std::wstring{wchar_t(0xD800), L'x'}, "\xef\xbf\xbdx"},                // a lone surrogate
      {std::wstring{wchar_t(0xDC00)}, "\xef\xbf\xbd"},
      {std::wstring{wchar_t(0xDBFF), wchar_t(0xDFFF)}, "\xf4\x8f\xbf\xbf"},          // the last code point
      {std::wstring{wchar_t(0xDC00), wchar_t(0xD800)}, "\xef\xbf\xbd\xef\xbf\xbd"},  // a pair the wrong way
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8(c.text), c.bytes);
}

// Each length's first and last code point, and what UTF-8 cannot carry.
TEST(AppendUtf8, Cases) {
  struct Case {
    char32_t point;
    std::string bytes;
  };
  const Case cases[] = {
      {0x0, std::string(1, '\0')},
      {0x7F, "\x7f"},
      {0x80, "\xc2\x80"},
      {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0xD7FF, "\xed\x9f\xbf"},
      {0xD800, "\xef\xbf\xbd"},  // a surrogate is no character
      {0xDFFF, "\xef\xbf\xbd"},
      {0xE000, "\xee\x80\x80"},
      {0xFFFF, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
      {0x110000, "\xef\xbf\xbd"},  // beyond Unicode
  };
  for (const Case& c : cases) {
    std::string out = "<";
    AppendUtf8(out, c.point);
    EXPECT_EQ(out, "<" + c.bytes) << static_cast<std::uint32_t>(c.point);
  }
}

TEST(DecodeUtf8At, Cases) {
  struct Case {
    std::string text;
    std::size_t length;  // 0: no sequence starts there
    char32_t point;
  };
  const Case cases[] = {
      {"a", 1, U'a'},
      {std::string(1, '\0'), 1, 0},
      {"\xc3\xa9", 2, 0xE9},
      {"\xe2\x82\xac", 3, 0x20AC},
      {"\xf0\x9f\x98\x80", 4, 0x1F600},
      {"\xf0\x90\x80\x80", 4, 0x10000},
      {"\xf4\x8f\xbf\xbf", 4, 0x10FFFF},
      {"\xef\xbf\xbf", 3, 0xFFFF},
      {"\xed\x9f\xbf", 3, 0xD7FF},
      {"\x80", 0, 0},  // a continuation byte alone
      {"\xbf", 0, 0},
      {"\xc0\x80", 0, 0},  // overlong forms
      {"\xc1\xbf", 0, 0},
      {"\xe0\x9f\xbf", 0, 0},
      {"\xf0\x8f\xbf\xbf", 0, 0},
      {"\xed\xa0\x80", 0, 0},  // surrogates
      {"\xed\xbf\xbf", 0, 0},
      {"\xf4\x90\x80\x80", 0, 0},  // beyond U+10FFFF
      {"\xf5\x80\x80\x80", 0, 0},
      {"\xff", 0, 0},
      {"\xc3", 0, 0},  // cut short
      {"\xe2\x82", 0, 0},
      {"\xf0\x9f\x98", 0, 0},
      {"\xc3"
       "a",
       0, 0},  // a continuation that is not one
      {"\xe2\x28\xac", 0, 0},
      {"\xf0\x9f\x28\x80", 0, 0},
      {"\xf0\x9f\x98\x28", 0, 0},
  };
  for (const Case& c : cases) {
    const std::optional<Utf8Sequence> decoded = DecodeUtf8At(c.text, 0);
    EXPECT_EQ(decoded ? decoded->Length : 0, c.length) << c.text;
    if (decoded) {
      EXPECT_EQ(static_cast<std::uint32_t>(decoded->Point), static_cast<std::uint32_t>(c.point)) << c.text;
    }
  }
  // Read at an offset, and not past the end of the view.
  const std::optional<Utf8Sequence> later = DecodeUtf8At("ab\xc3\xa9", 2);
  ASSERT_TRUE(later);
  EXPECT_EQ(static_cast<std::uint32_t>(later->Point), 0xE9U);
  EXPECT_EQ(later->Length, 2U);
  EXPECT_FALSE(DecodeUtf8At(std::string_view("\xc3\xa9", 1), 0));
}

// Every code point the encoder writes, the decoder reads back whole.
TEST(DecodeUtf8At, ReadsBackEveryCodePointTheEncoderWrites) {
  for (char32_t point = 0; point <= 0x10FFFF; ++point) {
    if (point >= 0xD800 && point <= 0xDFFF) continue;
    std::string bytes;
    AppendUtf8(bytes, point);
    const std::optional<Utf8Sequence> decoded = DecodeUtf8At(bytes, 0);
    ASSERT_TRUE(decoded) << static_cast<std::uint32_t>(point);
    ASSERT_EQ(decoded->Point, point);
    ASSERT_EQ(decoded->Length, bytes.size());
  }
}

}  // namespace
