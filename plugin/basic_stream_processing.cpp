// The stream base (CBasicStream): processed copies, the rotate-and-convert step of every stream.
#include "plugin/basic_stream.h"

#include <d3d11.h>
#include <mferror.h>

#include <cmath>
#include <cstring>
#include <new>

#include "engine/engine_services.h"
#include "engine/ext_control.h"
#include "engine/face_services.h"
#include "base/camera_defs.h"
#include "plugin/basic_stream_frames.h"
#include "plugin/frame_buffer_pool.h"
#include "plugin/frame_mapping.h"
#include "plugin/mapped_surface.h"
#include "plugin/pixel/pixel.h"
#include "base/trace.h"

using Sync::ScopedLock;
using Microsoft::WRL::ComPtr;
using StreamFrames::FrameBytes;

namespace {

// The texture flag a processed copy never keeps (shared keyed mutex).
constexpr UINT kKeyedMutexMiscFlag = 0x400;

}  // namespace

// ---- processed copies

HRESULT CBasicStream::NewOutputSample(IMFMediaBuffer* inputBuffer, IMFSample** out)
{
    const bool yuy2 = outputFormat_ == StreamFormat_YUY2;
    const uint32_t fourcc = yuy2 ? kFourCCYUY2 : kFourCCNV12;
    ComPtr<IMFMediaBuffer> buffer;
    HRESULT hr = S_OK;
    ComPtr<IMFDXGIBuffer> dxgi;
    ComPtr<IMF2DBuffer> buffer2d;
    if (SUCCEEDED(inputBuffer->QueryInterface(IID_PPV_ARGS(&dxgi)))) {
        ID3D11Device* device = owner_ != nullptr ? owner_->Direct3DDevice() : nullptr;
        if (device == nullptr)
            return E_POINTER;
        ComPtr<ID3D11Texture2D> source;
        hr = dxgi->GetResource(IID_PPV_ARGS(&source));
        if (FAILED(hr))
            return hr;
        D3D11_TEXTURE2D_DESC desc = {};
        source->GetDesc(&desc);
        desc.MiscFlags &= ~kKeyedMutexMiscFlag;
        desc.Width = (outputWidth_ + 15) & ~15u;
        desc.Height = (outputHeight_ + 15) & ~15u;
        desc.Format = yuy2 ? DXGI_FORMAT_YUY2 : DXGI_FORMAT_NV12;
        ComPtr<ID3D11Texture2D> texture;
        hr = device->CreateTexture2D(&desc, nullptr, &texture);
        if (FAILED(hr))
            return hr;
        hr = MFCreateDXGISurfaceBuffer(__uuidof(ID3D11Texture2D), texture.Get(), 0, FALSE, &buffer);
    } else if (SUCCEEDED(inputBuffer->QueryInterface(IID_PPV_ARGS(&buffer2d)))) {
        hr = MFCreate2DMediaBuffer(outputWidth_, outputHeight_, fourcc, FALSE, &buffer);
    } else {
        const uint64_t bytes = FrameBytes(outputWidth_, outputHeight_, yuy2);
        if (bytes == 0 || bytes > MAXDWORD)
            return E_INVALIDARG;
        hr = MFCreateMemoryBuffer(static_cast<DWORD>(bytes), &buffer);
    }
    if (FAILED(hr))
        return hr;
    ComPtr<IMFSample> sample;
    hr = MFCreateSample(&sample);
    if (SUCCEEDED(hr))
        hr = sample->AddBuffer(buffer.Get());
    if (FAILED(hr))
        return hr;
    *out = sample.Detach();
    return S_OK;
}

HRESULT CBasicStream::MakePoolSample(IMFSample* input, Pool& pool, IMFSample** out)
{
    for (uint32_t i = 0; i < pool.count; ++i) {
        IMFSample* candidate = pool.samples[i].Get();
        // Free when the pool's reference is the only one.
        const ULONG references = candidate->AddRef();
        candidate->Release();
        if (references == 2) {
            // The frame before left its items on it.
            candidate->DeleteAllItems();
            candidate->AddRef();
            *out = candidate;
            return S_OK;
        }
    }
    if (pool.count >= kStreamPoolCapacity)
        return E_FAIL;
    ComPtr<IMFMediaBuffer> inputBuffer;
    HRESULT hr = input->GetBufferByIndex(0, &inputBuffer);
    if (FAILED(hr))
        return hr;
    ComPtr<IMFSample> sample;
    hr = NewOutputSample(inputBuffer.Get(), &sample);
    if (FAILED(hr))
        return hr;
    pool.samples[pool.count++] = sample;
    *out = sample.Detach();
    return S_OK;
}

HRESULT CBasicStream::RotateInSoftware(IMFMediaBuffer* input, IMFMediaBuffer* output)
{
    const bool nv12 = outputFormat_ == StreamFormat_NV12 || outputFormat_ == StreamFormat_JPEG;
    const bool yuy2 = outputFormat_ == StreamFormat_YUY2;
    if (!nv12 && !yuy2)
        return E_NOTIMPL;
    ComPtr<IMFDXGIBuffer> dxgi;
    if (SUCCEEDED(input->QueryInterface(IID_PPV_ARGS(&dxgi))) || SUCCEEDED(output->QueryInterface(IID_PPV_ARGS(&dxgi))))
        return RotateSurfaces(input, output);
    // The input frame lies on its side: as wide as the output is high.
    const uint32_t inWidth = outputHeight_;
    const uint32_t inHeight = outputWidth_;
    const uint32_t bytesPerPixel = yuy2 ? 2 : 1;
    const uint32_t inRows = nv12 ? inHeight + inHeight / 2 : inHeight;
    const uint32_t outRows = nv12 ? outputHeight_ + outputHeight_ / 2 : outputHeight_;

    FrameMapping source(input);
    HRESULT hr = source.Lock(static_cast<int32_t>(inWidth * bytesPerPixel), inHeight, inWidth * bytesPerPixel, inRows);
    if (FAILED(hr))
        return hr;
    FrameMapping target(output);
    hr = target.Lock(static_cast<int32_t>(outputWidth_ * bytesPerPixel), outputHeight_, outputWidth_ * bytesPerPixel,
                     outRows);
    if (FAILED(hr))
        return hr;
    if (nv12)
        hr = RotateNv12Clockwise(target.ScanLine0(), target.Pitch(), source.ScanLine0(), source.Pitch(), inWidth,
                                 inHeight, target.Extent(), source.Extent());
    else
        hr = RotateYuy2Clockwise(target.ScanLine0(), target.Pitch(), source.ScanLine0(), source.Pitch(), inWidth,
                                 inHeight, target.Extent(), source.Extent());
    return hr;
}

namespace {

// One frame of a mapped surface: its rows of rowBytes bytes at pitch, and for NV12 the chroma
// rows, which a texture keeps after all of its own rows (its height may be rounded up past the
// frame's).
struct SurfacePlanes {
    uint8_t* luma = nullptr;
    uint8_t* chroma = nullptr;
    int64_t pitch = 0;
};

// A buffer that is not a texture (the other side of the frame is) is mapped with its bounds.
HRESULT MapSurfacePlanes(MappedSurface& surface, FrameMapping& mapping, uint32_t rowBytes, uint32_t height, bool nv12,
                         SurfacePlanes* planes)
{
    ComPtr<IMFDXGIBuffer> dxgi;
    if (FAILED(surface.buffer->QueryInterface(IID_PPV_ARGS(&dxgi)))) {
        const uint32_t rows = nv12 ? height + height / 2 : height;
        HRESULT hr = mapping.Lock(static_cast<int32_t>(rowBytes), height, rowBytes, rows);
        if (FAILED(hr))
            return hr;
        planes->luma = mapping.ScanLine0();
        planes->pitch = mapping.Pitch();
        planes->chroma = nv12 ? planes->luma + static_cast<int64_t>(height) * planes->pitch : nullptr;
        return S_OK;
    }
    uint8_t* data = nullptr;
    int32_t pitch = 0;
    HRESULT hr = LockSurface(&surface, static_cast<int32_t>(rowBytes), height, &data, &pitch);
    if (FAILED(hr))
        return hr;
    uint64_t planeRows = height;
    if (surface.kind == SurfaceLockKind::Staging || surface.kind == SurfaceLockKind::GpuCopy) {
        D3D11_TEXTURE2D_DESC desc = {};
        surface.texture->GetDesc(&desc);
        const uint64_t textureRowBytes = desc.Format == DXGI_FORMAT_YUY2 ? uint64_t{desc.Width} * 2 : desc.Width;
        // The frame must fit the texture it is said to lie in.
        if (desc.Height < height || textureRowBytes < rowBytes || pitch < 0 || static_cast<uint64_t>(pitch) < rowBytes)
            return MF_E_BUFFERTOOSMALL;
        planeRows = desc.Height;
    } else if ((pitch < 0 ? -static_cast<int64_t>(pitch) : pitch) < rowBytes) {
        return MF_E_BUFFERTOOSMALL;
    }
    planes->luma = data;
    planes->pitch = pitch;
    planes->chroma = nv12 ? data + static_cast<int64_t>(planeRows) * pitch : nullptr;
    return S_OK;
}

}  // namespace

HRESULT CBasicStream::RotateSurfaces(IMFMediaBuffer* input, IMFMediaBuffer* output)
{
    const bool nv12 = outputFormat_ != StreamFormat_YUY2;
    const uint32_t bytesPerPixel = nv12 ? 1 : 2;
    const uint32_t inWidth = outputHeight_;
    const uint32_t inHeight = outputWidth_;
    const uint32_t inRowBytes = inWidth * bytesPerPixel;
    const uint32_t outRowBytes = outputWidth_ * bytesPerPixel;
    const uint32_t inRows = nv12 ? inHeight + inHeight / 2 : inHeight;
    const uint32_t outRows = nv12 ? outputHeight_ + outputHeight_ / 2 : outputHeight_;

    std::shared_ptr<FrameBufferPool> pool = control_ != nullptr ? control_->GetFrameBufferPool() : nullptr;
    MappedSurface source(pool.get(), input);
    MappedSurface target(pool.get(), output);
    FrameMapping sourceMapping(input);
    FrameMapping targetMapping(output);
    SurfacePlanes in;
    SurfacePlanes out;
    HRESULT hr = MapSurfacePlanes(source, sourceMapping, inRowBytes, inHeight, nv12, &in);
    if (SUCCEEDED(hr))
        hr = MapSurfacePlanes(target, targetMapping, outRowBytes, outputHeight_, nv12, &out);
    if (FAILED(hr))
        return hr;

    // Through packed frames: the kernels take the chroma rows right after the frame's rows.
    std::vector<uint8_t> packedIn;
    std::vector<uint8_t> packedOut;
    try {
        packedIn.resize(static_cast<size_t>(inRowBytes) * inRows);
        packedOut.resize(static_cast<size_t>(outRowBytes) * outRows);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (uint32_t row = 0; row < inRows; ++row) {
        const uint8_t* from = row < inHeight ? in.luma + static_cast<int64_t>(row) * in.pitch
                                             : in.chroma + static_cast<int64_t>(row - inHeight) * in.pitch;
        std::memcpy(&packedIn[static_cast<size_t>(row) * inRowBytes], from, inRowBytes);
    }
    const PixelBuffer inExtent = {packedIn.data(), packedIn.size()};
    const PixelBuffer outExtent = {packedOut.data(), packedOut.size()};
    hr = nv12 ? RotateNv12Clockwise(packedOut.data(), static_cast<int32_t>(outRowBytes), packedIn.data(),
                                    static_cast<int32_t>(inRowBytes), inWidth, inHeight, outExtent, inExtent)
              : RotateYuy2Clockwise(packedOut.data(), static_cast<int32_t>(outRowBytes), packedIn.data(),
                                    static_cast<int32_t>(inRowBytes), inWidth, inHeight, outExtent, inExtent);
    if (FAILED(hr))
        return hr;
    for (uint32_t row = 0; row < outRows; ++row) {
        uint8_t* to = row < outputHeight_ ? out.luma + static_cast<int64_t>(row) * out.pitch
                                          : out.chroma + static_cast<int64_t>(row - outputHeight_) * out.pitch;
        std::memcpy(to, &packedOut[static_cast<size_t>(row) * outRowBytes], outRowBytes);
    }
    UnlockSurface(&source, 0);
    // What the CPU wrote goes back into the output texture before anyone reads it.
    UnlockSurface(&target, 1);
    return S_OK;
}

HRESULT CBasicStream::ProcessBuffer(IMFMediaBuffer* input, IMFMediaBuffer* output, int which)
{
    if (which == kProcessRotate) {
        if (rotationByProcessor_ && rotation_)
            return rotation_->Process(input, output);
        return RotateInSoftware(input, output);
    }
    if (rotationByProcessor_ && copy_)
        return copy_->Process(input, output);
    Trace::Write(Trace::kWarning, 0, "stream %d: no converter", pinIndex_);
    return E_NOTIMPL;
}

HRESULT CBasicStream::MakeProcessedSample(IMFSample** out, IMFSample* input, int which)
{
    if (out == nullptr || input == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (which != kProcessRotate && which != kProcessConvert)
        return E_INVALIDARG;
    ScopedLock guard(streamLock_);
    ComPtr<IMFSample> sample;
    HRESULT hr = MakePoolSample(input, pools_[which], &sample);
    if (FAILED(hr))
        return hr;

    ComPtr<IMFMediaBuffer> inputBuffer;
    ComPtr<IMFMediaBuffer> outputBuffer;
    hr = input->GetBufferByIndex(0, &inputBuffer);
    if (SUCCEEDED(hr))
        hr = sample->GetBufferByIndex(0, &outputBuffer);
    if (SUCCEEDED(hr))
        hr = ProcessBuffer(inputBuffer.Get(), outputBuffer.Get(), which);
    if (SUCCEEDED(hr)) {
        DWORD maxLength = 0;
        hr = outputBuffer->GetMaxLength(&maxLength);
        if (SUCCEEDED(hr))
            hr = outputBuffer->SetCurrentLength(maxLength);
    }
    if (FAILED(hr))
        return hr;

    LONGLONG value = 0;
    if (SUCCEEDED(input->GetSampleTime(&value)))
        sample->SetSampleTime(value);
    if (SUCCEEDED(input->GetSampleDuration(&value)))
        sample->SetSampleDuration(value);
    ComPtr<IMFAttributes> metadata;
    if (SUCCEEDED(input->GetUnknown(MFSampleExtension_CaptureMetadata, IID_PPV_ARGS(&metadata)))) {
        UINT32 count = 0;
        metadata->GetCount(&count);
        ComPtr<IMFAttributes> copy;
        hr = MFCreateAttributes(&copy, count);
        if (SUCCEEDED(hr))
            hr = metadata->CopyAllItems(copy.Get());
        if (SUCCEEDED(hr))
            hr = sample->SetUnknown(MFSampleExtension_CaptureMetadata, copy.Get());
        if (FAILED(hr))
            return hr;
    }
    UINT32 cleanPoint = 0;
    if (SUCCEEDED(input->GetUINT32(MFSampleExtension_CleanPoint, &cleanPoint)))
        sample->SetUINT32(MFSampleExtension_CleanPoint, cleanPoint);
    *out = sample.Detach();
    return S_OK;
}

HRESULT CBasicStream::RotateAndConvert(IMFSample* input, bool rotate, bool convert, IMFSample** out)
{
    if (out == nullptr || input == nullptr)
        return E_POINTER;
    *out = nullptr;
    const struct {
        bool wanted;
        int which;
        const char* what;
    } steps[] = {{rotate, kProcessRotate, "rotation"}, {convert, kProcessConvert, "conversion"}};
    ComPtr<IMFSample> current = input;
    for (const auto& step : steps) {
        if (!step.wanted)
            continue;
        ComPtr<IMFSample> next;
        HRESULT hr = MakeProcessedSample(&next, current.Get(), step.which);
        if (SUCCEEDED(hr) && !next)
            hr = E_POINTER;
        if (FAILED(hr)) {
            Trace::Write(Trace::kError, 0, "stream %d: %s 0x%08lx", pinIndex_, step.what, static_cast<unsigned long>(hr));
            return hr;
        }
        current = next;
    }
    *out = current.Detach();
    return S_OK;
}
