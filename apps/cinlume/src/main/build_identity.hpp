#pragma once

// What one build of the program is: its version and the release key its updates must be signed
// with. Defined by the build (build_identity.cpp, compiled with the configured values), one
// definition per executable.

#include <string_view>

namespace cinlume {

// Dotted decimal numbers, e.g. "1.4.0"; the updater's current version.
extern const std::string_view BUILD_VERSION;
// 64 hex digits of the Ed25519 release key; empty when the build carries none and so accepts
// no update.
extern const std::string_view BUILD_RELEASE_KEY_HEX;

}  // namespace cinlume
