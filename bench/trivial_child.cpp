// The yardstick for the program's own start-up: a process that imports nothing but kernel32 and
// returns 1 at once, without any C or C++ runtime start-up.
#include "common/win32.h"

extern "C" void __stdcall TrivialEntry() { ::ExitProcess(1); }
