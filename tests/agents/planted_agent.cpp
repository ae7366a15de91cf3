// The agents a test plants on the machine before metrics.exe takes its snapshot: small programs that
// stand for what a fleet runs, one program built under six image names ("planted_<role>.exe"), its
// role read from its own name. Three watch what one metric touches and spend processor time while it does;
// three do what they do whatever runs. Each writes its process id into the file named after "--ready" once it
// is watching, so that whoever starts it knows when the metrics may begin, and which agent it is.
//
//   scanner           on every file created or written in the folder CreateFile writes in: opens and
//                     reads it ("on access"), busy until no change has come for 2 ms
//   process_watcher   on every new process: busy while it runs, for at most its first 200 ms, and 2 ms
//                     after (it looks for new processes every 5 ms)
//   registry_watcher  on every change of HKEY_CURRENT_USER\Environment's values (RegWriteHKCU): busy until
//                     no change has come for 2 ms
//   steady_burner     a fixed share of the time, all the time ("--share 30", per cent), on every thread
//   random_burster    bursts of 10 to 80 ms of processor time, 50 to 400 ms apart, on a seeded schedule
//                     ("--seed 1") that knows nothing of the metrics
//   idle              nothing at all
//
// "Busy" is spinning on "--threads N" worker threads (1 unless asked) while the main thread waits for what
// it watches: a fair scheduler gives a process a share of the processors that grows with its runnable
// threads, so tests give their watchers several, and on a loaded machine they still stand out. The main
// thread only watches: under Wine every wait, open and read is a request to the Wine server, whose
// processor time is counted there, so work done on the watching thread would barely show as this
// process's own.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cwchar>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/file_time_win32.h"
#include "common/steady_clock_win32.h"
#include "common/system_function_win32.h"
#include "common/unique_handle_win32.h"
#include "common/win32.h"

namespace {

constexpr std::uint64_t kNsPerMs = 1000000;

std::uint64_t OwnProcessorTime100ns() {
  FILETIME creation{}, exit{}, kernel{}, user{};
  ::GetThreadTimes(::GetCurrentThread(), &creation, &exit, &kernel, &user);
  return ToUint64(kernel) + ToUint64(user);
}

// Spends `ms` of this thread's own processor time. The system counts it in clock ticks (10 to 15 ms),
// so it spins until the count has grown by that much; on a machine too busy to give it that within
// twenty times as long, it gives up rather than fall ever further behind.
void SpendOwnProcessorTime(std::uint64_t ms) {
  const std::uint64_t start = OwnProcessorTime100ns();
  const std::uint64_t giveUp = SteadyClockNanoseconds() + 20 * ms * kNsPerMs;
  volatile std::uint64_t spins = 0;
  while (OwnProcessorTime100ns() - start < ms * 10000 && SteadyClockNanoseconds() < giveUp) {
    for (int i = 0; i < 20000; ++i) spins = spins + 1;
  }
}

unsigned g_threads = 1;
std::atomic<bool> g_spinning{false};
HANDLE g_go = nullptr;  // set while the helper threads are to spin

void Helper() {
  volatile std::uint64_t spins = 0;
  for (;;) {
    ::WaitForSingleObject(g_go, INFINITE);
    while (g_spinning.load()) spins = spins + 1;
  }
}

void StartHelpers() {
  g_go = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (unsigned i = 0; i < g_threads; ++i) std::thread(Helper).detach();
}

// Keeps the workers spinning until `handle` is signalled (true) or `quietMs` have passed without it
// (false).
bool BusyUntil(HANDLE handle, std::uint64_t quietMs) {
  g_spinning = true;
  ::SetEvent(g_go);
  return ::WaitForSingleObject(handle, static_cast<DWORD>(quietMs)) == WAIT_OBJECT_0;
}

void Rest() {
  ::ResetEvent(g_go);
  g_spinning = false;
}

std::wstring Option(int argc, wchar_t** argv, const wchar_t* name, const std::wstring& fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::wcscmp(argv[i], name) == 0) return argv[i + 1];
  }
  return fallback;
}

// Writes this process's id (decimal) into the file, made anew.
void SayReady(const std::wstring& path) {
  if (path.empty()) return;
  const UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  const std::string id = std::to_string(::GetCurrentProcessId());
  DWORD written = 0;
  ::WriteFile(file.get(), id.data(), static_cast<DWORD>(id.size()), &written, nullptr);
}

// The folder CreateFile writes in: GetTempPath2W's where kernel32 has it, else GetTempPathW's.
std::wstring MetricFolder() {
  using TempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
  const auto tempPath2 = SystemFunction<TempPath2>(L"kernel32.dll", "GetTempPath2W");
  wchar_t folder[MAX_PATH + 1] = {};
  const DWORD length =
      tempPath2 != nullptr ? tempPath2(MAX_PATH + 1, folder) : ::GetTempPathW(MAX_PATH + 1, folder);
  return length == 0 || length > MAX_PATH ? std::wstring() : std::wstring(folder, length);
}

// How long a watcher keeps working after the last change: its lag into the quiet wait after a metric
// (25 ms at the default factor), which must stay well below that wait for the watcher to stand out.
constexpr std::uint64_t kQuietMs = 2;

int Scanner(const std::wstring& ready) {
  const std::wstring folder = MetricFolder();
  const UniqueFileHandle directory(::CreateFileW(
      folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
  const UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!directory || !event) return 2;
  std::vector<DWORD> changes(16384);
  std::vector<char> content(65536);
  constexpr DWORD kWatched = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE |
                             FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_CREATION |
                             FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_LAST_ACCESS;
  OVERLAPPED pending{};
  auto arm = [&] {
    pending = OVERLAPPED{};
    pending.hEvent = event.get();
    ::ResetEvent(event.get());
    return ::ReadDirectoryChangesW(directory.get(), changes.data(),
                                   static_cast<DWORD>(changes.size() * sizeof(DWORD)), FALSE, kWatched,
                                   nullptr, &pending, nullptr) != FALSE;
  };
  // The first call arms the watch: from then on the system keeps every change for the next call.
  if (!arm()) return 3;
  SayReady(ready);
  for (bool changed = false;;) {
    if (!changed) {
      Rest();
      ::WaitForSingleObject(event.get(), INFINITE);
    }
    DWORD bytes = 0;
    const bool read = ::GetOverlappedResult(directory.get(), &pending, &bytes, FALSE) != FALSE && bytes != 0;
    std::vector<std::wstring> names;
    for (const auto* entry = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(changes.data()); read;) {
      if (entry->Action == FILE_ACTION_ADDED || entry->Action == FILE_ACTION_MODIFIED ||
          entry->Action == FILE_ACTION_RENAMED_NEW_NAME)
        names.emplace_back(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (entry->NextEntryOffset == 0) break;
      entry = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(reinterpret_cast<const char*>(entry) +
                                                               entry->NextEntryOffset);
    }
    if (!arm()) return 3;
    // Each file once a batch, as a scanner that caches its verdicts would: a file changed a thousand
    // times between two looks is one scan.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::wstring& name : names) {
      const UniqueFileHandle file(::CreateFileW((folder + name).c_str(), GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      DWORD got = 0;
      if (file) ::ReadFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &got, nullptr);
    }
    changed = BusyUntil(event.get(), kQuietMs);
  }
}

int ProcessWatcher(const std::wstring& ready) {
  std::vector<DWORD> seen(8192), now(8192);
  DWORD bytes = 0;
  ::K32EnumProcesses(seen.data(), static_cast<DWORD>(seen.size() * sizeof(DWORD)), &bytes);
  seen.resize(bytes / sizeof(DWORD));
  SayReady(ready);
  struct Watched {
    UniqueHandle Process;
    std::uint64_t Until;  // ns of the steady clock
  };
  std::vector<Watched> watched;
  std::uint64_t lastBusy = 0;
  for (;;) {
    now.resize(8192);
    if (::K32EnumProcesses(now.data(), static_cast<DWORD>(now.size() * sizeof(DWORD)), &bytes)) {
      now.resize(bytes / sizeof(DWORD));
      for (const DWORD id : now) {
        bool known = false;
        for (const DWORD old : seen) known = known || old == id;
        if (known) continue;
        UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, id));
        if (process) watched.push_back({std::move(process), SteadyClockNanoseconds() + 200 * kNsPerMs});
      }
      seen.swap(now);
    }
    const std::uint64_t clock = SteadyClockNanoseconds();
    std::vector<Watched> still;
    for (Watched& entry : watched) {
      if (clock < entry.Until && ::WaitForSingleObject(entry.Process.get(), 0) == WAIT_TIMEOUT)
        still.push_back(std::move(entry));
    }
    watched.swap(still);
    if (!watched.empty()) lastBusy = clock;
    if (clock - lastBusy < kQuietMs * kNsPerMs) {
      // Busy: spin a millisecond, then look again.
      BusyUntil(::GetCurrentProcess(), 1);
    } else {
      Rest();
      ::Sleep(5);
    }
  }
}

int RegistryWatcher(const std::wstring& ready) {
  HKEY raw = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Environment", 0, KEY_NOTIFY, &raw) != ERROR_SUCCESS) return 2;
  const UniqueRegistryKey key(raw);
  const UniqueHandle changed(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  auto arm = [&] {
    return ::RegNotifyChangeKeyValue(key.get(), FALSE, REG_NOTIFY_CHANGE_LAST_SET, changed.get(), TRUE) ==
           ERROR_SUCCESS;
  };
  if (!arm()) return 3;
  SayReady(ready);
  for (;;) {
    Rest();
    ::WaitForSingleObject(changed.get(), INFINITE);
    do {
      if (!arm()) return 3;
    } while (BusyUntil(changed.get(), kQuietMs));
  }
}

int SteadyBurner(const std::wstring& ready, std::uint64_t sharePercent) {
  SayReady(ready);
  constexpr std::uint64_t kPeriodMs = 20;
  const std::uint64_t busyMs = kPeriodMs * std::min<std::uint64_t>(sharePercent, 100) / 100;
  for (;;) {
    g_spinning = true;
    ::SetEvent(g_go);
    ::Sleep(static_cast<DWORD>(busyMs));
    Rest();
    ::Sleep(static_cast<DWORD>(kPeriodMs - busyMs));
  }
}

int RandomBurster(const std::wstring& ready, std::uint32_t seed) {
  std::mt19937 schedule(seed);
  std::uniform_int_distribution<std::uint32_t> pause(50, 400);
  std::uniform_int_distribution<std::uint64_t> burst(10, 80);
  SayReady(ready);
  for (;;) {
    ::Sleep(pause(schedule));
    SpendOwnProcessorTime(burst(schedule));
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t image[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, image, MAX_PATH);
  std::wstring role(image, length < MAX_PATH ? length : 0);
  role = role.substr(role.find_last_of(L"\\/") + 1);
  const std::wstring prefix = L"planted_";
  if (role.rfind(prefix, 0) != 0 || role.size() < prefix.size() + 4) return 1;
  role = role.substr(prefix.size(), role.size() - prefix.size() - 4);  // without ".exe"
  const std::wstring ready = Option(argc, argv, L"--ready", L"");
  g_threads = static_cast<unsigned>(std::stoul(Option(argc, argv, L"--threads", L"1")));
  StartHelpers();
  if (role == L"scanner") return Scanner(ready);
  if (role == L"process_watcher") return ProcessWatcher(ready);
  if (role == L"registry_watcher") return RegistryWatcher(ready);
  if (role == L"steady_burner")
    return SteadyBurner(ready, std::stoull(Option(argc, argv, L"--share", L"30")));
  if (role == L"random_burster")
    return RandomBurster(ready, static_cast<std::uint32_t>(std::stoul(Option(argc, argv, L"--seed", L"1"))));
  if (role == L"idle") {
    SayReady(ready);
    ::Sleep(INFINITE);
  }
  return 1;
}
