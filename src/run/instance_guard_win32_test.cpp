#include "run/instance_guard_win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_hook.h"
#include "run/exit_status.h"
#include "run/run_plan.h"

namespace {

// Holds the guard's name the way a running instance does.
UniqueHandle HoldGuardEvent() {
  return UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, kInstanceEventName));
}

TEST(InstanceGuard, FreeGuardIsTakenAtOnceAndHeld) {
  std::vector<std::uint32_t> sleeps;
  const InstanceGuard guard = TakeInstanceGuard(120, [&](std::uint32_t ms) { sleeps.push_back(ms); });
  EXPECT_EQ(guard.ExitStatus, kExitSuccess);
  ASSERT_TRUE(guard.Event);
  EXPECT_TRUE(sleeps.empty());
  // While it is held, another taker finds it taken.
  const InstanceGuard second = TakeInstanceGuard(1, [](std::uint32_t) {});
  EXPECT_EQ(second.ExitStatus, kExitAlreadyRunning);
  EXPECT_FALSE(second.Event);
}

// What CreateEventW was asked, noted and then done.
struct EventRequest {
  bool SecurityGiven;
  BOOL ManualReset;
  BOOL InitialState;
  std::wstring Name;
};
std::vector<EventRequest> g_eventRequests;
const ImportHook* g_createEvent = nullptr;

HANDLE WINAPI NoteEventCreation(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState,
                                LPCWSTR name) {
  g_eventRequests.push_back({security != nullptr, manualReset, initialState, name == nullptr ? L"" : name});
  return g_createEvent->Original<decltype(&::CreateEventW)>()(security, manualReset, initialState, name);
}

// Every instance, of any version, must look for the same object in the machine-wide namespace (not the
// session's, where an instance of another logon would not see it): written out. It is created as every
// version creates it, a manual-reset event that is never signalled.
TEST(InstanceGuard, TheMachineWideEventAsEveryVersionCreatesIt) {
  const ImportHook hook("kernel32.dll", "CreateEventW", &NoteEventCreation);
  ASSERT_TRUE(hook.Hooked());
  g_createEvent = &hook;
  g_eventRequests.clear();
  const InstanceGuard guard = TakeInstanceGuard(1, [](std::uint32_t) {});
  EXPECT_EQ(guard.ExitStatus, kExitSuccess);
  ASSERT_EQ(g_eventRequests.size(), 1U);
  EXPECT_FALSE(g_eventRequests[0].SecurityGiven);
  EXPECT_EQ(g_eventRequests[0].ManualReset, TRUE);
  EXPECT_EQ(g_eventRequests[0].InitialState, FALSE);
  EXPECT_EQ(g_eventRequests[0].Name, L"Global\\Korvane.Performance.Metrics");
}

TEST(InstanceGuard, RunningInstanceExhaustsEveryTryWithASecondBetween) {
  const UniqueHandle held = HoldGuardEvent();
  ASSERT_TRUE(held);
  for (const int tries : {1, kGuardTriesWhenWaiting}) {
    std::vector<std::uint32_t> sleeps;
    const InstanceGuard guard = TakeInstanceGuard(tries, [&](std::uint32_t ms) { sleeps.push_back(ms); });
    EXPECT_EQ(guard.ExitStatus, kExitAlreadyRunning) << tries;
    EXPECT_FALSE(guard.Event);
    EXPECT_EQ(sleeps, std::vector<std::uint32_t>(static_cast<std::size_t>(tries - 1), 1000U)) << tries;
  }
}

TEST(InstanceGuard, WaitingTakerGoesOnOnceTheRunningInstanceHasEnded) {
  UniqueHandle held = HoldGuardEvent();
  ASSERT_TRUE(held);
  int sleeps = 0;
  const InstanceGuard guard = TakeInstanceGuard(kGuardTriesWhenWaiting, [&](std::uint32_t) {
    if (++sleeps == 5) held.reset();  // the other instance ends during the fifth wait
  });
  EXPECT_EQ(guard.ExitStatus, kExitSuccess);
  EXPECT_TRUE(guard.Event);
  EXPECT_EQ(sleeps, 5);
}

TEST(InstanceGuard, NameTakenByAnotherObjectTypeFailsAtOnce) {
  const UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, kInstanceEventName));
  ASSERT_TRUE(mutex);
  int sleeps = 0;
  const InstanceGuard guard = TakeInstanceGuard(kGuardTriesWhenWaiting, [&](std::uint32_t) { ++sleeps; });
  EXPECT_EQ(guard.ExitStatus, kExitGuardFailed);
  EXPECT_EQ(sleeps, 0);
}

}  // namespace
