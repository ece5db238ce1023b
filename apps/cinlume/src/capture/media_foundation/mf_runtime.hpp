#pragma once

// clang-format off
#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
// clang-format on

#include "cinlume/error.hpp"

// Media Foundation's entry points, loaded when a camera is first used rather than linked: Windows
// editions without Media Foundation (N and KN editions without the Media Feature Pack, some
// servers) then still run the program, its virtual camera and its help, and a camera request
// says what is missing.
namespace cinlume {

struct MfFunctions {
    HRESULT(WINAPI* startup)(ULONG version, DWORD flags) = nullptr;
    HRESULT(WINAPI* shutdown)() = nullptr;
    HRESULT(WINAPI* create_attributes)(IMFAttributes** attributes, UINT32 size) = nullptr;
    HRESULT(WINAPI* create_media_type)(IMFMediaType** type) = nullptr;
    HRESULT(WINAPI* enum_device_sources)
    (IMFAttributes* attributes, IMFActivate*** sources, UINT32* count) = nullptr;
    HRESULT(WINAPI* create_source_reader)
    (IMFMediaSource* source, IMFAttributes* attributes, IMFSourceReader** reader) = nullptr;
};

// The entry points, loaded from the system folder once per process (the libraries stay loaded);
// the error names the library or function that is missing.
Result<const MfFunctions*> media_foundation();

}  // namespace cinlume
