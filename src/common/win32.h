#pragma once

// The one place that includes the Windows headers; every Win32 source goes through it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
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
