#pragma once

#include <vector>

#include "common/unique_handle_win32.h"

// By default a library named without a path is looked for in the program's own folder first, and a
// copy planted there would run with the program's rights (as SYSTEM, with everything). That holds for
// what the program loads itself and for whatever those libraries import in turn.

enum class LibrarySearch {
  kSystemFolderOnly,  // libraries named without a path come from the system folder alone
  kDefaultOrder,      // the system could not be told: the program's folder still comes first
};

// Limits the search for libraries named without a path, for the rest of the process, to the system
// folder. SetDefaultDllDirectories is looked up at run time: kernel32 lacks it before Windows 8 and on
// Windows 7 and Server 2008 R2 without update KB2533623, and there the default order stays.
LibrarySearch RestrictLibrarySearch();

// Loads the system libraries `names` (file names without a path) and keeps them loaded while the
// value lives. Under the default order each is loaded by its full path in the system folder, with the
// search for what it imports starting in that folder instead of the program's.
std::vector<UniqueModule> LoadSystemLibraries(const std::vector<const wchar_t*>& names, LibrarySearch search);
