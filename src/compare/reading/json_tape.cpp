#include "compare/reading/json_tape.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

namespace {

using Kind = JsonTape::Kind;
using Problem = TapeOutcome::Problem;

// An object that gives a key twice shows one reader one value and another the other (the first kept
// here, the last by most): it is no report at all. The key given twice among `count` (reordered), or
// null.
const std::string_view* GivenTwice(std::string_view* keys, std::size_t count) {
  if (count < 2) return nullptr;
  if (count <= 16) {  // a report's objects: pair by pair is cheaper than sorting
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t j = i + 1; j < count; ++j) {
        if (keys[i] == keys[j]) return keys + i;
      }
    }
    return nullptr;
  }
  std::sort(keys, keys + count);
  const std::string_view* twice = std::adjacent_find(keys, keys + count);
  return twice == keys + count ? nullptr : twice;
}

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
  bool CheckKeys = true;               // off where the document was checked already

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
    if (CheckKeys && Tape.Entries[opened].Type == Kind::kObject && !KeysOnce(opened)) return false;
    Open.pop_back();
    Counts.pop_back();
    Arrays.pop_back();
    return true;
  }
  bool KeysOnce(std::size_t object) {
    Keys.clear();
    for (std::size_t entry = object + 1; entry < Tape.Entries[object].End; entry = Tape.Next(entry + 1))
      Keys.push_back(Tape.TextOf(entry));
    const std::string_view* twice = GivenTwice(Keys.data(), Keys.size());
    if (twice == nullptr) return true;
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

// The checks the builder makes as it fills a tape, made on simdjson's DOM in the same order, so that
// the same document is refused for the same reason at the same place, with nothing stored but the
// way to the value being checked and the keys of the open objects.
struct DomChecker {
  const TapeLimits& Limits;
  struct Step {
    std::string_view Key;   // the member it is, in an object
    std::size_t Index = 0;  // the element it is, in an array
    bool Member = false;
  };
  std::vector<Step> Path;              // from the document to the value being checked
  std::vector<std::string_view> Keys;  // of the open objects, the innermost last
  Problem Refused = Problem::kNone;
  std::string Message;
  std::string Where;

  static bool Nests(dom::element value) {
    const dom::element_type type = value.type();
    return type == dom::element_type::OBJECT || type == dom::element_type::ARRAY;
  }
  bool Refuse(Problem problem, std::string message = {}) {
    Refused = problem;
    Message = std::move(message);
    for (const Step& step : Path)
      Where += "/" + (step.Member ? PointerToken(step.Key) : std::to_string(step.Index));
    return false;
  }
  bool TooDeep() const { return Path.size() >= static_cast<std::size_t>(std::max(Limits.Depth, 0)); }
  bool Nested(dom::element value, Step step) {
    Path.push_back(step);
    if (!Check(value)) return false;
    Path.pop_back();
    return true;
  }
  // The value at the end of Path, and everything in it.
  bool Check(dom::element value) {
    switch (value.type()) {
      case dom::element_type::OBJECT: {
        if (TooDeep()) return Refuse(Problem::kTooDeep);
        const std::size_t first = Keys.size();
        std::size_t members = 0;
        for (const dom::key_value_pair member : dom::object(value)) {
          if (++members > Limits.Members) return Refuse(Problem::kTooManyMembers);
          Keys.push_back(member.key);
          if (Nests(member.value) && !Nested(member.value, {member.key, 0, true})) return false;
        }
        const std::string_view* twice = GivenTwice(Keys.data() + first, Keys.size() - first);
        if (twice != nullptr) return Refuse(Problem::kDuplicateKey, std::string(*twice));
        Keys.resize(first);
        return true;
      }
      case dom::element_type::ARRAY: {
        if (TooDeep()) return Refuse(Problem::kTooDeep);
        std::size_t index = 0;
        for (const dom::element item : dom::array(value)) {
          if (index == Limits.Elements) {
            // The builder checks a nested value's depth before it counts it.
            if (Nests(item) && Path.size() + 1 >= static_cast<std::size_t>(std::max(Limits.Depth, 0))) {
              Path.push_back({{}, index, false});
              return Refuse(Problem::kTooDeep);
            }
            return Refuse(Problem::kTooManyElements);
          }
          if (Nests(item) && !Nested(item, {{}, index, false})) return false;
          ++index;
        }
        return true;
      }
      default:
        return true;
    }
  }
};

// Whether the document may go beyond the limits or give a key twice: one walk over simdjson's tape words,
// each word met once, an object's or array's count read from its first word, an object's keys compared
// among themselves as it closes. Only a document it flags is walked by DomChecker, which finds the first
// problem in document order as the builder would; for a sound one this walk is all the checking there is.
struct WordChecker {
  const std::uint64_t* Words;
  const std::uint8_t* Texts;
  const TapeLimits& Limits;
  std::size_t Deepest;
  std::vector<std::string_view>& Keys;  // of the open objects, the innermost last

  // How far a scalar's word moves the walk (a number takes two words): looked up, not branched on, since
  // a report's words come in no order a branch predictor learns.
  static const std::array<std::uint8_t, 256>& Steps() {
    static const std::array<std::uint8_t, 256> steps = [] {
      std::array<std::uint8_t, 256> table{};
      table.fill(1);
      for (const char number : {'l', 'u', 'd'}) table[static_cast<std::uint8_t>(number)] = 2;
      return table;
    }();
    return steps;
  }
  static bool Nests(std::uint64_t word) {
    const auto kind = static_cast<std::uint8_t>(word >> 56);
    return kind == '{' || kind == '[';
  }
  static bool IsNumber(std::uint64_t word) {
    const auto kind = static_cast<std::uint8_t>(word >> 56);
    return kind == 'd' || kind == 'l' || kind == 'u';
  }
  // The object or array at `at`, nested `depth` deep, and everything in it.
  bool Flagged(std::uint64_t at, std::size_t depth) {
    const std::array<std::uint8_t, 256>& steps = Steps();
    const std::uint64_t word = Words[at];
    const bool object = static_cast<std::uint8_t>(word >> 56) == '{';
    constexpr std::uint32_t kSaturated = simdjson::internal::JSON_COUNT_MASK;
    const std::uint32_t count = static_cast<std::uint32_t>(word >> 32) & kSaturated;
    if (depth >= Deepest || count > (object ? Limits.Members : Limits.Elements) || count == kSaturated)
      return true;
    const std::uint64_t close = static_cast<std::uint32_t>(word) - 1;
    if (!object) {
      for (std::uint64_t item = at + 1; item < close;) {
        const std::uint64_t value = Words[item];
        // A number, as most elements are (a metric's cycles): a branch the processor predicts, so that it
        // knows the next element's place before this word is loaded, where a step looked up would wait.
        if (__builtin_expect(static_cast<int>(IsNumber(value)), 1) != 0) {
          item += 2;
          continue;
        }
        if (Nests(value)) {
          if (Flagged(item, depth + 1)) return true;
          item = static_cast<std::uint32_t>(value);
        } else {
          item += steps[static_cast<std::uint8_t>(value >> 56)];
        }
      }
      return false;
    }
    const std::size_t first = Keys.size();
    for (std::uint64_t key = at + 1; key < close;) {
      const std::uint8_t* text = Texts + (Words[key] & simdjson::internal::JSON_VALUE_MASK);
      std::uint32_t length = 0;
      std::memcpy(&length, text, sizeof(length));
      Keys.emplace_back(reinterpret_cast<const char*>(text + sizeof(length)), length);
      const std::uint64_t value = Words[key + 1];
      if (Nests(value)) {
        if (Flagged(key + 1, depth + 1)) return true;
        key = static_cast<std::uint32_t>(value);
      } else {
        key += 1U + steps[static_cast<std::uint8_t>(value >> 56)];
      }
    }
    if (GivenTwice(Keys.data() + first, Keys.size() - first) != nullptr) return true;
    Keys.resize(first);
    return false;
  }
};

bool MayBeRefused(const dom::document& document, const TapeLimits& limits,
                  std::vector<std::string_view>& keys) {
  keys.clear();
  keys.reserve(256);  // kept from document to document: a report's open objects hold fewer keys
  WordChecker checker{document.tape.get(), document.string_buf.get(), limits,
                      static_cast<std::size_t>(std::max(limits.Depth, 0)), keys};
  return checker.Flagged(1, 0);  // word 1: the root, an object or an array
}

// simdjson reads a few bytes beyond the text: a copy with that padding, its buffer kept from document
// to document (a thread's own), as is the parser's.
struct SimdjsonReader {
  dom::parser Parser;
  std::string Padded;
  std::vector<std::string_view> Keys;  // one object's, while the pass over the words checks them
};

SimdjsonReader& ThreadReader() {
  thread_local SimdjsonReader reader;
  return reader;
}

// A large document's buffers are not kept for the next, which is most likely a report of kilobytes.
struct ReleasedAfter {
  SimdjsonReader& Reader;
  ReleasedAfter(const ReleasedAfter&) = delete;
  ReleasedAfter& operator=(const ReleasedAfter&) = delete;
  ~ReleasedAfter() {
    constexpr std::size_t kKept = std::size_t{4} << 20;
    if (Reader.Padded.capacity() > kKept || Reader.Parser.capacity() > kKept) {
      Reader.Padded = std::string();
      Reader.Parser = dom::parser();
    }
  }
};

// Below this size a document's DOM costs little whatever it holds; above it, one that goes beyond the
// limits on its face is left to the streaming parser, which refuses it where it goes beyond, before
// simdjson would have spent 16 bytes on each of its numbers (README: "What a report may hold").
constexpr std::size_t kScannedFrom = std::size_t{1} << 20;

// The document in simdjson's DOM, checked (`root` set when it passed); nothing when simdjson is not the
// parser for it: one beyond the limits on its face, one simdjson refuses (its own depth limit among the
// reasons), or a root neither object nor array.
std::optional<TapeOutcome> Checked(SimdjsonReader& reader, std::string_view text, bool spare,
                                   const TapeLimits& limits, dom::element& root) {
  if (text.size() >= kScannedFrom && BeyondLimitsOnItsFace(text, limits)) return std::nullopt;
  const char* parsed = text.data();
  if (!spare) {
    reader.Padded.assign(text);
    reader.Padded.append(simdjson::SIMDJSON_PADDING, ' ');
    parsed = reader.Padded.data();
  }
  if (reader.Parser.parse(parsed, text.size(), false).get(root)) return std::nullopt;
  if (!root.is_object() && !root.is_array()) return std::nullopt;
  if (!MayBeRefused(reader.Parser.doc, limits, reader.Keys)) return TapeOutcome{};
  DomChecker checker{limits, {}, {}, Problem::kNone, {}, {}};
  if (!checker.Check(root))
    return TapeOutcome{std::nullopt, checker.Refused, std::move(checker.Message), std::move(checker.Where)};
  return TapeOutcome{};
}

// Every check made already: the builder only records.
const TapeLimits kNoLimits{std::numeric_limits<int>::max(), std::numeric_limits<std::size_t>::max(),
                           std::numeric_limits<std::size_t>::max()};

std::optional<TapeOutcome> FastTape(std::string_view text, const TapeLimits& limits) {
  SimdjsonReader& reader = ThreadReader();
  const ReleasedAfter release{reader};
  dom::element root;
  std::optional<TapeOutcome> checked = Checked(reader, text, false, limits, root);
  if (!checked || checked->What != Problem::kNone) return checked;
  TapeBuilder builder(kNoLimits);
  builder.CheckKeys = false;
  Walk(root, builder);
  return builder.Outcome();
}
#endif

}  // namespace

std::string PointerToken(std::string_view key) {
  std::string token;
  for (char c : key) token += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
  return token;
}

bool BeyondLimitsOnItsFace(std::string_view text, const TapeLimits& limits) {
  std::vector<std::size_t> commas;  // of each open array or object
  std::vector<bool> arrays;
  const std::size_t depth = static_cast<std::size_t>(std::max(limits.Depth, 0));
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const char c = *at++;
    switch (c) {
      case '"':
        while (at < end) {
          const char d = *at++;
          if (d == '\\') {
            ++at;
          } else if (d == '"') {
            break;
          }
        }
        break;
      case '[':
      case '{':
        if (commas.size() >= depth) return true;
        commas.push_back(0);
        arrays.push_back(c == '[');
        break;
      case ']':
      case '}':
        if (commas.empty()) return false;
        commas.pop_back();
        arrays.pop_back();
        break;
      case ',':
        if (!commas.empty() && ++commas.back() >= (arrays.back() ? limits.Elements : limits.Members))
          return true;
        break;
      default:
        break;
    }
  }
  return false;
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

#if defined(METRICS_HAVE_SIMDJSON)
std::optional<TapeOutcome> ReadWithSimdjson(std::string_view text, bool spare,
                                            const std::function<void(const simdjson::dom::document&)>& read,
                                            const TapeLimits& limits) {
  if (text.size() >= std::numeric_limits<std::uint32_t>::max())
    return TapeOutcome{std::nullopt, Problem::kNotJson, "the document is too large", {}};
  SimdjsonReader& reader = ThreadReader();
  const ReleasedAfter release{reader};
  dom::element root;
  std::optional<TapeOutcome> checked = Checked(reader, text, spare, limits, root);
  if (checked && checked->What == Problem::kNone) read(reader.Parser.doc);
  return checked;
}
#endif

TapeOutcome ParseToTape(std::string_view text, const TapeLimits& limits) {
  // Offsets and ends are 32 bits: a report is kilobytes, a document beyond 4 GiB is not one.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max())
    return {std::nullopt, Problem::kNotJson, "the document is too large", {}};
#if defined(METRICS_HAVE_SIMDJSON)
  if (std::optional<TapeOutcome> fast = FastTape(text, limits)) return std::move(*fast);
#endif
  return ParseToTapeByLibrary(text, limits);
}
