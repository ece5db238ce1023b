#pragma once

// Where an update record comes from: a local JSON file, or a URL fetched under the same rules as
// the build it describes (the transport rule, MAX_UPDATE_BYTES, no redirects).

#include <string_view>

#include "cinlume/error.hpp"
#include "cinlume/self_update/http_client.hpp"
#include "cinlume/self_update/updater.hpp"

namespace cinlume::self_update {

// True when `source` names a URL ("scheme://...") rather than a file.
bool is_record_url(std::string_view source);

// The record's JSON text from a file (UTF-8 path) or a URL, then parsed.
Result<UpdateMetadata> load_update_record(std::string_view source, const HttpClient& client);

}  // namespace cinlume::self_update
