#include "run/instance_guard_win32.h"

#include <gtest/gtest.h>

#include <vector>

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
