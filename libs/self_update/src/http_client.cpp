// A small pull-style HTTP client over libcurl's multi interface: get() returns once the response
// head is in, and the body is then pulled chunk by chunk. The write callback pauses the transfer
// while a chunk is waiting, so at most one libcurl write (16 KiB by default) is held here.

#include "cinlume/self_update/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cinlume/ascii.hpp"
#include "text.hpp"

namespace cinlume::self_update {

namespace {

// libcurl's global set-up must happen once, before any handle is made.
CURLcode global_init_result() {
    // The function-local static runs curl_global_init once, on the first create(), and C++ makes
    // that initialisation thread-safe. Later calls return the stored code, so one failed init
    // makes every create() fail.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    return result;
}

// Gives "<generic text>: <detail>" when libcurl filled the error buffer, and the generic
// curl_easy_strerror text alone when the buffer is empty.
Error curl_failure(CURLcode code, const char* detail) {
    if (detail != nullptr && detail[0] != '\0') {
        return Error(fmt::format("{}: {}", curl_easy_strerror(code), detail));
    }
    return Error(curl_easy_strerror(code));
}

// The size check comes first, so substr is never asked for more than the text holds.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           ascii_equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace

// ----------------------------------------------------------------------------------------------
// Share handle: DNS cache and TLS sessions, shared by every request of one client.

struct HttpClient::Share {
    // Owned by this struct and released in its destructor. It must outlive every easy handle that
    // has been given it through CURLOPT_SHARE.
    CURLSH* handle = nullptr;
    // One mutex per curl_lock_data value, indexed by that value.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    ~Share() {
        if (handle != nullptr) {
            curl_share_cleanup(handle);
        }
    }

    // libcurl calls these around every access to the shared data. The shared or single access kind
    // is ignored, so every lock is exclusive.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Share*>(user)->locks.at(static_cast<std::size_t>(data)).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Share*>(user)->locks.at(static_cast<std::size_t>(data)).unlock();
    }
};

// The Share is heap-allocated, so the pointer passed as CURLSHOPT_USERDATA stays valid after the
// unique_ptr moves into the client. The lock callbacks and user data are set before the DNS cache
// and TLS sessions are marked shared; connections themselves are not shared.
Result<std::shared_ptr<HttpClient>> HttpClient::create(HttpClientOptions options) {
    if (const CURLcode init = global_init_result(); init != CURLE_OK) {
        return std::unexpected(curl_failure(init, nullptr));
    }
    auto share = std::make_unique<Share>();
    share->handle = curl_share_init();
    if (share->handle == nullptr) {
        return fail("Failed to create the HTTP connection share");
    }
    curl_share_setopt(share->handle, CURLSHOPT_LOCKFUNC, &Share::lock);
    curl_share_setopt(share->handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
    curl_share_setopt(share->handle, CURLSHOPT_USERDATA, share.get());
    curl_share_setopt(share->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(options), std::move(share)));
}

HttpClient::HttpClient(HttpClientOptions options, std::unique_ptr<Share> share)
    : options_(std::move(options)), share_(std::move(share)) {}

HttpClient::~HttpClient() = default;

// ----------------------------------------------------------------------------------------------
// One transfer.

struct HttpResponse::Transfer {
    // Each transfer has its own multi handle holding only its easy handle, so every response is
    // driven on its own by its caller's calls.
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    // Set only after curl_multi_add_handle succeeds, so the destructor removes the easy handle
    // from the multi only when it was added. Teardown runs in this order: remove, easy cleanup,
    // multi cleanup.
    bool attached = false;
    // Registered with CURLOPT_ERRORBUFFER, so libcurl writes failure details here for the life of
    // the easy handle. Zero-initialised, so failure() sees an empty detail when libcurl wrote
    // none.
    char error_text[CURL_ERROR_SIZE] = {};

    bool head_complete = false;  // the final (non-1xx) response head has arrived
    bool done = false;           // libcurl finished the transfer, with `result`
    CURLcode result = CURLE_OK;
    // Stays 0 until finish_head reads the final response code from libcurl.
    long status = 0;
    // Empty when no Content-Length came or a transfer coding applies. It is the uint64 maximum
    // when the number overflowed.
    std::optional<std::uint64_t> content_length;
    bool chunked = false;

    // Holds at most one write callback's data, because on_body pauses libcurl while it is
    // non-empty.
    std::vector<std::uint8_t> pending;  // body bytes received, not yet handed out
    // Owns the bytes behind the span that next_chunk returned, so that span stays valid only until
    // the next call.
    std::vector<std::uint8_t> current;  // the chunk last handed out
    bool paused = false;                // libcurl holds more body bytes for us

    ~Transfer() {
        if (attached) {
            curl_multi_remove_handle(multi, easy);
        }
        if (easy != nullptr) {
            curl_easy_cleanup(easy);
        }
        if (multi != nullptr) {
            curl_multi_cleanup(multi);
        }
    }

    void finish_head() {
        head_complete = true;
        // The status is taken from libcurl rather than parsed from the status line.
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (chunked) {
            content_length.reset();  // a transfer coding overrides any Content-Length
        }
    }

    // One header line, status line and the blank line that ends a head included.
    void on_header_line(std::string_view line) {
        // Once the final head is done, later header lines can only be trailers after a chunked
        // body, and they must not change the recorded length.
        if (head_complete) {
            return;  // trailers
        }
        // A blank line ends a head. For an interim 1xx head, such as 100 followed by 200, the
        // fields are reset and the code keeps waiting for the real head.
        if (line == "\r\n" || line == "\n") {
            long code = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
            if (code >= 100 && code < 200) {
                content_length.reset();  // an interim response; the real one follows
                chunked = false;
                return;
            }
            finish_head();
            return;
        }
        // A status line starts a new head, so fields from an earlier interim head are dropped.
        // Proxy CONNECT heads never arrive, because get() suppresses them.
        if (starts_with_ignoring_case(line, "HTTP/")) {
            content_length.reset();
            chunked = false;
            return;
        }
        const auto colon = line.find(':');
        // Lines without a colon carry no field and are skipped.
        if (colon == std::string_view::npos) {
            return;
        }
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = detail::trim_white_space(line.substr(colon + 1));
        if (ascii_equals_ignoring_case(name, "Content-Length")) {
            std::uint64_t length = 0;
            // Parses plain decimal digits. "12x" leaves end short of the value's end and is
            // ignored, as is a signed or empty value. A run of digits too large for uint64
            // saturates to the maximum instead of being dropped.
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), length);
            if (!value.empty() && end == value.data() + value.size()) {
                if (error == std::errc()) {
                    content_length = length;
                } else if (error == std::errc::result_out_of_range) {
                    content_length = std::numeric_limits<std::uint64_t>::max();
                }
            }
            // A malformed value is left to libcurl, which fails the transfer.
        } else if (ascii_equals_ignoring_case(name, "Transfer-Encoding")) {
            // The flag is later used by finish_head to drop any Content-Length.
            chunked = true;  // any transfer coding delimits the body itself
        }
    }

    // If body data comes before the blank line was seen, the head is closed here, so status and
    // length are filled before any chunk is handed out.
    std::size_t on_body(const char* data, std::size_t size) {
        if (!head_complete) {
            finish_head();
        }
        if (!pending.empty()) {
            // libcurl hands the same data to this callback again after
            // curl_easy_pause(CURLPAUSE_CONT); the flag tells next_chunk that a resume is needed.
            paused = true;
            return CURL_WRITEFUNC_PAUSE;  // libcurl keeps the bytes and stops reading
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
        // The data pointer is valid only during the callback, so the bytes are copied.
        pending.assign(bytes, bytes + size);  // same element type: one memcpy
        return size;
    }

    static std::size_t header_callback(char* data, std::size_t size, std::size_t count,
                                       void* user) {
        static_cast<Transfer*>(user)->on_header_line(std::string_view(data, size * count));
        // Returning the full count keeps the transfer going; a smaller value would make libcurl
        // abort it.
        return size * count;
    }
    static std::size_t write_callback(char* data, std::size_t size, std::size_t count, void* user) {
        return static_cast<Transfer*>(user)->on_body(data, size * count);
    }

    Error failure() const { return curl_failure(result, error_text); }

    // Lets libcurl make progress without blocking.
    Result<void> perform() {
        // curl_multi_perform does whatever work is ready without blocking; the running count is
        // not used. A DONE message records the final result, and each message is read only once.
        int running = 0;
        const CURLMcode code = curl_multi_perform(multi, &running);
        if (code != CURLM_OK) {
            return fail(curl_multi_strerror(code));
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                done = true;
                result = message->data.result;
            }
        }
        return {};
    }

    // Waits for network activity: at most a second, less when one of libcurl's time-outs is due.
    Result<void> wait() {
        // Returns early on socket activity or when libcurl's own timer is due. A one-second cap
        // keeps the loop checking at least that often.
        const CURLMcode code = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        if (code != CURLM_OK) {
            return fail(curl_multi_strerror(code));
        }
        return {};
    }
};

// Defined here, where Transfer is a complete type, so the unique_ptr<Transfer> can be moved and
// destroyed.
HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

long HttpResponse::status() const {
    return transfer_->status;
}

std::optional<std::uint64_t> HttpResponse::content_length() const {
    return transfer_->content_length;
}

// Clearing current ends the life of the previous span. The loop first hands out pending bytes,
// then reports the end when libcurl is done (an error, or nullopt for a clean finish), and
// otherwise drives libcurl and waits until bytes or completion arrive.
Result<std::optional<std::span<const std::uint8_t>>> HttpResponse::next_chunk() {
    Transfer& t = *transfer_;
    t.current.clear();
    for (;;) {
        if (!t.pending.empty()) {
            // The swap moves the bytes without copying, and pending takes over the old buffer's
            // capacity; clear keeps that capacity for the next write.
            std::swap(t.current, t.pending);
            t.pending.clear();
            if (t.paused) {
                t.paused = false;
                // May deliver held bytes into `pending` straight away.
                if (const CURLcode resumed = curl_easy_pause(t.easy, CURLPAUSE_CONT);
                    resumed != CURLE_OK && !t.done) {
                    t.done = true;
                    t.result = resumed;
                }
            }
            return std::span<const std::uint8_t>(t.current);
        }
        // done is checked only after pending is drained, so the last bytes are delivered before
        // the end or error is reported.
        if (t.done) {
            if (t.result != CURLE_OK) {
                return std::unexpected(t.failure());
            }
            return std::nullopt;
        }
        if (auto performed = t.perform(); !performed) {
            return std::unexpected(performed.error());
        }
        // Waiting is skipped when perform already produced bytes or finished the transfer.
        if (t.pending.empty() && !t.done) {
            if (auto waited = t.wait(); !waited) {
                return std::unexpected(waited.error());
            }
        }
    }
}

// On every early return the unique_ptr destroys the partly built Transfer, and its destructor
// checks each handle before cleaning it. The loop drives libcurl only until the final head is in,
// or the transfer ends first.
Result<HttpResponse> HttpClient::get(const std::string& url) const {
    auto transfer = std::make_unique<HttpResponse::Transfer>();
    HttpResponse::Transfer& t = *transfer;
    t.easy = curl_easy_init();
    t.multi = curl_multi_init();
    if (t.easy == nullptr || t.multi == nullptr) {
        return fail("Failed to create an HTTP transfer");
    }

    CURL* easy = t.easy;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are not followed: a 3xx comes back as the response, with its own body.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Stops libcurl from using signals, for example for name-resolution time-outs, which could
    // disturb other threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Points into the heap-allocated Transfer, whose address stays fixed when the HttpResponse is
    // later moved; the header and write data pointers rely on the same fact.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error_text);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpResponse::Transfer::header_callback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpResponse::Transfer::write_callback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_SHARE, share_->handle);
    // Always set, so that proxy environment variables never apply.
    curl_easy_setopt(easy, CURLOPT_PROXY, options_.proxy.c_str());
    if (!options_.ca_file.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, options_.ca_file.c_str());
    }
    if (!options_.user_agent.empty()) {
        curl_easy_setopt(easy, CURLOPT_USERAGENT, options_.user_agent.c_str());
    }
    // Zero or negative durations leave libcurl's defaults in place.
    if (options_.connect_timeout.count() > 0) {
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(options_.connect_timeout.count()));
    }
    if (options_.total_timeout.count() > 0) {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(options_.total_timeout.count()));
    }
    // The low-speed abort is set only when both the rate and the time are positive.
    if (options_.low_speed_bytes_per_second > 0 && options_.low_speed_time.count() > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, options_.low_speed_bytes_per_second);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(options_.low_speed_time.count()));
    }

    // On failure, attached stays false, so the destructor does not try to remove the handle.
    if (const CURLMcode added = curl_multi_add_handle(t.multi, easy); added != CURLM_OK) {
        return fail(curl_multi_strerror(added));
    }
    t.attached = true;

    for (;;) {
        if (auto performed = t.perform(); !performed) {
            return std::unexpected(performed.error());
        }
        if (t.head_complete || t.done) {
            break;
        }
        if (auto waited = t.wait(); !waited) {
            return std::unexpected(waited.error());
        }
    }
    // A transfer that ended without a head either failed, and that error is returned, or
    // succeeded, and finish_head then reads the status from libcurl.
    if (!t.head_complete) {
        if (t.result != CURLE_OK) {
            return std::unexpected(t.failure());
        }
        t.finish_head();  // a complete transfer always had a head
    }
    return HttpResponse(std::move(transfer));
}

// ----------------------------------------------------------------------------------------------

std::string_view http_reason_phrase(long status) {
    // Codes not listed give an empty view. For example, 299 gives "", and format_http_status then
    // prints the number alone.
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 102:
            return "Processing";
        case 103:
            return "Early Hints";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non-Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 207:
            return "Multi-Status";
        case 208:
            return "Already Reported";
        case 226:
            return "IM Used";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Content Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Content";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 425:
            return "Too Early";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        default:
            return {};
    }
}

// 404 becomes "404 Not Found", and an unlisted 299 becomes "299".
std::string format_http_status(long status) {
    const std::string_view phrase = http_reason_phrase(status);
    if (phrase.empty()) {
        return fmt::format("{}", status);
    }
    return fmt::format("{} {}", status, phrase);
}

}  // namespace cinlume::self_update
