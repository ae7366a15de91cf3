// A library the Windows tests load to see what the metrics do to the process: while the environment
// names a log file in METRICS_TEST_DLL_LOG, each process attach, process detach, thread attach and
// thread detach appends one letter to it ('A', 'D', 't', 'd').
//   METRICS_TEST_DLL_REFUSE set: the process attach fails, and so does the load.
//   METRICS_TEST_DLL_THREAD_DELAY_MS=<ms>: a new thread waits that long before it may run.
// Only kernel32 is called: DllMain runs under the loader lock.
#include "common/unique_handle_win32.h"

namespace {

constexpr DWORD kValueCharacters = 1024;

bool ReadEnvironment(const wchar_t* name, wchar_t (&value)[kValueCharacters]) {
  const DWORD length = ::GetEnvironmentVariableW(name, value, kValueCharacters);
  return length != 0 && length < kValueCharacters;
}

void Note(char letter) {
  wchar_t path[kValueCharacters];
  if (!ReadEnvironment(L"METRICS_TEST_DLL_LOG", path)) return;
  const UniqueFileHandle file(::CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (file) ::WriteFile(file.get(), &letter, 1, &written, nullptr);
}

DWORD ThreadDelayMs() {
  wchar_t text[kValueCharacters];
  if (!ReadEnvironment(L"METRICS_TEST_DLL_THREAD_DELAY_MS", text)) return 0;
  DWORD ms = 0;
  for (const wchar_t* digit = text; *digit >= L'0' && *digit <= L'9'; ++digit) ms = ms * 10 + (*digit - L'0');
  return ms;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH: {
      Note('A');
      wchar_t refuse[kValueCharacters];
      return ReadEnvironment(L"METRICS_TEST_DLL_REFUSE", refuse) ? FALSE : TRUE;
    }
    case DLL_PROCESS_DETACH:
      Note('D');
      break;
    case DLL_THREAD_ATTACH:
      Note('t');
      if (const DWORD delay = ThreadDelayMs()) ::Sleep(delay);
      break;
    case DLL_THREAD_DETACH:
      Note('d');
      break;
    default:
      break;
  }
  return TRUE;
}
