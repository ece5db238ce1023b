// The server's checks as pure functions, and the server itself on 127.0.0.1 through a real HTTP
// client (on Windows too).
#include <gtest/gtest.h>

#include <httplib.h>

#include <thread>

#include "control/control_server.hpp"
#include "main/writers.hpp"

namespace cinlume {
namespace {

TEST(ControlAddress, PortOrAddressAndPort) {
    const struct {
        const char* text;
        std::optional<ControlAddress> address;
    } cases[] = {
        {"8737", ControlAddress{"127.0.0.1", 8737}},
        {"0", ControlAddress{"127.0.0.1", 0}},
        {"0.0.0.0:80", ControlAddress{"0.0.0.0", 80}},
        {"localhost:65535", ControlAddress{"localhost", 65535}},
        {"192.168.1.20:8737", ControlAddress{"192.168.1.20", 8737}},
        {"65536", std::nullopt},
        {"", std::nullopt},
        {"+80", std::nullopt},
        {"80 ", std::nullopt},
        {":80", std::nullopt},
        {"127.0.0.1:", std::nullopt},
        {"1.2.3:80", std::nullopt},
        {"01.2.3.4:80", std::nullopt},
        {"1.2.3.256:80", std::nullopt},
        {"example.com:80", std::nullopt},
        {"[::1]:80", std::nullopt},
    };
    // Streaming the text names the failing row, since the loop has no other trace.
    for (const auto& c : cases)
        EXPECT_EQ(parse_control_address(c.text), c.address) << c.text;
}

TEST(ControlChecks, HostNamesThisMachinesPortByAddress) {
    const struct {
        const char* host;
        bool allowed;
    } cases[] = {
        {"127.0.0.1:8737", true},     {"localhost:8737", true},       {"[::1]:8737", true},
        {"10.1.2.3:8737", true},      {"127.0.0.1:8738", false},      {"127.0.0.1", false},
        {"evil.example:8737", false}, {"localhost.evil:8737", false}, {"", false},
        {"127.0.0.1:08737x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host_allowed(c.host, 8737), c.allowed) << c.host;
}

TEST(ControlChecks, OriginIsThePagesOwn) {
    EXPECT_TRUE(origin_allowed("http://127.0.0.1:8737", "127.0.0.1:8737"));
    EXPECT_FALSE(origin_allowed("", "127.0.0.1:8737"));
    EXPECT_FALSE(origin_allowed("null", "127.0.0.1:8737"));
    EXPECT_FALSE(origin_allowed("https://127.0.0.1:8737", "127.0.0.1:8737"));
    EXPECT_FALSE(origin_allowed("http://localhost:8737", "127.0.0.1:8737"));
    EXPECT_FALSE(origin_allowed("http://127.0.0.1:8737.evil", "127.0.0.1:8737"));
}

// A token is 32 lowercase hex characters and differs between calls. token_matches needs the same
// length and content: a prefix or one extra character fails. An empty token matches nothing, not
// even another empty one.
TEST(ControlChecks, TokenMatchesOnlyItself) {
    const std::string token = new_control_token();
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(new_control_token(), token);
    EXPECT_TRUE(token_matches(token, token));
    EXPECT_FALSE(token_matches(token.substr(1), token));
    EXPECT_FALSE(token_matches(token + "0", token));
    EXPECT_FALSE(token_matches("", ""));
}

class ControlServerRun : public testing::Test {
  protected:
    void SetUp() override {
        auto started = ControlServer::start(
            ControlAddress{"127.0.0.1", 0}, hub_,
            [](const PreviewPicture& p) { return encode_jpeg(p.width, p.height, p.rgb); }, TOKEN);
        // If binding fails, the error's message is printed and the test body does not run.
        ASSERT_TRUE(started) << started.error().message();
        server_ = std::move(*started);
    }
    httplib::Client client() const {
        // A fresh client per call, with a 5-second connection timeout so a server that never
        // accepts cannot hang the test.
        httplib::Client c("127.0.0.1", server_->port());
        c.set_connection_timeout(5);
        return c;
    }
    // The Origin a page served by this server would send; origin_allowed accepts it.
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }

    // 32 lowercase hex characters, the same form new_control_token gives.
    static constexpr const char* TOKEN = "00112233445566778899aabbccddeeff";
    ControlHub hub_{LiveState{}, false};
    std::unique_ptr<ControlServer> server_;
};

// The page is served only with the right token in the query. The page repeats that token in its
// script URL, and no-referrer keeps the URL with the token out of Referer headers.
TEST_F(ControlServerRun, ServesThePageWithItsTokenOnly) {
    EXPECT_EQ(server_->url(), origin() + "/?token=" + std::string(TOKEN));
    httplib::Client c = client();
    const auto page = c.Get(std::string("/?token=") + TOKEN);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find(std::string("/app.js?token=") + TOKEN), std::string::npos);
    EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer");
    const auto refused = c.Get("/");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    // Differs from TOKEN only in the last character, so a near match is refused too.
    const auto other = c.Get("/?token=00112233445566778899aabbccddeefe");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 403);
}

// Even with the right token, a POST from a foreign Origin gets 403 and queues nothing. The same
// body from the server's own origin is queued, with "warm" read as LutPreset::WarmStudio.
TEST_F(ControlServerRun, ChangesReachTheHubFromThePageOnly) {
    httplib::Client c = client();
    const std::string path = std::string("/api/change?token=") + TOKEN;
    const auto foreign =
        c.Post(path, {{"Origin", "http://evil.example"}}, R"({"look":"warm"})", "application/json");
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
    // take_changes drains the queue, so the next check sees only the second request's change.
    EXPECT_TRUE(hub_.take_changes().empty());
    const auto own = c.Post(path, {{"Origin", origin()}}, R"({"look":"warm"})", "application/json");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->status, 200);
    const std::vector<LiveChange> changes = hub_.take_changes();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].look, LutPreset::WarmStudio);
}

TEST_F(ControlServerRun, PreviewIsTheOfferedPictureAsJpeg) {
    // A frame loop that offers a picture whenever one is wanted.
    std::atomic<bool> quit{false};
    // Plays the frame loop: it polls every 2 ms and offers a 64x32 frame only while the hub wants
    // the After view. The preview request below waits on that.
    std::thread loop([&] {
        Frame frame = Frame::new_frame(64, 32);
        while (!quit.load()) {
            if (hub_.wanted_preview() == PreviewView::After)
                hub_.offer_preview(frame);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    httplib::Client c = client();
    const auto jpeg = c.Get(std::string("/api/preview.jpg?token=") + TOKEN);
    // The loop is stopped and joined before any ASSERT can return, because destroying a joinable
    // std::thread calls std::terminate.
    quit.store(true);
    loop.join();
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->status, 200);
    EXPECT_EQ(jpeg->get_header_value("Content-Type"), "image/jpeg");
    // FF D8 FF is the start-of-image marker every JPEG file begins with.
    EXPECT_EQ(jpeg->body.substr(0, 3), "\xFF\xD8\xFF");
}

}  // namespace
}  // namespace cinlume
