// Owner-only new files on Windows: CREATE_NEW never replaces a file, and a protected access list
// that grants the file's owner alone full access keeps inherited entries off it.

#include <windows.h>

#include <sddl.h>

#include <fmt/format.h>

#include "cinlume/os_error.hpp"
#include "release_tool.hpp"

namespace cinlume::release {

Result<void> write_new_private_file(const std::filesystem::path& path, std::string_view contents) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The descriptor is allocated by the system and must be released with LocalFree, which happens
    // right after CreateFileW has used it.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        return fail(fmt::format("Cannot create {}: {}", path.string(),
                                system_error_text(static_cast<int>(GetLastError()))));
    }
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    // Share mode 0 keeps others from opening the file while it is written. CREATE_NEW fails with
    // ERROR_FILE_EXISTS instead of replacing a file.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    // The error code is captured before LocalFree, which could otherwise change it.
    const DWORD create_error = GetLastError();
    LocalFree(descriptor);
    if (file == INVALID_HANDLE_VALUE) {
        if (create_error == ERROR_FILE_EXISTS) {
            return fail(fmt::format("{} already exists; it is left alone", path.string()));
        }
        return fail(fmt::format("Cannot create {}: {}", path.string(),
                                system_error_text(static_cast<int>(create_error))));
    }
    DWORD written = 0;
    // A single WriteFile call; a short write counts as failure, and the data is flushed only if
    // the whole write succeeded.
    BOOL ok =
        WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr) &&
        written == contents.size() && FlushFileBuffers(file);
    const DWORD write_error = GetLastError();
    // CloseHandle is evaluated first, so the handle is closed whichever earlier step failed.
    ok = CloseHandle(file) && ok;
    if (!ok) {
        return fail(fmt::format("Cannot write {}: {}", path.string(),
                                system_error_text(static_cast<int>(write_error))));
    }
    return {};
}

}  // namespace cinlume::release
