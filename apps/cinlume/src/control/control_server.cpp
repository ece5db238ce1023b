/*
 * Serves the control page over HTTP on a local address. start binds the port, installs the routes
 * and runs the listener on its own thread, and the destructor stops and joins it. Every request
 * first passes a pre-routing check of its Host header, its token (header or query parameter) and,
 * for anything but GET and HEAD, its Origin. Only then do the routes serve the embedded page
 * files, the hub's figures as JSON, a JPEG preview fetched from the hub and encoded on the request
 * thread, or queue a change parsed from the request body.
 */
#include "control/control_server.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>

#include <fmt/format.h>
#include <httplib.h>
#include <sodium.h>
#include <nlohmann/json.hpp>

#include "cinlume/ascii.hpp"
#include "control/control_platform.hpp"
#include "control/page_files.hpp"

namespace cinlume {
namespace {

// Threads that answer requests: the page polls its figures and its preview, one at a time each.
constexpr std::size_t REQUEST_THREADS = 2;
// How long a preview request waits for the frame loop to offer a picture.
constexpr std::chrono::milliseconds PREVIEW_WAIT{1000};
// 16 random bytes, printed as 32 hexadecimal digits.
constexpr std::size_t TOKEN_BYTES = 16;

std::optional<std::uint16_t> parse_port(std::string_view text) {
    unsigned value = 0;
    // One to five characters starting with a digit, so empty text, a sign or a space is refused
    // before from_chars; 65536 to 99999 pass this test and fail the range test below, while
    // leading zeros pass ("0080" gives 80).
    if (text.empty() || text.size() > 5 || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    // The whole text must be consumed: "80x" stops at the x and is refused.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Four decimal numbers 0-255 separated by dots, without leading zeros.
bool is_ipv4(std::string_view text) {
    int parts = 0;
    while (true) {
        const std::size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || part.size() > 3 || ec != std::errc{} ||
            end != part.data() + part.size() || value > 255 ||
            (part.size() > 1 && part.front() == '0'))
            return false;
        ++parts;
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    return parts == 4;
}

void set_common_headers(httplib::Response& res) {
    // The token is in the page's address: no other site learns it through a Referer, nothing
    // is cached, and the browser takes each file as the type it is served as.
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Content-Security-Policy",
                   "default-src 'self'; img-src 'self'; frame-ancestors 'none'");
}

// Answers with the common headers, the status and the reason as plain text ending in a newline.
void refuse(httplib::Response& res, int status, std::string_view why) {
    set_common_headers(res);
    res.status = status;
    res.set_content(std::string(why) + "\n", "text/plain; charset=utf-8");
}

// Any kind other than Cascade is reported as skin.
const char* detector_word(FaceDetectorKind kind) {
    return kind == FaceDetectorKind::Cascade ? "cascade" : "skin";
}

// The stage times become four arrays of equal length, one value per recent frame with the oldest
// first, while the other figures and switches are flat fields.
nlohmann::json figures_json(const ControlFigures& f) {
    const ChainSwitches& s = f.state.switches;
    nlohmann::json stages = {{"capture", nlohmann::json::array()},
                             {"framing", nlohmann::json::array()},
                             {"gaze", nlohmann::json::array()},
                             {"finish", nlohmann::json::array()}};
    for (const StageTimes& t : f.recent_stages) {
        stages["capture"].push_back(t.capture_ms);
        stages["framing"].push_back(t.framing_ms);
        stages["gaze"].push_back(t.gaze_ms);
        stages["finish"].push_back(t.finish_ms);
    }
    // look is "file" whenever a LUT file is loaded; otherwise it is the preset's word.
    return {
        {"frame", f.stats.frame_number},
        {"fps", f.stats.fps},
        {"latency_ms", f.stats.latency_ms},
        {"face", f.stats.face_tracked ? "TRACKED" : "SEARCHING"},
        {"gaze_state", f.stats.gaze_corrected ? "CORRECTED" : "BYPASS"},
        {"cameraman", f.auto_framing ? "AUTO-PTZ" : "STATIC"},
        {"look", s.lut_file ? "file" : std::string(look_word(s.lut_preset))},
        {"look_name", look_name(s)},
        {"has_file", f.has_file},
        {"gaze", s.gaze_correction},
        {"gaze_strength", s.gaze_strength},
        {"framing", s.auto_framing},
        {"framing_zoom", s.framing_zoom},
        {"framing_speed", s.framing_smoothing},
        {"framing_dead_zone", s.framing_dead_zone},
        {"detector", detector_word(s.face_detector)},
        {"skin", s.skin_smoothing},
        {"relight", s.relight},
        {"recording", f.state.recording},
        {"frames_recorded", f.frames_recorded},
        {"last_change", f.last_change},
        {"last_error", f.last_error},
        {"stages", stages},
    };
}

}  // namespace

// Accepts a port alone, leaving the host field as ControlAddress initialises it, or host:port with
// host localhost or a dotted IPv4 address. rfind takes the last colon, so "localhost:8080" splits
// into localhost and 8080.
std::optional<ControlAddress> parse_control_address(std::string_view text) {
    ControlAddress address;
    const std::size_t colon = text.rfind(':');
    if (colon != std::string_view::npos) {
        const std::string_view host = text.substr(0, colon);
        if (host != "localhost" && !is_ipv4(host))
            return std::nullopt;
        address.host = host;
        text.remove_prefix(colon + 1);
    }
    const std::optional<std::uint16_t> port = parse_port(text);
    if (!port)
        return std::nullopt;
    address.port = *port;
    return address;
}

// The Host header must carry an explicit port equal to the served one, so "localhost" alone is
// refused. The host must be localhost, [::1] or any IPv4 address; the last colon is used, so
// "[::1]:8080" yields "[::1]".
bool host_allowed(std::string_view host_header, std::uint16_t port) {
    const std::size_t colon = host_header.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string_view host = host_header.substr(0, colon);
    if (parse_port(host_header.substr(colon + 1)) != port)
        return false;
    return host == "localhost" || host == "[::1]" || is_ipv4(host);
}

bool origin_allowed(std::string_view origin_header, std::string_view host_header) {
    return origin_header.size() == 7 + host_header.size() && origin_header.starts_with("http://") &&
           origin_header.substr(7) == host_header;
}

// Lengths are compared first, so sodium_memcmp compares equal-sized buffers in time that does not
// depend on where they differ. An empty token never matches.
bool token_matches(std::string_view given, std::string_view token) {
    return given.size() == token.size() && !token.empty() &&
           sodium_memcmp(given.data(), token.data(), token.size()) == 0;
}

std::string new_control_token() {
    if (sodium_init() < 0)
        return {};  // no random source: an empty token matches nothing, the page stays shut
    std::array<unsigned char, TOKEN_BYTES> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    std::array<char, TOKEN_BYTES * 2 + 1> hex{};
    // The hex buffer holds 32 digits plus the terminating zero that sodium_bin2hex writes; the
    // returned string leaves the zero out.
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    return std::string(hex.data(), TOKEN_BYTES * 2);
}

ControlServer::ControlServer(ControlHub& hub, PreviewEncoder encode, std::string token)
    : hub_(hub),
      encode_(std::move(encode)),
      token_(std::move(token)),
      server_(std::make_unique<httplib::Server>()) {}

Result<std::unique_ptr<ControlServer>> ControlServer::start(const ControlAddress& address,
                                                            ControlHub& hub, PreviewEncoder encode,
                                                            std::string token) {
    std::unique_ptr<ControlServer> server(
        new ControlServer(hub, std::move(encode), std::move(token)));
    server->host_ = address.host;
    httplib::Server& http = *server->server_;
    // Two workers, so a figures poll and a preview request, which may wait up to a second, are
    // answered side by side.
    http.new_task_queue = [] { return new httplib::ThreadPool(REQUEST_THREADS); };
    http.set_keep_alive_timeout(2);
    // The library's default also sets SO_REUSEPORT, which lets another program bind the same
    // port beside this one and take its requests: only a quick restart's reuse is allowed.
    http.set_socket_options(
        [](socket_t sock) { own_port_exclusively(static_cast<std::intptr_t>(sock)); });
    server->add_routes();
    // localhost is bound as the IPv4 loopback; any other host is bound as given.
    const std::string bind_host = address.host == "localhost" ? "127.0.0.1" : address.host;
    // Port 0 lets the system pick a free port; the chosen one is kept in port_ for the Host check
    // and for url().
    if (address.port == 0) {
        const int port = http.bind_to_any_port(bind_host);
        if (port <= 0)
            return fail(
                fmt::format("Cannot serve the control page on {}: no free port", address.host));
        server->port_ = static_cast<std::uint16_t>(port);
    } else {
        if (!http.bind_to_port(bind_host, address.port))
            return fail(
                fmt::format("Cannot serve the control page on {}:{}: the address is in "
                            "use or not this machine's",
                            address.host, address.port));
        server->port_ = address.port;
    }
    // The lambda refers to the Server that server_ owns, which lives as long as this object; the
    // destructor stops the listener before joining this thread.
    server->thread_ = std::thread([&http] { http.listen_after_bind(); });
    return server;
}

ControlServer::~ControlServer() {
    // stop makes listen_after_bind return, so the join below can finish.
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

std::string ControlServer::url() const {
    // The token travels as a query parameter, which the pre-routing check accepts.
    return fmt::format("http://{}:{}/?token={}", host_, port_, token_);
}

void ControlServer::add_routes() {
    httplib::Server& http = *server_;
    // Every request passes these checks before any route sees it.
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // Checks run in order (host, then token, then origin for changing methods); only Unhandled
        // lets routing continue, with the common headers already set.
        if (!host_allowed(req.get_header_value("Host"), port_)) {
            refuse(res, 403, "Forbidden: this page answers only to its own address");
            return httplib::Server::HandlerResponse::Handled;
        }
        // A header, when present, is the only token checked, so a correct query parameter does not
        // rescue a wrong header.
        const std::string given = req.has_header("X-Cinlume-Token")
                                      ? req.get_header_value("X-Cinlume-Token")
                                      : req.get_param_value("token");
        if (!token_matches(given, token_)) {
            refuse(res, 403, "Forbidden: open the address the studio printed, with its token");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.method != "GET" && req.method != "HEAD" &&
            !origin_allowed(req.get_header_value("Origin"), req.get_header_value("Host"))) {
            refuse(res, 403, "Forbidden: changes come only from the page itself");
            return httplib::Server::HandlerResponse::Handled;
        }
        set_common_headers(res);
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // The page's own files, by exact name; nothing else.
    http.Get(R"(/|/index\.html|/app\.js|/style\.css)",
             [this](const httplib::Request& req, httplib::Response& res) {
                 // The path pattern admits only these four names, and "/" is served as index.html;
                 // a name missing from page_files is answered with 404.
                 const std::string name = req.path == "/" ? "/index.html" : req.path;
                 for (const PageFile& file : page_files()) {
                     if (file.name != name)
                         continue;
                     std::string body(file.body);
                     // The page names its files with the token (hexadecimal digits only).
                     if (name == "/index.html") {
                         // The search resumes where the token was inserted; the token consists of
                         // hexadecimal digits, which cannot form __TOKEN__, so the loop never
                         // finds its own insertion.
                         for (std::size_t at = body.find("__TOKEN__"); at != std::string::npos;
                              at = body.find("__TOKEN__", at))
                             body.replace(at, 9, token_);
                     }
                     res.set_content(body, std::string(file.type).c_str());
                     return;
                 }
                 refuse(res, 404, "Not found");
             });
    http.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(figures_json(hub_.figures()).dump(), "application/json");
    });
    http.Get("/api/preview.jpg", [this](const httplib::Request& req, httplib::Response& res) {
        yield_to_the_frame_loop();  // before it waits for a picture and encodes it
        // Any other view value, including none, gives the processed picture.
        const PreviewView view =
            req.get_param_value("view") == "before" ? PreviewView::Before : PreviewView::After;
        // Holds this worker for up to PREVIEW_WAIT; null means no picture was offered in that
        // time.
        const std::shared_ptr<const PreviewPicture> picture = hub_.preview_of(view, PREVIEW_WAIT);
        if (!picture) {
            refuse(res, 503, "No frame: the session is not running");
            return;
        }
        // Encoding runs on this request thread at its lowered priority, not on the frame loop.
        Result<std::vector<std::uint8_t>> jpeg = encode_(*picture);
        if (!jpeg) {
            refuse(res, 500, jpeg.error().message());
            return;
        }
        res.set_content(reinterpret_cast<const char*>(jpeg->data()), jpeg->size(), "image/jpeg");
    });
    http.Post("/api/change", [this](const httplib::Request& req, httplib::Response& res) {
        // A body that does not parse gets a 400 response with the parser's message, and nothing is
        // queued; a valid change is only queued, and the frame loop applies it later.
        const Result<LiveChange> change = parse_change(req.body);
        if (!change) {
            refuse(res, 400, change.error().message());
            return;
        }
        hub_.submit(*change);
        res.set_content(R"({"ok":true})", "application/json");
    });
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // A body already set by refuse is kept; only an empty one, such as the library's own
        // response to an unknown path, gets a short text and the common headers.
        if (res.body.empty())
            refuse(res, res.status, res.status == 404 ? "Not found" : "Refused");
    });
}

}  // namespace cinlume
