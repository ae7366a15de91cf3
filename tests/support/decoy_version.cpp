// Stands where a planted library would: the library-search tests put it beside a program as
// version.dll, which user32 imports. When it loads it leaves the file "decoy-loaded" beside itself.
// It exports what user32 takes from version.dll (decoy_version.def), answering as if no file had
// version data, so that the load it is caught in still succeeds. Only kernel32 is called: DllMain runs
// under the loader lock.
#include <string>

#include "common/unique_handle_win32.h"

extern "C" {

DWORD WINAPI DecoyGetFileVersionInfoSize(LPCWSTR, LPDWORD) { return 0; }
BOOL WINAPI DecoyGetFileVersionInfo(LPCWSTR, DWORD, DWORD, LPVOID) { return FALSE; }
BOOL WINAPI DecoyVerQueryValue(LPCVOID, LPCWSTR, LPVOID*, PUINT) { return FALSE; }

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return TRUE;
  std::wstring trace(path, length);
  trace = trace.substr(0, trace.find_last_of(L'\\') + 1) + L"decoy-loaded";
  const UniqueFileHandle file(
      ::CreateFileW(trace.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  return TRUE;
}

}  // extern "C"
