#pragma once

// clang-format off
#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
// clang-format on

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "capture/capture_layer.hpp"
#include "cinlume/error.hpp"

// The Media Foundation capture layer's handling of media types and samples, apart from any
// device: which native types a camera offers as capture modes, how the delivered type describes
// its bytes, and a sample's bytes locked for decoding. Tests drive these with synthetic media
// types and memory samples.
namespace cinlume {

// Owning pointer to a COM interface.
template <class T>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    ~ComPtr() { reset(); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Releases the current pointer and gives its slot to a function that fills it.
    T** put() {
        reset();
        return &p_;
    }
    void reset() {
        if (p_ != nullptr)
            std::exchange(p_, nullptr)->Release();
    }

  private:
    T* p_ = nullptr;
};

// How the bytes of the delivered media type are laid out.
struct MfStreamFormat {
    PixelFormat format = PixelFormat::Yuyv;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t stride = 0;  // bytes per row (of the luma plane for NV12)
    bool bottom_up = false;  // rows stored bottom row first
};

// UTF-8 form of `length` UTF-16 code units (empty when the text cannot be converted).
std::string mf_utf8(const wchar_t* text, std::size_t length);

// The words for an HRESULT, then the code: the system's message table, then Media Foundation's
// (mferror.dll), then the few camera start-up codes this layer knows itself.
std::string windows_error_text(HRESULT hr);

// Error text naming a failed call, the words for the HRESULT and the code itself.
std::unexpected<Error> mf_call_failed(std::string_view call, HRESULT hr);

// A native media type as a capture mode (`native` = its position in the reader's list), or empty
// when its subtype is not one the layer knows or it has no frame size. A type without a frame
// rate counts as 0 / 1.
std::optional<CaptureMode> capture_mode_of(IMFMediaType* type, std::uint32_t native);

// The layout of the media type the reader delivers. RGB24 is a bottom-up bitmap with rows padded
// to 4 bytes unless the type declares a default stride, whose sign gives the row order.
Result<MfStreamFormat> stream_format_of(IMFMediaType* type);

// One sample's bytes, locked until this object is destroyed; the sample is held as long.
class MfLockedSample {
  public:
    // Locks a single 2D buffer in place (its pitch gives stride and row order), or makes the
    // sample's buffers contiguous and locks them. The other frame fields come from `format`.
    static Result<MfLockedSample> lock(IMFSample* sample, const MfStreamFormat& format);

    MfLockedSample(MfLockedSample&& other) noexcept;
    MfLockedSample& operator=(MfLockedSample&& other) noexcept;
    MfLockedSample(const MfLockedSample&) = delete;
    MfLockedSample& operator=(const MfLockedSample&) = delete;
    ~MfLockedSample();

    RawFrame frame() const { return frame_; }

  private:
    MfLockedSample() = default;
    void unlock();

    ComPtr<IMFSample> sample_;
    ComPtr<IMFMediaBuffer> buffer_;  // contiguous lock
    ComPtr<IMF2DBuffer2> two_d_;     // 2D lock
    bool locked_ = false;
    RawFrame frame_{};
};

}  // namespace cinlume
