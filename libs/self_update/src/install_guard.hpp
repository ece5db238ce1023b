#pragma once

// What keeps an installation consistent when several processes change it: a lock between
// processes around every swap and rollback, and the recorded SHA-256 of the build kept as
// "<name>.old", so that a rollback puts back only the build an update moved aside.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "cinlume/error.hpp"

namespace cinlume::self_update::detail {

// How long a swap or rollback waits for another process's to finish before it refuses. Either
// holds the lock only for its file operations (seconds at most, for a large build on a slow disk).
inline constexpr std::chrono::milliseconds INSTALL_LOCK_WAIT{10000};

// ".<name>.update.lock" beside the executable. The file stays: removing a lock file that another
// process may have opened already would let two processes hold "the" lock.
std::filesystem::path install_lock_path(const std::filesystem::path& executable_path);

// An exclusive lock on the installation of one executable, held until destroyed (flock on POSIX,
// LockFileEx on Windows; the system releases it when the process dies).
class InstallLock {
  public:
    // Takes the lock, waiting up to `wait` while another process holds it; `on_wait` runs once
    // when the wait begins. Fails when the lock file cannot be opened or the wait runs out.
    static Result<InstallLock> acquire(const std::filesystem::path& executable_path,
                                       std::chrono::milliseconds wait, void (*on_wait)() = nullptr);

    InstallLock(InstallLock&& other) noexcept;
    InstallLock& operator=(InstallLock&&) = delete;
    InstallLock(const InstallLock&) = delete;
    ~InstallLock();

  private:
    explicit InstallLock(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
};

// Creates or truncates `path` and writes all of `bytes`, checking every write, the flush to disk
// and the close; the error is the system's text. With `permissions_of`, the file first gets that
// file's permission bits where the platform has them (a staging build stays launchable).
Result<void> write_file_synced(const std::filesystem::path& path,
                               std::span<const std::uint8_t> bytes,
                               const std::filesystem::path* permissions_of = nullptr);

// "<backup>.sha256": the SHA-256 (64 lowercase hex digits and a line end) of the build an update
// moved aside as <backup>.
std::filesystem::path backup_record_path(const std::filesystem::path& backup_path);

// The SHA-256 of a file's contents, read in pieces; the error is the system's text.
Result<std::string> file_sha256_hex(const std::filesystem::path& path);

// Writes the record under a temporary name beside it, flushed to disk, then renames it into
// place: a reader sees the whole record or none.
Result<void> write_backup_record(const std::filesystem::path& backup_path,
                                 std::string_view digest_hex);

// The recorded digest; fails when the record is missing, unreadable or not a digest.
Result<std::string> read_backup_record(const std::filesystem::path& backup_path);

// Removes the record; a failure is ignored (a stale record only makes a rollback refuse).
void remove_backup_record(const std::filesystem::path& backup_path);

// Platform half of the lock (binary_swap_posix.cpp, binary_swap_windows.cpp).
Result<std::intptr_t> open_lock_file(const std::filesystem::path& path);
// True when the lock was taken, false when another process holds it.
Result<bool> try_lock_file(std::intptr_t handle);
void close_lock_file(std::intptr_t handle);

}  // namespace cinlume::self_update::detail
