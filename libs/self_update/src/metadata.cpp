// Reading the update record from its JSON text.

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cinlume/self_update/updater.hpp"

namespace cinlume::self_update {

namespace {

using nlohmann::json;

// The returned pointer refers into record and is valid only while record lives.
Result<const json*> required_member(const json& record, const char* name) {
    const auto it = record.find(name);
    if (it == record.end()) {
        return fail(fmt::format("Update record lacks the member '{}'", name));
    }
    return &*it;
}

// Returns a copy of the string; a present member of another type, including null, is an error.
Result<std::string> required_string(const json& record, const char* name) {
    auto member = required_member(record, name);
    if (!member) {
        return std::unexpected(member.error());
    }
    if (!(*member)->is_string()) {
        return fail(fmt::format("Update record member '{}' must be a string", name));
    }
    return (*member)->get<std::string>();
}

}  // namespace

// On success the four required members and the optional signature fill the result; any other
// members are ignored.
Result<UpdateMetadata> parse_update_metadata(std::string_view json_text) {
    // Parse without exceptions; a second, throwing parse only runs to describe the error, and
    // that exception never leaves this function.
    const json record = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
    if (record.is_discarded()) {
        std::string reason = "malformed JSON";
        try {
            // Parsing the same malformed text again throws, and that exception's what() text
            // becomes the reason; the parsed value itself is never used.
            const json described = json::parse(json_text);
            (void)described;
        } catch (const json::exception& e) {
            reason = e.what();
        }
        return fail(fmt::format("Update record is not valid JSON: {}", reason));
    }
    // Valid JSON that is not an object, such as "[1]" or "42", stops here.
    if (!record.is_object()) {
        return fail("Update record must be a JSON object");
    }

    UpdateMetadata metadata;
    // Members are checked in a fixed order, so only the first missing or mistyped one is reported.
    auto version = required_string(record, "version_available");
    if (!version) {
        return std::unexpected(version.error());
    }
    metadata.version_available = std::move(*version);
    auto url = required_string(record, "download_url");
    if (!url) {
        return std::unexpected(url.error());
    }
    metadata.download_url = std::move(*url);
    auto digest = required_string(record, "sha256");
    if (!digest) {
        return std::unexpected(digest.error());
    }
    metadata.sha256 = std::move(*digest);

    auto mandatory = required_member(record, "mandatory");
    if (!mandatory) {
        return std::unexpected(mandatory.error());
    }
    // A quoted "true" is a string and fails here; only a JSON boolean is accepted.
    if (!(*mandatory)->is_boolean()) {
        return fail("Update record member 'mandatory' must be a boolean");
    }
    metadata.mandatory = (*mandatory)->get<bool>();

    // Absent and null both mean "no signature".
    const auto signature = record.find("signature_hex");
    if (signature != record.end() && !signature->is_null()) {
        // Any other type, such as a number, is an error rather than being ignored.
        if (!signature->is_string()) {
            return fail("Update record member 'signature_hex' must be a string or null");
        }
        metadata.signature_hex = signature->get<std::string>();
    }
    return metadata;
}

}  // namespace cinlume::self_update
