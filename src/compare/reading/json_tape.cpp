#include "compare/reading/json_tape.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

// The library's streaming parser calls these as it meets the document's values.
struct TapeWriter {
  JsonTape Tape;
  std::vector<std::size_t> Open;  // the objects and arrays not closed yet
  std::string Problem;
  bool OutOfRange = false;

  void Add(JsonTape::Entry entry) {
    entry.End = static_cast<std::uint32_t>(Tape.Entries.size() + 1);
    Tape.Entries.push_back(entry);
  }
  void AddText(JsonTape::Kind kind, const std::string& text) {
    JsonTape::Entry entry;
    entry.Type = kind;
    entry.TextOffset = static_cast<std::uint32_t>(Tape.Text.size());
    entry.TextLength = static_cast<std::uint32_t>(text.size());
    Tape.Text += text;
    Add(entry);
  }
  bool Opened(JsonTape::Kind kind) {
    Open.push_back(Tape.Entries.size());
    JsonTape::Entry entry;
    entry.Type = kind;
    Add(entry);
    return true;
  }
  bool Closed() {
    Tape.Entries[Open.back()].End = static_cast<std::uint32_t>(Tape.Entries.size());
    Open.pop_back();
    return true;
  }

  bool null() {
    Add({});
    return true;
  }
  bool boolean(bool value) {
    JsonTape::Entry entry;
    entry.Type = JsonTape::Kind::kBoolean;
    entry.Boolean = value;
    Add(entry);
    return true;
  }
  bool number_integer(json::number_integer_t value) {
    JsonTape::Entry entry;
    entry.Type = JsonTape::Kind::kInteger;
    entry.Integer = value;
    entry.Float = static_cast<double>(value);
    Add(entry);
    return true;
  }
  bool number_unsigned(json::number_unsigned_t value) {
    JsonTape::Entry entry;
    entry.Type = JsonTape::Kind::kUnsigned;
    entry.Integer = value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                        ? std::numeric_limits<std::int64_t>::max()
                        : static_cast<std::int64_t>(value);
    entry.Float = static_cast<double>(value);
    Add(entry);
    return true;
  }
  bool number_float(json::number_float_t value, const std::string& /*text*/) {
    JsonTape::Entry entry;
    entry.Type = JsonTape::Kind::kFloat;
    entry.Float = value;
    Add(entry);
    return true;
  }
  bool string(std::string& value) {
    AddText(JsonTape::Kind::kString, value);
    return true;
  }
  bool binary(json::binary_t& /*value*/) { return false; }  // not in JSON text
  bool start_object(std::size_t /*members*/) { return Opened(JsonTape::Kind::kObject); }
  bool key(std::string& name) {
    AddText(JsonTape::Kind::kKey, name);
    return true;
  }
  bool end_object() { return Closed(); }
  bool start_array(std::size_t /*elements*/) { return Opened(JsonTape::Kind::kArray); }
  bool end_array() { return Closed(); }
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

}  // namespace

TapeOutcome ParseToTape(std::string_view text) {
  TapeWriter writer;
  // Offsets and ends are 32 bits: a report is kilobytes, a document beyond 4 GiB is not one.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max())
    return {std::nullopt, "the document is too large", false};
  writer.Tape.Entries.reserve(text.size() / 8);
  writer.Tape.Text.reserve(text.size() / 2);
  if (!json::sax_parse(text.begin(), text.end(), &writer))
    return {std::nullopt, writer.Problem, writer.OutOfRange};
  return {std::move(writer.Tape), {}, false};
}
