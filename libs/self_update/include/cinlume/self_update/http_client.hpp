#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cinlume/error.hpp"

namespace cinlume::self_update {

// How the caller wants downloads made. Nothing is taken from the environment: an empty proxy
// means a direct connection even when http_proxy and friends are set.
// The defaults keep a server that never answers, or trickles, from holding a download for as long
// as it likes, yet let a 150 MiB build through on a slow line: the transfer has no overall limit
// and is abandoned only when its rate stays below 1 KiB/s for a whole minute.
struct HttpClientOptions {
    std::chrono::milliseconds connect_timeout{30000};  // 0: libcurl's default (300 s)
    std::chrono::milliseconds total_timeout{0};        // whole transfer; 0: no limit
    // Abort when fewer than low_speed_bytes_per_second arrive, on average, over low_speed_time,
    // the wait for the response head included (0: off).
    long low_speed_bytes_per_second = 1024;
    std::chrono::seconds low_speed_time{60};
    std::string ca_file;  // PEM bundle of trusted roots; empty: the system's store
    std::string proxy;    // libcurl proxy URL; empty: no proxy
    std::string user_agent;
};

// One GET in progress whose head (status line and headers) has arrived. The body is pulled chunk
// by chunk; destroying the response aborts whatever is left of the transfer.
class HttpResponse {
  public:
    HttpResponse(HttpResponse&&) noexcept;
    HttpResponse& operator=(HttpResponse&&) noexcept;
    ~HttpResponse();

    long status() const;
    // The Content-Length the server declared; none for a chunked or undelimited body. A value
    // too large for 64 bits reads as UINT64_MAX.
    std::optional<std::uint64_t> content_length() const;

    // The next piece of the body, valid until the next call; std::nullopt once the body is
    // complete; an error (libcurl's text) when the transfer fails part-way.
    Result<std::optional<std::span<const std::uint8_t>>> next_chunk();

    struct Transfer;

  private:
    explicit HttpResponse(std::unique_ptr<Transfer> transfer);
    friend class HttpClient;
    std::unique_ptr<Transfer> transfer_;
};

// A libcurl-based HTTP(S) client. Shared between threads: each request gets its own easy handle,
// and the DNS cache and TLS sessions are shared under locks. Redirects are not followed.
class HttpClient {
  public:
    static Result<std::shared_ptr<HttpClient>> create(HttpClientOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const HttpClientOptions& options() const { return options_; }

    // Sends the GET and waits until the response head has arrived. Fails (with libcurl's text)
    // when the request cannot be sent or no response head arrives.
    Result<HttpResponse> get(const std::string& url) const;

    struct Share;

  private:
    HttpClient(HttpClientOptions options, std::unique_ptr<Share> share);
    HttpClientOptions options_;
    std::unique_ptr<Share> share_;
};

// The standard reason phrase of an HTTP status code ("Not Found"), empty for an unknown code.
std::string_view http_reason_phrase(long status);

// "404 Not Found"; just the number for a code without a standard phrase.
std::string format_http_status(long status);

}  // namespace cinlume::self_update
