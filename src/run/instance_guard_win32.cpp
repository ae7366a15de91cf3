/*
 * Takes the machine-wide single-instance guard by creating the named event, retrying while another
 * holder has it.
 */
#include "run/instance_guard_win32.h"

#include "run/exit_status.h"

InstanceGuard TakeInstanceGuard(int tries, const std::function<void(std::uint32_t ms)>& sleep) {
  int triesLeft = tries;
  for (;;) {
    UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, kInstanceEventName));
    if (!event) return InstanceGuard{UniqueHandle(), kExitGuardFailed};
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return InstanceGuard{std::move(event), kExitSuccess};
    // Closes this handle so that it does not keep the name alive while waiting.
    event.reset();
    if (--triesLeft <= 0) return InstanceGuard{UniqueHandle(), kExitAlreadyRunning};
    sleep(kGuardRetryMs);
  }
}
