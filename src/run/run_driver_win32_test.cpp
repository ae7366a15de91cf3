#include "run/run_driver_win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_hook.h"
#include "rendered.h"
#include "run/command_line.h"
#include "run/exit_status.h"
#include "win_test_support.h"

namespace {

std::vector<std::wstring> g_freeSpaceRoots;
const ImportHook* g_freeSpace = nullptr;

BOOL WINAPI NoteFreeSpaceRead(LPCWSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                              LPDWORD freeClusters, LPDWORD totalClusters) {
  g_freeSpaceRoots.emplace_back(root == nullptr ? L"" : root);
  return g_freeSpace->Original<decltype(&::GetDiskFreeSpaceW)>()(root, sectorsPerCluster, bytesPerSector,
                                                                 freeClusters, totalClusters);
}

// The volume's geometry is the detailed report's alone: a run in a fixed form or the dry run asks the
// volume nothing beyond what its disk metrics do. Q: does not exist, so the runner opens nothing and
// reads no boot sector: every read of the volume's root here is the driver's.
TEST(RunMetrics, ReadsTheVolumesGeometryForTheDetailedReportAlone) {
  struct Case {
    std::vector<std::wstring> arguments;
    std::size_t reads;
  };
  const Case cases[] = {
      {{L"Q:", L"-tn", L"-x", L"0.001", L"OpenHandle"}, 0},
      {{L"Q:", L"-raw", L"-tn", L"-x", L"0.001", L"OpenHandle"}, 0},
      {{L"Q:", L"-dryrun", L"OpenHandle"}, 0},
      {{L"Q:", L"-stats", L"-tn", L"-x", L"0.001", L"OpenHandle"}, 1},
  };
  const ImportHook hook("kernel32.dll", "GetDiskFreeSpaceW", &NoteFreeSpaceRead);
  ASSERT_TRUE(hook.Hooked());
  g_freeSpace = &hook;
  for (const Case& c : cases) {
    const ParsedCommandLine parsed = ParseCommandLine(c.arguments, SiblingPath(L"metrics.exe"), [] {});
    g_freeSpaceRoots.clear();
    int status = -1;
    const std::string written =
        Rendered([&](OutputStream& out) { status = RunMetrics(parsed.Settings, out); });
    EXPECT_EQ(status, kExitSuccess) << Narrow(c.arguments[1]);
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(g_freeSpaceRoots.size(), c.reads) << Narrow(c.arguments[1]);
    for (const std::wstring& root : g_freeSpaceRoots) EXPECT_EQ(root, L"Q:\\");
  }
  g_freeSpace = nullptr;
}

}  // namespace
