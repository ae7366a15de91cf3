/*
 * Reads one JSON text into JsonValue with a recursive-descent Parser that moves a single position
 * through the text. Value dispatches on the first character to Object, Array, String, Number or a
 * literal, and Document then requires that only white space follows. Any failure makes the whole
 * parse yield nullopt, dropping the partly filled value. Strings are kept as UTF-16 units without
 * decoding, and Units widens expected text the same way.
 */
#include "json_check.h"

#include <cctype>

namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<JsonValue> Document() {
    SkipSpace();
    JsonValue value;
    if (!Value(0, value)) return std::nullopt;
    SkipSpace();
    if (pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  // A value inside more than 64 enclosing arrays or objects fails, which bounds the recursion.
  static constexpr int kMaxDepth = 64;

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  bool Take(char c) {
    if (Peek() != c || AtEnd()) return false;
    ++pos_;
    return true;
  }
  void SkipSpace() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) ++pos_;
  }
  // substr stops at the end of the text, so a truncated word such as "tru" fails to match.
  bool Literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool Value(int depth, JsonValue& value) {
    if (depth > kMaxDepth) return false;
    // A 'n' leaves Type at its kNull default and a 'f' leaves Boolean false. Any other character
    // is tried as a number, so a stray character fails there.
    switch (Peek()) {
      case '{':
        value.Type = JsonValue::Kind::kObject;
        return Object(depth, value);
      case '[':
        value.Type = JsonValue::Kind::kArray;
        return Array(depth, value);
      case '"':
        value.Type = JsonValue::Kind::kString;
        return String(value.Text);
      case 't':
        value.Type = JsonValue::Kind::kBoolean;
        value.Boolean = true;
        return Literal("true");
      case 'f':
        value.Type = JsonValue::Kind::kBoolean;
        return Literal("false");
      case 'n':
        return Literal("null");
      default:
        value.Type = JsonValue::Kind::kNumber;
        return Number(value.Number);
    }
  }

  bool Object(int depth, JsonValue& object) {
    Take('{');
    SkipSpace();
    if (Take('}')) return true;
    for (;;) {
      SkipSpace();
      // Names and Items grow together, so index i of each forms one member. Duplicate names are
      // kept in order.
      object.Names.emplace_back();
      if (!String(object.Names.back())) return false;
      SkipSpace();
      if (!Take(':')) return false;
      SkipSpace();
      object.Items.emplace_back();
      if (!Value(depth + 1, object.Items.back())) return false;
      SkipSpace();
      if (Take('}')) return true;
      // A trailing comma before '}' fails on the next loop, because String requires an opening
      // quote.
      if (!Take(',')) return false;
    }
  }

  bool Array(int depth, JsonValue& array) {
    Take('[');
    SkipSpace();
    if (Take(']')) return true;
    for (;;) {
      SkipSpace();
      array.Items.emplace_back();
      if (!Value(depth + 1, array.Items.back())) return false;
      SkipSpace();
      if (Take(']')) return true;
      if (!Take(',')) return false;
    }
  }

  static int HexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
  }

  bool String(std::u16string& text) {
    if (!Take('"')) return false;
    while (!AtEnd()) {
      // Raw bytes of 0x80 and above become the unit of the same value, which matches ISO 8859-1.
      const auto c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') {
        text += static_cast<char16_t>(c);
        continue;
      }
      if (AtEnd()) return false;
      const char escape = text_[pos_++];
      if (escape == 'u') {
        unsigned unit = 0;
        for (int i = 0; i < 4; ++i) {
          const int digit = AtEnd() ? -1 : HexValue(text_[pos_++]);
          if (digit < 0) return false;
          unit = unit * 16 + static_cast<unsigned>(digit);
        }
        text += static_cast<char16_t>(unit);
        continue;
      }
      constexpr std::string_view kEscapes = "\"\\/bfnrt";
      constexpr std::u16string_view kMeanings = u"\"\\/\b\f\n\r\t";
      // The escape's position in kEscapes picks the same position in kMeanings: 'n' is index 5,
      // which gives '\n'.
      const std::size_t which = kEscapes.find(escape);
      if (which == std::string_view::npos) return false;
      text += kMeanings[which];
    }
    // The text ended before a closing quote.
    return false;
  }

  bool Digits() {
    const std::size_t start = pos_;
    while (!AtEnd() && std::isdigit(static_cast<unsigned char>(Peek()))) ++pos_;
    return pos_ > start;
  }

  bool Number(std::string& written) {
    const std::size_t start = pos_;
    Take('-');
    // A leading 0 takes no further digits, so in "01" the leftover 1 fails the parse in Document
    // or in the enclosing container.
    if (Peek() == '0') {
      ++pos_;
    } else if (!Digits()) {
      return false;
    }
    if (Take('.') && !Digits()) return false;
    if (Peek() == 'e' || Peek() == 'E') {
      ++pos_;
      if (!Take('+')) Take('-');
      if (!Digits()) return false;
    }
    // The number is kept as its written text, with no conversion to a double.
    written = std::string(text_.substr(start, pos_ - start));
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<JsonValue> ParseJson(std::string_view text) { return Parser(text).Document(); }

bool IsValidJson(std::string_view text) { return ParseJson(text).has_value(); }

std::u16string Units(std::string_view text) {
  std::u16string units;
  // Each byte is widened through unsigned char, so 0xE9 becomes U+00E9 and not a negative value.
  for (char c : text) units += static_cast<char16_t>(static_cast<unsigned char>(c));
  return units;
}
