// Reading an update record from a file or downloading it from a URL.

#include "cinlume/self_update/record_source.hpp"

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "cinlume/os_error.hpp"

namespace cinlume::self_update {

namespace {

// The char8_t view makes std::filesystem treat the bytes as UTF-8 on every platform, not as the
// narrow system encoding.
std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

Result<std::string> read_record_file(std::string_view source) {
    const std::filesystem::path path = path_from_utf8(source);
    std::error_code error;
    // The size is taken first so an oversized record is refused before any memory is allocated for
    // it.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        return fail(fmt::format("Cannot read update record {}: {}", source, error.message()));
    }
    if (size > MAX_UPDATE_BYTES) {
        return fail(fmt::format("Update record {} exceeds maximum allowed limit ({} MB)", source,
                                MAX_UPDATE_BYTES / (1024 * 1024)));
    }
    std::ifstream in(path, std::ios::binary);
    // The buffer is sized to the file; if the file shrinks before the read, the read comes up
    // short and fails.
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!in || !in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
        return fail(fmt::format("Cannot read update record {}: {}", source,
                                errno != 0 ? errno_text(errno) : "read failed"));
    }
    return text;
}

// The download's rules apply: the transport rule, the size cap before and while reading, and
// (in the client) no redirects.
Result<std::string> download_record(std::string_view url, const HttpClient& client) {
    // The transport rule is checked before any request is made.
    if (!is_allowed_download_url(url)) {
        return fail(fmt::format(
            "Insecure update record URL rejected. Update records must be downloaded over HTTPS: {}",
            url));
    }
    auto response = client.get(std::string(url));
    if (!response) {
        return fail(fmt::format("Cannot download update record from {}: {}", url,
                                response.error().message()));
    }
    const long status = response->status();
    // Any status outside 200 to 299, including a redirect, is refused.
    if (status < 200 || status > 299) {
        return fail(fmt::format("Update record server returned HTTP error: {}",
                                format_http_status(status)));
    }
    const std::string too_large = fmt::format("Update record exceeds maximum allowed limit ({} MB)",
                                              MAX_UPDATE_BYTES / (1024 * 1024));
    // The declared length is only a first check: it may be absent or wrong, so the running total
    // is checked per chunk as well.
    if (const auto declared = response->content_length();
        declared && *declared > MAX_UPDATE_BYTES) {
        return fail(too_large);
    }
    std::string text;
    for (;;) {
        auto chunk = response->next_chunk();
        if (!chunk) {
            return fail(fmt::format("Cannot download update record from {}: {}", url,
                                    chunk.error().message()));
        }
        // An empty optional marks the end of the body.
        if (!*chunk) {
            break;
        }
        const std::span<const std::uint8_t> bytes = **chunk;
        // The check runs before appending, so text never grows past MAX_UPDATE_BYTES.
        if (text.size() + bytes.size() > MAX_UPDATE_BYTES) {
            return fail(too_large);
        }
        text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    return text;
}

}  // namespace

bool is_record_url(std::string_view source) {
    const std::size_t separator = source.find("://");
    // A one-letter "scheme" is a Windows drive ("C://dir/record.json").
    if (separator == std::string_view::npos || separator < 2) {
        return false;
    }
    for (const char c : source.substr(0, separator)) {
        const bool scheme_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                 (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!scheme_char) {
            return false;
        }
    }
    return true;
}

Result<UpdateMetadata> load_update_record(std::string_view source, const HttpClient& client) {
    // The source is chosen by its form alone; either branch applies its own size cap before the
    // text is parsed.
    auto text = is_record_url(source) ? download_record(source, client) : read_record_file(source);
    if (!text) {
        return std::unexpected(text.error());
    }
    return parse_update_metadata(*text);
}

}  // namespace cinlume::self_update
