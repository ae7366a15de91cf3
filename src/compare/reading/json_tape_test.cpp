#include "compare/reading/json_tape.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using Problem = TapeOutcome::Problem;

std::string Described(const TapeOutcome& outcome) {
  std::string text =
      std::to_string(static_cast<int>(outcome.What)) + " " + outcome.Message + " at " + outcome.Where;
  if (!outcome.Tape) return text;
  for (std::size_t i = 0; i < outcome.Tape->Entries.size(); ++i) {
    const JsonTape::Entry& entry = outcome.Tape->Entries[i];
    text += "\n" + std::to_string(static_cast<int>(entry.Type)) + " " + std::to_string(entry.End) + " " +
            std::to_string(entry.Boolean);
    if (entry.Type == JsonTape::Kind::kString || entry.Type == JsonTape::Kind::kKey) {
      text += " \"" + std::string(outcome.Tape->TextOf(i)) + "\"";
    } else {
      char number[64];
      std::snprintf(number, sizeof(number), " %.17g %lld", outcome.Tape->NumberOf(i),
                    static_cast<long long>(outcome.Tape->IntegerOf(i)));
      text += number;
    }
  }
  return text;
}

// Whichever parser fills the tape, the same documents are refused with the same words, and the same
// tape is made of the rest: simdjson where it is built in, the JSON library where it is not or where
// simdjson refuses (so that the library's message is the one shown).
TEST(ParseToTape, EitherParserMakesTheSameTapeAndRefusesTheSameDocuments) {
  const TapeLimits small{3, 4, 3};
  const std::string cases[] = {
      R"({"a": [1, -2, 3.5, true, false, null, "x", {}, []]})",
      R"({"numbers": [0, -0, 1e3, 1.0, 1E-7, 9223372036854775807, 9223372036854775808,
          18446744073709551615, -9223372036854775808, 4.9e-324, 1.7976931348623157e308]})",
      R"({"big": 123456789012345678901234567890})",
      R"({"big": -123456789012345678901234567890})",
      R"({"over": 1e999})",
      R"({"over": -1e400})",
      R"({"text": "caf\u00e9 \ud83d\ude00 \n\t\"\\\/ é"})",
      R"({"lone": "\ud800"})",
      R"({"lone": "\udc00x"})",
      R"({"escape": "\x"})",
      "{\"control\": \"a\x01b\"}",
      "{\"bytes\": \"\xff\xfe\"}",
      "{\"overlong\": \"\xc0\xaf\"}",
      "\xef\xbb\xbf{\"bom\": 1}",
      R"({"a": 1,})",
      R"([1, 2,])",
      R"({"a" 1})",
      R"({"a": 01})",
      R"({"a": 1.})",
      R"({"a": -})",
      R"({"a": .5})",
      R"({"a": tru})",
      R"({"a": nul})",
      R"({"a": truex})",
      R"({"a": 1} {"b": 2})",
      R"({"a": 1} x)",
      R"({"a": 1}   )",
      R"({"a": "unterminated)",
      R"({"a": [1, 2)",
      R"({)",
      R"(])",
      R"(5)",
      R"("text")",
      R"(null)",
      R"({"a": 1, "a": 2})",
      R"({"a": {"b": 1, "c": {}, "b": 2}})",
      R"({"list": [{"k": 1}, {"k": 1, "j": 2, "k": 3}]})",
      R"({"a": 1, "b": {"a": 1}})",
      R"({"\u0061": 1, "a": 2})",
      R"([[[1]]])",
      R"([[[[1]]]])",
      R"({"a": {"b": [{"c": 1}]}})",
      R"({"a": [1, 2, 3, 4]})",
      R"({"a": [1, 2, 3, 4, 5]})",
      R"({"a": [[1, 2, 3, 4, 5]]})",
      R"({"a": 1, "b": 2, "c": 3})",
      R"({"x": {"a": 1, "b": 2, "c": 3, "d": 4}})",
      R"({"a~/b": {"a": 1, "a": 1}})",
  };
  for (const std::string& text : cases) {
    for (const TapeLimits& limits : {TapeLimits{}, small}) {
      EXPECT_EQ(Described(ParseToTape(text, limits)), Described(ParseToTapeByLibrary(text, limits)))
          << text << " (limits " << limits.Depth << ")";
    }
  }
}

// What is refused, and where: a key given twice, a nesting too deep, an array or object too large.
TEST(ParseToTape, RefusalsNameWhereTheyAre) {
  const TapeLimits small{3, 4, 3};
  struct Case {
    std::string text;
    Problem what;
    std::string message, where;
  };
  const Case cases[] = {
      {R"({"a": 1, "a": 2})", Problem::kDuplicateKey, "a", ""},
      {R"({"a": {"b": 1, "c": {}, "b": 2}})", Problem::kDuplicateKey, "b", "/a"},
      {R"({"list": [{"k": 1}, {"k": 1, "j": 2, "k": 3}]})", Problem::kDuplicateKey, "k", "/list/1"},
      {R"({"\u0061": 1, "a": 2})", Problem::kDuplicateKey, "a", ""},
      {R"({"a~/b": {"a": 1, "a": 1}})", Problem::kDuplicateKey, "a", "/a~0~1b"},
      {R"([[[[1]]]])", Problem::kTooDeep, "", "/0/0/0"},
      {R"({"a": [1, {"b": {"c": {}}}]})", Problem::kTooDeep, "", "/a/1/b"},
      {R"({"a": [1, 2, 3, 4, 5]})", Problem::kTooManyElements, "", "/a"},
      {R"([[1], [1, 2, 3, 4, 5]])", Problem::kTooManyElements, "", "/1"},
      {R"({"x": {"a": 1, "b": 2, "c": 3, "d": 4}})", Problem::kTooManyMembers, "", "/x"},
      {R"({"over": 1e999})", Problem::kNumberOutOfRange, "number overflow parsing '1e999'", ""},
  };
  for (const Case& c : cases) {
    const TapeOutcome outcome = ParseToTape(c.text, small);
    EXPECT_FALSE(outcome.Tape) << c.text;
    EXPECT_EQ(outcome.What, c.what) << c.text;
    EXPECT_EQ(outcome.Where, c.where) << c.text;
    if (!c.message.empty()) {
      EXPECT_EQ(outcome.Message, c.message) << c.text;
    }
  }
  // At the limits themselves, all is read.
  for (const char* text : {R"([[[1]]])", R"({"a": [1, 2, 3, 4]})", R"({"a": 1, "b": 2, "c": 3})"})
    EXPECT_TRUE(ParseToTape(text, small).Tape) << text;
}

// A deep document is refused at the limit, not walked to its bottom: twenty million brackets cost what
// the limit's do.
TEST(ParseToTape, ADeepDocumentIsRefusedAtTheLimit) {
  const std::string deep = std::string(1 << 20, '[') + std::string(1 << 20, ']');
  const TapeOutcome outcome = ParseToTape(deep);
  EXPECT_EQ(outcome.What, Problem::kTooDeep);
  EXPECT_EQ(outcome.Where.size(), 2U * static_cast<std::size_t>(TapeLimits{}.Depth));
}

// What chooses the streaming parser for a large document: the counts on its face, strings skipped.
TEST(BeyondLimitsOnItsFace, CountsCommasAndBracketsOutsideStrings) {
  const TapeLimits small{3, 4, 3};
  const std::pair<const char*, bool> cases[] = {
      {R"([1, 2, 3, 4])", false},
      {R"([1, 2, 3, 4, 5])", true},
      {R"([[1, 2, 3, 4], [1, 2, 3, 4]])", false},
      {R"([1, [2, 3, 4, 5, 6], 7])", true},
      {R"({"a": 1, "b": 2, "c": 3})", false},
      {R"({"a": 1, "b": 2, "c": 3, "d": 4})", true},
      {R"([[[1]]])", false},
      {R"([[[[1]]]])", true},
      {R"({"a": {"b": [{}]}})", true},
      {R"(["a,b,c,d,e", "[[[["])", false},
      {R"(["\",[[[[,,,,", 1])", false},
      {R"(["\\", 1, 2, 3, 4])", true},
  };
  for (const auto& [text, beyond] : cases) EXPECT_EQ(BeyondLimitsOnItsFace(text, small), beyond) << text;
}

}  // namespace
