// Reading detailed reports against the limit, in one run (processor time, medians of three rounds):
//  1. speed: the project's reader (the tape alone, and whole: tape, checks, record, identity) beside
//     reading the files alone, simdjson's DOM parse, the JSON library's DOM parse, Python's json.load and
//     DuckDB's read_json, on the same real-shaped reports; figures as ratios to simdjson's DOM. The whole
//     reader's ratio, the one with a goal, from many rounds that each time it and simdjson back to back:
//     the median of the rounds' ratios with the interval that holds the true median with 95 % confidence;
//  2. bounds: peak memory and processor time per input MiB of reading an honest report against each
//     hostile one, each in a fresh process of its own (this program again, with --measure).
// Figures only; nothing here asserts. Linux only.
//   reader_bench <default-run report> <npm dir> [reports]
#include <simdjson.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compare/reading/json_tape.h"
#include "compare/reading/report_files.h"
#include "compare/reading/report_open.h"
#include "compare/reading/report_reader.h"
#include "statistics/median_interval.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
constexpr int kRounds = 3;
// The whole reader against simdjson: a pair of timings sees the same load on this shared machine, so the
// ratio holds where the times between rows drift. 25 rounds: the 8th smallest and the 8th largest ratio
// hold the median with 95.7 % confidence.
constexpr int kPairedRounds = 25;
constexpr double kReaderGoal = 2.0;

double ProcessorSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string FileText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The output of a command (run by the shell), or "" when it failed.
std::string Output(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, got);
    if (pclose(pipe) != 0) return "";
  }
  return output;
}

// `count` reports like `model`, each cycle's times jittered by a few per cent, written as metrics.exe
// writes them (indented by two).
std::uintmax_t WriteReports(const json& model, const fs::path& folder, int count) {
  fs::create_directories(folder);
  std::mt19937 random(7);
  std::normal_distribution<double> jitter(0.0, 0.03);
  std::uintmax_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    json report = model;
    char start[32];
    std::snprintf(start, sizeof(start), "2026-%02d-%02dT03:53:48.594Z", 1 + i / 28 % 12, 1 + i % 28);
    report["run"]["start"] = start;
    for (auto& metric : report["metrics"]) {
      for (auto& seconds : metric["cycleSeconds"])
        if (seconds.is_number()) seconds = seconds.get<double>() * std::exp(jitter(random));
    }
    const fs::path path = folder / ("report-" + std::to_string(i) + ".json");
    std::ofstream(path) << report.dump(2);
    bytes += fs::file_size(path);
  }
  return bytes;
}

struct Contender {
  const char* Name;
  std::function<double(const std::vector<std::string>&)> Seconds;  // processor seconds for all texts
};

void Speed(const json& model, const fs::path& work, const std::string& npm, int count) {
  const fs::path folder = work / "reports";
  const std::uintmax_t bytes = WriteReports(model, folder, count);
  std::vector<fs::path> paths;
  for (const auto& entry : fs::directory_iterator(folder)) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  // Each file read as metrics-compare reads it (ReadWholeFile: the text with simdjson's padding allocated
  // past it), which the reader and simdjson alike then parse where it is.
  auto read = [](const fs::path& path) { return ReadWholeFile(path, false, std::int64_t{64} << 20).Text; };
  std::vector<std::string> texts;
  texts.reserve(paths.size());
  for (const fs::path& path : paths) texts.push_back(read(path));
  std::size_t sink = 0;
  simdjson::dom::parser dom;
  const std::vector<Contender> contenders = {
      {"reading the files alone",
       [&](const std::vector<std::string>&) {
         const double start = ProcessorSeconds();
         for (const fs::path& path : paths) sink += read(path).size();
         return ProcessorSeconds() - start;
       }},
      {"simdjson DOM parse",
       [&](const std::vector<std::string>& all) {
         const double start = ProcessorSeconds();
         for (const std::string& text : all) {
           simdjson::dom::element root;
           if (!dom.parse(text).get(root)) sink += root["metrics"].get_array().size();
         }
         return ProcessorSeconds() - start;
       }},
      {"JSON library DOM parse (nlohmann)",
       [&](const std::vector<std::string>& all) {
         const double start = ProcessorSeconds();
         for (const std::string& text : all) sink += nlohmann::json::parse(text).size();
         return ProcessorSeconds() - start;
       }},
      {"the project's tape alone",
       [&](const std::vector<std::string>& all) {
         const double start = ProcessorSeconds();
         for (const std::string& text : all) sink += ParseToTape(text).Tape->Entries.size();
         return ProcessorSeconds() - start;
       }},
      {"the project's tape by the JSON library",
       [&](const std::vector<std::string>& all) {
         const double start = ProcessorSeconds();
         for (const std::string& text : all) sink += ParseToTapeByLibrary(text).Tape->Entries.size();
         return ProcessorSeconds() - start;
       }},
      {"the project's reader (ReadReport)",
       [&](const std::vector<std::string>& all) {
         const double start = ProcessorSeconds();
         for (const std::string& text : all) sink += ReadReport(text, "x.json").Value().Metrics.size();
         return ProcessorSeconds() - start;
       }},
      {"Python json.load",
       [&](const std::vector<std::string>&) {
         const std::string seconds = Output(
             "/usr/bin/python3 -c 'import glob,json,sys,time\n"
             "paths=sorted(glob.glob(sys.argv[1]+\"/*.json\"))\n"
             "t=time.process_time()\n"
             "for p in paths:\n"
             "  with open(p,\"rb\") as f: json.load(f)\n"
             "print(time.process_time()-t)' " +
             folder.string());
         return seconds.empty() ? NAN : std::stod(seconds);
       }},
      {"DuckDB read_json (1 thread)",
       [&](const std::vector<std::string>&) {
         const std::string seconds = Output(
             "node --input-type=module -e '"
             "import { createRequire } from \"node:module\";"
             "const { DuckDBInstance } = createRequire(process.argv[1] + "
             "\"/package.json\")(\"@duckdb/node-api\");"
             "const c = await (await DuckDBInstance.create(\":memory:\", { threads: \"1\" })).connect();"
             "const before = process.cpuUsage();"
             "await c.runAndReadAll(`SELECT count(*), sum(len(metrics)) FROM "
             "read_json(\"${process.argv[2]}/*.json\","
             " format = \"auto\", maximum_object_size = 67108864)`);"
             "const used = process.cpuUsage(before);"
             "console.log((used.user + used.system) / 1e6);' " +
             npm + " " + folder.string() + " 2>/dev/null");
         return seconds.empty() ? NAN : std::stod(seconds);
       }},
  };
  constexpr std::size_t kSimdjson = 1;
  constexpr std::size_t kReader = 5;
  std::vector<std::vector<double>> seconds(contenders.size());
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t i = 0; i < contenders.size(); ++i) {
      if (i != kReader) seconds[i].push_back(contenders[i].Seconds(texts));
    }
  }
  // The reader and simdjson back to back in each round, the first of them alternating.
  std::vector<double> ratios;
  for (int round = 0; round < kPairedRounds; ++round) {
    const bool readerFirst = round % 2 == 0;
    const double first = contenders[readerFirst ? kReader : kSimdjson].Seconds(texts);
    const double second = contenders[readerFirst ? kSimdjson : kReader].Seconds(texts);
    seconds[kReader].push_back(readerFirst ? first : second);
    ratios.push_back(readerFirst ? first / second : second / first);
  }
  std::sort(ratios.begin(), ratios.end());
  const MedianInterval interval = MedianConfidenceInterval(ratios.size(), 0.95);
  const double ratio = Median(ratios);
  const double low = ratios[interval.Low];
  const double high = ratios[interval.High];
  const double mb = static_cast<double>(bytes) / 1e6;
  const double simd = Median(seconds[kSimdjson]);
  std::printf(
      "Reading %d real-shaped reports (%.1f MB, indented as metrics.exe writes them), processor time, "
      "median of %d rounds (the tape %s simdjson here):\n",
      count, mb, kRounds, TapeUsesSimdjson() ? "filled by" : "NOT filled by");
  std::printf("  %-40s %10s %10s %14s\n", "", "seconds", "MB/s", "x simdjson DOM");
  for (std::size_t i = 0; i < contenders.size(); ++i) {
    const double s = Median(seconds[i]);
    if (i == kReader) {
      std::printf("  %-40s %10.3f %10.0f %14.2f  (%.2f-%.2f)\n", contenders[i].Name, s, mb / s, ratio, low,
                  high);
    } else {
      std::printf("  %-40s %10.3f %10.0f %14.2f\n", contenders[i].Name, s, mb / s, s / simd);
    }
  }
  std::printf(
      "The project's reader: %d rounds, each timing it and simdjson's DOM parse back to back (the first "
      "alternating); its seconds the median of those rounds, its ratio the median of the rounds' ratios, "
      "in brackets the %.1f %% interval of that median (the ratios %zu from either end).\n",
      kPairedRounds, interval.Coverage * 100, interval.Low + 1);
  // Met only where the whole interval is within the goal, missed only where all of it is beyond.
  const char* verdict = high <= kReaderGoal ? "yes" : low > kReaderGoal ? "NO" : "cannot tell";
  std::printf("ROW|reader / simdjson DOM, same files (95 %% interval)|%.2f (%.2f-%.2f)|<= %.0f|%s\n", ratio,
              low, high, kReaderGoal, verdict);
  if (sink == 0) std::printf("(nothing read)\n");
}

// --- bounds: one document read once in a fresh process ---

long StatusKib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

// Prints "<peak KiB above the text> <processor seconds> <refused?> <message>".
int Measure(const char* file) {
  const std::string text = FileText(file);
  { std::ofstream("/proc/self/clear_refs") << "5"; }  // the peak from here on
  const long before = StatusKib("VmRSS:");
  const double start = ProcessorSeconds();
  // As a view, copied with the padding: the hostile documents go beyond what ReadWholeFile reads.
  const ReadOutcome outcome = ReadReport(std::string_view(text), "x.json");
  const double seconds = ProcessorSeconds() - start;
  const long peak = StatusKib("VmHWM:");
  std::printf("%ld %.6f %d %s\n", peak - before, seconds, outcome.Ok() ? 0 : 1,
              outcome.Error().substr(0, 160).c_str());
  return 0;
}

struct Measured {
  double PeakMib = 0;
  double Seconds = 0;
  bool Refused = false;
  std::string Message;
};

Measured MeasureInChild(const std::string& self, const fs::path& file) {
  std::vector<double> seconds, peaks;
  Measured measured;
  for (int round = 0; round < kRounds; ++round) {
    const std::string line = Output("'" + self + "' --measure '" + file.string() + "'");
    std::istringstream fields(line);
    long peakKib = 0;
    double s = 0;
    int refused = 0;
    fields >> peakKib >> s >> refused;
    std::getline(fields, measured.Message);
    peaks.push_back(static_cast<double>(peakKib) / 1024.0);
    seconds.push_back(s);
    measured.Refused = refused != 0;
  }
  measured.PeakMib = Median(peaks);
  measured.Seconds = Median(seconds);
  return measured;
}

void Bounds(const json& model, const fs::path& work, const std::string& self) {
  const fs::path folder = work / "bounds";
  fs::create_directories(folder);
  auto write = [&folder](const std::string& name, const std::string& text) {
    std::ofstream(folder / name, std::ios::binary) << text;
    return folder / name;
  };
  // An honest long run: the default run's metrics over 20,000 cycles, as metrics.exe writes it.
  json honest = model;
  honest["run"]["cycles"] = 20000;
  honest["run"]["wallSeconds"] = 20000.0;
  for (auto& metric : honest["metrics"]) {
    for (const char* list : {"cycleSeconds"}) {
      json times = json::array();
      for (std::size_t i = 0; i < 20000; ++i) times.push_back(metric[list][i % 10]);
      metric[list] = times;
    }
    for (const char* list : {"user", "kernel"}) {
      json times = json::array();
      for (std::size_t i = 0; i < 20000; ++i) times.push_back(metric["ownProcessorSeconds"][list][i % 10]);
      metric["ownProcessorSeconds"][list] = times;
    }
  }
  const std::string honestText = honest.dump(2);
  const std::string body = model.dump(2).substr(1);  // "\n  \"format\": ..." after a report's "{"
  std::string zeros = "[0";
  for (int i = 1; i < 30000000; ++i) zeros += ",0";
  zeros += "]";
  json manyMetrics = model;
  for (int i = 0; i < 400000; ++i) {
    json metric = model["metrics"][0];
    metric["name"] = "M" + std::to_string(i);
    metric["perIterationSeconds"] = nullptr;
    metric["ownProcessorSeconds"] = nullptr;
    metric["agents"] = json::array();
    manyMetrics["metrics"].push_back(metric);
  }
  json manyAgents = model;
  for (int i = 0; i < 40000; ++i) manyAgents["agents"].push_back(model["agents"][0]);
  json longName = model;
  longName["metrics"][0]["name"] = std::string(10 << 20, 'M');
  std::string nested = "{\"unread\": " + std::string(20000000, '[') + std::string(20000000, ']') + "," + body;
  std::string cycles = model.dump();
  const std::string firstCycles = "\"cycleSeconds\":[";
  const std::size_t at = cycles.find(firstCycles) + firstCycles.size() - 1;
  cycles.replace(at, cycles.find(']', at) - at + 1, zeros);

  const std::vector<std::pair<std::string, fs::path>> files = {
      {"honest: the default run (10 cycles)", write("default.json", model.dump(2))},
      {"honest: a long run (20,000 cycles)", write("long.json", honestText)},
      {"30 million cycles in one metric", write("cycles.json", cycles)},
      {"400,000 metrics", write("metrics.json", manyMetrics.dump())},
      {"40,000 agents", write("agents.json", manyAgents.dump())},
      {"a 10 MB metric name", write("name.json", longName.dump())},
      {"20 million nested arrays nobody reads", write("nested.json", nested)},
  };
  std::printf(
      "\nOne document read once, each in a fresh process (peak memory above the text read, and "
      "processor time, medians of %d; per MiB of input):\n",
      kRounds);
  std::printf("  %-40s %9s %12s %12s  %s\n", "", "MiB", "peak MiB/MiB", "ms/MiB", "outcome");
  double honestPeak = 0, honestMs = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const double mib = static_cast<double>(fs::file_size(files[i].second)) / 1048576.0;
    const Measured m = MeasureInChild(self, files[i].second);
    const double peak = (m.PeakMib + mib) / mib;  // the text counts: it is read before it is parsed
    const double ms = m.Seconds * 1000 / mib;
    if (i == 1) {
      honestPeak = peak;
      honestMs = ms;
    }
    std::printf("  %-40s %9.2f %12.2f %12.2f  %s\n", files[i].first.c_str(), mib, peak, ms,
                m.Refused ? m.Message.c_str() : "read");
    if (i >= 2)
      std::printf("ROW|%s: memory, time per MiB / the long run's|%.2f, %.2f|<= 2, <= 2|%s\n",
                  files[i].first.c_str(), peak / honestPeak, ms / honestMs,
                  peak <= 2 * honestPeak && ms <= 2 * honestMs ? "yes" : "NO");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--measure") return Measure(argv[2]);
  if (argc < 3) {
    std::fprintf(stderr, "usage: reader_bench <report.json> <npm dir> [reports]\n");
    return 2;
  }
  const json model = json::parse(FileText(argv[1]));
  const int count = argc > 3 ? std::stoi(argv[3]) : 2000;
  const fs::path work = fs::temp_directory_path() / ("metrics-reader-bench-" + std::to_string(getpid()));
  Speed(model, work, fs::absolute(argv[2]).string(), count);
  Bounds(model, work, fs::canonical("/proc/self/exe").string());
  fs::remove_all(work);
  return 0;
}
