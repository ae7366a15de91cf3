#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// The system's part of reading report files: what a folder's entries are, a link never followed, and a
// file read whole through the handle it was opened with. Linux's is in report_files.cpp; Windows' in
// report_open_win32.cpp (library metrics_report_open, which metrics_core links there), as the C runtime
// and the standard library follow links there and see no reparse point.

enum class FolderEntryKind {
  kFile,    // to be read where it is (a regular file on Linux; on Windows what the open then checks)
  kFolder,  // a folder itself, not a link to one
  kOther,   // a link (to a file or a folder), a FIFO, a device: neither walked nor read
};

struct FolderEntry {
  std::filesystem::path Name;  // the entry's own name, as the system has it
  FolderEntryKind Kind = FolderEntryKind::kOther;
};

// The entries of `folder` ("." and ".." left out), in the system's order. False, with `error` set,
// where the folder cannot be listed whole.
bool ListFolder(const std::filesystem::path& folder, std::vector<FolderEntry>& entries,
                std::error_code& error);

enum class WholeFileOutcome {
  kRead,
  kCannotOpen,
  kLink,        // a link where none is followed
  kNotRegular,  // a folder, FIFO, device, pipe
  kTooLarge,
  kReadFailed,
};

// Bytes allocated past a file's text (Text.capacity() - Text.size() at least this): simdjson reads up to
// 64 beyond the end, so the reader parses the text where it is instead of copying it first.
constexpr std::size_t kTextSpare = 64;

struct WholeFile {
  WholeFileOutcome Outcome = WholeFileOutcome::kCannotOpen;
  std::int64_t Size = 0;  // with kTooLarge: its size, or what had been read when it passed the limit
  std::string Text;       // with kRead, kTextSpare bytes allocated past its end
};

// Opens `path` without waiting (a FIFO is refused, never waited on) and, unless `followLink`, without
// following a link at its last part; reads it only where the opened file itself is a regular file, and
// not beyond `largest` bytes.
WholeFile ReadWholeFile(const std::filesystem::path& path, bool followLink, std::int64_t largest);

// The read both systems share once a file is open: through `readSome(buffer, capacity)` (the bytes read,
// 0 at the end, below 0 on a failure) to the end, whatever its size said at the open, so that a file
// that grows past `largest` meanwhile is refused too (kTooLarge with the bytes read by then). `expected`:
// the size the open said, reserved once with the spare bytes.
template <typename ReadSome>
WholeFile ReadToEnd(ReadSome readSome, std::int64_t largest, std::int64_t expected = 0) {
  WholeFile whole;
  whole.Text.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(expected, 0, largest)) + kTextSpare);
  std::array<char, std::size_t{1} << 16> chunk{};
  for (;;) {
    const std::int64_t read = readSome(chunk.data(), chunk.size());
    if (read < 0) return {WholeFileOutcome::kReadFailed, 0, {}};
    if (read == 0) break;
    whole.Text.append(chunk.data(), static_cast<std::size_t>(read));
    if (static_cast<std::int64_t>(whole.Text.size()) > largest)
      return {WholeFileOutcome::kTooLarge, static_cast<std::int64_t>(whole.Text.size()), {}};
  }
  // A file that grew since it was opened.
  if (whole.Text.capacity() - whole.Text.size() < kTextSpare)
    whole.Text.reserve(whole.Text.size() + kTextSpare);
  whole.Outcome = WholeFileOutcome::kRead;
  return whole;
}
