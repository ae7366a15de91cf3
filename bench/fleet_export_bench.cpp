// Prints what exporting a fleet's reports as tables costs (ExportFleet, what `metrics-compare export`
// runs), on documents made from a real detailed report (tests/fixtures/default-run-c10.json: a default
// run of ten cycles, 14 metrics, 7 busy agents), each with its own start and times. Two programs
// from this file, since counting every allocation would slow the timings:
//  - fleet_export_bench, time: 1,000 documents (200 endpoint folders x 5 days) exported, against only
//    reading the same files and parsing them with the JSON library; goals: at most 1.5 times as long,
//    at most 1 s. Elapsed and processor time both: on a machine that other programs keep busy,
//    elapsed time counts their share too;
//  - fleet_export_heap_bench (METRICS_COUNT_HEAP), memory: the export's peak of heap bytes (every
//    operator new of the process counted, less what was live before it) for 10,000 documents (200
//    endpoints x 50 days, links to the files of 1,000) against 1,000; goal: within 10 %. Then 10,000
//    as 2,000 endpoints x 5 days: a folder's names are held while it is walked, so the widest shows.
// Figures only; nothing here asserts. Built on both sides; scripts/bench runs them natively from a
// release build without sanitizers, which make them several times slower.
//   fleet_export_bench [FIXTURES_DIR]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <new>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "compare/fleet/fleet_export.h"
#include "compare/reading/report_files.h"

namespace {

// Live and peak heap bytes, kept by the replaced operator new and delete below (the benchmark runs on
// one thread: plain counters, which cost the timings next to nothing).
std::size_t gLiveBytes = 0;
std::size_t gPeakBytes = 0;

#if defined(METRICS_COUNT_HEAP)
constexpr std::size_t kHeader = alignof(std::max_align_t);  // where each block's size is kept

void* Allocate(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  gLiveBytes += size;
  gPeakBytes = std::max(gPeakBytes, gLiveBytes);
  return static_cast<char*>(block) + kHeader;
}

void Release(void* pointer) noexcept {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - kHeader;
  gLiveBytes -= *static_cast<std::size_t*>(block);
  std::free(block);
}
#endif

}  // namespace

#if defined(METRICS_COUNT_HEAP)
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept {
  return operator new(size, nothrow);
}
void operator delete(void* pointer) noexcept { Release(pointer); }
void operator delete[](void* pointer) noexcept { Release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }
#endif

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// The timings' (fleet_export_heap_bench does without them).
[[maybe_unused]] constexpr int kRounds = 5;

std::string ReadText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string DayName(int day) {
  char text[48];
  std::snprintf(text, sizeof(text), "2026-%02d-%02d", 1 + day / 28, 1 + day % 28);
  return text;
}

constexpr int kDistinctEndpoints = 200;
constexpr int kDistinctDays = 5;

fs::path DocumentPath(const fs::path& folder, int endpoint, int day) {
  char name[48];
  std::snprintf(name, sizeof(name), "endpoint-%04d", endpoint);
  return folder / name / (DayName(day) + ".json");
}

// `endpoints` x `days` documents below `folder`, "endpoint-NNNN/DAY.json". Those of the first 200
// endpoints' first 5 days are written out, each with its own start and times scaled by a factor of its
// own; the others are hard links to them (copies where links cannot be made), read as any other file.
void MakeFleet(const fs::path& folder, const json& report, int endpoints, int days) {
  fs::remove_all(folder);
  std::uint64_t state = 21;
  auto factor = [&state] {  // 0.9 to 1.1, from a 64-bit linear congruential generator
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return 0.9 + 0.2 * static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (int endpoint = 0; endpoint < endpoints; ++endpoint) {
    for (int day = 0; day < days; ++day) {
      const fs::path file = DocumentPath(folder, endpoint, day);
      fs::create_directories(file.parent_path());
      if (endpoint >= kDistinctEndpoints || day >= kDistinctDays) {
        const fs::path original = DocumentPath(folder, endpoint % kDistinctEndpoints, day % kDistinctDays);
        std::error_code error;
        fs::create_hard_link(original, file, error);
        if (error) fs::copy_file(original, file);
        continue;
      }
      json document = report;
      document["run"]["start"] = DayName(day) + "T04:00:00.000Z";
      const double scale = factor();
      for (json& metric : document["metrics"]) {
        for (json& seconds : metric["cycleSeconds"]) seconds = seconds.get<double>() * scale * factor();
      }
      std::ofstream(file, std::ios::binary) << document.dump(2);
    }
  }
}

// Elapsed time, and the process's processor time (user and system, every thread), which other
// programs on a busy machine do not inflate.
struct Timing {
  double Wall = 0;
  double Processor = 0;
};

struct Stopwatch {
  std::chrono::steady_clock::time_point Wall = std::chrono::steady_clock::now();
  std::clock_t Processor = std::clock();
  Timing Read() const {
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - Wall).count(),
            static_cast<double>(std::clock() - Processor) / CLOCKS_PER_SEC};
  }
};

[[maybe_unused]] Timing Median(std::vector<Timing> values) {
  std::sort(values.begin(), values.end(), [](const Timing& a, const Timing& b) { return a.Wall < b.Wall; });
  const double wall = values[values.size() / 2].Wall;
  std::sort(values.begin(), values.end(),
            [](const Timing& a, const Timing& b) { return a.Processor < b.Processor; });
  return {wall, values[values.size() / 2].Processor};
}

struct ExportFigures {
  Timing Time;
  std::size_t PeakHeapBytes = 0;
  std::size_t Exported = 0;
};

// Into an empty folder: removing the tables of the round before is no part of an export.
ExportFigures TimedExport(const fs::path& fleet, const fs::path& tables) {
  fs::remove_all(tables);
  std::ostringstream out, err;
  const std::size_t before = gLiveBytes;
  gPeakBytes = before;
  const Stopwatch stopwatch;
  const FleetExport exported = ExportFleet(Utf8FromPath(tables), {Utf8FromPath(fleet)}, out, err);
  ExportFigures figures{stopwatch.Read(), gPeakBytes - before, exported.Exported};
  if (!exported.TablesWritten || exported.Skipped > 0) std::printf("export failed: %s\n", err.str().c_str());
  return figures;
}

// Only what any reader of these files must do: find them, read each whole, parse it with the JSON library.
[[maybe_unused]] Timing TimedParse(const fs::path& fleet, std::size_t& checksum) {
  const Stopwatch stopwatch;
  std::vector<std::string> errors;
  for (const ReportFile& file : ListReportFiles({Utf8FromPath(fleet)}, errors)) {
    std::ifstream in(file.Path, std::ios::binary);
    std::string text(static_cast<std::size_t>(fs::file_size(file.Path)), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    checksum += nlohmann::json::parse(text).size();
  }
  return stopwatch.Read();
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path fixtures = argc > 1 ? fs::path(argv[1]) : fs::path(METRICS_FIXTURES_DIR);
  const json report = json::parse(ReadText(fixtures / "default-run-c10.json"));
#if defined(METRICS_COUNT_HEAP)
  const fs::path scratch = fs::temp_directory_path() / "metrics-fleet-export-heap-bench";
#else
  const fs::path scratch = fs::temp_directory_path() / "metrics-fleet-export-bench";
#endif
  const fs::path tables = scratch / "tables";

  MakeFleet(scratch / "fleet-1000", report, 200, 5);
#if defined(METRICS_COUNT_HEAP)
  const ExportFigures thousand = TimedExport(scratch / "fleet-1000", tables);
  MakeFleet(scratch / "fleet-10000", report, 200, 50);
  const ExportFigures tenThousand = TimedExport(scratch / "fleet-10000", tables);
  MakeFleet(scratch / "fleet-wide", report, 2000, 5);
  const ExportFigures wide = TimedExport(scratch / "fleet-wide", tables);
  std::printf("fleet export's peak heap, every allocation counted:\n");
  std::printf("%-52s %8zu bytes\n", "  1,000 documents (200 endpoints x 5 days)", thousand.PeakHeapBytes);
  std::printf("%-52s %8zu bytes, %.3f of 1,000's (goal: at most 1.10)\n",
              "  10,000 documents (200 endpoints x 50 days)", tenThousand.PeakHeapBytes,
              static_cast<double>(tenThousand.PeakHeapBytes) / static_cast<double>(thousand.PeakHeapBytes));
  std::printf("%-52s %8zu bytes, %.3f of 1,000's (a folder's names are held while it is walked)\n",
              "  10,000 documents (2,000 endpoints x 5 days)", wide.PeakHeapBytes,
              static_cast<double>(wide.PeakHeapBytes) / static_cast<double>(thousand.PeakHeapBytes));
#else
  std::vector<Timing> exportTimes, parseTimes;
  std::size_t checksum = 0;
  ExportFigures thousand;
  for (int round = 0; round < kRounds; ++round) {
    thousand = TimedExport(scratch / "fleet-1000", tables);
    exportTimes.push_back(thousand.Time);
    parseTimes.push_back(TimedParse(scratch / "fleet-1000", checksum));
  }
  const Timing exported = Median(exportTimes);
  const Timing parsed = Median(parseTimes);
  std::printf(
      "fleet export: %zu default-run documents (200 endpoint folders x 5 days, %zu bytes each), median of %d "
      "rounds\n",
      thousand.Exported, static_cast<std::size_t>(fs::file_size(DocumentPath(scratch / "fleet-1000", 0, 0))),
      kRounds);
  std::printf("%-54s %15s %15s\n", "", "elapsed", "processor");
  std::printf("%-54s %12.1f ms %12.1f ms (goal: at most 1000 ms)\n", "  export, the three tables written",
              exported.Wall * 1e3, exported.Processor * 1e3);
  std::printf("%-54s %12.1f ms %12.1f ms  [%zu]\n", "  only reading and parsing the files (nlohmann::json)",
              parsed.Wall * 1e3, parsed.Processor * 1e3, checksum);
  std::printf("%-54s %15.2f %15.2f    (goal: at most 1.5)\n", "  ratio", exported.Wall / parsed.Wall,
              exported.Processor / parsed.Processor);
#endif
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return 0;
}
