#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

// A file this process created for writing under a name nothing had: on Linux with O_CREAT | O_EXCL |
// O_NOFOLLOW, on Windows by the C runtime with CREATE_NEW. A file, folder or link already at the name
// (planted there to redirect the write onto another file) makes the creation fail; nothing is opened
// through it. Closed when dropped. Move-only.
class ExclusiveFile {
 public:
  ExclusiveFile() = default;
  ExclusiveFile(ExclusiveFile&& other) noexcept : Descriptor(other.Descriptor) { other.Descriptor = -1; }
  ExclusiveFile& operator=(ExclusiveFile&& other) noexcept;
  ExclusiveFile(const ExclusiveFile&) = delete;
  ExclusiveFile& operator=(const ExclusiveFile&) = delete;
  ~ExclusiveFile();

  // Not open when `path` could not be created; `error` then says why (std::errc::file_exists when the
  // name is taken).
  static ExclusiveFile Create(const std::filesystem::path& path, std::error_code& error);

  bool IsOpen() const { return Descriptor >= 0; }
  // Writes every byte, or returns false.
  bool Write(std::string_view bytes);
  // Closes the file; false when the system reports that what was written did not reach it.
  bool Close();

 private:
  int Descriptor = -1;
};

// One export's claim on its folder, held while the value lives and released by the system however the
// process ends: on Linux flock(LOCK_EX | LOCK_NB) on the folder itself; on Windows the file
// ".metrics-export.lock" in it, held open with no sharing. A second claim fails at once (a second export
// into one folder stops rather than mixing its tables with the first's). Move-only.
class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(FolderLock&& other) noexcept : Descriptor(other.Descriptor) { other.Descriptor = -1; }
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // Not held when the claim failed; `error` then says why (std::errc::resource_unavailable_try_again
  // when another holds it).
  static FolderLock Take(const std::filesystem::path& folder, std::error_code& error);
  bool IsHeld() const { return Descriptor >= 0; }

 private:
  int Descriptor = -1;
};
