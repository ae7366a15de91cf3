#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One JSON value as read back from the program's output.
struct JsonValue {
  enum class Kind { kNull, kBoolean, kNumber, kString, kArray, kObject };
  Kind Type = Kind::kNull;
  bool Boolean = false;
  std::string Number;  // as written
  // A string's UTF-16 code units: \uXXXX escapes as written (a lone surrogate included), and each raw
  // byte as the unit of the same value (the output is ISO 8859-1).
  std::u16string Text;
  std::vector<JsonValue> Items;       // an array's elements, or an object's member values
  std::vector<std::u16string> Names;  // an object's member names, beside their values in Items
};

// The one JSON value (RFC 8259 grammar) that `text` holds with nothing but white space around it.
std::optional<JsonValue> ParseJson(std::string_view text);

// True when `text` is one JSON value with nothing but white space around it.
bool IsValidJson(std::string_view text);

// The units of an ASCII or ISO 8859-1 text, for comparing with JsonValue::Text.
std::u16string Units(std::string_view text);
