/*
 * Implements two move-only owners of one descriptor each: ExclusiveFile creates a new file for
 * writing, and FolderLock takes a claim on a folder that fails at once if another holder has it.
 * In both, -1 means not open. A move passes the descriptor on and sets the source to -1, and the
 * destructor or move assignment closes whatever is still held. Create and Take report failure
 * through `error` and return an unopened value, and they clear `error` on success.
 */
#include "compare/fleet/exclusive_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>

#if defined(_WIN32)
#include <io.h>
#include <share.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

int CloseDescriptor(int descriptor) {
#if defined(_WIN32)
  return ::_close(descriptor);
#else
  return ::close(descriptor);
#endif
}

}  // namespace

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept {
  if (this != &other) {
    // Releases this object's own descriptor first so taking the other's does not leak it.
    if (Descriptor >= 0) CloseDescriptor(Descriptor);
    Descriptor = other.Descriptor;
    other.Descriptor = -1;
  }
  return *this;
}

ExclusiveFile::~ExclusiveFile() {
  if (Descriptor >= 0) CloseDescriptor(Descriptor);
}

ExclusiveFile ExclusiveFile::Create(const std::filesystem::path& path, std::error_code& error) {
  ExclusiveFile file;
#if defined(_WIN32)
  // With _O_CREAT | _O_EXCL the C runtime creates the file with CREATE_NEW, which fails on any name that
  // is there already, a link's included. Not inherited by any process this one starts.
  const errno_t failed =
      ::_wsopen_s(&file.Descriptor, path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _SH_DENYWR, _S_IREAD | _S_IWRITE);
  if (failed != 0) {
    file.Descriptor = -1;
    error = std::error_code(failed, std::generic_category());
    return file;
  }
#else
  // O_EXCL fails on any existing name and O_NOFOLLOW on a final symbolic link; the process umask
  // trims mode 0666.
  file.Descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (file.Descriptor < 0) {
    error = std::error_code(errno, std::generic_category());
    return file;
  }
#endif
  error.clear();
  return file;
}

bool ExclusiveFile::Write(std::string_view bytes) {
  if (Descriptor < 0) return false;
  while (!bytes.empty()) {
#if defined(_WIN32)
    // _write counts in unsigned int and returns int, so each call is capped at INT_MAX. A 3 GiB
    // view, for example, takes at least two calls.
    const unsigned int chunk = bytes.size() > INT_MAX ? INT_MAX : static_cast<unsigned int>(bytes.size());
    const int written = ::_write(Descriptor, bytes.data(), chunk);
#else
    const ssize_t written = ::write(Descriptor, bytes.data(), bytes.size());
#endif
    // A call that a signal interrupted is retried.
    if (written < 0 && errno == EINTR) continue;
    // A return of zero would make no progress, so it is treated as failure.
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool ExclusiveFile::Close() {
  if (Descriptor < 0) return false;
  const int descriptor = Descriptor;
  // Cleared before closing so the destructor cannot close it again, even when close fails.
  Descriptor = -1;
  return CloseDescriptor(descriptor) == 0;
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (Descriptor >= 0) CloseDescriptor(Descriptor);
    Descriptor = other.Descriptor;
    other.Descriptor = -1;
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (Descriptor >= 0) CloseDescriptor(Descriptor);
}

FolderLock FolderLock::Take(const std::filesystem::path& folder, std::error_code& error) {
  FolderLock lock;
#if defined(_WIN32)
  // Opened without sharing: a second open fails while this one is held.
  const errno_t failed =
      ::_wsopen_s(&lock.Descriptor, (folder / L".metrics-export.lock").c_str(),
                  _O_RDWR | _O_CREAT | _O_BINARY | _O_NOINHERIT, _SH_DENYRW, _S_IREAD | _S_IWRITE);
  if (failed != 0) {
    lock.Descriptor = -1;
    // A sharing denial surfaces as EACCES and is mapped to the same code Linux gives for
    // contention.
    error = failed == EACCES ? std::make_error_code(std::errc::resource_unavailable_try_again)
                             : std::error_code(failed, std::generic_category());
    return lock;
  }
#else
  // The folder itself is opened (O_DIRECTORY rejects anything else) so flock has a descriptor to
  // lock.
  lock.Descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock.Descriptor < 0) {
    error = std::error_code(errno, std::generic_category());
    return lock;
  }
  if (::flock(lock.Descriptor, LOCK_EX | LOCK_NB) != 0) {
    error = errno == EWOULDBLOCK ? std::make_error_code(std::errc::resource_unavailable_try_again)
                                 : std::error_code(errno, std::generic_category());
    // Closed on failure so the returned lock reads as not held.
    CloseDescriptor(lock.Descriptor);
    lock.Descriptor = -1;
    return lock;
  }
#endif
  error.clear();
  return lock;
}
