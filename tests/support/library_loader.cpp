// Started by the library-search tests from a folder that also holds a planted version.dll (user32
// imports version.dll). It imports kernel32 and the C runtime only, so nothing has loaded user32 before
// it does, as its argument says:
//   bare        LoadLibraryW("user32.dll") in the default search order: the planted library's chance
//   restricted  RestrictLibrarySearch, then LoadLibraryW("user32.dll")
//   full-path   LoadSystemLibraries as on a system whose search cannot be restricted
// Exit status: 0 when user32 loaded, 1 when RestrictLibrarySearch reported that it could not restrict,
// 2 when user32 did not load, 3 for an unknown argument.
#include <string>

#include "run/library_search_win32.h"

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"bare") return UniqueModule(::LoadLibraryW(L"user32.dll")) ? 0 : 2;
  if (mode == L"restricted") {
    if (RestrictLibrarySearch() != LibrarySearch::kSystemFolderOnly) return 1;
    return UniqueModule(::LoadLibraryW(L"user32.dll")) ? 0 : 2;
  }
  if (mode == L"full-path") {
    const std::vector<UniqueModule> loaded =
        LoadSystemLibraries({L"user32.dll"}, LibrarySearch::kDefaultOrder);
    return loaded.size() == 1 && loaded.front() ? 0 : 2;
  }
  return 3;
}
