#include "common/path_case.h"

#include <gtest/gtest.h>

namespace {

TEST(UpcasePathUnit, Cases) {
  struct Case {
    char16_t unit, upper;
  };
  const Case cases[] = {
      {u'a', u'A'},
      {u'z', u'Z'},
      {u'A', u'A'},
      {u'\\', u'\\'},
      {u'\u00FC', u'\u00DC'},  // ü
      {u'\u00E9', u'\u00C9'},  // é
      {u'\u00F7', u'\u00F7'},  // ÷ lies among the small letters and is none
      {u'\u00FF', u'\u0178'},  // ÿ
      {u'\u0101', u'\u0100'},  // ā: the pairs of Latin Extended-A alternate
      {u'\u0100', u'\u0100'},
      {u'\u017E', u'\u017D'},                                          // ž
      {u'\u0131', u'\u0131'},                                          // dotless i stays apart from I
      {u'\u017F', u'\u017F'},                                          // long s stays apart from S
      {u'\u03C9', u'\u03A9'},                                          // ω
      {u'\u0436', u'\u0416'},                                          // ж
      {u'\u0451', u'\u0401'},                                          // ё
      {u'\uFF41', u'\uFF21'},                                          // fullwidth a
      {u'\u4E2D', u'\u4E2D'},                                          // no case
      {static_cast<char16_t>(0xD83D), static_cast<char16_t>(0xD83D)},  // a surrogate half is no letter
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(UpcasePathUnit(c.unit)), static_cast<int>(c.upper))
        << static_cast<int>(c.unit);
  }
}

TEST(SamePathIgnoringCase, Cases) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    bool same;
  };
  const Case cases[] = {
      {L"C:\\Tools\\Sampler.exe", L"c:\\tools\\SAMPLER.EXE", true},
      {L"C:\\Programme\\\u00DCberwacher.exe", L"c:\\programme\\\u00FCberwacher.exe", true},
      {L"C:\\\u0416\u0443\u043A.exe", L"C:\\\u0436\u0423\u041A.EXE", true},
      {L"C:\\a.exe", L"C:\\a.ex", false},
      {L"C:\\\u0131.exe", L"C:\\I.exe", false},
      {L"C:\\u.exe", L"C:\\\u00FC.exe", false},
      {L"", L"", true},
  };
  for (const Case& c : cases) EXPECT_EQ(SamePathIgnoringCase(c.a, c.b), c.same) << c.same;
  EXPECT_TRUE(StartsWithPathIgnoringCase(L"C:\\Users\\\u00C9lodie\\x.exe", L"c:\\users\\\u00E9LODIE"));
  EXPECT_FALSE(StartsWithPathIgnoringCase(L"C:\\Users", L"C:\\Users\\"));
}

TEST(PathCaseKey, Cases) {
  struct Case {
    const char* path;
    const char* key;
  };
  const Case cases[] = {
      {"C:\\Tools\\sampler.exe", "C:\\TOOLS\\SAMPLER.EXE"},
      {"C:\\\xC3\xBC"
       "ber.exe",
       "C:\\\xC3\x9C"
       "BER.EXE"},                                 // ü, two bytes, to Ü
      {"\xC3\xBF", "\xC5\xB8"},                    // ÿ to Ÿ: the upper letter's bytes differ
      {"\xE2\xB1\xA5", "\xC8\xBA"},                // ⱥ (three bytes) to Ⱥ (two)
      {"\xE4\xB8\xAD.exe", "\xE4\xB8\xAD.EXE"},    // no case
      {"\xF0\x9F\x98\x80x", "\xF0\x9F\x98\x80X"},  // four bytes kept
      {"a\xFFz", "A\xFFZ"},                        // not UTF-8: the byte kept
      {"\xC3", "\xC3"},                            // cut short
      {"\xE0\x80\xAF", "\xE0\x80\xAF"},            // overlong
      {"\xED\xA0\x80", "\xED\xA0\x80"},            // a surrogate
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PathCaseKey(c.path), c.key) << c.path;
  EXPECT_EQ(PathCaseKey("C:\\\xC3\x9C"
                        "ber.exe"),
            PathCaseKey("c:\\\xC3\xBC"
                        "BER.EXE"));
}

}  // namespace
