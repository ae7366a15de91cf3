/*
 * Keeps library loading to the system folder, either by restricting the default search or by
 * loading each library through its full system-folder path.
 */
#include "run/library_search_win32.h"

#include <string>

#include "common/system_function_win32.h"

namespace {

constexpr UINT kSystemFolderCharacters = 260;

std::wstring SystemFolder() {
  wchar_t folder[kSystemFolderCharacters];
  const UINT length = ::GetSystemDirectoryW(folder, kSystemFolderCharacters);
  // Zero means failure and a length at or beyond the buffer means the path did not fit; either way
  // the empty folder makes loading fall back to plain names.
  if (length == 0 || length >= kSystemFolderCharacters) return {};
  return std::wstring(folder, length);
}

}  // namespace

LibrarySearch RestrictLibrarySearch() {
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD directoryFlags);
  const auto setDefault =
      SystemFunction<SetDefaultDllDirectoriesFunction>(L"kernel32.dll", "SetDefaultDllDirectories");
  if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32))
    return LibrarySearch::kSystemFolderOnly;
  return LibrarySearch::kDefaultOrder;
}

std::vector<UniqueModule> LoadSystemLibraries(const std::vector<const wchar_t*>& names,
                                              LibrarySearch search) {
  std::vector<UniqueModule> libraries;
  // The folder is read only under the default order; once search is restricted, plain names
  // already resolve there.
  const std::wstring systemFolder = search == LibrarySearch::kDefaultOrder ? SystemFolder() : std::wstring();
  for (const wchar_t* name : names) {
    if (systemFolder.empty()) {
      libraries.emplace_back(::LoadLibraryW(name));
    } else {
      const std::wstring path = systemFolder + L"\\" + name;
      // A failed load still adds an empty module, so results line up index by index with names.
      libraries.emplace_back(::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    }
  }
  return libraries;
}
