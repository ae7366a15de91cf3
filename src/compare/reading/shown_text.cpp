#include "compare/reading/shown_text.h"

#include <cstdint>
#include <optional>

#include "common/utf8.h"

namespace {

constexpr char32_t kFirstStrongIsolate = 0x2068;
constexpr char32_t kPopDirectionalIsolate = 0x2069;

constexpr char kHex[] = "0123456789abcdef";

void AppendByteEscape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

bool IsBidiControl(char32_t point) {
  return point == 0x061C || point == 0x200E || point == 0x200F || (point >= 0x202A && point <= 0x202E) ||
         (point >= 0x2066 && point <= 0x2069);
}

bool IsIsolateStart(char32_t point) { return point >= 0x2066 && point <= 0x2068; }

// Unicode's Default_Ignorable_Code_Point: what a renderer shows as nothing at all, so that a name holding
// one reads as another ("guard.exe" with a zero-width space) or as an empty cell (tag characters).
bool IsDefaultIgnorable(char32_t point) {
  struct Range {
    char32_t First;
    char32_t Last;
  };
  static constexpr Range kRanges[] = {
      {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
      {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
      {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
      {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  for (const Range& range : kRanges) {
    if (point >= range.First && point <= range.Last) return true;
  }
  return false;
}

// What a terminal would act on rather than show, and what it would show as nothing.
bool ActsOnATerminal(char32_t point) {
  return point < 0x20 || (point >= 0x7F && point <= 0x9F) || point == 0x2028 || point == 0x2029 ||
         IsBidiControl(point) || IsDefaultIgnorable(point);
}

// The blocks of the right-to-left scripts (Hebrew, Arabic, Syriac, Thaana, N'Ko and their neighbours,
// the presentation forms, and those of the supplementary planes): a value with none of them and no
// bidirectional control cannot reorder its neighbours.
bool IsRightToLeft(char32_t point) {
  return (point >= 0x0590 && point <= 0x08FF) || (point >= 0xFB1D && point <= 0xFDFF) ||
         (point >= 0xFE70 && point <= 0xFEFF) || (point >= 0x10800 && point <= 0x10FFF) ||
         (point >= 0x1E800 && point <= 0x1EFFF);
}

// Calls `each(point, bytes)` for every well-formed sequence and `invalid(byte)` for every other byte.
template <typename Each, typename Invalid>
void Walk(std::string_view text, Each each, Invalid invalid) {
  for (std::size_t at = 0; at < text.size();) {
    const std::optional<Utf8Sequence> decoded = DecodeUtf8At(text, at);
    if (!decoded) {
      invalid(static_cast<unsigned char>(text[at]));
      ++at;
      continue;
    }
    each(decoded->Point, text.substr(at, decoded->Length));
    at += decoded->Length;
  }
}

}  // namespace

std::string PointEscape(char32_t point) {
  const bool wide = point > 0xFFFF;
  std::string escape = wide ? "\\U" : "\\u";
  for (int shift = wide ? 28 : 12; shift >= 0; shift -= 4) escape += kHex[(point >> shift) & 0xF];
  return escape;
}

std::string TerminalText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  Walk(
      text,
      [&shown](char32_t point, std::string_view bytes) {
        if (ActsOnATerminal(point)) {
          shown += PointEscape(point);
        } else {
          shown += bytes;
        }
      },
      [&shown](unsigned char byte) { AppendByteEscape(shown, byte); });
  return shown;
}

std::string NameText(std::string_view bytes) {
  std::string name;
  name.reserve(bytes.size());
  Walk(
      bytes, [&name](char32_t, std::string_view sequence) { name += sequence; },
      [&name](unsigned char byte) { AppendByteEscape(name, byte); });
  return name;
}

std::string NameTextOfUtf16(std::u16string_view units) {
  std::string name;
  name.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      AppendUtf8(name, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (high || low) {
      name += PointEscape(unit);
    } else {
      AppendUtf8(name, unit);
    }
  }
  return name;
}

std::string WithoutStrayIsolateEnds(std::string_view value) {
  std::string kept;
  kept.reserve(value.size());
  int open = 0;  // isolates the value itself opened and has not closed
  Walk(
      value,
      [&](char32_t point, std::string_view bytes) {
        if (IsIsolateStart(point)) ++open;
        if (point == kPopDirectionalIsolate) {
          if (open == 0) return;
          --open;
        }
        kept += bytes;
      },
      [&kept](unsigned char byte) { kept += static_cast<char>(byte); });
  return kept;
}

std::string Isolated(std::string_view value) {
  bool needed = false;
  Walk(
      value,
      [&needed](char32_t point, std::string_view) {
        needed = needed || IsRightToLeft(point) || IsBidiControl(point);
      },
      [](unsigned char) {});
  if (!needed) return std::string(value);
  std::string isolated;
  AppendUtf8(isolated, kFirstStrongIsolate);
  isolated += WithoutStrayIsolateEnds(value);
  AppendUtf8(isolated, kPopDirectionalIsolate);
  return isolated;
}

void WriteMessage(std::ostream& err, std::string_view message) {
  err << "metrics-compare: " << TerminalText(message) << "\n";
}

std::string MarkdownText(std::string_view text) {
  std::string escaped;
  for (const char c : TerminalText(text)) {
    // ':' and '@' start Markdown's extended autolinks (http:, mailto:, user@host) and '$' its math;
    // any ASCII punctuation may be escaped. An escaped ':' or '.' stops the links found while inlines
    // are read (http://, www.), but e-mail addresses are found afterwards in the text as read, escapes
    // gone: the comment after '@' splits that text. A renderer that finds mentions or emoji in the
    // page after Markdown (@name, :name:) may still find them: the escape keeps the table and the
    // links, no more.
    if (std::string_view("\\`*_{}[]()<>#+-.!|~&:@$").find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
    if (c == '@') escaped += "<!-- -->";
  }
  return escaped;
}
