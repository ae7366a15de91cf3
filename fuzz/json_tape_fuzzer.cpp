// The tape filled by simdjson against the tape filled by the JSON library, whatever the bytes: the same
// documents refused with the same words, the same tape made of the rest (under the usual limits and
// under small ones, so that the refusals for depth, size and keys given twice are reached too).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "compare/reading/json_tape.h"

namespace {

bool Same(const TapeOutcome& a, const TapeOutcome& b) {
  if (a.What != b.What || a.Message != b.Message || a.Where != b.Where ||
      a.Tape.has_value() != b.Tape.has_value())
    return false;
  if (!a.Tape) return true;
  if (a.Tape->Entries.size() != b.Tape->Entries.size()) return false;
  for (std::size_t i = 0; i < a.Tape->Entries.size(); ++i) {
    const JsonTape::Entry& x = a.Tape->Entries[i];
    const JsonTape::Entry& y = b.Tape->Entries[i];
    if (x.Type != y.Type || x.End != y.End || x.Boolean != y.Boolean) return false;
    const bool text = x.Type == JsonTape::Kind::kString || x.Type == JsonTape::Kind::kKey;
    if (text ? a.Tape->TextOf(i) != b.Tape->TextOf(i) : x.Bits != y.Bits) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const TapeLimits& limits : {TapeLimits{}, TapeLimits{3, 4, 3}}) {
    if (!Same(ParseToTape(text, limits), ParseToTapeByLibrary(text, limits))) std::abort();
  }
  return 0;
}
