/*
 * Starts a planted agent with a fresh ready file and polls it until the agent writes there, exits
 * or a minute passes; only a written file sets ProcessId. The destructor ends whatever was
 * started.
 */
#include "planted_agents.h"

#include "common/steady_clock_win32.h"

PlantedAgent::PlantedAgent(const std::wstring& role, const std::wstring& arguments,
                           const std::wstring& program)
    : role_(role), ready_(L"planted-" + role + L".ready") {
  ::DeleteFileW(ready_.Path().c_str());
  const std::wstring file = program.empty() ? SiblingPath(L"planted_" + role + L".exe") : program;
  process_ = StartDiscardingOutput(L"\"" + file + L"\" --ready \"" + ready_.Path() + L"\" " + arguments);
  if (!process_.Process) return;
  // Starting a process under Wine on a loaded machine can take seconds; a minute means it never will.
  const std::uint64_t giveUp = SteadyClockNanoseconds() + 60000000000ULL;
  while (SteadyClockNanoseconds() < giveUp &&
         ::WaitForSingleObject(process_.Process.get(), 0) == WAIT_TIMEOUT) {
    // Any bytes count as ready, since the file was deleted before this start.
    if (FileSize(ready_.Path()) > 0) {
      processId_ = process_.ProcessId;
      return;
    }
    ::Sleep(20);
  }
}

PlantedAgent::~PlantedAgent() {
  if (!process_.Process) return;
  ::TerminateProcess(process_.Process.get(), 0);
  ::WaitForSingleObject(process_.Process.get(), 10000);
}
