#include "run/library_search_win32.h"

#include <gtest/gtest.h>

#include "run_to_end.h"
#include "win_test_support.h"

namespace {

// library_loader.exe (tests/support) loads user32 from a folder where a version.dll has been planted,
// in each of the ways the program may; only the bare load in the default order may reach the plant,
// which shows that the plant would be found.
TEST(LibrarySearch, APlantedLibraryLoadsOnlyInTheDefaultOrder) {
  const PreferVersionDllFile preferFile;
  struct Case {
    const wchar_t* mode;
    bool plantLoads;
  };
  const Case cases[] = {{L"bare", true}, {L"restricted", false}, {L"full-path", false}};
  for (const Case& c : cases) {
    const ProgramCopy copy(L"library_loader.exe", std::wstring(L"metrics-search-") + c.mode);
    ASSERT_TRUE(copy.Copied());
    ASSERT_TRUE(copy.AddBeside(kDecoyLibrary, L"version.dll"));
    const CapturedRun run = RunToEnd(L"\"" + copy.Path() + L"\" " + c.mode, 60000);
    EXPECT_EQ(run.ExitCode, 0U) << Narrow(c.mode);
    EXPECT_EQ(copy.HasBeside(kDecoyTrace), c.plantLoads) << Narrow(c.mode);
  }
}

}  // namespace
