#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A JSON document as one flat array of entries and one buffer of text: what the report reader walks.
// A tree with an allocation for every value would be most of what reading a report costs; reports are
// read by the thousand.
//
// Each value is one entry of 16 bytes; an object's or array's entries follow it, and it knows where
// they end. In an object, each member is its name (an entry of kind kKey) followed by its value.
struct JsonTape {
  enum class Kind : std::uint8_t {
    kNull,
    kBoolean,
    kInteger,   // a whole number written without fraction or exponent, within 64 bits signed
    kUnsigned,  // one beyond 64 bits signed, within 64 bits unsigned
    kFloat,
    kString,
    kKey,
    kArray,
    kObject
  };
  struct Entry {
    Kind Type = Kind::kNull;
    bool Boolean = false;
    std::uint32_t End = 0;   // the index after the last entry of this value (itself + its contents)
    std::uint64_t Bits = 0;  // a number's bits as its kind says; a text's offset (low half) and length
  };
  std::vector<Entry> Entries;
  std::string Text;

  std::string_view TextOf(std::size_t entry) const {
    const std::uint64_t bits = Entries[entry].Bits;
    return std::string_view(Text).substr(static_cast<std::uint32_t>(bits),
                                         static_cast<std::size_t>(bits >> 32));
  }
  // Any number as a double.
  double NumberOf(std::size_t entry) const {
    const Entry& value = Entries[entry];
    if (value.Type == Kind::kInteger) return static_cast<double>(static_cast<std::int64_t>(value.Bits));
    if (value.Type == Kind::kUnsigned) return static_cast<double>(value.Bits);
    double number = 0;
    std::memcpy(&number, &value.Bits, sizeof(number));
    return number;
  }
  // A whole number's value (kInteger), the largest 64-bit signed one for kUnsigned.
  std::int64_t IntegerOf(std::size_t entry) const {
    const Entry& value = Entries[entry];
    if (value.Type == Kind::kUnsigned) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(value.Bits);
  }
  // The value after the one at `entry` in its object or array.
  std::size_t Next(std::size_t entry) const { return Entries[entry].End; }
};

// What no detailed report comes near, so that a document built to exhaust memory is refused early and
// cheaply, by the member that goes beyond (README: "What a report may hold").
struct TapeLimits {
  int Depth = 32;                   // a report nests 5 deep
  std::size_t Elements = 1u << 20;  // of one array: a metric's cycles are the longest
  std::size_t Members = 4096;       // of one object: a report's largest has 15
};

struct TapeOutcome {
  enum class Problem : std::uint8_t {
    kNone,
    kNotJson,           // Message: what the parser said, without its exception's tag
    kNumberOutOfRange,  // a number no double holds, such as 1e999
    kDuplicateKey,      // Message: the key; Where: the object
    kTooDeep,           // Where: the array or object at the limit
    kTooManyElements,   // Where: the array
    kTooManyMembers,    // Where: the object
  };
  std::optional<JsonTape> Tape;
  Problem What = Problem::kNone;
  std::string Message;
  std::string Where;  // a JSON pointer ("/metrics/0"), "" for the document itself
};

// The document's tape, filled by simdjson where it is built in; where simdjson refuses the document
// (or is not built in), the JSON library's streaming parser fills it instead, so that a document that
// is not JSON gets the library's message whatever parser read it first. Both refuse the same documents.
TapeOutcome ParseToTape(std::string_view text, const TapeLimits& limits = {});
// The JSON library's streaming parser alone (what the fallback is; the tests hold the two together).
TapeOutcome ParseToTapeByLibrary(std::string_view text, const TapeLimits& limits = {});
// Whether ParseToTape reads with simdjson in this build.
bool TapeUsesSimdjson();

// Whether a document goes beyond the limits on its face: an array or object with more commas than the
// limits allow values, or brackets nested deeper (strings skipped). Where simdjson is built in, a
// document of a mebibyte or more that does is left to the streaming parser, which refuses it where it
// goes beyond, before a DOM of all of it is built. It only chooses the parser (both refuse the same
// documents alike), so it need not be exact about what is not JSON.
bool BeyondLimitsOnItsFace(std::string_view text, const TapeLimits& limits = {});

// A key as one token of a JSON pointer: "~" as "~0", "/" as "~1".
std::string PointerToken(std::string_view key);

#if defined(METRICS_HAVE_SIMDJSON)
#include <simdjson.h>

#include <functional>

// Where ParseToTape would read the document with simdjson: its DOM, checked as ParseToTape checks, with
// no tape made. Calls `read` with the DOM when the document passes (its root at tape word 1; it lives
// until `read` returns)
// and returns an outcome without a tape (kNone), or what ParseToTape refuses the document for; nothing
// where ParseToTape leaves the document to the JSON library (ParseToTapeByLibrary reads it then).
// `spare`: simdjson::SIMDJSON_PADDING bytes are allocated past the text's end, so it is parsed where it
// is (otherwise a padded copy is parsed).
std::optional<TapeOutcome> ReadWithSimdjson(std::string_view text, bool spare,
                                            const std::function<void(const simdjson::dom::document&)>& read,
                                            const TapeLimits& limits = {});
#endif
