/*
 * Runs the program's own update and roll-back commands and reports each outcome on the console.
 * install_requested_update checks that the build carries a release key, builds an HTTP client from
 * the request's certificate file and a user agent naming BUILD_VERSION, and loads the update
 * record through that client. It then hands the record to install_update_now, with a context
 * holding the running version, the client and the release key. run_update_command turns that
 * result into an exit status, and BackgroundUpdate runs the same install on a thread of its own.
 * The roll-back resolves the running executable's path and puts the previous build back.
 */
#include "main/update_command.hpp"

#include <cstdio>
#include <exception>

#include <fmt/format.h>

#include "cinlume/console.hpp"
#include "cinlume/self_update/record_source.hpp"
#include "cinlume/self_update/rollback.hpp"
#include "cinlume/self_update/updater.hpp"
#include "main/build_identity.hpp"
#include "main/command_line.hpp"
#include "main/console.hpp"

namespace cinlume {
namespace {

namespace su = self_update;

void report_not_started(const Error& error) {
    write_console_line(stderr,
                       fmt::format("[OTA UPDATER] Update not started: {}", error.message()));
}

}  // namespace

su::HttpClientOptions update_client_options(const UpdateRequest& request) {
    su::HttpClientOptions options;
    options.ca_file = request.ca_file;
    options.user_agent = fmt::format("cinlume/{}", BUILD_VERSION);
    return options;
}

bool install_requested_update(const UpdateRequest& request) {
    // A build without a release key refuses before any client is created or any record is fetched.
    if (BUILD_RELEASE_KEY_HEX.empty()) {
        write_console_line(stderr, NO_RELEASE_KEY_LINE);
        return false;
    }
    auto client = su::HttpClient::create(update_client_options(request));
    if (!client) {
        report_not_started(client.error());
        return false;
    }
    // The record is loaded through the same client that the installer later downloads with.
    auto record = su::load_update_record(request.record, **client);
    if (!record) {
        report_not_started(record.error());
        return false;
    }
    su::UpdateContext context;
    context.current_version = std::string(BUILD_VERSION);
    context.http_client = *client;
    context.public_key_hex = std::string(BUILD_RELEASE_KEY_HEX);
    return su::install_update_now(*record, context);
}

int run_update_command(const UpdateRequest& request) {
    return install_requested_update(request) ? 0 : 1;
}

int run_rollback_command() {
    auto executable = su::running_executable_path();
    if (!executable) {
        console_print(stderr, "Error: {}\n", executable.error().message());
        return 1;
    }
    // On success the build that was replaced stays on disk under backup_path_of of the executable,
    // and the message names that path.
    if (auto rolled_back = su::roll_back_update(*executable); !rolled_back) {
        console_print(stderr, "Error: {}\n", rolled_back.error().message());
        return 1;
    }
    console_print(
        stdout, "⏪ Rolled back: {} is the previous build again; the replaced build is kept as {}\n",
        path_to_utf8(*executable), path_to_utf8(su::backup_path_of(*executable)));
    return 0;
}

BackgroundUpdate::BackgroundUpdate(UpdateRequest request) {
    // The task owns the request and its own reference to the finished flag, so it needs nothing
    // from the object's members while it runs.
    auto task = [request = std::move(request), finished = finished_]() noexcept {
        // Out of memory is the only exception the run can meet; it must not end the session.
        try {
            (void)install_requested_update(request);
        } catch (const std::exception& e) {
            write_console_line(
                stderr, fmt::format("[OTA UPDATER] Background download failed: {}", e.what()));
        }
        // Set after every outcome, a caught exception included, so finished() turns true once the
        // attempt is over whatever its result.
        finished->store(true);
    };
    // std::thread throws std::system_error when no thread can be started; the flag is then set at
    // once, and thread_ stays non-joinable, so the destructor has nothing to wait for.
    try {
        thread_ = std::thread(std::move(task));
    } catch (const std::system_error& e) {
        write_console_line(stderr, fmt::format("[OTA UPDATER] Update not started: {}", e.what()));
        finished_->store(true);
    }
}

// Destruction blocks until a running installation ends.
BackgroundUpdate::~BackgroundUpdate() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace cinlume
