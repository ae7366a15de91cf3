#pragma once

#include "common/win32.h"
#include "compare/reading/report_open.h"

// How metrics-compare.exe tells a link from a file by what the system says of it. A symbolic link, a
// junction or a mount point is a reparse point whose tag is a name surrogate: it stands for another
// file or folder, which may be any the reader can read. A reparse point of another kind (a deduplicated
// file, a file kept in the cloud) is the file itself, served by a file system filter. Decided here from
// the facts alone, so that the tests can hold every kind of reparse point to it: Wine makes none.

// Whether a reparse point with this tag stands for another entity. Tag 0 is no tag Windows gives: an
// emulation that marks a link without naming its kind (Wine, for a Unix link to a folder) is taken at
// its word that it is one.
bool NamesAnotherEntity(DWORD reparseTag);

// A folder's entry by what the folder's listing says of it (its attributes and, for a reparse point, its
// tag).
FolderEntryKind KindOfListedEntry(DWORD attributes, DWORD reparseTag);

enum class OpenedFileKind {
  kRegular,     // read by this handle
  kReopen,      // a file behind a filter's reparse point: read by a handle reopened through the filter
  kLink,        // a link opened itself: not read
  kNotRegular,  // a folder, a device, a pipe
};

// What a handle opened (its file type, and its attributes and reparse tag by the handle): `atReparsePoint`
// where it was opened with FILE_FLAG_OPEN_REPARSE_POINT, so that a reparse point is the point itself.
OpenedFileKind KindOfOpenedFile(DWORD fileType, DWORD attributes, DWORD reparseTag, bool atReparsePoint);
