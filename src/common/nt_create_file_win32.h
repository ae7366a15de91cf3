#pragma once

#include <string>

#include "common/system_function_win32.h"
#include "common/win32.h"

// NtCreateFile: it alone opens a name within a handle already held, and asks not to wait for another
// program's oplock (FILE_COMPLETE_IF_OPLOCKED), which no Win32 call can.
using NtCreateFileFunction = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                          PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);

// ntdll's, looked up once; nullptr where it is missing.
inline NtCreateFileFunction SystemNtCreateFile() {
  static const auto function = SystemFunction<NtCreateFileFunction>(L"ntdll.dll", "NtCreateFile");
  return function;
}

// A name as the native calls take it: counted in bytes, 16 bits' worth at most (callers check the
// length); the text stays the caller's, read only.
inline UNICODE_STRING CountedName(const std::wstring& name) {
  UNICODE_STRING counted{};
  counted.Buffer =
      const_cast<PWSTR>(name.c_str());  // NOLINT(cppcoreguidelines-pro-type-const-cast): read only
  counted.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  counted.MaximumLength = counted.Length;
  return counted;
}

// The success status of an open that completed at once while another program's oplock is being broken.
inline constexpr LONG kStatusOplockBreakInProgress = 0x00000108;
