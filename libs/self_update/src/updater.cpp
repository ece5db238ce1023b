// The update task and its checks: version, transport, size, digest and signature.

#include "cinlume/self_update/updater.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <system_error>

#include <fmt/format.h>

#include "cinlume/ascii.hpp"
#include "cinlume/console.hpp"
#include "text.hpp"

namespace cinlume::self_update {

namespace {

// Dotted version numbers: white space trimmed, leading lowercase "v"s removed, and every piece
// that is not a plain unsigned 64-bit decimal (optional leading "+") dropped.
std::vector<std::uint64_t> version_numbers(std::string_view text) {
    // Example: " v1.2.x.3 " becomes [1, 2, 3]; the dropped "x" shifts 3 into the third position.
    text = detail::trim_white_space(text);
    while (!text.empty() && text.front() == 'v') {
        text.remove_prefix(1);
    }
    std::vector<std::uint64_t> numbers;
    for (;;) {
        const std::size_t dot = text.find('.');
        std::string_view piece = text.substr(0, dot);
        if (!piece.empty() && piece.front() == '+') {
            piece.remove_prefix(1);
        }
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // from_chars takes neither a sign nor white space, so only digits get through.
        if (!piece.empty() && error == std::errc() && end == piece.data() + piece.size()) {
            numbers.push_back(value);
        }
        if (dot == std::string_view::npos) {
            break;
        }
        text.remove_prefix(dot + 1);
    }
    return numbers;
}

// For plain HTTP the textual rule alone would let "http://localhost:1@host/" through, where
// "localhost:1" is user information and the request goes to another machine. libcurl's own URL
// parser says which host the request would really reach. A URL it cannot parse is left for the
// request to fail.
bool reaches_loopback_host(std::string_view url) {
    // If no handle can be made, the URL is treated as not loopback and refused.
    CURLU* parsed = curl_url();
    if (parsed == nullptr) {
        return false;
    }
    // Starts true so that only a parsed URL with a user part or another host is refused.
    bool loopback = true;
    const std::string text(url);
    if (curl_url_set(parsed, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
        char* host = nullptr;
        char* user = nullptr;
        // A URL with any user part is refused even when its host is loopback.
        const bool has_user = curl_url_get(parsed, CURLUPART_USER, &user, 0) == CURLUE_OK;
        loopback = !has_user && curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                   (std::string_view(host) == "127.0.0.1" || std::string_view(host) == "localhost");
        // curl_free accepts null, so both are freed whether or not each get succeeded.
        curl_free(host);
        curl_free(user);
    }
    curl_url_cleanup(parsed);
    return loopback;
}

// On a line of its own even while the studio's status line is on screen.
void print_line(std::FILE* stream, std::string_view text) {
    write_console_line(stream, text);
}

}  // namespace

void AttemptedVersions::insert(std::string version) {
    // One mutex guards the set, so background install threads and readers can use it together.
    const std::lock_guard lock(mutex_);
    versions_.insert(std::move(version));
}

bool AttemptedVersions::contains(std::string_view version) const {
    const std::lock_guard lock(mutex_);
    // The transparent std::less<> comparator lets a string_view be looked up without building a
    // string.
    return versions_.contains(version);
}

std::set<std::string, std::less<>> AttemptedVersions::snapshot() const {
    const std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so the caller can iterate it without holding the mutex.
    return versions_;
}

bool is_newer_version(std::string_view offered, std::string_view current) {
    const std::vector<std::uint64_t> a = version_numbers(offered);
    const std::vector<std::uint64_t> b = version_numbers(current);
    // Missing pieces count as 0: "1.2" equals "1.2.0", and "1.10" is newer than "1.9" because 10 >
    // 9.
    const std::size_t length = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint64_t x = i < a.size() ? a[i] : 0;
        const std::uint64_t y = i < b.size() ? b[i] : 0;
        if (x != y) {
            return x > y;
        }
    }
    return false;  // equal versions are not newer
}

bool is_allowed_download_url(std::string_view url) {
    // Any https URL passes this rule regardless of host.
    if (url.starts_with("https://")) {
        return true;
    }
    constexpr std::string_view plain = "http://";
    if (!url.starts_with(plain)) {
        return false;
    }
    const std::string_view rest = url.substr(plain.size());
    for (const std::string_view host :
         {std::string_view("127.0.0.1"), std::string_view("localhost")}) {
        if (rest.starts_with(host)) {
            const std::string_view after = rest.substr(host.size());
            if (after.empty() || after.front() == ':' || after.front() == '/') {
                return reaches_loopback_host(url);
            }
        }
    }
    return false;
}

Result<std::vector<std::uint8_t>> download_and_verify(const UpdateMetadata& metadata,
                                                      const UpdateContext& context) {
    const std::string& version = metadata.version_available;
    const std::string& url = metadata.download_url;

    // The checks run in a fixed order (version, transport, client, status, size, digest,
    // signature), so nothing is fetched for a version that is not newer or a URL that is refused.
    if (!is_newer_version(version, context.current_version)) {
        return fail(fmt::format("Available version '{}' is not newer than current '{}'", version,
                                context.current_version));
    }
    if (!is_allowed_download_url(url)) {
        return fail(fmt::format(
            "Insecure download URL rejected. OTA updates must be downloaded over HTTPS: {}", url));
    }
    print_line(stdout, fmt::format("[OTA UPDATER] Securely downloading update binary v{} from {}",
                                   version, url));

    if (!context.http_client) {
        return fail("Failed to send update download request", Error("No HTTP client configured"));
    }
    auto response = context.http_client->get(url);
    if (!response) {
        return fail("Failed to send update download request", response.error());
    }
    const long status = response->status();
    if (status < 200 || status > 299) {
        return fail(
            fmt::format("Update server returned HTTP error: {}", format_http_status(status)));
    }
    const std::optional<std::uint64_t> declared = response->content_length();
    // A declared length over the cap is refused before any body is read.
    if (declared && *declared > MAX_UPDATE_BYTES) {
        return fail(fmt::format("Update payload exceeds maximum allowed limit ({} MB)",
                                MAX_UPDATE_BYTES / (1024 * 1024)));
    }

    std::vector<std::uint8_t> buffer;
    if (declared) {
        buffer.reserve(static_cast<std::size_t>(*declared));  // at most MAX_UPDATE_BYTES
    }
    for (;;) {
        auto chunk = response->next_chunk();
        if (!chunk) {
            return fail("Error reading response chunk", chunk.error());
        }
        if (!*chunk) {
            break;
        }
        const std::span<const std::uint8_t> bytes = **chunk;
        // The running total is checked per chunk, since the declared length may be absent or
        // wrong.
        if (buffer.size() + bytes.size() > MAX_UPDATE_BYTES) {
            return fail(
                "Update binary download exceeded 150 MB safety threshold. Download aborted.");
        }
        // Example: with 1 MB capacity and a chunk that needs 1.1 MB, capacity becomes 2 MB; once
        // doubling would pass MAX_UPDATE_BYTES, the cap is reserved instead.
        if (buffer.size() + bytes.size() > buffer.capacity()) {
            // Grow geometrically, but never past the cap (which plain doubling would overshoot).
            buffer.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
                MAX_UPDATE_BYTES, std::max(buffer.size() + bytes.size(), 2 * buffer.capacity()))));
        }
        buffer.insert(buffer.end(), bytes.data(), bytes.data() + bytes.size());
    }

    const std::string computed = sha256_hex(buffer);
    // The expected digest is trimmed and compared without regard to case, so surrounding white
    // space and letter case in the record do not matter.
    if (!ascii_equals_ignoring_case(detail::trim_white_space(metadata.sha256), computed)) {
        return fail(
            fmt::format("Cryptographic integrity mismatch! Expected SHA-256: {}, Computed: {}",
                        metadata.sha256, computed));
    }
    // A payload whose digest matches is still refused without a signature.
    if (!metadata.signature_hex) {
        return fail(fmt::format(
            "[OTA SECURITY] CRITICAL: Update v{} rejected — Ed25519 signature absent. All OTA "
            "binaries MUST carry a server-signed Ed25519 signature. Unsigned binary discarded.",
            version));
    }
    // The signature covers the digest text exactly as the record carries it.
    const auto* digest_text = reinterpret_cast<const std::uint8_t*>(metadata.sha256.data());
    // The signed bytes are the untrimmed record text, so white space the digest comparison ignored
    // still matters to the signature.
    if (auto verified =
            verify_ed25519(context.public_key_hex, std::span(digest_text, metadata.sha256.size()),
                           *metadata.signature_hex);
        !verified) {
        return fail(
            "[OTA SECURITY] Ed25519 signature verification FAILED — binary rejected and discarded. "
            "Possible supply-chain tampering detected.",
            verified.error());
    }

    print_line(stdout, fmt::format("[OTA UPDATER] SHA-256 integrity verified successfully for v{} "
                                   "({} bytes)",
                                   version, buffer.size()));
    // Only bytes that passed every check are returned.
    return buffer;
}

bool install_update_now(const UpdateMetadata& metadata, const UpdateContext& context) {
    // The version is recorded before the download, so a failed attempt still counts as attempted.
    if (context.attempted_versions) {
        context.attempted_versions->insert(metadata.version_available);
    }
    auto bytes = download_and_verify(metadata, context);
    if (!bytes) {
        print_line(stderr, fmt::format("[OTA UPDATER] Background download failed: {}",
                                       bytes.error().message()));
        return false;
    }
    // The swap is given the record's digest text as it stands.
    if (auto swapped = apply_binary_swap(*bytes, metadata.sha256); !swapped) {
        print_line(stderr, fmt::format("[OTA UPDATER] Failed to apply binary swap: {}",
                                       swapped.error().message()));
        return false;
    }
    return true;
}

std::thread install_update(UpdateMetadata metadata, std::shared_ptr<const UpdateContext> context) {
    // The task owns the metadata and a share of the context, so it does not depend on the caller's
    // objects once started.
    auto task = [metadata = std::move(metadata), context = std::move(context)]() noexcept {
        // A null context is reported and ends the thread without trying an install.
        if (!context) {
            print_line(stderr, "[OTA UPDATER] Background download failed: No update context given");
            return;
        }
        // Out of memory is the only exception the run can meet; it must not end the program.
        try {
            (void)install_update_now(metadata, *context);
        } catch (const std::exception& e) {
            print_line(stderr,
                       fmt::format("[OTA UPDATER] Background download failed: {}", e.what()));
        }
    };
    try {
        // std::thread throws std::system_error when it cannot start a thread.
        return std::thread(std::move(task));
    } catch (const std::system_error& e) {
        print_line(stderr, fmt::format("[OTA UPDATER] Background download failed: {}", e.what()));
        // A default-constructed thread is not joinable, which is how the caller can tell that
        // nothing was started.
        return {};
    }
}

}  // namespace cinlume::self_update
