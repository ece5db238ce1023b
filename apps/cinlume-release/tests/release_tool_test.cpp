// cinlume-release as a release manager meets it: keys, records and verdicts, through the built
// program.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "cinlume/self_update/updater.hpp"
#include "release_tool.hpp"
#include "temp_dir.hpp"

namespace cinlume {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;

// Prepends the built tool's path, so each test passes only the arguments as a user would type
// them.
ProcessResult release_tool(std::vector<std::string> args) {
    args.insert(args.begin(), CINLUME_RELEASE_EXE);
    return test::run_process(args);
}

// Reads the file's bytes; a missing file gives an empty string rather than failing.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Creates or overwrites the file without checking for errors.
void write_text(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// True only for exactly `digits` lowercase hex digits followed by one newline. For 64 digits the
// size is 65 and the first non-hex character, the newline, is at 64.
bool is_hex_line(const std::string& text, std::size_t digits) {
    return text.size() == digits + 1 && text.back() == '\n' &&
           text.find_first_not_of("0123456789abcdef") == digits;
}

class ReleaseTool : public testing::Test {
  protected:
    // A key made with keygen; its public key's digits.
    std::string make_key(const fs::path& path) {
        const ProcessResult made = release_tool({"keygen", path.string()});
        EXPECT_EQ(made.exit_status, 0) << made.err;
        // The first 64 characters drop keygen's trailing newline. EXPECT rather than ASSERT means
        // a failed keygen is reported but the test goes on.
        return made.out.substr(0, 64);
    }

    // A fresh temporary directory per test; root_ is declared after dir_, so it is initialised
    // from an existing directory.
    test::TempDir dir_{"cinlume_release"};
    const fs::path root_ = dir_.path();
};

TEST_F(ReleaseTool, KeygenMakesAnOwnerOnlyKeyAndNeverOverwrites) {
    const fs::path key = root_ / "release.key";
    const ProcessResult made = release_tool({"keygen", key.string()});
    EXPECT_EQ(made.exit_status, 0);
    EXPECT_TRUE(is_hex_line(made.out, 64)) << made.out;
    EXPECT_EQ(made.err, "");
    struct stat info {};
    ASSERT_EQ(::stat(key.c_str(), &info), 0);
    // Masked to the permission bits, the mode must be exactly 0600: no group or other access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string secret = read_text(key);
    EXPECT_TRUE(is_hex_line(secret, 128));

    // The public key can be read back from the file, which a second keygen leaves alone.
    EXPECT_EQ(release_tool({"public-key", key.string()}).out, made.out);
    const ProcessResult again = release_tool({"keygen", key.string()});
    // A second keygen on the same path must fail with status 1, print nothing to stdout and leave
    // the secret unchanged.
    EXPECT_EQ(again.exit_status, 1);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err, fmt::format("Error: {} already exists; it is left alone\n", key.string()));
    EXPECT_EQ(read_text(key), secret);

    // Two keys are never the same.
    EXPECT_NE(make_key(root_ / "other.key"), made.out.substr(0, 64));
}

TEST_F(ReleaseTool, SignedRecordVerifiesOnlyForItsBuildAndKey) {
    const std::string key = make_key(root_ / "release.key");
    const std::string other_key = make_key(root_ / "other.key");
    const fs::path build = root_ / "cinlume";
    const fs::path other_build = root_ / "cinlume-other";
    write_text(build, "the new build's bytes");
    write_text(other_build, "some other build's bytes");
    const std::string url = "https://updates.example.com/cinlume-1.4.0";

    const ProcessResult signed_record = release_tool(
        {"sign", (root_ / "release.key").string(), build.string(), "1.4.0", url, "--mandatory"});
    ASSERT_EQ(signed_record.exit_status, 0) << signed_record.err;
    const auto json = nlohmann::ordered_json::parse(signed_record.out);
    // 21 is the length of "the new build's bytes", the same text written to `build`.
    const std::string digest = self_update::sha256_hex(
        std::span(reinterpret_cast<const std::uint8_t*>("the new build's bytes"), 21));
    // Comparing whole serialised objects checks field order as well as values. The signature is
    // copied from the output because it depends on the freshly generated key.
    EXPECT_EQ(json.dump(), nlohmann::ordered_json({{"version_available", "1.4.0"},
                                                   {"download_url", url},
                                                   {"sha256", digest},
                                                   {"mandatory", true},
                                                   {"signature_hex", json["signature_hex"]}})
                               .dump());
    // The signature is over the digest text, with the public key keygen printed.
    const std::string signature = json["signature_hex"];
    // Checks the signature with self_update::verify_ed25519 directly, apart from the tool's verify
    // command.
    EXPECT_TRUE(self_update::verify_ed25519(
        key, std::span(reinterpret_cast<const std::uint8_t*>(digest.data()), digest.size()),
        signature));
    const fs::path record = root_ / "record.json";
    write_text(record, signed_record.out);

    // Writes a changed copy of the signed record under `name` and returns its path. The compact
    // dump has no trailing newline, which verify still has to accept.
    auto rewritten = [&](const char* name, auto change) {
        nlohmann::ordered_json copy = json;
        change(copy);
        write_text(root_ / name, copy.dump());
        return (root_ / name).string();
    };
    struct Case {
        std::string record;
        fs::path build;
        std::string key;
        std::string verdict;
    };
    // Each case changes one input from the accepted one. The expected output includes the verdict
    // prefix and the trailing newline.
    const Case cases[] = {
        {record.string(), build, key,
         fmt::format("yes: signed with this key for version 1.4.0, 21 bytes, SHA-256 {}\n",
                     digest)},
        {record.string(), build, other_key,
         "no: the signature does not verify with this key: Ed25519 cryptographic signature "
         "mismatch: the signature was not made for this message with this key\n"},
        {record.string(), other_build, key,
         fmt::format("no: the record is for another build: its SHA-256 is {}, the executable's "
                     "is {}\n",
                     digest,
                     self_update::sha256_hex(std::span(
                         reinterpret_cast<const std::uint8_t*>("some other build's bytes"), 24)))},
        {rewritten("unsigned.json", [](auto& j) { j.erase("signature_hex"); }), build, key,
         "no: the record carries no signature\n"},
        {rewritten("plain.json", [](auto& j) { j["download_url"] = "http://example.com/c"; }),
         build, key,
         "no: the download URL is not https:// (the installer refuses it): "
         "http://example.com/c\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult verdict = release_tool({"verify", c.record, c.build.string(), c.key});
        EXPECT_EQ(verdict.out, c.verdict);
        // The expected exit status follows from the verdict text: 0 for "yes", 1 for "no".
        EXPECT_EQ(verdict.exit_status, c.verdict.starts_with("yes") ? 0 : 1) << c.verdict;
    }
}

TEST_F(ReleaseTool, RefusesRecordsTheInstallerWouldRefuseAndBadUsage) {
    make_key(root_ / "release.key");
    write_text(root_ / "build", "bytes");
    const std::string key = (root_ / "release.key").string();
    const std::string build = (root_ / "build").string();
    // Five arguments, so --mandatory is absent. The key and build are valid, so the refusal comes
    // from sign_record's URL check.
    const ProcessResult plain = release_tool({"sign", key, build, "1.0", "http://example.com/b"});
    EXPECT_EQ(plain.exit_status, 1);
    EXPECT_EQ(plain.out, "");
    EXPECT_TRUE(plain.err.starts_with("Error: The installer accepts only https:// download URLs"))
        << plain.err;
    const ProcessResult no_version =
        release_tool({"sign", key, build, "latest", "https://example.com/b"});
    EXPECT_EQ(no_version.exit_status, 1);
    EXPECT_EQ(no_version.err,
              "Error: Version 'latest' has no number the installer can compare (use e.g. 1.4.0)\n");
    // "0123" decodes to only 2 bytes, so read_key_file rejects it.
    write_text(root_ / "not-a-key", "0123");
    EXPECT_EQ(release_tool(
                  {"sign", (root_ / "not-a-key").string(), build, "1.0", "https://example.com/b"})
                  .err,
              fmt::format("Error: {} is not a private key file made by cinlume-release keygen\n",
                          (root_ / "not-a-key").string()));
    // Three arguments match no command, so the usage text goes to stderr with status 2.
    const ProcessResult usage = release_tool({"sign", key});
    EXPECT_EQ(usage.exit_status, 2);
    EXPECT_TRUE(usage.err.starts_with("Usage:\n")) << usage.err;
}

// The usage text is made from the command table the manual page is made from; its words and
// line breaks stay as they were.
TEST(ReleaseToolUsage, TextIsExact) {
    // An exact comparison: any change to the table's wording or line breaks fails this test.
    EXPECT_EQ(
        release::release_usage_text(),
        "Usage:\n"
        "  cinlume-release keygen <KEY_FILE>\n"
        "      Make a release key. The private key goes into KEY_FILE (created owner-only, never\n"
        "      over an existing file); the public key's 64 hex digits are printed for the build\n"
        "      (cmake -DCINLUME_UPDATE_PUBLIC_KEY=<digits>).\n"
        "  cinlume-release public-key <KEY_FILE>\n"
        "      Print the public key of an existing private key file.\n"
        "  cinlume-release sign <KEY_FILE> <EXECUTABLE> <VERSION> <DOWNLOAD_URL> [--mandatory]\n"
        "      Print the signed update record (JSON) for the executable.\n"
        "  cinlume-release verify <RECORD.json> <EXECUTABLE> <PUBLIC_KEY>\n"
        "      Say whether the installer would accept the record for this executable and key.\n");
    // Ties the test to the table's four commands.
    EXPECT_EQ(release::release_commands().size(), 4u);
}

}  // namespace
}  // namespace cinlume
