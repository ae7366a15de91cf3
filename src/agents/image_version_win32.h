#pragma once

#include <string>

#include "agents/image_version.h"
#include "common/win32.h"

// NtCreateFile: the version read opens each step of a path within the step before, which no Win32
// call does, and asks not to wait for another program's oplock, which only it can.
using NtCreateFileFunction = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                          PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);

// ntdll's, looked up once; nullptr where it is missing (then no file is opened).
NtCreateFileFunction SystemNtCreateFile();

// ReadImageFileVersion through the system: GetDriveTypeW of the drive's root, then `create` of each
// step within the handle of the step before, for query and traversal only (the file for reading),
// following no reparse point, completing at once when an oplock would make it wait, sharing no
// delete (so that no step can be renamed while it is held) and the file no write. Every handle is held
// until the read ends, and closed on every path.
ImageFileVersion ReadImageFileVersionFromDisk(const std::wstring& imagePath,
                                              NtCreateFileFunction create = SystemNtCreateFile());
