#include "features/cp/still_capture.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "engine/driver_protocol.h"
#include "engine/setup/engine_environment.h"
#include "plugin/pixel/pixel.h"

namespace Features {

namespace {

// The driver's private NV12 variant, FourCC "QVNV".
constexpr uint32_t kFourCcQvnv = 0x564E5651;

uint32_t StreamFormatOf(const GUID& major, const GUID& subtype)
{
    if (major != MFMediaType_Video)
        return kStreamFormatOther;
    if (subtype == MFVideoFormat_NV12 || subtype.Data1 == kFourCcQvnv)
        return kStreamFormatNv12;
    if (subtype == MFVideoFormat_YV12)
        return kStreamFormatYv12;
    if (subtype == MFVideoFormat_YUY2)
        return kStreamFormatYuy2;
    if (subtype == MFVideoFormat_UYVY)
        return kStreamFormatUyvy;
    return kStreamFormatUnknown;
}

}  // namespace

HRESULT ReadStillMediaType(IMFMediaType* type, StillMediaType* out)
{
    if (type == nullptr || out == nullptr)
        return E_POINTER;
    GUID major = GUID_NULL, subtype = GUID_NULL;
    type->GetGUID(MF_MT_MAJOR_TYPE, &major);
    type->GetGUID(MF_MT_SUBTYPE, &subtype);
    UINT64 size = 0;
    HRESULT hr = type->GetUINT64(MF_MT_FRAME_SIZE, &size);
    if (FAILED(hr))
        return hr;
    out->width = uint32_t(size >> 32);
    out->height = uint32_t(size & 0xFFFFFFFFu);
    out->streamFormat = StreamFormatOf(major, subtype);
    UINT32 stride = 0;
    if (FAILED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride))) {
        LONG computed = 0;
        hr = MFGetStrideForBitmapInfoHeader(subtype.Data1, out->width, &computed);
        stride = SUCCEEDED(hr) && computed > 0 ? UINT32(computed)
                                               : (out->streamFormat == kStreamFormatYuy2 ? out->width * 2 : out->width);
        type->SetUINT32(MF_MT_DEFAULT_STRIDE, stride);
    }
    out->stride = stride;
    return S_OK;
}

uint32_t FlagSet(const wchar_t* name, uint32_t mask)
{
    uint32_t value = 0;
    Engine::ReadCameraSetting(name, &value);
    return (value & mask) != 0 ? 1 : 0;
}

uint32_t ModeWordOf(const uint8_t (&config)[16])
{
    uint32_t mode = 0;
    std::memcpy(&mode, config, sizeof(mode));
    return mode;
}

HRESULT SendCpSession(IKsControl* driver, uint32_t id, void* data, ULONG size)
{
    ULONG bytes = 0;
    return Driver::SendMethod(driver, Driver::KSMETHODSETID_CpSession, id, data, size, &bytes);
}

CpPlaneDescriptor PlaneOf(uint64_t address, uint32_t width, uint32_t height, uint32_t stride)
{
    // The library's plane descriptors name NV12 planes with the code 5.
    const uint64_t chroma = address + uint64_t(height) * stride;
    return {width, height, stride, 5, uint32_t(uint64_t(height) * stride * 3 / 2), 0, address, chroma, chroma + 1};
}

void MakeSmallImages(const CpLibrary* library, const CpFrameSet& input, uint32_t count, void* imageA, void* imageB)
{
    for (uint32_t i = 0; i < count && i < kCpSetFrames; ++i) {
        const CpFrameDescriptor& f = input.frames[i];
        const CpFrameDescriptor& s = input.small[i];
        if (f.address == 0 || s.address == 0)
            continue;
        const CpPlaneDescriptor source = PlaneOf(f.address, f.width, f.height, f.stride);
        library->copyImage(&source, imageA);
        library->scaleImage(imageA, imageB, 2);
        CpPlaneDescriptor small = PlaneOf(s.address, s.width, s.height, s.stride);
        library->copyImage(imageB, &small);
    }
}

bool DumpPath(const wchar_t* name, wchar_t (&path)[MAX_PATH])
{
    path[0] = L'\0';
    if (FAILED(CreateDumpFolder()))
        return false;
    const std::filesystem::path p = DumpFilePath(name);
    if (p.empty() || p.native().size() >= MAX_PATH)
        return false;
    wcsncpy(path, p.c_str(), MAX_PATH - 1);
    path[MAX_PATH - 1] = L'\0';
    return true;
}

IspBufferRecord* RegisterOutput(CAccAPI* acc, const IspBufferRecord& out, HRESULT* hr)
{
    IspBufferRecord* registered = new (std::nothrow) IspBufferRecord(out);
    if (registered == nullptr || FAILED(acc->RegisterBuffer(registered))) {
        delete registered;
        *hr = E_OUTOFMEMORY;
        return nullptr;
    }
    return registered;
}

HRESULT ReturnMergedFrame(IKsControl* driver, CAccAPI* acc, HRESULT merged, const CpFrameSet& input,
                          const CpFrameSet& output, const IspBufferRecord& out, bool yuy2)
{
    CpSessionResult result = {};
    if (FAILED(merged)) {
        // The driver still gets a frame: the second bracket.
        const IspBufferRecord* second =
            acc->FindBuffer(reinterpret_cast<void*>(static_cast<uintptr_t>(input.frames[1].address)));
        result.copyFlag = 1;
        if (second != nullptr)
            result.buffer = *second;
    } else if (yuy2) {
        // The merge went to the host output buffer: the driver copies from that one, not from
        // its own output, which nothing wrote.
        const IspBufferRecord* host =
            acc->FindBuffer(reinterpret_cast<void*>(static_cast<uintptr_t>(output.frames[0].address)));
        if (host == nullptr)
            return E_POINTER;
        result.copyFlag = 1;
        result.buffer = *host;
    } else {
        result.buffer = out;
    }
    const HRESULT returned = SendCpSession(driver, kCpSessionReturnResult, &result, sizeof(result));
    return FAILED(merged) ? merged : returned;
}

void EndCapture(IKsControl* driver, CAccAPI* acc, const CpLibrary* library, IspBufferRecord* registered,
                void* imageA, void* imageB)
{
    uint32_t end = 1;
    SendCpSession(driver, kCpSessionEndOfCapture, &end, sizeof(end));
    if (registered != nullptr) {
        acc->UnregisterBuffer(reinterpret_cast<void*>(static_cast<uintptr_t>(HostAddressOf(*registered))));
        delete registered;
    }
    if (library != nullptr) {
        if (imageA != nullptr)
            library->destroyImage(imageA);
        if (imageB != nullptr)
            library->destroyImage(imageB);
    }
}

}  // namespace Features
