// A second yardstick: the smallest program on the same C runtime as metrics.exe, returning 1. Its
// start-up beyond the kernel32-only program is the runtime's own (msvcrt.dll loading and start-up).
int main() { return 1; }
