// Runs metrics.exe itself and compares the exact bytes of its standard output and its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/iso_time.h"
#include "common/metric_catalogue.h"
#include "common/utf8.h"
#include "json_check.h"
#include "rendered.h"
#include "report/detailed_report.h"
#include "report_support.h"
#include "run/usage.h"
#include "run_to_end.h"
#include "win_test_support.h"

namespace {

// Q: does not exist, so the disk metrics stay quiet; C: under Wine prints the boot-sector error.
CapturedRun Metrics(const std::wstring& arguments, DWORD timeoutMs = 120000) {
  return RunToEnd(L"\"" + SiblingPath(L"metrics.exe") + L"\" " + arguments, timeoutMs);
}

bool Matches(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

constexpr char kTime[] = R"(\d+\.\d{6})";

TEST(MetricsExe, NoArgumentEndsAtOnceWithOne) {
  const CapturedRun run = Metrics(L"");
  EXPECT_EQ(run.ExitCode, 1U);
  EXPECT_EQ(run.Stdout, "");
}

// The file names (lower case) of the libraries a program loads from its start to its end, as a
// debugger is told of them.
std::set<std::string> LibrariesLoadedBy(const std::wstring& commandLine) {
  std::set<std::string> names;
  std::wstring writable = commandLine;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                        nullptr, &startup, &started)) {
    return names;
  }
  const UniqueHandle thread(started.hThread);
  const UniqueHandle process(started.hProcess);
  for (bool ended = false; !ended;) {
    DEBUG_EVENT event{};
    if (!::WaitForDebugEvent(&event, 60000)) {
      ADD_FAILURE() << "no debug event for a minute";
      ::TerminateProcess(process.get(), 255);
      break;
    }
    DWORD answer = DBG_CONTINUE;
    if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && event.u.LoadDll.hFile != nullptr) {
      const UniqueHandle file(event.u.LoadDll.hFile);
      wchar_t path[MAX_PATH * 4] = {};
      const DWORD length = ::GetFinalPathNameByHandleW(file.get(), path, MAX_PATH * 4, 0);
      std::string name = Narrow(std::wstring(path, length < MAX_PATH * 4 ? length : 0));
      name = name.substr(name.find_last_of('\\') + 1);
      std::transform(name.begin(), name.end(), name.begin(),
                     [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
      names.insert(name);
    } else if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT) {
      const UniqueHandle image(event.u.CreateProcessInfo.hFile);
    } else if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
               event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
      answer = DBG_EXCEPTION_NOT_HANDLED;
    }
    ended = event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT;
    ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, answer);
  }
  return names;
}

// The process-creation metric times this start: it must load no library that the smallest program on
// the same C runtime does not load, whatever a start with arguments loads.
TEST(MetricsExe, NoArgumentStartLoadsNoMoreThanTheCRuntime) {
  const std::set<std::string> runtimeOnly = LibrariesLoadedBy(L"\"" + SiblingPath(L"crt_child.exe") + L"\"");
  EXPECT_NE(runtimeOnly.count("msvcrt.dll"), 0U);
  EXPECT_EQ(LibrariesLoadedBy(L"\"" + SiblingPath(L"metrics.exe") + L"\""), runtimeOnly);
  EXPECT_NE(LibrariesLoadedBy(L"\"" + SiblingPath(L"metrics.exe") + L"\" -h").count("user32.dll"), 0U);
}

// The usage text as the library renders it, with the C runtime's CR LF line ends.
std::string ExpectedUsage(const std::wstring& programName) {
  return WithCrLf(Rendered([&](OutputStream& out) { WriteUsage(out, programName); }));
}

TEST(MetricsExe, UsageText) {
  std::wstring name = SiblingPath(L"metrics.exe");
  name.resize(name.size() - 4);  // without its extension
  for (const wchar_t* help : {L"-h", L"-?", L"-help"}) {
    const CapturedRun run = Metrics(help);
    EXPECT_EQ(run.ExitCode, 0U);
    EXPECT_EQ(run.Stdout, ExpectedUsage(name));
    EXPECT_EQ(run.Stdout.rfind("Usage: " + Narrow(name) + " volume|default|-h|-? [-w]", 0), 0U);
  }
}

TEST(MetricsExe, JsonSummaryOfASmallSelection) {
  const CapturedRun run = Metrics(L"Q: OpenHandle Memory");
  EXPECT_EQ(run.ExitCode, 0U);
  const std::string pair = "(OpenHandle\\|Memory|Memory\\|OpenHandle)";
  EXPECT_TRUE(Matches(run.Stdout, R"(\[\{"Metrics":")" + pair + R"(","Times":")" + kTime + "\\|" + kTime +
                                      R"(","Agents":"","AgentTimes":""\}\]\r\n)"))
      << run.Stdout;
  EXPECT_TRUE(IsValidJson(run.Stdout));
}

TEST(MetricsExe, TabularReport) {
  const CapturedRun run = Metrics(L"Q: -t OpenHandle Memory -ta");
  EXPECT_EQ(run.ExitCode, 0U);
  const std::string metricRow =
      std::string(R"re(\{"Agent":"","Metric":"(OpenHandle|Memory)","Time":")re") + kTime + "\"\\}\r\n";
  const std::string agentRow =
      std::string(R"re(,\{"Agent":"([^"\\]|\\.)*","Metric":"","Time":")re") + kTime + "\"\\}\r\n";
  EXPECT_TRUE(Matches(run.Stdout, "\\[\r\n" + metricRow + "," + metricRow + "(" + agentRow + ")*\\]\r\n"))
      << run.Stdout;
  EXPECT_TRUE(IsValidJson(run.Stdout));
}

TEST(MetricsExe, TabularWithoutCollectionHasNoAgentRows) {
  const CapturedRun run = Metrics(L"Q: -tn UDPSend");
  EXPECT_EQ(run.ExitCode, 0U);
  EXPECT_TRUE(Matches(run.Stdout, std::string(R"(\[\r\n\{"Agent":"","Metric":"UDPSend","Time":")") + kTime +
                                      "\"\\}\r\n\\]\r\n"))
      << run.Stdout;
}

TEST(MetricsExe, RawLine) {
  const auto now = static_cast<long long>(std::time(nullptr));
  const CapturedRun run = Metrics(L"Q: -t -raw -tn OpenHandle Memory");
  EXPECT_EQ(run.ExitCode, 0U);
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(run.Stdout, parts,
                               std::regex(std::string(R"re((\d+),)re") + kTime + "," + kTime + "\r\n")))
      << run.Stdout;
  EXPECT_NEAR(static_cast<double>(std::stoll(parts[1])), static_cast<double>(now), 600.0);
}

TEST(MetricsExe, HelpAfterTheVolumeIsAMetricNameAndTheBootSectorErrorShowsOnce) {
  const CapturedRun run = Metrics(L"C: -h -tn");
  EXPECT_EQ(run.ExitCode, 0U);
  EXPECT_EQ(run.Stdout, " Error reading boot sector: 1\r\n[\r\n]\r\n");
  const CapturedRun summary = Metrics(L"C: -h");
  EXPECT_EQ(summary.Stdout,
            " Error reading boot sector: "
            "1\r\n[{\"Metrics\":\"\",\"Times\":\"\",\"Agents\":\"\",\"AgentTimes\":\"\"}]\r\n");
}

TEST(MetricsExe, DiskMetricsOnCStillRunAfterTheBootSectorError) {
  const CapturedRun run = Metrics(L"C: DiskSeq DiskRand -raw -tn");
  EXPECT_EQ(run.ExitCode, 0U);
  EXPECT_TRUE(Matches(run.Stdout,
                      std::string(" Error reading boot sector: 1\r\n\\d+,") + kTime + "," + kTime + "\r\n"))
      << run.Stdout;
}

// The plan holds every catalogue entry, whatever the selection.
std::string OtherPlanEntries() { return "{" + std::to_string(kCatalogueSize - 1) + "}"; }

std::string JsonPlanPattern() {
  const std::string entry = R"(   "[A-Za-z]+":\d+\r\n)";
  return "\\{\r\n" + entry + "(," + entry + ")" + OtherPlanEntries() + "\\}\r\n";
}

TEST(MetricsExe, DryRunPrintsEveryCatalogueCount) {
  const CapturedRun json = Metrics(L"Q: -dryrun Memory");
  EXPECT_EQ(json.ExitCode, 0U);
  EXPECT_TRUE(Matches(json.Stdout, JsonPlanPattern())) << json.Stdout;
  EXPECT_NE(json.Stdout.find("\"OpenHandle\":100\r\n"), std::string::npos);
  EXPECT_TRUE(IsValidJson(json.Stdout));

  const CapturedRun tabular = Metrics(L"Q: -dry -t -det");
  EXPECT_TRUE(Matches(tabular.Stdout, JsonPlanPattern()));
  EXPECT_NE(tabular.Stdout.find("\"OpenHandle\":500000\r\n"), std::string::npos);

  const CapturedRun raw = Metrics(L"Q: -dryrun -raw");
  EXPECT_EQ(raw.ExitCode, 0U);
  EXPECT_TRUE(Matches(raw.Stdout, R"(\d+(,\d+))" + OtherPlanEntries() + "\r\n")) << raw.Stdout;
}

// Written out, not taken from the code: the file the program leaves on the machine is part of what it
// promises its users.
std::wstring TemporaryFile() { return MetricFileFolder() + L"tmpTpmFile.txt"; }

TEST(MetricsExe, CreateFileLeavesItsEmptyFileInTheChosenFolder) {
  ::DeleteFileW(TemporaryFile().c_str());
  const CapturedRun run = Metrics(L"Q: -tn -raw CreateFile");
  EXPECT_EQ(run.ExitCode, 0U);
  EXPECT_EQ(FileSize(TemporaryFile()), 0);
}

TEST(MetricsExe, DryRunWithDurationCalibratesOnlyInDetectionMode) {
  ::DeleteFileW(TemporaryFile().c_str());
  const CapturedRun plain = Metrics(L"Q: -dryrun -d 10 CreateFile");
  EXPECT_EQ(plain.ExitCode, 0U);
  EXPECT_NE(plain.Stdout.find("\"CreateFile\":1\r\n"), std::string::npos) << plain.Stdout;
  EXPECT_EQ(::GetFileAttributesW(TemporaryFile().c_str()), INVALID_FILE_ATTRIBUTES);  // no metric ran

  const CapturedRun detection = Metrics(L"Q: -dryrun -det -d 10 CreateFile");
  EXPECT_EQ(detection.ExitCode, 0U);
  EXPECT_NE(::GetFileAttributesW(TemporaryFile().c_str()), INVALID_FILE_ATTRIBUTES);  // calibration ran
  EXPECT_NE(detection.Stdout.find("\"Memory\":20\r\n"), std::string::npos) << detection.Stdout;
  std::smatch count;
  ASSERT_TRUE(std::regex_search(detection.Stdout, count, std::regex(R"("CreateFile":(\d+)\r\n)")));
  EXPECT_GE(std::stoll(count[1]), 10);
}

// With a duration outside detection mode the normal counts are taken unscaled: "-x" is ignored.
TEST(MetricsExe, DurationOutsideDetectionModeIgnoresTheFactor) {
  const CapturedRun scaled = Metrics(L"Q: -dryrun -x 0.5");
  EXPECT_NE(scaled.Stdout.find("\"OpenHandle\":50\r\n"), std::string::npos) << scaled.Stdout;
  const CapturedRun duration = Metrics(L"Q: -dryrun -d 10 -x 0.5");
  EXPECT_NE(duration.Stdout.find("\"OpenHandle\":100\r\n"), std::string::npos) << duration.Stdout;
}

TEST(MetricsExe, DurationReportsPerIterationMeans) {
  const CapturedRun run = Metrics(L"Q: -d 10 -raw -tn OpenHandle");
  EXPECT_EQ(run.ExitCode, 0U);
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(run.Stdout, parts, std::regex(R"(\d+,(\d+\.\d{6})\r\n)"))) << run.Stdout;
  EXPECT_LT(std::stod(parts[1]), 0.001);  // one open of an event, not 400 of them
}

// Written out, not taken from the code: every instance, of any version, must look for this name.
constexpr wchar_t kGuardName[] = L"Global\\Korvane.Performance.Metrics";

// Holds the single-instance guard's name the way a running instance does.
UniqueHandle HoldGuardEvent() { return UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, kGuardName)); }

TEST(MetricsExe, SecondInstanceEndsAtOnceWithTwo) {
  const UniqueHandle held = HoldGuardEvent();
  ASSERT_TRUE(held);
  const CapturedRun run = Metrics(L"Q: OpenHandle", 30000);
  EXPECT_EQ(run.ExitCode, 2U);
  EXPECT_EQ(run.Stdout, "");
}

TEST(MetricsExe, WaitingInstanceGoesOnOnceTheFirstHasEnded) {
  UniqueHandle held = HoldGuardEvent();
  ASSERT_TRUE(held);
  std::thread release([&held] {
    ::Sleep(2500);
    held.reset();
  });
  const CapturedRun run = Metrics(L"Q: -w -tn -raw OpenHandle", 60000);
  release.join();
  EXPECT_EQ(run.ExitCode, 0U);
  EXPECT_TRUE(Matches(run.Stdout, std::string(R"(\d+,)") + kTime + "\r\n")) << run.Stdout;
}

// Starts metrics.exe with `arguments`, its output discarded, without waiting for it.
StartedProcess StartMetrics(const std::wstring& arguments) {
  return StartDiscardingOutput(L"\"" + SiblingPath(L"metrics.exe") + L"\" " + arguments);
}

// A run of several seconds: Memory in detection mode, no sampling.
constexpr wchar_t kLongRun[] = L"Q: -tn -det -x 0.5 Memory";

bool Ended(const StartedProcess& started, DWORD timeoutMs, DWORD expectedExitCode) {
  DWORD exitCode = 259;
  return ::WaitForSingleObject(started.Process.get(), timeoutMs) == WAIT_OBJECT_0 &&
         ::GetExitCodeProcess(started.Process.get(), &exitCode) && exitCode == expectedExitCode;
}

// The first instance holds its guard for its whole run, not only while it checks it.
TEST(MetricsExe, SecondInstanceStartedDuringARunEndsWithTwo) {
  const StartedProcess first = StartMetrics(kLongRun);
  ASSERT_TRUE(first.Process);
  bool guardSeen = false;
  for (int poll = 0; poll < 1000 && !guardSeen; ++poll) {
    guardSeen = static_cast<bool>(UniqueHandle(::OpenEventW(SYNCHRONIZE, FALSE, kGuardName)));
    if (!guardSeen) ::Sleep(5);
  }
  ASSERT_TRUE(guardSeen) << "the first instance never took its guard";
  ::Sleep(300);  // well into its cycles
  const CapturedRun second = Metrics(L"Q: OpenHandle", 30000);
  EXPECT_EQ(::WaitForSingleObject(first.Process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the first run ended too soon to tell";
  EXPECT_EQ(second.ExitCode, 2U);
  EXPECT_EQ(second.Stdout, "");
  EXPECT_TRUE(Ended(first, 120000, 0));
}

// "-p" lowers the program's own priority class to below normal; without it, it stays normal.
TEST(MetricsExe, LowPriorityRunsBelowNormal) {
  struct Case {
    std::wstring arguments;
    DWORD priorityClass;
  };
  for (const Case& c :
       {Case{std::wstring(kLongRun) + L" -p", static_cast<DWORD>(BELOW_NORMAL_PRIORITY_CLASS)},
        Case{kLongRun, static_cast<DWORD>(NORMAL_PRIORITY_CLASS)}}) {
    const StartedProcess run = StartMetrics(c.arguments);
    ASSERT_TRUE(run.Process);
    DWORD seen = 0;
    // The option takes effect while the command line is read, at the very start.
    for (int poll = 0; poll < 200 && seen != c.priorityClass; ++poll) {
      ::Sleep(10);
      seen = ::GetPriorityClass(run.Process.get());
    }
    EXPECT_EQ(seen, c.priorityClass) << Narrow(c.arguments);
    ::TerminateProcess(run.Process.get(), 0);
    ::WaitForSingleObject(run.Process.get(), 10000);
  }
}

TEST(MetricsExe, GuardNameTakenByAnotherObjectTypeGivesThree) {
  const UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, kGuardName));
  ASSERT_TRUE(mutex);
  const CapturedRun run = Metrics(L"Q: OpenHandle", 30000);
  EXPECT_EQ(run.ExitCode, 3U);
  EXPECT_EQ(run.Stdout, "");
}

// The agent chain's tabular rows end to end are tests/agents/agent_chain_test.cpp's: they need agents
// of their own.

// The detailed report ("-stats"): one UTF-8 JSON document in place of the other forms.
DetailedReport StatsOf(const CapturedRun& run) {
  EXPECT_EQ(run.ExitCode, 0U);
  DetailedReport document = DetailedReport::parse(run.Stdout, nullptr, false);
  EXPECT_FALSE(document.is_discarded()) << run.Stdout;
  return document;
}

const DetailedReport* AgentOf(const DetailedReport& document, const std::string& image) {
  if (!document.is_object()) return nullptr;
  for (const auto& agent : document["agents"]) {
    if (agent["image"].is_string() && agent["image"].get<std::string>() == image) return &agent;
  }
  return nullptr;
}

TEST(DetailedReport, OnAVolumeThatCannotBeReadWarnsInsteadOfPrinting) {
  const DetailedReport document = StatsOf(Metrics(L"C: -stats -t -raw DiskSeq OpenHandle"));
  ASSERT_TRUE(document.is_object());
  EXPECT_EQ(document["run"]["volume"], "C:");
  EXPECT_EQ(document["run"]["volumeReadable"], false);
  EXPECT_EQ(document["run"]["volumeError"], 1);  // Wine's answer to reading a directory as a volume
  const std::vector<std::string> codes = WarningCodes(document);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "volume-unreadable"), 1);
  ASSERT_EQ(document["metrics"].size(), 2U);
  EXPECT_EQ(document["metrics"][0]["name"], "DiskSeq");  // run order
  EXPECT_EQ(document["metrics"][1]["name"], "OpenHandle");
  EXPECT_EQ(document["metrics"][1]["iterationsPerCycle"], 100);
  EXPECT_EQ(document["metrics"][1]["cycleSeconds"].size(), 4U);
  EXPECT_EQ(document["program"]["arguments"],
            DetailedReport::array({"C:", "-stats", "-t", "-raw", "DiskSeq", "OpenHandle"}));
}

// The system's time now, as the detailed report writes a time.
std::string Now() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  return Iso8601FromFileTime((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

// The version the system publishes to every process in the shared user data page (its build number
// there since Windows 10, and filled by Wine).
std::string SharedDataVersion() {
  auto field = [](std::uintptr_t offset) {
    return std::to_string(*reinterpret_cast<const volatile ULONG*>(0x7FFE0000 + offset));  // NOLINT
  };
  return field(0x26C) + "." + field(0x270) + "." +
         field(0x260);  // NtMajorVersion, NtMinorVersion, NtBuildNumber
}

// The run's start and the machine's figures, each against the system's own answer read here.
TEST(DetailedReport, OnAReadableVolumeGivesNoVolumeWarning) {
  if (::GetDriveTypeW(L"T:\\") == DRIVE_NO_ROOT_DIR)
    GTEST_SKIP() << "drive T: is not set up (run through ctest)";
  const std::string before = Now();
  const DetailedReport document = StatsOf(Metrics(L"T: -stats -tn DiskSeq DiskRand"));
  const std::string after = Now();
  ASSERT_TRUE(document.is_object());
  EXPECT_EQ(document["run"]["volumeReadable"], true);
  EXPECT_EQ(document["run"]["sampling"], false);
  const std::vector<std::string> codes = WarningCodes(document);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "volume-unreadable"), 0);
  EXPECT_TRUE(document["agents"].empty());  // no sampling, no agents
  // Times of one form sort as they follow each other.
  EXPECT_LE(before, document["run"]["start"].get<std::string>());
  EXPECT_LE(document["run"]["start"].get<std::string>(), after);

  const DetailedReport& machine = document["machine"];
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
  ASSERT_TRUE(
      ::GetDiskFreeSpaceW(L"T:\\", &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters));
  EXPECT_EQ(machine["clusterBytes"], sectorsPerCluster * bytesPerSector);
  EXPECT_EQ(machine["totalClusters"], PowerOfTwoAtMost(totalClusters));  // coarsened, as the schema says
  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);
  EXPECT_EQ(machine["logicalProcessors"], system.dwNumberOfProcessors);
  LARGE_INTEGER frequency{};
  ::QueryPerformanceFrequency(&frequency);
  EXPECT_EQ(machine["timerFrequency"],
            ThreeSignificantDigits(static_cast<std::uint64_t>(frequency.QuadPart)));
  EXPECT_EQ(machine["windowsVersion"], SharedDataVersion());
}

// Sampling, the program's own processor time is read for each metric and cycle (a metric that keeps it
// busy takes some in every cycle); with "-tn" nothing is sampled, so no agent is named.
TEST(DetailedReport, OwnProcessorTimeWhileSamplingAndNoAgentWithout) {
  const DetailedReport sampled = StatsOf(Metrics(L"Q: -stats -det -x 0.2 Memory"));
  ASSERT_TRUE(sampled.is_object());
  const DetailedReport& own = sampled["metrics"][0]["ownProcessorSeconds"];
  ASSERT_TRUE(own.is_object()) << sampled.dump(2);
  ASSERT_EQ(own["user"].size(), 4U);
  for (std::size_t cycle = 0; cycle < 4; ++cycle) {
    ASSERT_TRUE(own["user"][cycle].is_number() && own["kernel"][cycle].is_number()) << own.dump();
    EXPECT_GT(own["user"][cycle].get<double>() + own["kernel"][cycle].get<double>(), 0.0) << own.dump();
  }

  const DetailedReport unsampled = StatsOf(Metrics(L"Q: -stats -tn -det -x 0.2 Memory"));
  ASSERT_TRUE(unsampled.is_object());
  EXPECT_TRUE(unsampled["agents"].empty()) << unsampled["agents"].dump(2);
  EXPECT_TRUE(unsampled["metrics"][0]["agents"].empty());
  EXPECT_TRUE(unsampled["metrics"][0]["ownProcessorSeconds"].is_null());
}

TEST(DetailedReport, BusyMetricAttributesEverySampledProcessAndMarksThisProgram) {
  const DetailedReport document = StatsOf(Metrics(L"Q: -stats -det Memory"));
  ASSERT_TRUE(document.is_object());
  const DetailedReport* own = AgentOf(document, Utf8(SiblingPath(L"metrics.exe")));
  ASSERT_NE(own, nullptr) << document.dump(2);
  EXPECT_EQ((*own)["thisProgram"], true);
  EXPECT_EQ((*own)["identity"], "running");
  EXPECT_EQ((*own)["fileVersion"], METRICS_VERSION ".0");
  EXPECT_EQ((*own)["inTabularReport"], true);
  EXPECT_EQ((*own)["correlatedMetrics"], DetailedReport::array({"Memory"}));
  // Its attribution on the metric: correlated in at least three of the four cycles, with the weight.
  bool attributed = false;
  for (const auto& agent : document["metrics"][0]["agents"]) {
    if (agent["processId"] != (*own)["processId"]) continue;
    attributed = true;
    EXPECT_GE(agent["correlatedCycles"].get<int>(), 3);
    EXPECT_DOUBLE_EQ(agent["weightSeconds"].get<double>(), (*own)["weightSeconds"].get<double>());
  }
  EXPECT_TRUE(attributed) << document.dump(2);
}

std::wstring EnvironmentValue(const wchar_t* name) {
  wchar_t value[1024] = {};
  const DWORD length = ::GetEnvironmentVariableW(name, value, 1024);
  return length < 1024 ? std::wstring(value, length) : std::wstring();
}

// A run from a folder under the user's profile (the temporary folder, under Wine) names neither the
// user nor the computer anywhere; its own image reads from %USERPROFILE%, kept whole as UTF-8 beyond
// Latin-1.
TEST(DetailedReport, FromAProfileFolderNamesNeitherTheUserNorTheComputer) {
  const ProgramCopy copy(L"metrics.exe", L"metrics-\u0416\u00e9");
  ASSERT_TRUE(copy.Copied());
  const std::wstring profile = EnvironmentValue(L"USERPROFILE");
  ASSERT_FALSE(profile.empty());
  ASSERT_EQ(::CompareStringOrdinal(copy.Path().c_str(), static_cast<int>(profile.size()), profile.c_str(), -1,
                                   TRUE),
            CSTR_EQUAL);
  const CapturedRun run = RunToEnd(L"\"" + copy.Path() + L"\" Q: -stats -ta -det -x 0.1 Memory");
  const DetailedReport document = StatsOf(run);
  const std::string image = "%USERPROFILE%" + Utf8(copy.Path().substr(profile.size()));
  EXPECT_NE(image.find("\\metrics-\xd0\x96\xc3\xa9\\metrics.exe"), std::string::npos);
  const DetailedReport* own = AgentOf(document, image);
  ASSERT_NE(own, nullptr) << document.dump(2);
  EXPECT_EQ((*own)["ownerKind"], "user");
  EXPECT_EQ((*own)["fileVersion"], METRICS_VERSION ".0");

  wchar_t user[256] = {};
  DWORD userSize = 256;
  ASSERT_TRUE(::GetUserNameW(user, &userSize));
  wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD computerSize = MAX_COMPUTERNAME_LENGTH + 1;
  ASSERT_TRUE(::GetComputerNameW(computer, &computerSize));
  for (const std::string& name : {Utf8(user), Utf8(computer)}) {
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(run.Stdout.find(name), std::string::npos) << name << " appears in\n" << run.Stdout;
  }
}

// The agent a report names as this program.
const DetailedReport* ThisProgramIn(const DetailedReport& document) {
  if (!document.is_object()) return nullptr;
  for (const auto& agent : document["agents"]) {
    if (agent["thisProgram"] == true) return &agent;
  }
  return nullptr;
}

// A copy of metrics.exe in `folder` (made, and removed with it), run for a short detailed report.
CapturedRun RunCopyIn(const std::wstring& folder) {
  const std::wstring copy = folder + L"\\metrics.exe";
  EXPECT_TRUE(::CopyFileW(SiblingPath(L"metrics.exe").c_str(), copy.c_str(), FALSE)) << Narrow(copy);
  CapturedRun run = RunToEnd(L"\"" + copy + L"\" Q: -stats -ta -det -x 0.1 Memory");
  ::DeleteFileW(copy.c_str());
  return run;
}

// A program run from a share: the report names neither the server nor the share, and the program's
// version is not read from there (as SYSTEM, that read would log the machine on to the server).
TEST(DetailedReport, FromAShareNamesNeitherServerNorShareAndReadsNoVersion) {
  const std::wstring share = L"\\\\metrics-server\\metrics-share";
  if (::GetFileAttributesW(share.c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "the test share is not set up (run through ctest)";
  const std::wstring name = L"run-" + std::to_wstring(::GetCurrentProcessId());
  const ScopedFolder folder(share + L"\\" + name);
  const CapturedRun run = RunCopyIn(folder.Path());
  const DetailedReport document = StatsOf(run);
  const DetailedReport* own = ThisProgramIn(document);
  ASSERT_NE(own, nullptr) << run.Stdout;
  EXPECT_EQ((*own)["image"], "\\\\<server>\\<share>\\" + Narrow(name) + "\\metrics.exe");
  EXPECT_TRUE((*own)["fileVersion"].is_null());
  EXPECT_EQ((*own)["versionMissing"], "not-local");
  for (const char* named : {"metrics-server", "metrics-share"})
    EXPECT_EQ(run.Stdout.find(named), std::string::npos) << named;
}

// A program run from a profile the machine lists outside the profiles' root: the report writes that
// profile's folder as %USERPROFILE%, and reads the program's version (the folder is on a local volume).
TEST(DetailedReport, FromAProfileOutsideTheProfilesRootNamesNoOne) {
  const std::wstring id = std::to_wstring(::GetCurrentProcessId());
  const ScopedFolder elsewhere(L"C:\\metrics-elsewhere-" + id);
  const ScopedFolder profile(elsewhere.Path() + L"\\person" + id);
  const ScopedFolder bin(profile.Path() + L"\\bin");
  const ScopedProfileEntry listed(L"S-1-5-21-9-9-9-" + id, L"ProfileImagePath", profile.Path(), REG_SZ);
  ASSERT_TRUE(listed.Made());
  const CapturedRun run = RunCopyIn(bin.Path());
  const DetailedReport document = StatsOf(run);
  const DetailedReport* own = ThisProgramIn(document);
  ASSERT_NE(own, nullptr) << run.Stdout;
  EXPECT_EQ((*own)["image"], "%USERPROFILE%\\bin\\metrics.exe");
  EXPECT_EQ((*own)["fileVersion"], METRICS_VERSION ".0");
  for (const std::string& named : std::vector<std::string>{"metrics-elsewhere", "person" + Narrow(id)})
    EXPECT_EQ(run.Stdout.find(named), std::string::npos) << named;
}

// A busy agent that ended during the run while another process held its handle (its object lives on)
// is reported as ended, named as it was sampled, with a warning.
TEST(DetailedReport, AnAgentThatEndedWhileItsHandleIsHeldIsEndedAndKeepsItsName) {
  // A child that is busy for 2.5 s and then ends: it reads busy from the first samples on.
  const StartedProcess child = StartTestChild(L"burn=2500");
  ASSERT_TRUE(child.Process);
  const CapturedRun run = Metrics(L"Q: -stats -det -c 6 -x 0.5 Memory");
  ASSERT_EQ(::WaitForSingleObject(child.Process.get(), 0), WAIT_OBJECT_0) << "the child outlived the run";
  const DetailedReport document = StatsOf(run);
  ASSERT_TRUE(document.is_object());
  const DetailedReport* agent = nullptr;
  for (const auto& candidate : document["agents"]) {
    if (candidate["processId"] == child.ProcessId) agent = &candidate;
  }
  ASSERT_NE(agent, nullptr) << document.dump(2);
  EXPECT_EQ((*agent)["identity"], "ended");
  EXPECT_EQ((*agent)["image"], Utf8(ThisExecutablePath()));
  bool warned = false;
  for (const auto& warning : WarningsOf(document, "agent-gone"))
    warned = warned || warning["processId"] == child.ProcessId;
  EXPECT_TRUE(warned) << document["warnings"].dump(2);
}

// Under a duration in detection mode the report gives the budget the plan was fitted to: the duration
// shared among the cycles "-c" asks for.
TEST(DetailedReport, DurationFitSharesTheDurationAmongTheCyclesAsked) {
  const DetailedReport document = StatsOf(Metrics(L"Q: -stats -det -d 10 -c 8 -tn Memory"));
  ASSERT_TRUE(document.is_object());
  const auto& fit = document["run"]["durationFit"];
  EXPECT_EQ(fit["calibrated"], true);
  EXPECT_EQ(fit["metricCount"], 1);
  EXPECT_EQ(fit["calibrationIterations"], 20);
  EXPECT_DOUBLE_EQ(fit["budgetMsPerMetricPerCycle"].get<double>(), 10000.0 / 8);
  EXPECT_GT(fit["calibrationSeconds"]["Memory"].get<double>(), 0.0);
  EXPECT_EQ(document["metrics"][0]["cycleSeconds"].size(), 8U);
}

// A factor that is not a number still gives a document of the schema: null, and a warning naming it.
TEST(DetailedReport, AFactorThatIsNotANumberIsNullWithAWarning) {
  const DetailedReport document = StatsOf(Metrics(L"Q: -stats -x nan OpenHandle"));
  ASSERT_TRUE(document.is_object());
  EXPECT_TRUE(document["run"]["scaleFactor"].is_null());
  const std::vector<DetailedReport> notFinite = WarningsOf(document, "not-finite");
  ASSERT_EQ(notFinite.size(), 1U);
  EXPECT_EQ(notFinite[0]["field"], "run.scaleFactor");
}

// A default run under Wine: a handful of grouped warnings, one saying what Wine cannot show (I/O), and
// the processes were read system-wide. The prefix's few processes may well disturb a metric now that
// their own figures are seen (a window's owner during CreateWindow): at most one warning each, and
// never the program itself.
TEST(DetailedReport, ADefaultRunUnderWineGivesAHandfulOfGroupedWarnings) {
  const DetailedReport document = StatsOf(Metrics(L"C: -stats"));
  ASSERT_TRUE(document.is_object());
  const std::vector<std::string> codes = WarningCodes(document);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "emulated"), 1);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "sampled-each-process"), 0);
  EXPECT_LE(std::count(codes.begin(), codes.end(), "metric-varies"), 1);
  const auto disturbing = std::count(codes.begin(), codes.end(), "agent-disturbs");
  EXPECT_LE(codes.size(), 5U + static_cast<std::size_t>(disturbing)) << document["warnings"].dump(2);
  for (const DetailedReport& warning : WarningsOf(document, "agent-disturbs")) {
    for (const auto& agent : document["agents"]) {
      if (agent["processId"] == warning["processId"]) {
        EXPECT_EQ(agent["thisProgram"], false) << agent.dump();
      }
    }
  }
  EXPECT_EQ(document["machine"]["emulationLayer"].get<std::string>().rfind("Wine ", 0), 0U);
  EXPECT_FALSE(document["machine"]["processorModel"].get<std::string>().empty());
  // Every busy agent is named with its image and version, or says why not.
  for (const auto& agent : document["agents"]) {
    EXPECT_NE(agent["image"].is_string(), agent["imageMissing"].is_string()) << agent.dump();
    EXPECT_NE(agent["fileVersion"].is_string(), agent["versionMissing"].is_string()) << agent.dump();
  }
}

// The program's version resource: its file and product versions are the program's version, and its
// description says what it is.
TEST(MetricsExe, VersionResourceCarriesTheProgramsVersion) {
  const std::wstring path = SiblingPath(L"metrics.exe");
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0U);
  std::vector<unsigned char> data(size);
  ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, data.data()));
  auto text = [&](const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!::VerQueryValueW(data.data(), query.c_str(), &value, &length) || length == 0) return std::string();
    return Utf8(static_cast<const wchar_t*>(value));
  };
  EXPECT_EQ(text(L"FileVersion"), METRICS_VERSION);
  EXPECT_EQ(text(L"ProductVersion"), METRICS_VERSION);
  EXPECT_EQ(text(L"OriginalFilename"), "metrics.exe");
  EXPECT_NE(text(L"FileDescription").find("Measures how fast"), std::string::npos);
  const DetailedReport document = StatsOf(Metrics(L"Q: -stats -tn OpenHandle"));
  EXPECT_EQ(document["program"]["version"], METRICS_VERSION);
}

// The settle waits the run sleeps are those its factor sets (100 ms at 4), before and after each metric
// of each cycle; the wall time counts them and nothing beyond the program's own life.
TEST(DetailedReport, SettleWaitsFollowTheFactorAndTheWallTimeHoldsThem) {
  const CapturedRun run = Metrics(L"Q: -stats -x 4 OpenHandle");
  const DetailedReport document = StatsOf(run);
  ASSERT_TRUE(document.is_object());
  EXPECT_EQ(document["run"]["settleWaitMs"], 100);
  EXPECT_EQ(document["run"]["scaleFactor"], 4.0);
  EXPECT_EQ(document["run"]["detectionMode"], false);
  EXPECT_EQ(document["metrics"][0]["iterationsPerCycle"], 400);
  const double wall = document["run"]["wallSeconds"].get<double>();
  EXPECT_GE(wall, 0.8 * 0.95) << "4 cycles x 2 waits x 100 ms";
  EXPECT_GE(run.Seconds, 0.8 * 0.95);
  EXPECT_LE(wall, run.Seconds);
}

// Waiting for another instance ("-w") is not run time: the report gives the wait apart, and the run's
// wall time starts once the guard is held.
TEST(DetailedReport, AWaitForAnotherInstanceIsGivenApartFromTheRun) {
  UniqueHandle held = HoldGuardEvent();
  ASSERT_TRUE(held);
  std::thread release([&held] {
    ::Sleep(2500);
    held.reset();
  });
  const CapturedRun run = Metrics(L"Q: -w -stats -tn OpenHandle", 60000);
  release.join();
  const DetailedReport document = StatsOf(run);
  ASSERT_TRUE(document.is_object());
  const double wait = document["run"]["guardWaitSeconds"].get<double>();
  const double wall = document["run"]["wallSeconds"].get<double>();
  EXPECT_GE(wait, 2.0) << "the guard was held for 2.5 s after the start";
  EXPECT_LE(wait, run.Seconds);
  EXPECT_LE(wall + wait, run.Seconds * 1.01 + 0.05);
  EXPECT_LT(wall, run.Seconds - 2.0) << "the wall time must not hold the wait";
}

TEST(DetailedReport, DryRunIsUnchanged) {
  const CapturedRun run = Metrics(L"Q: -stats -dryrun");
  EXPECT_EQ(run.ExitCode, 0U);
  EXPECT_TRUE(Matches(run.Stdout, JsonPlanPattern())) << run.Stdout;
}

// A library planted beside the program, under the name of one that a system library it loads imports,
// must never load: not while the usage text is written, not in a run of every metric.
TEST(MetricsExe, NeverLoadsALibraryPlantedBesideIt) {
  const PreferVersionDllFile preferFile;
  for (const wchar_t* arguments : {L"-h", L"Q: -tn -raw"}) {
    const ProgramCopy copy(L"metrics.exe", L"metrics-planted");
    ASSERT_TRUE(copy.Copied());
    ASSERT_TRUE(copy.AddBeside(kDecoyLibrary, L"version.dll"));
    const CapturedRun run = RunToEnd(L"\"" + copy.Path() + L"\" " + arguments);
    EXPECT_EQ(run.ExitCode, 0U) << Narrow(arguments);
    EXPECT_FALSE(copy.HasBeside(kDecoyTrace)) << Narrow(arguments);
  }
}

TEST(MetricsExe, UsageThatCannotBeWrittenEndsWithFour) {
  const CapturedRun run =
      RunToEnd(L"\"" + SiblingPath(L"metrics.exe") + L"\" -h", 60000, StdoutMode::kClosedReader);
  EXPECT_EQ(run.ExitCode, 4U);
}

TEST(MetricsExe, ReportThatCannotBeWrittenEndsWithFour) {
  const CapturedRun run = RunToEnd(L"\"" + SiblingPath(L"metrics.exe") + L"\" Q: -tn OpenHandle", 60000,
                                   StdoutMode::kClosedReader);
  EXPECT_EQ(run.ExitCode, 4U);
}

}  // namespace
