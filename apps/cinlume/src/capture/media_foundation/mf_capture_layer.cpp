#include "capture/media_foundation/mf_capture_layer.hpp"

#include "capture/media_foundation/mf_media.hpp"

// clang-format off
#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
// clang-format on

#include <fmt/format.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace cinlume {

namespace {

constexpr std::string_view BACKEND_DESCRIPTION = "Windows Media Foundation video capture source";

// Stream gaps (reads that return no sample) tolerated in a row before reading fails.
constexpr int MAX_EMPTY_READS = 1000;

constexpr DWORD VIDEO_STREAM = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);

// COM on this thread and Media Foundation, for as long as the object lives.
class MfSession {
  public:
    MfSession() = default;
    MfSession(const MfSession&) = delete;
    MfSession& operator=(const MfSession&) = delete;
    ~MfSession() {
        if (mf_started_)
            MFShutdown();
        if (com_owned_)
            CoUninitialize();
    }

    Result<void> begin() {
        HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(hr)) {
            com_owned_ = true;
        } else if (hr != RPC_E_CHANGED_MODE) {  // COM already up in another mode serves as well
            return mf_call_failed("CoInitializeEx", hr);
        }
        hr = MFStartup(MF_VERSION, MFSTARTUP_NOSOCKET);
        if (FAILED(hr))
            return mf_call_failed("MFStartup", hr);
        mf_started_ = true;
        return {};
    }

  private:
    bool com_owned_ = false;
    bool mf_started_ = false;
};

// The activation objects MFEnumDeviceSources hands out, released together.
class SourceList {
  public:
    SourceList() = default;
    SourceList(const SourceList&) = delete;
    SourceList& operator=(const SourceList&) = delete;
    ~SourceList() {
        for (UINT32 i = 0; i < count_; ++i)
            items_[i]->Release();
        CoTaskMemFree(items_);
    }

    Result<void> enumerate() {
        ComPtr<IMFAttributes> attributes;
        HRESULT hr = MFCreateAttributes(attributes.put(), 1);
        if (FAILED(hr))
            return mf_call_failed("MFCreateAttributes", hr);
        hr = attributes->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE,
                                 MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
        if (FAILED(hr))
            return mf_call_failed("IMFAttributes::SetGUID", hr);
        hr = MFEnumDeviceSources(attributes.get(), &items_, &count_);
        if (FAILED(hr))
            return mf_call_failed("MFEnumDeviceSources", hr);
        return {};
    }

    UINT32 size() const { return count_; }
    IMFActivate* operator[](UINT32 i) const { return items_[i]; }

  private:
    IMFActivate** items_ = nullptr;
    UINT32 count_ = 0;
};

std::string allocated_string(IMFActivate* source, const GUID& key) {
    WCHAR* text = nullptr;
    UINT32 length = 0;
    if (FAILED(source->GetAllocatedString(key, &text, &length)))
        return {};
    std::string out = mf_utf8(text, length);
    CoTaskMemFree(text);
    return out;
}

}  // namespace

struct MfCaptureLayer::State {
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        reader.reset();
        if (source)
            source->Shutdown();
    }

    // Takes the layout of the media type the reader now delivers.
    Result<void> take_format(IMFMediaType* type) {
        auto described = stream_format_of(type);
        if (!described)
            return std::unexpected(described.error());
        format = *described;
        return {};
    }

    MfSession session;  // first member: outlives every interface below
    ComPtr<IMFMediaSource> source;
    ComPtr<IMFSourceReader> reader;
    MfStreamFormat format;
};

struct MfCaptureLayer::Held {
    MfLockedSample sample;
};

MfCaptureLayer::Device::Device(std::unique_ptr<State> state) : state_(std::move(state)) {}
MfCaptureLayer::Device::Device(Device&&) noexcept = default;
MfCaptureLayer::Device& MfCaptureLayer::Device::operator=(Device&&) noexcept = default;
MfCaptureLayer::Device::~Device() = default;

MfCaptureLayer::Buffer::Buffer(std::unique_ptr<Held> held, RawFrame frame)
    : held_(std::move(held)), frame_(frame) {}
MfCaptureLayer::Buffer::Buffer(Buffer&&) noexcept = default;
MfCaptureLayer::Buffer& MfCaptureLayer::Buffer::operator=(Buffer&&) noexcept = default;
MfCaptureLayer::Buffer::~Buffer() = default;

Result<std::vector<DeviceInfo>> MfCaptureLayer::query_devices() const {
    MfSession session;
    if (auto started = session.begin(); !started)
        return std::unexpected(started.error());
    SourceList sources;
    if (auto listed = sources.enumerate(); !listed)
        return std::unexpected(listed.error());
    std::vector<DeviceInfo> devices;
    for (UINT32 i = 0; i < sources.size(); ++i) {
        devices.push_back(
            {i, allocated_string(sources[i], MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME),
             std::string(BACKEND_DESCRIPTION),
             allocated_string(sources[i],
                              MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK)});
    }
    return devices;
}

Result<MfCaptureLayer::Device> MfCaptureLayer::open_device(std::uint32_t index,
                                                           FormatRequest request) const {
    auto state = std::make_unique<State>();
    if (auto started = state->session.begin(); !started)
        return std::unexpected(started.error());
    {
        SourceList sources;
        if (auto listed = sources.enumerate(); !listed)
            return std::unexpected(listed.error());
        if (index >= sources.size()) {
            return fail(fmt::format("no video capture device with index {} ({} found)", index,
                                    sources.size()));
        }
        const HRESULT hr = sources[index]->ActivateObject(
            IID_IMFMediaSource, reinterpret_cast<void**>(state->source.put()));
        if (FAILED(hr))
            return mf_call_failed("IMFActivate::ActivateObject", hr);
    }
    HRESULT hr =
        MFCreateSourceReaderFromMediaSource(state->source.get(), nullptr, state->reader.put());
    if (FAILED(hr))
        return mf_call_failed("MFCreateSourceReaderFromMediaSource", hr);

    std::vector<CaptureMode> modes;
    for (DWORD i = 0;; ++i) {
        ComPtr<IMFMediaType> type;
        hr = state->reader->GetNativeMediaType(VIDEO_STREAM, i, type.put());
        if (hr == MF_E_NO_MORE_TYPES)
            break;
        if (FAILED(hr))
            return mf_call_failed("IMFSourceReader::GetNativeMediaType", hr);
        if (const std::optional<CaptureMode> mode = capture_mode_of(type.get(), i))
            modes.push_back(*mode);
    }
    const std::optional<CaptureMode> mode = choose_capture_mode(modes, request);
    if (!mode) {
        return fail(fmt::format("no {}x{} mode in a supported pixel format", request.width,
                                request.height));
    }

    ComPtr<IMFMediaType> chosen;
    hr = state->reader->GetNativeMediaType(VIDEO_STREAM, mode->native, chosen.put());
    if (FAILED(hr))
        return mf_call_failed("IMFSourceReader::GetNativeMediaType", hr);
    hr = state->reader->SetCurrentMediaType(VIDEO_STREAM, nullptr, chosen.get());
    if (FAILED(hr))
        return mf_call_failed("IMFSourceReader::SetCurrentMediaType", hr);
    ComPtr<IMFMediaType> current;
    hr = state->reader->GetCurrentMediaType(VIDEO_STREAM, current.put());
    if (FAILED(hr))
        return mf_call_failed("IMFSourceReader::GetCurrentMediaType", hr);
    if (auto taken = state->take_format(current.get()); !taken) {
        return std::unexpected(taken.error());
    }
    if (state->format.width != request.width || state->format.height != request.height) {
        return fail(fmt::format("the device set {}x{} instead of {}x{}", state->format.width,
                                state->format.height, request.width, request.height));
    }
    return Device(std::move(state));
}

Result<void> MfCaptureLayer::open_stream(Device& device) const {
    IMFSourceReader* reader = device.state().reader.get();
    HRESULT hr =
        reader->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
    if (FAILED(hr))
        return mf_call_failed("IMFSourceReader::SetStreamSelection", hr);
    hr = reader->SetStreamSelection(VIDEO_STREAM, TRUE);
    if (FAILED(hr))
        return mf_call_failed("IMFSourceReader::SetStreamSelection", hr);
    return {};
}

Result<MfCaptureLayer::Buffer> MfCaptureLayer::read_frame(Device& device) const {
    State& s = device.state();
    for (int empty_reads = 0;;) {
        DWORD stream = 0;
        DWORD flags = 0;
        LONGLONG timestamp = 0;
        ComPtr<IMFSample> sample;
        HRESULT hr =
            s.reader->ReadSample(VIDEO_STREAM, 0, &stream, &flags, &timestamp, sample.put());
        if (FAILED(hr))
            return mf_call_failed("IMFSourceReader::ReadSample", hr);
        if (flags & MF_SOURCE_READERF_ERROR)
            return fail("the device reported a stream error");
        if (flags & MF_SOURCE_READERF_ENDOFSTREAM)
            return fail("the device ended its stream");
        if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
            ComPtr<IMFMediaType> current;
            hr = s.reader->GetCurrentMediaType(VIDEO_STREAM, current.put());
            if (FAILED(hr))
                return mf_call_failed("IMFSourceReader::GetCurrentMediaType", hr);
            if (auto taken = s.take_format(current.get()); !taken) {
                return std::unexpected(taken.error());
            }
        }
        if (!sample) {  // a stream gap: no sample this time
            if (++empty_reads >= MAX_EMPTY_READS) {
                return fail(fmt::format("no frame after {} empty reads", empty_reads));
            }
            continue;
        }
        auto locked = MfLockedSample::lock(sample.get(), s.format);
        if (!locked)
            return std::unexpected(locked.error());
        const RawFrame frame = locked->frame();
        return Buffer(std::make_unique<Held>(std::move(*locked)), frame);
    }
}

Result<void> MfCaptureLayer::stop_stream(Device& device) const {
    IMFSourceReader* reader = device.state().reader.get();
    HRESULT hr = reader->Flush(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS));
    if (FAILED(hr))
        return mf_call_failed("IMFSourceReader::Flush", hr);
    hr = reader->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
    if (FAILED(hr))
        return mf_call_failed("IMFSourceReader::SetStreamSelection", hr);
    return {};
}

}  // namespace cinlume
