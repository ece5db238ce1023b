/*
 * Loads the three Media Foundation libraries from the system folder and looks up six entry points
 * into an MfFunctions table, once per process. The result, table or error, is kept in a
 * function-local static, so every later call returns the same pointer or the same error. Each
 * failure's text starts with the MISSING sentence and then names the library or the function that
 * is absent.
 */
#include "capture/media_foundation/mf_runtime.hpp"

#include <fmt/format.h>

#include <string>

#include "capture/media_foundation/mf_media.hpp"

namespace cinlume {

namespace {

constexpr const char* MISSING =
    "Media Foundation is not available on this Windows edition (N and KN editions need the "
    "Media Feature Pack)";

// Searching only System32 keeps a same-named DLL in the program's folder or working directory from
// being loaded. The Win32 error is turned into an HRESULT so that windows_error_text can describe
// it.
Result<HMODULE> load_system_library(const wchar_t* name, const char* printable) {
    HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) {
        return fail(fmt::format("{}: {}: {}", MISSING, printable,
                                windows_error_text(HRESULT_FROM_WIN32(GetLastError()))));
    }
    return module;
}

template <class F>
Result<void> find(HMODULE module, const char* library, const char* name, F& slot) {
    FARPROC address = GetProcAddress(module, name);
    if (address == nullptr)
        return fail(fmt::format("{}: {} has no {}", MISSING, library, name));
    // The cast goes through void* to turn the FARPROC into the slot's own function pointer type.
    // The slot is written only on success.
    slot = reinterpret_cast<F>(reinterpret_cast<void*>(address));
    return {};
}

Result<MfFunctions> load() {
    MfFunctions f;
    auto mfplat = load_system_library(L"mfplat.dll", "mfplat.dll");
    if (!mfplat)
        return std::unexpected(mfplat.error());
    auto mf = load_system_library(L"mf.dll", "mf.dll");
    if (!mf)
        return std::unexpected(mf.error());
    auto readwrite = load_system_library(L"mfreadwrite.dll", "mfreadwrite.dll");
    if (!readwrite)
        return std::unexpected(readwrite.error());
    // All six lookups run while the list is built, before the loop checks any of them. The loop
    // then returns the first failure in list order, and the partly filled table is discarded.
    for (Result<void> found :
         {find(*mfplat, "mfplat.dll", "MFStartup", f.startup),
          find(*mfplat, "mfplat.dll", "MFShutdown", f.shutdown),
          find(*mfplat, "mfplat.dll", "MFCreateAttributes", f.create_attributes),
          find(*mfplat, "mfplat.dll", "MFCreateMediaType", f.create_media_type),
          find(*mf, "mf.dll", "MFEnumDeviceSources", f.enum_device_sources),
          find(*readwrite, "mfreadwrite.dll", "MFCreateSourceReaderFromMediaSource",
               f.create_source_reader)}) {
        if (!found)
            return std::unexpected(found.error());
    }
    return f;
}

}  // namespace

// Static initialisation runs once even with concurrent first callers. The returned pointer stays
// valid until static destruction at exit.
Result<const MfFunctions*> media_foundation() {
    // Loaded once: a failure is as permanent as the edition of Windows.
    static const Result<MfFunctions> loaded = load();
    if (!loaded)
        return std::unexpected(loaded.error());
    return &*loaded;
}

}  // namespace cinlume
