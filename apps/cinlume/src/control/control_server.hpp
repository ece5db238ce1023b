#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cinlume/error.hpp"
#include "control/control_hub.hpp"

namespace httplib {
class Server;
}

namespace cinlume {

// Where the control page is served: an IPv4 address or localhost, and a port (0: any free one).
struct ControlAddress {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;
    friend bool operator==(const ControlAddress&, const ControlAddress&) = default;
};

// --control's value: PORT or ADDRESS:PORT, ADDRESS an IPv4 address in dotted decimal or
// localhost; none when it is neither.
std::optional<ControlAddress> parse_control_address(std::string_view text);

// The request checks, pure. A Host header is accepted when it names this machine's port through
// an address literal or localhost (a name that a foreign site's DNS could point here is refused:
// DNS rebinding). A change's Origin is accepted only as the page's own origin, http://<Host>.
// A token is compared in constant time.
bool host_allowed(std::string_view host_header, std::uint16_t port);
bool origin_allowed(std::string_view origin_header, std::string_view host_header);
bool token_matches(std::string_view given, std::string_view token);

// A fresh random token: 32 hexadecimal digits from the system's random source.
std::string new_control_token();

// Encodes a preview picture as a JPEG file's bytes.
using PreviewEncoder = std::function<Result<std::vector<std::uint8_t>>(const PreviewPicture&)>;

// The control page's HTTP server on a thread of its own (and a small pool for requests): the
// page's files (built into the program), the session's figures, the preview and changes. Every
// request needs the token (query parameter `token` or header X-Cinlume-Token) and an allowed
// Host; a change (POST) also an allowed Origin. No request path reaches the file system.
class ControlServer {
  public:
    // Binds `address` and starts serving; an address that cannot be bound is an error.
    static Result<std::unique_ptr<ControlServer>> start(const ControlAddress& address,
                                                        ControlHub& hub, PreviewEncoder encode,
                                                        std::string token = new_control_token());
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    std::uint16_t port() const { return port_; }
    // The page's address with the token: http://host:port/?token=...
    std::string url() const;

  private:
    ControlServer(ControlHub& hub, PreviewEncoder encode, std::string token);
    void add_routes();

    ControlHub& hub_;
    PreviewEncoder encode_;
    const std::string token_;
    std::string host_;
    std::uint16_t port_ = 0;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
};

}  // namespace cinlume
