// A process that only waits, as many machines' background processes do: the benchmark of the sampler
// starts hundreds of them to fill the system's process list.
#include "common/win32.h"

extern "C" void __stdcall SleepingEntry() {
  ::Sleep(INFINITE);
  ::ExitProcess(0);
}
