#include "compare/reading/json_tape.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#if defined(METRICS_HAVE_SIMDJSON)
#include <simdjson.h>
#endif

namespace {

using Kind = JsonTape::Kind;
using Problem = TapeOutcome::Problem;

// Builds the tape as a parser meets the document's values, whichever parser it is, and refuses what
// goes beyond the limits or gives a key twice as soon as it is met: nothing is reserved ahead, so a
// document's cost grows only with what it holds up to that point.
struct TapeBuilder {
  const TapeLimits& Limits;
  JsonTape Tape;
  std::vector<std::size_t> Open;    // the objects and arrays not closed yet
  std::vector<std::size_t> Counts;  // their values so far
  std::vector<bool> Arrays;         // which of them are arrays
  Problem Refused = Problem::kNone;
  std::string Message;
  std::string Where;
  std::vector<std::string_view> Keys;  // one object's, while they are checked

  // A report's tape is about a thousand entries: a small start saves the first few growths, whatever
  // the document's size says.
  explicit TapeBuilder(const TapeLimits& limits) : Limits(limits) {
    Tape.Entries.reserve(2048);
    Tape.Text.reserve(8192);
  }

  // The JSON pointer of the value at `depth` of the nesting: the document itself at 0, the open ones
  // at 1 to Open.size() - 1, and at Open.size() the value being added.
  std::string PathTo(std::size_t depth) const {
    std::string path;
    for (std::size_t level = 1; level <= depth; ++level) {
      const std::size_t parent = Open[level - 1];
      const std::size_t child = level < Open.size() ? Open[level] : Tape.Entries.size();
      if (Tape.Entries[parent].Type == Kind::kObject) {
        path += "/" + PointerToken(Tape.TextOf(child - 1));
      } else {
        std::size_t index = 0;
        for (std::size_t entry = parent + 1; entry < child; entry = Tape.Next(entry)) ++index;
        path += "/" + std::to_string(index);
      }
    }
    return path;
  }
  bool Refuse(Problem problem, std::size_t depth, std::string message = {}) {
    Refused = problem;
    Where = PathTo(depth);
    Message = std::move(message);
    return false;
  }
  // Counts a value into the innermost open array (keys count into objects).
  bool Counted() {
    if (Arrays.empty() || !Arrays.back()) return true;
    if (++Counts.back() > Limits.Elements) return Refuse(Problem::kTooManyElements, Open.size() - 1);
    return true;
  }
  bool Add(Kind kind, std::uint64_t bits, bool boolean = false) {
    if (!Counted()) return false;
    JsonTape::Entry entry;
    entry.Type = kind;
    entry.Boolean = boolean;
    entry.Bits = bits;
    entry.End = static_cast<std::uint32_t>(Tape.Entries.size() + 1);
    Tape.Entries.push_back(entry);
    return true;
  }
  bool AddText(Kind kind, std::string_view text) {
    const std::uint64_t bits = (static_cast<std::uint64_t>(text.size()) << 32) | Tape.Text.size();
    Tape.Text.append(text);
    return Add(kind, bits);
  }
  bool Key(std::string_view name) {
    if (++Counts.back() > Limits.Members) return Refuse(Problem::kTooManyMembers, Open.size() - 1);
    return AddText(Kind::kKey, name);
  }
  bool Opened(Kind kind) {
    if (static_cast<int>(Open.size()) >= Limits.Depth) return Refuse(Problem::kTooDeep, Open.size());
    if (!Add(kind, 0)) return false;
    Open.push_back(Tape.Entries.size() - 1);
    Counts.push_back(0);
    Arrays.push_back(kind == Kind::kArray);
    return true;
  }
  bool Closed() {
    const std::size_t opened = Open.back();
    Tape.Entries[opened].End = static_cast<std::uint32_t>(Tape.Entries.size());
    if (Tape.Entries[opened].Type == Kind::kObject && !KeysOnce(opened)) return false;
    Open.pop_back();
    Counts.pop_back();
    Arrays.pop_back();
    return true;
  }
  // An object that gives a key twice shows one reader one value and another the other (the first kept
  // here, the last by most): it is no report at all.
  bool KeysOnce(std::size_t object) {
    std::vector<std::string_view>& keys = Keys;
    keys.clear();
    for (std::size_t entry = object + 1; entry < Tape.Entries[object].End; entry = Tape.Next(entry + 1))
      keys.push_back(Tape.TextOf(entry));
    if (keys.size() < 2) return true;
    if (keys.size() <= 16) {  // a report's objects: pair by pair is cheaper than sorting
      for (std::size_t i = 0; i < keys.size(); ++i) {
        for (std::size_t j = i + 1; j < keys.size(); ++j) {
          if (keys[i] == keys[j])
            return Refuse(Problem::kDuplicateKey, Open.size() - 1, std::string(keys[i]));
        }
      }
      return true;
    }
    std::sort(keys.begin(), keys.end());
    const auto twice = std::adjacent_find(keys.begin(), keys.end());
    if (twice == keys.end()) return true;
    return Refuse(Problem::kDuplicateKey, Open.size() - 1, std::string(*twice));
  }
  TapeOutcome Outcome() {
    if (Refused != Problem::kNone) return {std::nullopt, Refused, std::move(Message), std::move(Where)};
    return {std::move(Tape), Problem::kNone, {}, {}};
  }
};

std::uint64_t BitsOf(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

using json = nlohmann::json;

// The JSON library's streaming parser calls these as it meets the document's values.
struct LibrarySax {
  TapeBuilder& Builder;
  bool OutOfRange = false;
  std::string Problem;

  bool null() { return Builder.Add(Kind::kNull, 0); }
  bool boolean(bool value) { return Builder.Add(Kind::kBoolean, 0, value); }
  bool number_integer(json::number_integer_t value) {
    return Builder.Add(Kind::kInteger, static_cast<std::uint64_t>(value));
  }
  bool number_unsigned(json::number_unsigned_t value) {
    return Builder.Add(value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                           ? Kind::kUnsigned
                           : Kind::kInteger,
                       value);
  }
  bool number_float(json::number_float_t value, const std::string& /*text*/) {
    return Builder.Add(Kind::kFloat, BitsOf(value));
  }
  bool string(std::string& value) { return Builder.AddText(Kind::kString, value); }
  bool binary(json::binary_t& /*value*/) { return false; }  // not in JSON text
  bool start_object(std::size_t /*members*/) { return Builder.Opened(Kind::kObject); }
  bool key(std::string& name) { return Builder.Key(name); }
  bool end_object() { return Builder.Closed(); }
  bool start_array(std::size_t /*elements*/) { return Builder.Opened(Kind::kArray); }
  bool end_array() { return Builder.Closed(); }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& error) {
    // A number no double holds comes here as the library's out-of-range error 406.
    OutOfRange = error.id == 406;
    Problem = error.what();
    const std::size_t tag = Problem.find("] ");
    if (tag != std::string::npos) Problem = Problem.substr(tag + 2);
    // The library quotes what it last read ("; last read: '...'"): whatever file was read, a message
    // never shows what it holds.
    const std::size_t quoted = Problem.find("; last read:");
    if (quoted != std::string::npos) Problem.erase(quoted);
    return false;
  }
};

#if defined(METRICS_HAVE_SIMDJSON)
namespace dom = simdjson::dom;

// One value and everything in it, in document order, into the builder (false: it refused).
bool Walk(dom::element value, TapeBuilder& builder) {
  switch (value.type()) {
    case dom::element_type::OBJECT: {
      if (!builder.Opened(Kind::kObject)) return false;
      for (const dom::key_value_pair member : dom::object(value)) {
        if (!builder.Key(member.key) || !Walk(member.value, builder)) return false;
      }
      return builder.Closed();
    }
    case dom::element_type::ARRAY: {
      if (!builder.Opened(Kind::kArray)) return false;
      for (const dom::element item : dom::array(value)) {
        if (!Walk(item, builder)) return false;
      }
      return builder.Closed();
    }
    case dom::element_type::INT64:
      return builder.Add(Kind::kInteger, static_cast<std::uint64_t>(std::int64_t(value)));
    case dom::element_type::UINT64:
      return builder.Add(Kind::kUnsigned, std::uint64_t(value));
    case dom::element_type::DOUBLE:
      return builder.Add(Kind::kFloat, BitsOf(double(value)));
    case dom::element_type::STRING:
      return builder.AddText(Kind::kString, std::string_view(value));
    case dom::element_type::BOOL:
      return builder.Add(Kind::kBoolean, 0, bool(value));
    case dom::element_type::NULL_VALUE:
      return builder.Add(Kind::kNull, 0);
  }
  return builder.Add(Kind::kNull, 0);
}

// simdjson reads a few bytes beyond the text: a copy with that padding, its buffer kept from document
// to document (a thread's own), as is the parser's.
struct SimdjsonReader {
  dom::parser Parser;
  std::string Padded;
};

// The tape of a document whose root is an object or an array (a report's is an object); nothing when
// simdjson refuses it (its depth limit among the reasons), or the root is neither.
std::optional<TapeOutcome> FastTape(SimdjsonReader& reader, std::string_view text, const TapeLimits& limits) {
  reader.Padded.assign(text);
  reader.Padded.append(simdjson::SIMDJSON_PADDING, ' ');
  dom::element root;
  if (reader.Parser.parse(reader.Padded.data(), text.size(), false).get(root)) return std::nullopt;
  if (!root.is_object() && !root.is_array()) return std::nullopt;
  TapeBuilder builder(limits);
  Walk(root, builder);
  return builder.Outcome();
}

std::optional<TapeOutcome> FastTape(std::string_view text, const TapeLimits& limits) {
  thread_local SimdjsonReader reader;
  std::optional<TapeOutcome> outcome = FastTape(reader, text, limits);
  // A large document's buffers are not kept for the next, which is most likely a report of kilobytes.
  if (reader.Padded.capacity() > (std::size_t{4} << 20)) {
    reader.Padded = std::string();
    reader.Parser = dom::parser();
  }
  return outcome;
}
#endif

}  // namespace

std::string PointerToken(std::string_view key) {
  std::string token;
  for (char c : key) token += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
  return token;
}

TapeOutcome ParseToTapeByLibrary(std::string_view text, const TapeLimits& limits) {
  TapeBuilder builder(limits);
  LibrarySax sax{builder, false, {}};
  if (json::sax_parse(text.begin(), text.end(), &sax)) return builder.Outcome();
  if (builder.Refused != Problem::kNone) return builder.Outcome();
  return {std::nullopt, sax.OutOfRange ? Problem::kNumberOutOfRange : Problem::kNotJson, sax.Problem, {}};
}

bool TapeUsesSimdjson() {
#if defined(METRICS_HAVE_SIMDJSON)
  return true;
#else
  return false;
#endif
}

TapeOutcome ParseToTape(std::string_view text, const TapeLimits& limits) {
  // Offsets and ends are 32 bits: a report is kilobytes, a document beyond 4 GiB is not one.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max())
    return {std::nullopt, Problem::kNotJson, "the document is too large", {}};
#if defined(METRICS_HAVE_SIMDJSON)
  if (std::optional<TapeOutcome> fast = FastTape(text, limits)) return std::move(*fast);
#endif
  return ParseToTapeByLibrary(text, limits);
}
