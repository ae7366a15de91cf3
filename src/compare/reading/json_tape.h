#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A JSON document as one flat array of entries and one buffer of text, filled by the JSON library's
// streaming parser: what the report reader walks. The library's own tree makes an allocation for
// every value, which is most of what reading a report costs; reports are read by the thousand.
//
// Each value is one entry; an object's or array's entries follow it, and it knows where they end. In
// an object, each member is its name (an entry of kind kKey) followed by its value.
struct JsonTape {
  enum class Kind : std::uint8_t {
    kNull,
    kBoolean,
    kInteger,
    kUnsigned,
    kFloat,
    kString,
    kKey,
    kArray,
    kObject
  };
  struct Entry {
    Kind Type = Kind::kNull;
    bool Boolean = false;
    std::int64_t Integer = 0;      // a whole number's value (one beyond 64 bits signed: the largest)
    double Float = 0;              // every number's value
    std::uint32_t TextOffset = 0;  // strings and keys, in Text
    std::uint32_t TextLength = 0;
    std::uint32_t End = 0;  // the index after the last entry of this value (itself + its contents)
  };
  std::vector<Entry> Entries;
  std::string Text;

  std::string_view TextOf(std::size_t entry) const {
    return std::string_view(Text).substr(Entries[entry].TextOffset, Entries[entry].TextLength);
  }
  // The value after the one at `entry` in its object or array.
  std::size_t Next(std::size_t entry) const { return Entries[entry].End; }
};

struct TapeOutcome {
  std::optional<JsonTape> Tape;
  std::string Problem;  // when the text is not JSON: what the parser said, without its exception's tag
  bool NumberOutOfRange = false;  // the problem is a number no double holds, such as 1e999
};

TapeOutcome ParseToTape(std::string_view text);
