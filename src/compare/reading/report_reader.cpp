#include "compare/reading/report_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <set>
#include <system_error>

#include "compare/picture/sha256.h"
#include "compare/reading/json_tape.h"
#include "compare/reading/shown_text.h"

namespace {

using Kind = JsonTape::Kind;

// What is wrong with a document, and where: thrown from deep in the checks, caught once in ReadReport.
struct BadReport {
  std::string What;
  std::string Path;
};

std::string Escaped(std::string_view key) {
  std::string escaped;
  for (char c : key) escaped += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
  return escaped;
}

// A value of the document and the way to it, whose typed readers throw BadReport naming what is wrong
// and where. The path is spelt out only for a message: reading a sound document builds no strings. A
// node refers to its parent, so a node is kept no longer than the one it was taken from.
struct Node {
  const JsonTape& Tape;
  std::size_t Entry = 0;
  const Node* Parent = nullptr;
  const char* Key = nullptr;  // the member it is, or null for an element
  std::size_t Index = 0;      // the element it is

  const JsonTape::Entry& Value() const { return Tape.Entries[Entry]; }
  Kind Type() const { return Value().Type; }
  bool IsNull() const { return Type() == Kind::kNull; }
  bool IsNumber() const {
    return Type() == Kind::kInteger || Type() == Kind::kUnsigned || Type() == Kind::kFloat;
  }

  std::string Path() const {
    if (Parent == nullptr) return "";
    return Parent->Path() + "/" + (Key != nullptr ? Escaped(Key) : std::to_string(Index));
  }
  std::string Where() const {
    const std::string path = Path();
    return path.empty() ? "/" : path;
  }
  [[noreturn]] void Fail(const std::string& what) const { throw BadReport{what, Where()}; }

  // The member `key`'s value, or the end of the object when it has none.
  std::size_t Find(const char* key) const {
    const std::size_t end = Value().End;
    for (std::size_t entry = Entry + 1; entry < end; entry = Tape.Next(entry + 1)) {
      if (Tape.TextOf(entry) == key) return entry + 1;
    }
    return end;
  }
  Node At(const char* key) const {
    if (Type() != Kind::kObject) Fail("expected an object");
    const std::size_t found = Find(key);
    if (found == Value().End) Fail(std::string("the member \"") + key + "\" is missing");
    return Node{Tape, found, this, key, 0};
  }
  bool Has(const char* key) const { return Type() == Kind::kObject && Find(key) != Value().End; }

  // Calls `read` with each element of an array, in order.
  template <typename Read>
  void ForEach(Read read) const {
    if (Type() != Kind::kArray) Fail("expected an array");
    std::size_t index = 0;
    for (std::size_t entry = Entry + 1; entry < Value().End; entry = Tape.Next(entry))
      read(Node{Tape, entry, this, nullptr, index++});
  }

  std::string String() const {
    if (Type() != Kind::kString) Fail("expected a string");
    return std::string(Tape.TextOf(Entry));
  }
  std::optional<std::string> StringOrNull() const {
    if (IsNull()) return std::nullopt;
    return String();
  }
  bool Boolean() const {
    if (Type() != Kind::kBoolean) Fail("expected true or false");
    return Value().Boolean;
  }
  double Number() const {
    if (!IsNumber()) Fail("expected a number");
    return Value().Float;
  }
  std::optional<double> NumberOrNull() const {
    if (IsNull()) return std::nullopt;
    return Number();
  }
  std::int64_t Integer(std::int64_t lowest = 0) const {
    if (Type() != Kind::kInteger && Type() != Kind::kUnsigned) Fail("expected a whole number");
    const std::int64_t value = Value().Integer;
    if (value < lowest) Fail("expected a whole number of at least " + std::to_string(lowest));
    return value;
  }
};

// Seconds no run of the program can take or spend: a figure beyond them is not a time the report's
// units can mean (a forged or corrupted document), and the statistics must not turn it into a verdict
// on infinity. About 31.7 years.
constexpr double kLargestSeconds = 1e9;

double Seconds(const Node& node, double value) {
  if (!(value >= 0)) node.Fail("expected seconds of at least 0");
  if (value > kLargestSeconds) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.6g", value);
    node.Fail(std::string(text) + " seconds, more than any run takes (at most 1e9)");
  }
  return value;
}

std::vector<std::optional<double>> SecondsList(const Node& node) {
  std::vector<std::optional<double>> seconds;
  node.ForEach([&seconds](const Node& item) {
    const std::optional<double> value = item.NumberOrNull();
    seconds.push_back(value ? std::optional<double>(Seconds(item, *value)) : std::nullopt);
  });
  return seconds;
}

std::uint32_t ProcessId(const Node& node) {
  return static_cast<std::uint32_t>(std::min<std::int64_t>(node.Integer(), 0xFFFFFFFF));
}

std::int32_t Count(const Node& node) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(node.Integer(), INT32_MAX));
}

MetricRecord ReadMetric(const Node& node, int version) {
  MetricRecord metric;
  metric.Name = node.At("name").String();
  metric.IterationsPerCycle = node.At("iterationsPerCycle").Integer(1);
  const Node cycles = node.At("cycleSeconds");
  metric.CycleSeconds = SecondsList(cycles);
  if (metric.CycleSeconds.empty()) cycles.Fail("metric " + metric.Name + " has no cycles");
  if (version >= 2) {
    const Node own = node.At("ownProcessorSeconds");
    if (!own.IsNull()) {
      metric.OwnUserSeconds = SecondsList(own.At("user"));
      metric.OwnKernelSeconds = SecondsList(own.At("kernel"));
    }
  }
  node.At("agents").ForEach([&metric](const Node& agent) {
    const Node weight = agent.At("weightSeconds");
    metric.Agents.push_back({ProcessId(agent.At("processId")), Count(agent.At("busyCycles")),
                             Count(agent.At("correlatedCycles")), Seconds(weight, weight.Number())});
    for (const char* count : {"busyCycles", "correlatedCycles"}) {
      if (static_cast<std::size_t>(Count(agent.At(count))) > metric.CycleSeconds.size())
        agent.At(count).Fail("more cycles than metric " + metric.Name + " has");
    }
  });
  return metric;
}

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

RunRecord ReadDocument(const JsonTape& tape, const std::string& source) {
  const Node root{tape};
  if (root.Type() != Kind::kObject)
    throw BadReport{"not a detailed report: the document is not a JSON object", "/"};
  if (!root.Has("format")) throw BadReport{"not a detailed report: it has no \"format\"", "/"};
  const Node format = root.At("format");
  const std::string name = format.At("name").String();
  if (name != "metrics-detailed-report")
    format.At("name").Fail("not a detailed report: its format is \"" + name + "\"");
  const Node versionNode = format.At("version");
  const std::int64_t version = versionNode.Integer();
  if (version != 1 && version != 2)
    versionNode.Fail("format version " + std::to_string(version) + " is not one this program reads (1 or 2)");

  RunRecord run;
  run.Source = source;
  run.FormatVersion = static_cast<int>(version);
  const Node program = root.At("program");
  run.ProgramVersion = program.At("version").String();
  program.At("arguments").ForEach([&run](const Node& argument) {
    run.Arguments.push_back(argument.String());
  });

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
  run.Cycles = facts.At("cycles").Integer(1);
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
  if (version >= 2) {
    run.ProcessorModel = machine.At("processorModel").String();
    run.EmulationLayer = machine.At("emulationLayer").StringOrNull();
  }

  // A metric listed twice would be one run's two answers to one question: neither copy can be taken
  // for the run's (the comparison kept the first, the tables both), so the document is refused.
  std::set<std::string> names;
  root.At("metrics").ForEach([&run, &names](const Node& metric) {
    run.Metrics.push_back(ReadMetric(metric, run.FormatVersion));
    if (!names.insert(run.Metrics.back().Name).second)
      metric.At("name").Fail("metric " + run.Metrics.back().Name + " is listed twice");
  });
  root.At("agents").ForEach(
      [&run](const Node& agent) { run.Agents.push_back(ReadAgent(agent, run.FormatVersion)); });
  root.At("warnings").ForEach([&run](const Node& warning) {
    run.Warnings.push_back({warning.At("code").String(), warning.At("message").String()});
  });
  return run;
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

ReadOutcome ReadReport(std::string_view text, const std::string& source) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
    return {std::nullopt, source + ": the file is empty: not a detailed report"};
  const TapeOutcome parsed = ParseToTape(text);
  if (!parsed.Tape) {
    if (parsed.NumberOutOfRange)
      return {std::nullopt,
              source + ": a number out of range (" + parsed.Problem + "): not a detailed report"};
    return {std::nullopt,
            source + ": not JSON (" + parsed.Problem + "): truncated, or not a detailed report"};
  }
  try {
    RunRecord run = ReadDocument(*parsed.Tape, source);
    run.Digest = Sha256Base64(text);
    return {std::move(run), {}};
  } catch (const BadReport& bad) {
    return {std::nullopt, source + ": " + bad.What + " (at " + bad.Path + ")"};
  }
}
