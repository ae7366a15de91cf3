// Prints what metrics-compare costs at the size it is made for: reading and comparing 2 x 1,000
// default-run reports, against only parsing the same files with the JSON library, and its peak memory
// against the input's size. Figures only; nothing here asserts. Linux only (it measures the program as
// a child process, with wait4's resource usage).
//   compare_bench <metrics-compare> <a default-run report> [reports per side]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
// Five rounds, each parsing both folders here and then running the program once; every printed
// figure is a median or maximum over them.
constexpr int kRounds = 5;

double Now() {
  // Seconds since the steady clock's epoch, which is meaningful only as a difference between two
  // readings.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// `count` reports like `model`, each cycle's times jittered by a few per cent; returns their bytes.
std::uintmax_t WriteSide(const json& model, const fs::path& folder, int count, std::uint32_t seed,
                         double slowdown) {
  fs::create_directories(folder);
  // A fixed seed per side makes the same files every time the bench runs.
  std::mt19937 random(seed);
  std::normal_distribution<double> jitter(0.0, 0.03);
  std::uintmax_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    json report = model;
    for (auto& metric : report["metrics"]) {
      for (auto& seconds : metric["cycleSeconds"]) {
        // exp of a normal draw with spread 0.03 gives a factor near 1 (a draw of 0.03 gives about
        // 1.030); with slowdown 1.1 every time on that side is about 10 % longer on top. Values
        // that are not numbers stay as they were.
        if (seconds.is_number()) seconds = seconds.get<double>() * std::exp(jitter(random)) * slowdown;
      }
    }
    const fs::path path = folder / ("endpoint-" + std::to_string(i) + ".json");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its size is read below.
    std::ofstream(path) << report.dump(2);
    bytes += fs::file_size(path);
  }
  return bytes;
}

double ParseOnly(const std::vector<fs::path>& folders) {
  const double start = Now();
  std::size_t members = 0;
  for (const fs::path& folder : folders) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      std::ifstream file(entry.path(), std::ios::binary);
      std::stringstream text;
      text << file.rdbuf();
      // Counting the top-level members uses each parse result, so the parsing has an effect that
      // is printed when nothing was found.
      members += json::parse(text.str()).size();
    }
  }
  if (members == 0) std::printf("(nothing parsed)\n");
  return Now() - start;
}

struct ChildRun {
  double Seconds = 0;
  long PeakKiB = 0;
  int Status = -1;
};

ChildRun RunChild(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ChildRun run;
  const double start = Now();
  const pid_t child = fork();
  if (child == 0) {
    // The child's output goes to /dev/null, so writing it costs no terminal time; 127 is the exit
    // status if that or execv fails.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 both reaps the child and fills in its resource usage, whose ru_maxrss Linux reports in
  // KiB.
  wait4(child, &status, 0, &usage);
  run.Seconds = Now() - start;
  run.PeakKiB = usage.ru_maxrss;
  // A child ended by a signal shows as -1.
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // The element at half the size, which is the upper middle for an even count; an empty vector is
  // not allowed, and kRounds keeps the count at five.
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: compare_bench <metrics-compare> <report.json> [reports per side]\n");
    return 2;
  }
  const std::string program = argv[1];
  std::ifstream modelFile(argv[2]);
  std::stringstream modelText;
  modelText << modelFile.rdbuf();
  const json model = json::parse(modelText.str());
  const int perSide = argc > 3 ? std::stoi(argv[3]) : 1000;

  // The process id in the name keeps two benches running at once from sharing a folder.
  const fs::path folder = fs::temp_directory_path() / ("metrics-compare-bench-" + std::to_string(getpid()));
  const std::uintmax_t bytes = WriteSide(model, folder / "before", perSide, 1, 1.0) +
                               WriteSide(model, folder / "after", perSide, 2, 1.1);
  std::vector<double> parse, compare, ratios;
  long peakKiB = 0;
  int status = -1;
  for (int round = 0; round < kRounds; ++round) {
    const double parsed = ParseOnly({folder / "before", folder / "after"});
    const ChildRun run =
        RunChild({program, "--json", (folder / "before").string(), (folder / "after").string()});
    parse.push_back(parsed);
    compare.push_back(run.Seconds);
    // Each round's ratio pairs a compare with the parse just before it, so both see the same state
    // of the machine.
    ratios.push_back(run.Seconds / parsed);
    peakKiB = std::max(peakKiB, run.PeakKiB);
    // Only the last round's exit status is kept.
    status = run.Status;
  }
  fs::remove_all(folder);
  const double inputMiB = static_cast<double>(bytes) / 1048576.0;
  const double peakMiB = static_cast<double>(peakKiB) / 1024.0;
  std::printf(
      "metrics-compare, 2 x %d default-run reports (%.1f MiB): read and compared in %.3f s (exit %d); "
      "parsing alone %.3f s; peak memory %.1f MiB\n",
      perSide, inputMiB, Median(compare), status, Median(parse), peakMiB);
  // The rows of the bench table: figure, value, goal, verdict.
  const double seconds = Median(compare);
  // The median of the per-round ratios, not the ratio of the two medians.
  const double ratio = Median(ratios);
  // Lines beginning "ROW|" hold the table's four fields separated by bars.
  std::printf("ROW|compare 2 x %d reports, seconds|%.3f s|<= 1 s|%s\n", perSide, seconds,
              seconds <= 1.0 ? "yes" : "NO");
  std::printf("ROW|compare / parsing the same files|%.2f|<= 1.5|%s\n", ratio, ratio <= 1.5 ? "yes" : "NO");
  std::printf("ROW|compare peak memory / input size|%.2f|<= 2|%s\n", peakMiB / inputMiB,
              peakMiB <= 2 * inputMiB ? "yes" : "NO");
  return 0;
}
