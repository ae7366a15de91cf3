#include "compare/reading/report_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

#include "compare/reading/json_tape.h"
#include "compare/reading/report_open.h"
#include "compare/reading/shown_text.h"

namespace {

using Kind = JsonTape::Kind;

// What is wrong with a document, and where: thrown from deep in the checks, caught once in ReadReport.
struct BadReport {
  std::string What;
  std::string Path;
};

// The shortest text that reads back as `value` ("1e+30", not "1.0000000000000000e+30").
std::string Shortest(double value) {
  char text[64];
  for (int digits = 6; digits <= 17; ++digits) {
    std::snprintf(text, sizeof(text), "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

// What no detailed report comes near (README: "What a report may hold"): a document beyond them is
// refused by the member that goes beyond, before anything is made of it.
constexpr std::size_t kMostElements = std::size_t{1} << 20;  // of any array the reader walks
constexpr std::int64_t kMostCycles = std::int64_t{1} << 20;  // a run's: a week of default cycles
constexpr std::size_t kMostMetrics = 256;                    // the catalogue has 14
constexpr std::size_t kMostAgents = 10000;     // processes busy during a run, in all or in one metric
constexpr std::size_t kMostArguments = 16384;  // a command line holds at most 32,767 characters
constexpr std::size_t kMostWarnings = 10000;
constexpr std::size_t kLongestText = 98304;  // a path or command line of 32,767 UTF-16 units, as UTF-8
constexpr std::size_t kLongestName = 128;    // a metric's name: the catalogue's longest is 15
// The largest whole number read; beyond 2^53 a double no longer holds every whole number.
constexpr std::int64_t kLargestWhole = std::numeric_limits<std::int64_t>::max();
constexpr double kExactWhole = 9007199254740992.0;

// A value of the document as the parser left it: an entry of the tape, or an element of simdjson's
// DOM. Both answer alike for the same document (the tests and a fuzzer hold them together).
struct TapeValue {
  const JsonTape* Tape = nullptr;
  std::size_t Entry = 0;

  Kind Type() const { return Tape->Entries[Entry].Type; }
  // The member `key`'s value, if the object has one.
  bool Member(std::string_view key, TapeValue& found) const {
    const std::size_t end = Tape->Entries[Entry].End;
    for (std::size_t entry = Entry + 1; entry < end; entry = Tape->Next(entry + 1)) {
      if (Tape->TextOf(entry) == key) {
        found = {Tape, entry + 1};
        return true;
      }
    }
    return false;
  }
  // Calls `visit` with each element of the array, in order, while it returns true.
  template <typename Visit>
  void Elements(Visit visit) const {
    const std::size_t end = Tape->Entries[Entry].End;
    for (std::size_t entry = Entry + 1; entry < end; entry = Tape->Next(entry)) visit(TapeValue{Tape, entry});
  }
  std::size_t Size() const {
    std::size_t size = 0;
    Elements([&size](const TapeValue&) { ++size; });
    return size;
  }
  std::string_view Text() const { return Tape->TextOf(Entry); }
  double Number() const { return Tape->NumberOf(Entry); }
  std::int64_t Integer() const { return Tape->IntegerOf(Entry); }
  bool Boolean() const { return Tape->Entries[Entry].Boolean; }
};

#if defined(METRICS_HAVE_SIMDJSON)
// A value of simdjson's DOM, read from its tape words directly: a word of 64 bits per value (its kind in
// the top byte), a number's bits in the word after, an object's or array's first word holding the index
// after its last and the count of what it holds, a text's word its offset in the buffer of texts (a
// 32-bit length, then the bytes). simdjson's own iterators are a layer of checks over the same words.
struct DomValue {
  const std::uint64_t* Words = nullptr;
  const std::uint8_t* Texts = nullptr;
  std::uint32_t At = 0;
  Kind Type_ = Kind::kNull;
  // In an object: the key after the last member found (0: none found yet). The reader asks for members
  // in about the order a report has them, so most are found at the first key compared.
  mutable std::uint32_t Next = 0;

  static Kind KindOf(std::uint64_t word) {
    switch (static_cast<char>(word >> 56)) {
      case '{':
        return Kind::kObject;
      case '[':
        return Kind::kArray;
      case 'l':
        return Kind::kInteger;
      case 'u':
        return Kind::kUnsigned;
      case 'd':
        return Kind::kFloat;
      case '"':
        return Kind::kString;
      case 't':
      case 'f':
        return Kind::kBoolean;
      default:
        return Kind::kNull;
    }
  }
  static DomValue Of(const simdjson::dom::document& document) {
    return Make(document.tape.get(), document.string_buf.get(), 1);  // word 0 is the root's
  }
  static DomValue Make(const std::uint64_t* words, const std::uint8_t* texts, std::uint32_t at) {
    DomValue value;
    value.Words = words;
    value.Texts = texts;
    value.At = at;
    value.Type_ = KindOf(words[at]);
    return value;
  }
  // The index after the value at `at`.
  std::uint32_t After(std::uint32_t at) const {
    const std::uint64_t word = Words[at];
    switch (static_cast<char>(word >> 56)) {
      case '{':
      case '[':
        return static_cast<std::uint32_t>(word);
      case 'l':
      case 'u':
      case 'd':
        return at + 2;
      default:
        return at + 1;
    }
  }
  std::string_view TextAt(std::uint32_t at) const {
    const std::uint8_t* text = Texts + (Words[at] & simdjson::internal::JSON_VALUE_MASK);
    std::uint32_t length = 0;
    std::memcpy(&length, text, sizeof(length));
    return {reinterpret_cast<const char*>(text + sizeof(length)), length};
  }
  // Whether the key at `at` is `key`: the length first, then the bytes, of a length the compiler knows.
  [[gnu::always_inline]] bool KeyIs(std::uint32_t at, std::string_view key) const {
    const std::uint8_t* text = Texts + (Words[at] & simdjson::internal::JSON_VALUE_MASK);
    std::uint32_t length = 0;
    std::memcpy(&length, text, sizeof(length));
    return length == key.size() && std::memcmp(text + sizeof(length), key.data(), key.size()) == 0;
  }
  std::uint32_t Close() const { return static_cast<std::uint32_t>(Words[At]) - 1; }

  Kind Type() const { return Type_; }
  // Inlined where the key is named, so that the key's length is known there and its bytes compared
  // without a call.
  [[gnu::always_inline]] bool Member(std::string_view key, DomValue& found) const {
    const std::uint32_t close = Close();
    const std::uint32_t first = At + 1;
    const std::uint32_t from = Next == 0 ? first : Next;
    for (std::uint32_t field = from; field < close; field = After(field + 1)) {
      if (KeyIs(field, key)) return Found(field, found);
    }
    for (std::uint32_t field = first; field < from; field = After(field + 1)) {
      if (KeyIs(field, key)) return Found(field, found);
    }
    return false;
  }
  bool Found(std::uint32_t field, DomValue& found) const {
    found = Make(Words, Texts, field + 1);
    Next = After(field + 1);
    return true;
  }
  template <typename Visit>
  void Elements(Visit visit) const {
    const std::uint32_t close = Close();
    for (std::uint32_t item = At + 1; item < close; item = After(item)) visit(Make(Words, Texts, item));
  }
  std::size_t Size() const {
    const std::uint32_t count =
        static_cast<std::uint32_t>(Words[At] >> 32) & simdjson::internal::JSON_COUNT_MASK;
    if (count < simdjson::internal::JSON_COUNT_MASK) return count;
    std::size_t size = 0;  // the count saturates
    Elements([&size](const DomValue&) { ++size; });
    return size;
  }
  std::string_view Text() const { return TextAt(At); }
  std::uint64_t Bits() const { return Words[At + 1]; }
  double Number() const {
    if (Type_ == Kind::kInteger) return static_cast<double>(static_cast<std::int64_t>(Bits()));
    if (Type_ == Kind::kUnsigned) return static_cast<double>(Bits());
    double number = 0;
    const std::uint64_t bits = Bits();
    std::memcpy(&number, &bits, sizeof(number));
    return number;
  }
  // A whole number's value, the largest 64-bit signed one beyond it (as the tape has them).
  std::int64_t Integer() const {
    if (Type_ == Kind::kUnsigned) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(Bits());
  }
  bool Boolean() const { return static_cast<char>(Words[At] >> 56) == 't'; }
};
#endif

// A value of the document and the way to it, whose typed readers throw BadReport naming what is wrong
// and where. The path is spelt out only for a message: reading a sound document builds no strings. A
// node refers to its parent, so a node is kept no longer than the one it was taken from.
template <typename Value>
struct Node {
  Value Of;
  const Node* Parent = nullptr;
  const char* Key = nullptr;  // the member it is, or null for an element
  std::size_t Index = 0;      // the element it is

  Kind Type() const { return Of.Type(); }
  bool IsNull() const { return Type() == Kind::kNull; }
  bool IsNumber() const {
    return Type() == Kind::kInteger || Type() == Kind::kUnsigned || Type() == Kind::kFloat;
  }

  std::string Path() const {
    if (Parent == nullptr) return "";
    return Parent->Path() + "/" + (Key != nullptr ? PointerToken(Key) : std::to_string(Index));
  }
  std::string Where() const {
    const std::string path = Path();
    return path.empty() ? "/" : path;
  }
  [[noreturn]] void Fail(const std::string& what) const { throw BadReport{what, Where()}; }

  // The member `key` (a name written in the reader, its length known where it is compiled).
  template <std::size_t Size>
  Node At(const char (&key)[Size]) const {
    if (Type() != Kind::kObject) Fail("expected an object");
    Value found;
    if (!Of.Member(std::string_view(key, Size - 1), found))
      Fail(std::string("the member \"") + key + "\" is missing");
    return Node{found, this, key, 0};
  }
  template <std::size_t Size>
  bool Has(const char (&key)[Size]) const {
    Value found;
    return Type() == Kind::kObject && Of.Member(std::string_view(key, Size - 1), found);
  }

  // Calls `read` with each element of an array, in order; an array of more than `most` elements is
  // refused as it is met (`what`: "cycles", "agents").
  template <typename Read>
  void ForEach(Read read, std::size_t most = kMostElements, const char* what = "elements") const {
    if (Type() != Kind::kArray) Fail("expected an array");
    std::size_t index = 0;
    Of.Elements([&](const Value& item) {
      if (index == most) Fail(std::string("more than ") + std::to_string(most) + " " + what);
      read(Node{item, this, nullptr, index++});
    });
  }
  std::size_t Size() const { return Of.Size(); }

  std::string_view Text(std::size_t longest = kLongestText) const {
    if (Type() != Kind::kString) Fail("expected a string");
    const std::string_view text = Of.Text();
    if (text.size() > longest)
      Fail("a text of " + std::to_string(text.size()) +
           " bytes, longer than any this member holds (at most " + std::to_string(longest) + ")");
    return text;
  }
  std::string String(std::size_t longest = kLongestText) const { return std::string(Text(longest)); }
  std::optional<std::string> StringOrNull() const {
    if (IsNull()) return std::nullopt;
    return String();
  }
  bool Boolean() const {
    if (Type() != Kind::kBoolean) Fail("expected true or false");
    return Of.Boolean();
  }
  double Number() const {
    if (!IsNumber()) Fail("expected a number");
    return Of.Number();
  }
  std::optional<double> NumberOrNull() const {
    if (IsNull()) return std::nullopt;
    return Number();
  }
  // A whole number from `lowest` to `highest`. One written with an exponent or a zero fraction (1e3,
  // 1000.0) is whole too; one beyond the range is named as such, not as a fraction.
  std::int64_t Integer(std::int64_t lowest = 0, std::int64_t highest = kLargestWhole) const {
    std::int64_t value = 0;
    const Kind type = Type();
    if (type == Kind::kInteger || type == Kind::kUnsigned) {
      value = Of.Integer();
      if (type == Kind::kUnsigned) OutOfRange(Of.Number(), highest);
    } else if (type == Kind::kFloat && std::floor(Of.Number()) == Of.Number()) {
      const double whole = Of.Number();
      if (!(whole >= -kExactWhole && whole <= kExactWhole))
        OutOfRange(whole, std::min(highest, static_cast<std::int64_t>(kExactWhole)));
      value = static_cast<std::int64_t>(whole);
    } else {
      Fail("expected a whole number");
    }
    if (value < lowest) Fail("expected a whole number of at least " + std::to_string(lowest));
    if (value > highest) OutOfRange(static_cast<double>(value), highest);
    return value;
  }
  [[noreturn]] void OutOfRange(double value, std::int64_t highest) const {
    Fail("the whole number " + Shortest(value) + " is out of range (at most " + std::to_string(highest) +
         ")");
  }
};

// Seconds no run of the program can take or spend: a figure beyond them is not a time the report's
// units can mean (a forged or corrupted document), and the statistics must not turn it into a verdict
// on infinity. About 31.7 years.
constexpr double kLargestSeconds = 1e9;

template <typename Node>
double Seconds(const Node& node, double value) {
  if (!(value >= 0)) node.Fail("expected seconds of at least 0");
  if (value > kLargestSeconds) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.6g", value);
    node.Fail(std::string(text) + " seconds, more than any run takes (at most 1e9)");
  }
  return value;
}

// A run's times of one metric: one for each of the run's cycles, or its processor times (`cycleTimes`
// false: the system's 100 ns units, not the timer's).
template <typename Node>
std::vector<std::optional<double>> SecondsList(const Node& node, const RunRecord& run, bool cycleTimes) {
  std::vector<std::optional<double>> seconds;
  seconds.reserve(Stated(node, static_cast<std::size_t>(run.Cycles)));
  // One tick of the timer, less the written frequency's rounding to three digits (at most 0.5 %).
  const double tick = 0.99 / static_cast<double>(run.TimerFrequency);
  node.ForEach(
      [&](const Node& item) {
        const std::optional<double> value = item.NumberOrNull();
        if (!value) {
          seconds.emplace_back();
          return;
        }
        seconds.emplace_back(Seconds(item, *value));
        if (!cycleTimes) return;
        char text[128];
        if (*value > 0 && *value < tick) {
          std::snprintf(text, sizeof(text),
                        "%.6g seconds, less than one tick of the report's timer (1/%lld s)", *value,
                        static_cast<long long>(run.TimerFrequency));
          item.Fail(text);
        }
        if (*value > run.WallSeconds) {
          std::snprintf(text, sizeof(text), "%.6g seconds, longer than the whole run (%.6g s)", *value,
                        run.WallSeconds);
          item.Fail(text);
        }
      },
      static_cast<std::size_t>(run.Cycles), "cycles, more than the run has");
  return seconds;
}

// The elements an array states it has, at most `most` (what is reserved for them): the count is one the
// checks have held within the limits already.
template <typename Node>
std::size_t Stated(const Node& node, std::size_t most) {
  return node.Type() == Kind::kArray ? std::min(node.Size(), most) : 0;
}

template <typename Node>
std::uint32_t ProcessId(const Node& node) {
  return static_cast<std::uint32_t>(node.Integer(0, 0xFFFFFFFF));
}

template <typename Node>
std::int32_t Count(const Node& node) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(node.Integer(), INT32_MAX));
}

template <typename Node>
MetricRecord ReadMetric(const Node& node, const RunRecord& run) {
  MetricRecord metric;
  metric.Name = node.At("name").String(kLongestName);
  metric.IterationsPerCycle = node.At("iterationsPerCycle").Integer(1, INT32_MAX);
  const Node cycles = node.At("cycleSeconds");
  metric.CycleSeconds = SecondsList(cycles, run, true);
  if (metric.CycleSeconds.empty()) cycles.Fail("metric " + metric.Name + " has no cycles");
  auto everyCycle = [&run, &metric](const Node& list, std::size_t count) {
    if (count != static_cast<std::size_t>(run.Cycles))
      list.Fail("metric " + metric.Name + " has " + std::to_string(count) + " of the run's " +
                std::to_string(run.Cycles) + " cycles");
  };
  everyCycle(cycles, metric.CycleSeconds.size());
  if (run.FormatVersion >= 2) {
    const Node own = node.At("ownProcessorSeconds");
    if (!own.IsNull()) {
      metric.OwnUserSeconds = SecondsList(own.At("user"), run, false);
      everyCycle(own.At("user"), metric.OwnUserSeconds.size());
      metric.OwnKernelSeconds = SecondsList(own.At("kernel"), run, false);
      everyCycle(own.At("kernel"), metric.OwnKernelSeconds.size());
    }
  }
  const Node agents = node.At("agents");
  metric.Agents.reserve(Stated(agents, kMostAgents));
  agents.ForEach(
      [&metric](const Node& agent) {
        const Node weight = agent.At("weightSeconds");
        const std::uint32_t processId = ProcessId(agent.At("processId"));
        const Node busy = agent.At("busyCycles");
        const std::int32_t busyCycles = Count(busy);
        const Node correlated = agent.At("correlatedCycles");
        const std::int32_t correlatedCycles = Count(correlated);
        metric.Agents.push_back({processId, busyCycles, correlatedCycles, Seconds(weight, weight.Number())});
        for (const auto& [count, counted] :
             {std::pair{&busy, busyCycles}, std::pair{&correlated, correlatedCycles}}) {
          if (static_cast<std::size_t>(counted) > metric.CycleSeconds.size())
            count->Fail("more cycles than metric " + metric.Name + " has");
        }
      },
      kMostAgents, "agents");
  return metric;
}

template <typename Node>
AgentRecord ReadAgent(const Node& node, int version) {
  AgentRecord agent;
  agent.ProcessId = ProcessId(node.At("processId"));
  agent.StartTime = node.At("startTime").StringOrNull();
  agent.Image = node.At("image").StringOrNull();
  agent.Identity = node.At("identity").String();
  if (version >= 2) {
    agent.FileVersion = node.At("fileVersion").StringOrNull();
    agent.OwnerKind = node.At("ownerKind").String();
  }
  agent.ThisProgram = node.At("thisProgram").Boolean();
  agent.InTabularReport = node.At("inTabularReport").Boolean();
  const Node weight = node.At("weightSeconds");
  agent.WeightSeconds = Seconds(weight, weight.Number());
  return agent;
}

template <typename Value>
RunRecord ReadDocument(Value document, const std::string& source) {
  using Node = ::Node<Value>;
  const Node root{document};
  if (root.Type() != Kind::kObject)
    throw BadReport{"not a detailed report: the document is not a JSON object", "/"};
  if (!root.Has("format")) throw BadReport{"not a detailed report: it has no \"format\"", "/"};
  const Node format = root.At("format");
  const std::string name = format.At("name").String();
  if (name != "metrics-detailed-report")
    format.At("name").Fail("not a detailed report: its format is \"" + name + "\"");
  const Node versionNode = format.At("version");
  const std::int64_t version = versionNode.Integer(0, 1000);
  if (version != 1 && version != 2)
    versionNode.Fail("format version " + std::to_string(version) + " is not one this program reads (1 or 2)");

  RunRecord run;
  run.Source = source;
  run.FormatVersion = static_cast<int>(version);
  const Node program = root.At("program");
  run.ProgramVersion = program.At("version").String();
  const Node arguments = program.At("arguments");
  run.Arguments.reserve(Stated(arguments, kMostArguments));
  arguments.ForEach([&run](const Node& argument) { run.Arguments.push_back(argument.String()); },
                    kMostArguments, "arguments");

  const Node facts = root.At("run");
  run.Start = facts.At("start").String();
  const Node wall = facts.At("wallSeconds");
  run.WallSeconds = Seconds(wall, wall.Number());
  if (version >= 2) {
    const Node wait = facts.At("guardWaitSeconds");
    run.GuardWaitSeconds = Seconds(wait, wait.Number());
  }
  run.Volume = facts.At("volume").String();
  run.VolumeReadable = facts.At("volumeReadable").Boolean();
  run.Cycles = facts.At("cycles").Integer(1, kMostCycles);
  run.DetectionMode = facts.At("detectionMode").Boolean();
  run.ScaleFactor = facts.At("scaleFactor").NumberOrNull();
  run.DurationSeconds = facts.At("durationSeconds").Integer();
  run.SettleWaitMs = facts.At("settleWaitMs").Integer();
  run.Sampling = facts.At("sampling").Boolean();
  run.ReportAllAgents = facts.At("reportAllAgents").Boolean();
  run.LowPriority = facts.At("lowPriority").Boolean();

  const Node machine = root.At("machine");
  run.WindowsVersion = machine.At("windowsVersion").String();
  run.LogicalProcessors = machine.At("logicalProcessors").Integer();
  run.TimerFrequency = machine.At("timerFrequency").Integer(1);
  if (version >= 2) {
    run.ProcessorModel = machine.At("processorModel").String();
    run.EmulationLayer = machine.At("emulationLayer").StringOrNull();
  }

  // A metric listed twice would be one run's two answers to one question: neither copy can be taken
  // for the run's (the comparison kept the first, the tables both), so the document is refused.
  const Node metrics = root.At("metrics");
  run.Metrics.reserve(Stated(metrics, kMostMetrics));
  metrics.ForEach(
      [&run](const Node& metric) {
        run.Metrics.push_back(ReadMetric(metric, run));
        const std::string& read = run.Metrics.back().Name;
        // A run has at most 256 metrics: comparing with those before costs less than a set's nodes.
        const bool twice = std::any_of(run.Metrics.begin(), run.Metrics.end() - 1,
                                       [&read](const MetricRecord& before) { return before.Name == read; });
        if (twice) metric.At("name").Fail("metric " + read + " is listed twice");
      },
      kMostMetrics, "metrics");
  const Node agents = root.At("agents");
  run.Agents.reserve(Stated(agents, kMostAgents));
  agents.ForEach([&run](const Node& agent) { run.Agents.push_back(ReadAgent(agent, run.FormatVersion)); },
                 kMostAgents, "agents");
  const Node warnings = root.At("warnings");
  run.Warnings.reserve(Stated(warnings, kMostWarnings));
  warnings.ForEach(
      [&run](const Node& warning) {
        run.Warnings.push_back({warning.At("code").String(), warning.At("message").String()});
      },
      kMostWarnings, "warnings");
  return run;
}

// A key as a message shows it: a long one cut (it may be built to flood the terminal).
std::string ShownKey(const std::string& key) {
  constexpr std::size_t kShown = 64;
  return key.size() <= kShown ? key : key.substr(0, kShown) + "...";
}

// The message for a document refused before it is read.
ReadOutcome Refused(const TapeOutcome& parsed, const std::string& source) {
  const TapeLimits limits;
  const std::string where = " (at " + (parsed.Where.empty() ? std::string("/") : parsed.Where) + ")";
  switch (parsed.What) {
    case TapeOutcome::Problem::kNumberOutOfRange:
      return Failure{source + ": a number out of range (" + parsed.Message + "): not a detailed report"};
    case TapeOutcome::Problem::kDuplicateKey:
      // Readers differ on which of the two counts: the document shows each a different run.
      return Failure{source + ": the member \"" + ShownKey(parsed.Message) +
                     "\" is given twice in one object: not a detailed report" + where};
    case TapeOutcome::Problem::kTooDeep:
      return Failure{source + ": nested more than " + std::to_string(limits.Depth) +
                     " deep, deeper than any detailed report" + where};
    case TapeOutcome::Problem::kTooManyElements:
      return Failure{source + ": an array of more than " + std::to_string(limits.Elements) +
                     " elements, more than any detailed report holds" + where};
    case TapeOutcome::Problem::kTooManyMembers:
      return Failure{source + ": an object of more than " + std::to_string(limits.Members) +
                     " members, more than any detailed report holds" + where};
    case TapeOutcome::Problem::kNone:
    case TapeOutcome::Problem::kNotJson:
      break;
  }
  return Failure{source + ": not JSON (" + parsed.Message + "): truncated, or not a detailed report"};
}

template <typename Value>
ReadOutcome ReadRoot(Value root, const std::string& source) {
  try {
    RunRecord run = ReadDocument(root, source);
    run.Identity = IdentityOf(run);
    return run;
  } catch (const BadReport& bad) {
    return Failure{source + ": " + bad.What + " (at " + bad.Path + ")"};
  }
}

ReadOutcome ReadTape(const TapeOutcome& parsed, const std::string& source) {
  if (!parsed.Tape) return Refused(parsed, source);
  return ReadRoot(TapeValue{&*parsed.Tape, 0}, source);
}

}  // namespace

std::vector<double> PerIterationSeconds(const MetricRecord& metric) {
  std::vector<double> values;
  if (metric.IterationsPerCycle <= 0) return values;
  for (const std::optional<double>& seconds : metric.CycleSeconds) {
    if (seconds && std::isfinite(*seconds))
      values.push_back(*seconds / static_cast<double>(metric.IterationsPerCycle));
  }
  return values;
}

namespace {

// `spare`: kTextSpare bytes are allocated past the text's end.
ReadOutcome ReadText(std::string_view text, bool spare, const std::string& source) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
    return Failure{source + ": the file is empty: not a detailed report"};
#if defined(METRICS_HAVE_SIMDJSON)
  // The record straight from simdjson's DOM, checked as the tape would be, where simdjson reads it.
  ReadOutcome read = Failure{};
  const std::optional<TapeOutcome> checked =
      ReadWithSimdjson(text, spare, [&read, &source](const simdjson::dom::document& document) {
        read = ReadRoot(DomValue::Of(document), source);
      });
  if (checked)
    return checked->What == TapeOutcome::Problem::kNone ? std::move(read) : Refused(*checked, source);
  return ReadTape(ParseToTapeByLibrary(text), source);
#else
  static_cast<void>(spare);
  return ReadTape(ParseToTape(text), source);
#endif
}

#if defined(METRICS_HAVE_SIMDJSON)
static_assert(simdjson::SIMDJSON_PADDING <= kTextSpare, "a file's text is parsed where it is");
#endif

}  // namespace

ReadOutcome ReadReport(std::string_view text, const std::string& source) {
  return ReadText(text, false, source);
}

ReadOutcome ReadReport(const std::string& text, const std::string& source) {
  return ReadText(text, text.capacity() - text.size() >= kTextSpare, source);
}

ReadOutcome ReadReportByLibrary(std::string_view text, const std::string& source) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
    return Failure{source + ": the file is empty: not a detailed report"};
  return ReadTape(ParseToTapeByLibrary(text), source);
}
