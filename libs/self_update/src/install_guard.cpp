// The lock between processes that change one installation, and the record of the build kept as
// "<name>.old".

#include "install_guard.hpp"

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "binary_swap_platform.hpp"
#include "cinlume/os_error.hpp"

namespace cinlume::self_update::detail {

namespace fs = std::filesystem;

namespace {

// With the default INSTALL_LOCK_WAIT of 10000 ms this allows about 200 tries before acquire gives
// up.
constexpr std::chrono::milliseconds LOCK_POLL{50};
// A SHA-256 digest is 32 bytes, so its hex text is 64 digits, the length the backup record must
// hold.
constexpr std::size_t DIGEST_HEX_DIGITS = crypto_hash_sha256_BYTES * 2;

// Only lowercase digits pass, matching the text sodium_bin2hex produces, so a record and a freshly
// computed digest compare as plain strings.
bool is_lower_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

// Example: "/opt/tool/app" gives "/opt/tool/.app.update.lock"; a path with an empty file name,
// such as one ending in a separator, falls back to ".app.update.lock".
fs::path install_lock_path(const fs::path& executable_path) {
    fs::path name = executable_path.filename();
    fs::path lock = ".";
    lock += name.empty() ? fs::path("app") : name;
    lock += ".update.lock";
    return executable_path.parent_path() / lock;
}

Result<InstallLock> InstallLock::acquire(const fs::path& executable_path,
                                         std::chrono::milliseconds wait, void (*on_wait)()) {
    const fs::path path = install_lock_path(executable_path);
    auto handle = open_lock_file(path);
    if (!handle) {
        return fail(fmt::format("Cannot open the update lock file {}: {}", path_text(path),
                                handle.error().message()));
    }
    // Wrapping the handle before the loop means every failing return below closes it through the
    // destructor.
    InstallLock lock(*handle);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    bool waited = false;
    // The lock is tried before the deadline is checked, so even a wait of zero gets one attempt.
    for (;;) {
        auto taken = try_lock_file(*handle);
        if (!taken) {
            return fail(fmt::format("Cannot lock the update lock file {}: {}", path_text(path),
                                    taken.error().message()));
        }
        if (*taken) {
            // Returning moves the object out, and the move constructor sets the source's handle to
            // -1 so the handle is closed only once.
            return lock;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return fail(fmt::format(
                "Another update or rollback of {} is still running (it holds {}); nothing was "
                "changed",
                path_text(executable_path), path_text(path)));
        }
        // on_wait runs only after the first unsuccessful try, and only if that try comes before
        // the deadline.
        if (!waited && on_wait != nullptr) {
            on_wait();
        }
        waited = true;
        std::this_thread::sleep_for(LOCK_POLL);
    }
}

InstallLock::InstallLock(InstallLock&& other) noexcept : handle_(other.handle_) {
    other.handle_ = -1;
}

InstallLock::~InstallLock() {
    if (handle_ != -1) {
        close_lock_file(handle_);
    }
}

fs::path backup_record_path(const fs::path& backup_path) {
    fs::path record = backup_path;
    record += ".sha256";
    return record;
}

Result<std::string> file_sha256_hex(const fs::path& path) {
    if (sodium_init() < 0) {
        return fail("libsodium could not be initialised");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        // The stream does not promise to set errno, so a zero errno is reported as ENOENT.
        return fail(errno_text(errno != 0 ? errno : ENOENT));
    }
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::array<char, 1 << 16> buffer{};
    // The final read stops short and sets failbit, but gcount still counts the bytes it got, so
    // the tail is hashed before the loop ends.
    while (file) {
        file.read(buffer.data(), buffer.size());
        const auto count = file.gcount();
        if (count > 0) {
            crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                      static_cast<unsigned long long>(count));
        }
    }
    // bad() separates a real read error from the ordinary end of file that also ended the loop.
    if (file.bad()) {
        return fail(errno_text(errno != 0 ? errno : EIO));
    }
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    // One extra byte holds the terminating NUL that sodium_bin2hex writes; the returned string
    // keeps only the 64 digits.
    std::array<char, DIGEST_HEX_DIGITS + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    return std::string(hex.data(), DIGEST_HEX_DIGITS);
}

Result<void> write_file_synced(const fs::path& path, std::span<const std::uint8_t> bytes,
                               const fs::path* permissions_of) {
    std::FILE* file = open_for_writing(path);
    if (file == nullptr) {
        return fail(errno_text(errno));
    }
    // The first error wins: later steps are skipped once it is set, but fclose always runs so the
    // file is released.
    int error = 0;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        error = errno != 0 ? errno : EIO;
    }
    if (error == 0 && permissions_of != nullptr) {
        error = copy_executable_permissions(file, *permissions_of);
    }
    if (error == 0 && std::fflush(file) != 0) {
        error = errno;
    }
    if (error == 0) {
        error = sync_to_disk(file);
    }
    if (std::fclose(file) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        return fail(errno_text(error));
    }
    return {};
}

Result<void> write_backup_record(const fs::path& backup_path, std::string_view digest_hex) {
    const fs::path record = backup_record_path(backup_path);
    fs::path temporary = record;
    // The process id keeps two processes writing a record for the same backup off one temporary
    // file.
    temporary += fmt::format(".{}.tmp", current_process_id());
    // Exactly 64 digits and a line end, the 65 bytes read_backup_record accepts.
    const std::string text = fmt::format("{}\n", digest_hex);
    auto written = write_file_synced(
        temporary, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    std::error_code renamed;
    if (written) {
        fs::rename(temporary, record, renamed);
    }
    // On either failure the temporary is removed, and the message is that of the step that failed.
    if (!written || renamed) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return fail(!written ? written.error().message() : renamed.message());
    }
    return {};
}

Result<std::string> read_backup_record(const fs::path& backup_path) {
    const fs::path record = backup_record_path(backup_path);
    std::ifstream file(record, std::ios::binary);
    if (!file) {
        return fail(fmt::format("{} is missing or unreadable", path_text(record)));
    }
    // Reading up to 66 bytes lets a longer file show up as 66 bytes and fail the exact 65-byte
    // check below.
    std::string text(DIGEST_HEX_DIGITS + 2, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    const bool digest = text.size() == DIGEST_HEX_DIGITS + 1 && text.back() == '\n';
    if (!digest) {
        return fail(fmt::format("{} holds no SHA-256", path_text(record)));
    }
    text.pop_back();
    for (const char c : text) {
        if (!is_lower_hex_digit(c)) {
            return fail(fmt::format("{} holds no SHA-256", path_text(record)));
        }
    }
    return text;
}

void remove_backup_record(const fs::path& backup_path) {
    std::error_code ignored;
    fs::remove(backup_record_path(backup_path), ignored);
}

}  // namespace cinlume::self_update::detail
