/*
 * Checks by table how shown_text.h turns untrusted text into what is shown: TerminalText's
 * escapes, NameText's and NameTextOfUtf16's file names, Isolated's wrapping, WriteMessage's line
 * and MarkdownText's backslashes. Each case pairs an input with the exact bytes expected and
 * streams a label or the input into the failure message, so a failing case names itself. The
 * expected strings are written out by hand rather than produced by PointEscape.
 */
#include "compare/reading/shown_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "common/utf8.h"

namespace {

// Every character a terminal acts on, and every byte that is not UTF-8, shown visibly; all else as it was.
TEST(TerminalText, WhatATerminalWouldActOnIsShownEscaped) {
  // The label is what a failure prints. Text and expectation are std::string so embedded NUL bytes
  // survive; the line-feed case passes an explicit length of 9 for that reason.
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  };
  // Cases sit on each edge of the escaped sets: the last C0 control beside space, DEL, the first
  // and last C1 control beside no-break space, U+202E beside U+202F. Malformed input (overlong
  // forms, surrogates, points past U+10FFFF, cut-short sequences) comes out as one \xHH per byte,
  // and a cut-short sequence keeps the 'A' that ended it.
  const Case cases[] = {
      {"a Windows path, backslashes as they are", "C:\\Program Files\\a.exe", "C:\\Program Files\\a.exe"},
      {"UTF-8 text", "Z\xC3\xBCrich \xE6\x9D\xB1 \xF0\x9F\x98\x80 \xC2\xB5s",
       "Z\xC3\xBCrich \xE6\x9D\xB1 \xF0\x9F\x98\x80 \xC2\xB5s"},
      {"ESC: clear the screen", "\x1B[2J\x1B[H", "\\u001b[2J\\u001b[H"},
      {"OSC 52: set the clipboard", "\x1B]52;c;aGk=\x07", "\\u001b]52;c;aGk=\\u0007"},
      {"OSC 0: set the title", "\x1B]0;ok\x1B\\", "\\u001b]0;ok\\u001b\\"},
      {"line feed, carriage return, tab, NUL", std::string("a\nb\rc\td\0e", 9),
       "a\\u000ab\\u000dc\\u0009d\\u0000e"},
      {"the last C0 control", "\x1F", "\\u001f"},
      {"space, the first that is not", " ", " "},
      {"DEL", "\x7F", "\\u007f"},
      {"the one-byte CSI, U+009B",
       "\xC2\x9B"
       "2J",
       "\\u009b2J"},
      {"the first C1 control", "\xC2\x80", "\\u0080"},
      {"the last C1 control", "\xC2\x9F", "\\u009f"},
      {"no-break space, after C1", "\xC2\xA0", "\xC2\xA0"},
      {"line separator", "\xE2\x80\xA8", "\\u2028"},
      {"paragraph separator", "\xE2\x80\xA9", "\\u2029"},
      {"right-to-left override",
       "a\xE2\x80\xAE"
       "b",
       "a\\u202eb"},
      {"left-to-right embedding, the first", "\xE2\x80\xAA", "\\u202a"},
      {"narrow no-break space, after the overrides", "\xE2\x80\xAF", "\xE2\x80\xAF"},
      {"left-to-right isolate, the first isolate", "\xE2\x81\xA6", "\\u2066"},
      {"pop directional isolate, the last", "\xE2\x81\xA9", "\\u2069"},
      {"invisible separator, shown as nothing", "\xE2\x81\xA3", "\\u2063"},
      {"Arabic letter mark", "\xD8\x9C", "\\u061c"},
      {"left-to-right and right-to-left marks", "\xE2\x80\x8E\xE2\x80\x8F", "\\u200e\\u200f"},
      {"zero-width joiner, shown as nothing", "\xE2\x80\x8D", "\\u200d"},
      {"a name that reads as another: a zero-width space in it",
       "guard\xE2\x80\x8B"
       ".exe",
       "guard\\u200b.exe"},
      {"a name of tag characters, an empty cell otherwise", "\xF3\xA0\x81\x81\xF3\xA0\x81\xBF",
       "\\U000e0041\\U000e007f"},
      {"a byte that is not UTF-8",
       "a\xFF"
       "b",
       "a\\xffb"},
      {"a stray continuation byte", "\x80", "\\x80"},
      {"an overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
      {"an overlong form of three bytes", "\xE0\x80\xAF", "\\xe0\\x80\\xaf"},
      {"a surrogate in UTF-8", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"the last code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"beyond the last code point", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"a sequence cut short by text",
       "\xE2\x80"
       "A",
       "\\xe2\\x80A"},
      {"a sequence cut short by the end", "\xF0\x9F\x98", "\\xf0\\x9f\\x98"},
      {"a backslash sequence as written, not told apart", "\\u001b", "\\u001b"},
  };
  for (const Case& c : cases) EXPECT_EQ(TerminalText(c.text), c.shown) << c.what;
}

// Every default-ignorable code point, which a renderer shows as nothing, is escaped: each range's first
// and last, and its neighbours outside it kept.
TEST(TerminalText, DefaultIgnorableCodePointsAreShownEscaped) {
  struct Range {
    char32_t First;
    char32_t Last;
  };
  // The same seventeen ranges as IsDefaultIgnorable's table. A range dropped or narrowed there
  // fails the first-and-last check. A range widened to take in a checked neighbour fails the
  // neighbour check.
  const Range ranges[] = {
      {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
      {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
      {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
      {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  const auto escaped = [](char32_t point) {
    char text[16];
    if (point > 0xFFFF)
      std::snprintf(text, sizeof text, "\\U%08x", static_cast<unsigned>(point));
    else
      std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(point));
    return std::string(text);
  };
  const auto utf8 = [](char32_t point) {
    std::string text;
    AppendUtf8(text, point);
    return text;
  };
  for (const Range& range : ranges) {
    for (const char32_t point : {range.First, range.Last})
      EXPECT_EQ(TerminalText(utf8(point)), escaped(point));
    // The neighbours outside, but the paragraph separator before U+202A.
    for (const char32_t point : {range.First - 1, range.Last + 1}) {
      // U+2029 is escaped as the paragraph separator, not as a default-ignorable point, so
      // TerminalText does not keep it.
      if (point == 0x2029) continue;
      EXPECT_EQ(TerminalText(utf8(point)), utf8(point)) << static_cast<unsigned>(point);
    }
  }
}

// A file's name: UTF-8 as it is (JSON escapes the controls itself), each other byte as \xHH.
TEST(NameText, BytesThatAreNotUtf8AreEscapedTheRestKept) {
  // NameText escapes only malformed bytes. The ESC and '[' in the second name pass through because
  // they are well-formed UTF-8. The lone byte E9 and the UTF-8-encoded surrogate are escaped byte
  // by byte.
  const std::pair<std::string, std::string> cases[] = {
      {"endpoint-1/2026-12-13.json", "endpoint-1/2026-12-13.json"},
      {"caf\xC3\xA9\x1B[2J.json", "caf\xC3\xA9\x1B[2J.json"},
      {"r\xFF\xFE.json", "r\\xff\\xfe.json"},
      {"latin-1 caf\xE9.json", "latin-1 caf\\xe9.json"},
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},
  };
  for (const auto& [name, text] : cases) EXPECT_EQ(NameText(name), text) << name;
}

// A Windows name: well-formed UTF-16 as UTF-8, each unpaired surrogate as \uHHHH.
TEST(NameTextOfUtf16, UnpairedSurrogatesAreEscapedTheRestConverted) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"C:\\fleet\\a.json", "C:\\fleet\\a.json"},
      {u"Z\u00fcrich \u6771", "Z\xC3\xBCrich \xE6\x9D\xB1"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(u"a") + char16_t(0xD800) + u"b", "a\\ud800b"},
      {std::u16string(u"a") + char16_t(0xDC80), "a\\udc80"},
      {std::u16string(1, char16_t(0xDBFF)), "\\udbff"},
      {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\\udc00\\ud800"},  // a pair in the wrong order
  };
  for (const auto& [units, text] : cases) EXPECT_EQ(NameTextOfUtf16(units), text) << text;
}

// Isolated only where a value could reorder its neighbours, and never able to close its isolate early.
TEST(Isolated, ValuesThatCouldReorderTheirNeighboursAreIsolated) {
  const std::string open = "\xE2\x81\xA8";   // U+2068
  const std::string close = "\xE2\x81\xA9";  // U+2069
  const std::string override = "\xE2\x80\xAE";
  const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
  // In the sixth case the close comes with no isolate open, so it is dropped, and the override
  // alone makes wrapping needed. In the last case U+2066 opens one, the first close pops it and is
  // kept, and the second finds none open and is dropped. The output's second close is therefore
  // the wrapping one.
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Program Files\\guard.exe", "C:\\Program Files\\guard.exe"},
      {"Intel\xC2\xAE Core\xE2\x84\xA2", "Intel\xC2\xAE Core\xE2\x84\xA2"},
      {"", ""},
      {hebrew + ".exe", open + hebrew + ".exe" + close},
      {"exe" + override + "txt", open + "exe" + override + "txt" + close},
      {"a" + close + override + "b", open + "a" + override + "b" + close},  // the stray one dropped
      {"a" + open + "b" + close + "c", open + "a" + open + "b" + close + "c" + close},
      {"\xE2\x81\xA6x" + close + close, open + "\xE2\x81\xA6x" + close + close},  // one of its own, one stray
  };
  for (const auto& [value, isolated] : cases) EXPECT_EQ(Isolated(value), isolated) << value;
  // Called alone, it drops the stray close but adds no wrapping isolate.
  EXPECT_EQ(WithoutStrayIsolateEnds("a" + close + override + "b"), "a" + override + "b");
}

TEST(WriteMessage, OneLineNamedAndMadeFitForATerminal) {
  std::ostringstream err;
  WriteMessage(err, "r\x1B[2J.json: metric M\xE2\x80\xA8 has no cycles\n");
  EXPECT_EQ(err.str(), "metrics-compare: r\\u001b[2J.json: metric M\\u2028 has no cycles\\u000a\n");
}

// A report's text pasted into a ticket stays text: whatever GitHub-flavoured Markdown would read as
// markup, a link, a mention or math is escaped with a backslash, and what a terminal acts on is escaped
// first.
TEST(MarkdownText, EscapesWhatMarkdownWouldInterpret) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain", "CreateProcess 10", "CreateProcess 10"},
      {"a table's column", "Disk|Seq", "Disk\\|Seq"},
      {"a web address", "http://evil.example/x", "http\\://evil\\.example/x"},
      {"an address autolinked without a scheme", "www.evil.example", "www\\.evil\\.example"},
      {"an e-mail address", "admin@evil.example", "admin\\@<!-- -->evil\\.example"},
      {"a mention", "@everyone", "\\@<!-- -->everyone"},
      {"an emoji", ":warning:", "\\:warning\\:"},
      {"math", "$x^2$", "\\$x^2\\$"},
      {"a link", "[a](b)", "\\[a\\]\\(b\\)"},
      {"an image", "![a](b)", "\\!\\[a\\]\\(b\\)"},
      {"a tag and an entity", "<b>&amp;", "\\<b\\>\\&amp;"},
      {"emphasis and code", "*a* _b_ `c` ~d~", "\\*a\\* \\_b\\_ \\`c\\` \\~d\\~"},
      {"a heading, a list, a reference", "# 1. - + #12", "\\# 1\\. \\- \\+ \\#12"},
      {"a backslash", "C:\\Windows", "C\\:\\\\Windows"},
      {"a brace", "{x}", "\\{x\\}"},
      {"a terminal's escape, escaped first", "\x1b[2J", "\\\\u001b\\[2J"},
      {"a zero-width space, escaped first", "guard\xE2\x80\x8B.exe", "guard\\\\u200b\\.exe"},
  };
  for (const Case& c : cases) EXPECT_EQ(MarkdownText(c.text), c.shown) << c.what;
}

}  // namespace
