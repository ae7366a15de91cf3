#pragma once

// The one place that includes the Windows headers; every Win32 source goes through it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// The oldest Windows the program runs on is 7: reading the headers for it hides most newer functions,
// so that a call to one is a compile error here. Not every one (some declarations are not guarded by
// version): the suite holds the built program's imports to a reviewed list of functions Windows 7 has
// (tests/imports/windows7-imports.txt). The MinGW-w64 headers define their own version (Windows 10) as
// soon as any standard header is read, which is always before this one: hence the #undef, not #ifndef.
// NOLINTBEGIN(bugprone-reserved-identifier): these names are the headers' own switches
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#undef WINVER
#define WINVER 0x0601
#undef NTDDI_VERSION
#define NTDDI_VERSION 0x06010000
// NOLINTEND(bugprone-reserved-identifier)
// The process-status functions through kernel32 (K32EnumProcesses and friends): no psapi.dll at start.
#ifndef PSAPI_VERSION
#define PSAPI_VERSION 2
#endif

// The order matters: winsock2 before windows.h, windows.h before the rest.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <psapi.h>
#include <sddl.h>
#include <shlwapi.h>
#include <userenv.h>
#include <winver.h>
#include <winternl.h>
// clang-format on

static_assert(_WIN32_WINNT == 0x0601 && WINVER == 0x0601 && NTDDI_VERSION == NTDDI_WIN7,
              "the Windows headers were read for a newer Windows than 7");
