#pragma once

#include <cstdint>
#include <string>

#include "common/steady_clock_win32.h"

// Starts the program's own file without arguments `count` times, waiting for each to end.
void CreateProcessMetric(const std::wstring& executablePath, std::int32_t count);
// Starts a thread that sets "Local\\testEvent", waits up to 2000 ms for it, joins it.
void CreateThreadMetric(std::int32_t count);
// Registers "Window Class", creates and destroys a window "Window", unregisters the class.
void CreateWindowMetric(std::int32_t count);
// A poster thread sends `count` WM_USER messages to our window, one at a time; writes the seconds of
// the exchange into `slot` (left alone when the setup fails).
void MessageDispatchMetric(std::int32_t count, double* slot);
// Sends `count` datagrams of 1024 zero bytes to 127.0.0.1:1234; writes into `slot` the seconds from
// the second datagram (the first when there is one) to the socket's close; 0.0 for a count below 1.
// `clock` gives nanoseconds (tests pass their own).
void UdpSendMetric(std::int32_t count, double* slot, std::uint64_t (*clock)() = SteadyClockNanoseconds);

// The command line that starts `executablePath` with no argument: quoted unless it already is.
std::wstring ChildCommandLine(const std::wstring& executablePath);

inline constexpr wchar_t kWindowClassName[] = L"Window Class";
inline constexpr wchar_t kTestEventName[] = L"Local\\testEvent";
inline constexpr unsigned short kUdpPort = 1234;
inline constexpr int kDatagramBytes = 1024;
