#pragma once

#include <string>

#include "agents/image_version.h"
#include "common/nt_create_file_win32.h"
#include "common/win32.h"

// ReadImageFileVersion through the system: GetDriveTypeW of the drive's root, then `create` (none: no
// file is opened) of each step within the handle of the step before, for query and traversal only (the
// file for reading), following no reparse point, completing at once when an oplock would make it wait,
// sharing no delete (so that no step can be renamed while it is held) and the file no write; a file
// whose reparse point names no other file (StepRefusal) is then opened again through it, for its data.
// Every handle is held until the read ends, and closed on every path.
ImageFileVersion ReadImageFileVersionFromDisk(const std::wstring& imagePath,
                                              NtCreateFileFunction create = SystemNtCreateFile());
