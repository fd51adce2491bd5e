#include "plugin/media_types.h"

#include <mferror.h>

#include <cstdint>
#include <new>

#include "base/camera_defs.h"
#include "base/trace.h"

using Microsoft::WRL::ComPtr;

namespace {

struct VideoSubtypeCode {
    uint32_t fourcc;
    StreamFormat code;
};

const VideoSubtypeCode kVideoSubtypes[] = {
    {QvFourCC('Y', 'V', '1', '2'), StreamFormat_YV12}, {kFourCCNV12, StreamFormat_NV12},
    {kFourCCYUY2, StreamFormat_YUY2},                  {QvFourCC('U', 'Y', 'V', 'Y'), StreamFormat_UYVY},
    {QvFourCC('B', 'G', '1', '0'), StreamFormat_BG10}, {QvFourCC('R', 'G', '1', '0'), StreamFormat_RG10},
    {QvFourCC('G', 'R', '1', '0'), StreamFormat_GR10}, {QvFourCC('G', 'B', '1', '0'), StreamFormat_GB10},
    {QvFourCC('B', 'G', '0', '8'), StreamFormat_BG08}, {QvFourCC('R', 'G', '0', '8'), StreamFormat_RG08},
    {QvFourCC('G', 'R', '0', '8'), StreamFormat_GR08}, {QvFourCC('G', 'B', '0', '8'), StreamFormat_GB08},
    {kFourCCQVNV, StreamFormat_QVNV},
};

// Absent sizes and rates read as 0, so two types without them compare equal.
UINT64 FrameSize(IMFMediaType* type) { return MFGetAttributeUINT64(type, MF_MT_FRAME_SIZE, 0); }
UINT64 FrameRate(IMFMediaType* type) { return MFGetAttributeUINT64(type, MF_MT_FRAME_RATE, 0); }

bool IsStandardFourCC(uint32_t fourcc) { return fourcc == kFourCCNV12 || fourcc == kFourCCYUY2; }

HRESULT CopyType(IMFMediaType* from, ComPtr<IMFMediaType>& to)
{
    ComPtr<IMFMediaType> copy;
    HRESULT hr = MFCreateMediaType(&copy);
    if (SUCCEEDED(hr))
        hr = from->CopyAllItems(copy.Get());
    if (SUCCEEDED(hr))
        to = copy;
    return hr;
}

HRESULT CheckAgainst(const StreamTypeLists::TypeList& list, IMFMediaType* type)
{
    if (type == nullptr)
        return E_POINTER;
    // User data may differ; major type, subtype and every other attribute must agree.
    const DWORD needed = MF_MEDIATYPE_EQUAL_MAJOR_TYPES | MF_MEDIATYPE_EQUAL_FORMAT_TYPES |
                         MF_MEDIATYPE_EQUAL_FORMAT_DATA;
    for (const auto& listed : list) {
        DWORD flags = 0;
        HRESULT hr = type->IsEqual(listed.Get(), &flags);
        if (hr == S_OK || (hr == S_FALSE && (flags & needed) == needed))
            return S_OK;
    }
    return MF_E_INVALIDMEDIATYPE;
}

HRESULT ListEntry(const StreamTypeLists::TypeList& list, DWORD index, IMFMediaType** out)
{
    if (index >= list.size())
        return MF_E_NO_MORE_TYPES;
    *out = list[index].Get();
    (*out)->AddRef();
    return S_OK;
}

}  // namespace

StreamFormat GetStreamFormatFromMediaType(IMFMediaType* type, bool privateAsNv12)
{
    if (type == nullptr)
        return StreamFormat_Unknown;
    GUID major;
    GUID subtype;
    if (FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) || FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)))
        return StreamFormat_Unknown;
    if (major == MFMediaType_Image)
        return subtype == MFImageFormat_JPEG ? StreamFormat_JPEG : StreamFormat_Unknown;
    if (major != MFMediaType_Video)
        return StreamFormat_Unknown;
    for (const auto& entry : kVideoSubtypes) {
        if (subtype == QvFourCCSubtype(entry.fourcc)) {
            if (entry.code == StreamFormat_QVNV && privateAsNv12)
                return StreamFormat_NV12;
            return entry.code;
        }
    }
    return StreamFormat_Unknown;
}

HRESULT GetDefaultStride(IMFMediaType* type, UINT32* stride)
{
    if (type == nullptr || stride == nullptr)
        return E_POINTER;
    UINT32 value = 0;
    if (SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &value))) {
        *stride = value;
        return S_OK;
    }
    GUID subtype;
    HRESULT hr = type->GetGUID(MF_MT_SUBTYPE, &subtype);
    if (FAILED(hr))
        return hr;
    UINT64 size = 0;
    hr = type->GetUINT64(MF_MT_FRAME_SIZE, &size);
    if (FAILED(hr))
        return hr;
    LONG computed = 0;
    hr = MFGetStrideForBitmapInfoHeader(subtype.Data1, HI32(size), &computed);
    if (FAILED(hr))
        return hr;
    // Kept in the type so that later readers find it; a failed store changes nothing here.
    type->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(computed));
    *stride = static_cast<UINT32>(computed);
    return hr;
}

HRESULT ConvertCustomMediaTypeToStandardMediaType(IMFMediaType* in, IMFMediaType** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (in == nullptr)
        return E_POINTER;
    GUID major;
    GUID subtype;
    HRESULT hr = in->GetGUID(MF_MT_MAJOR_TYPE, &major);
    if (hr == S_OK)
        hr = in->GetGUID(MF_MT_SUBTYPE, &subtype);
    if (hr != S_OK) {
        Trace::Write(Trace::kError, 0, "ConvertCustomMediaTypeToStandardMediaType: type unreadable 0x%08lx",
                     static_cast<unsigned long>(hr));
        return hr;
    }
    if (major != MFMediaType_Video || subtype != MFVideoFormat_QVNV) {
        Trace::Write(Trace::kError, 0, "ConvertCustomMediaTypeToStandardMediaType: not the private format");
        return E_FAIL;
    }
    ComPtr<IMFMediaType> standard;
    hr = MFCreateMediaType(&standard);
    if (hr == S_OK)
        hr = in->CopyAllItems(standard.Get());
    if (hr == S_OK)
        hr = standard->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
    UINT32 stride = 0;
    if (hr == S_OK)
        hr = GetDefaultStride(standard.Get(), &stride);
    // A type without its stride is not handed out: the frame code reads it unconditionally.
    if (hr != S_OK) {
        Trace::Write(Trace::kError, 0, "ConvertCustomMediaTypeToStandardMediaType: failed 0x%08lx",
                     static_cast<unsigned long>(hr));
        return hr;
    }
    *out = standard.Detach();
    return S_OK;
}

bool IsNv12OrYuy2(IMFMediaType* type)
{
    StreamFormat code = GetStreamFormatFromMediaType(type, false);
    return code == StreamFormat_NV12 || code == StreamFormat_YUY2;
}

bool IsUhdFrame(IMFMediaType* type)
{
    UINT64 size = 0;
    return type != nullptr && SUCCEEDED(type->GetUINT64(MF_MT_FRAME_SIZE, &size)) && size == PackSize(3840, 2160);
}

StreamTypeLists::StreamTypeLists(StreamTypeHost& host, int pinIndex, bool privateFormat)
    : host_(host), pinIndex_(pinIndex), privateFormat_(privateFormat)
{
}

StreamTypeLists::TypeList StreamTypeLists::DeviceTypes()
{
    // The first failure ends the driver's enumeration; what came before stands.
    TypeList device;
    for (DWORD i = 0;; ++i) {
        ComPtr<IMFMediaType> type;
        if (FAILED(host_.GetDeviceOutputType(i, &type)) || !type)
            break;
        device.push_back(type);
    }
    return device;
}

void StreamTypeLists::BuildInputList(const TypeList& device)
{
    for (const auto& type : device) {
        bool keep;
        if (pinIndex_ == kPinPrivateA || pinIndex_ > kPinPrivateB) {
            keep = true;
        } else if (privateFormat_) {
            StreamFormat code = GetStreamFormatFromMediaType(type.Get(), false);
            keep = code == StreamFormat_NV12 || (code == StreamFormat_YUY2 && pinIndex_ != kPinImage);
        } else {
            keep = GetStreamFormatFromMediaType(type.Get(), false) == StreamFormat_QVNV;
        }
        if (keep)
            input_.push_back(type);
    }
}

HRESULT StreamTypeLists::LoadCustomMap()
{
    map_.clear();
    HRESULT hr = pinIndex_ >= 0 && pinIndex_ < 6 ? ReadCustomMap() : HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    if (FAILED(hr))
        map_.clear();
    if (pinIndex_ >= kPinPreview && pinIndex_ <= kPinImage)
        host_.SetCustomTypeFlag(!map_.empty());
    return hr;
}

HRESULT StreamTypeLists::ReadCustomMap()
{
    const HRESULT notFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    ULONG size = 0;
    HRESULT hr = host_.GetCustomMediaTypeMap(nullptr, &size);
    if (hr != HRESULT_FROM_WIN32(ERROR_MORE_DATA))
        return FAILED(hr) ? hr : notFound;
    // Both sizes come from the driver: whole entries only, never more than the buffer given.
    const ULONG entrySize = sizeof(CustomMediaTypeMapEntry);
    const ULONG capacity = size / entrySize * entrySize;
    if (capacity == 0)
        return notFound;
    try {
        map_.resize(capacity / entrySize);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    ULONG filled = capacity;
    hr = host_.GetCustomMediaTypeMap(map_.data(), &filled);
    if (FAILED(hr))
        return hr;
    map_.resize((filled < capacity ? filled : capacity) / entrySize);
    return map_.empty() ? notFound : S_OK;
}

HRESULT StreamTypeLists::ApplyOutputRules(IMFMediaType* type, const StreamTypeContext& context) const
{
    UINT32 range = MFNominalRange_0_255;
    if (pinIndex_ >= kPinPreview && pinIndex_ <= kPinPrivateB && pinIndex_ != kPinPrivateA) {
        StreamFormat code = GetStreamFormatFromMediaType(type, false);
        bool accepted = pinIndex_ == kPinImage ? code == StreamFormat_NV12
                                               : code == StreamFormat_NV12 || code == StreamFormat_YUY2;
        if (!accepted)
            return E_FAIL;
        if (context.dvk1Platform)
            range = pinIndex_ == kPinCapture ? MFNominalRange_16_235 : MFNominalRange_0_255;
        else
            range = pinIndex_ == kPinImage ? MFNominalRange_0_255 : MFNominalRange_16_235;
    }
    HRESULT hr = type->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, range);
    if (FAILED(hr))
        return hr;
    if (IsInfrared(context.deviceKind) || pinIndex_ == kPinPrivateB) {
        hr = type->SetUINT32(MF_DEVICESTREAM_ATTRIBUTE_FRAMESOURCE_TYPES, MFFrameSourceTypes_Infrared);
        if (SUCCEEDED(hr))
            hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    }
    return hr;
}

HRESULT StreamTypeLists::MakeRotatedType(IMFMediaType* type, IMFMediaType** out) const
{
    UINT64 size = 0;
    HRESULT hr = type->GetUINT64(MF_MT_FRAME_SIZE, &size);
    if (FAILED(hr))
        return hr;
    ComPtr<IMFMediaType> rotated;
    hr = CopyType(type, rotated);
    if (FAILED(hr))
        return hr;
    UINT32 width = LO32(size);  // the frame's height becomes the width
    UINT32 height = HI32(size);
    hr = rotated->SetUINT64(MF_MT_FRAME_SIZE, PackSize(width, height));
    if (SUCCEEDED(hr)) {
        uint64_t stride = GetStreamFormatFromMediaType(type, false) == StreamFormat_YUY2 ? 2ull * width : width;
        hr = stride > INT32_MAX ? E_INVALIDARG : rotated->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(stride));
    }
    if (FAILED(hr))
        return hr;
    *out = rotated.Detach();
    return S_OK;
}

HRESULT StreamTypeLists::MakeCustomType(const TypeList& device, const CustomMediaTypeMapEntry& entry,
                                        IMFMediaType** out) const
{
    IMFMediaType* source = nullptr;
    if (IsStandardFourCC(entry.inputFourCC)) {
        const UINT64 inputSize = PackSize(entry.inputWidth, entry.inputHeight);
        const GUID inputSubtype = QvFourCCSubtype(entry.inputFourCC);
        for (const auto& type : device) {
            GUID subtype;
            if (FrameSize(type.Get()) == inputSize && SUCCEEDED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) &&
                subtype == inputSubtype) {
                source = type.Get();
                break;
            }
        }
    }
    if (source == nullptr)
        return E_FAIL;
    if (!IsStandardFourCC(entry.outputFourCC))
        return E_NOTIMPL;

    // The entry's sizes come from the driver: 64-bit arithmetic, and an entry whose frame
    // does not fit the 32-bit attributes is refused.
    const bool nv12 = entry.outputFourCC == kFourCCNV12;
    const uint64_t width = entry.outputWidth;
    const uint64_t pixels = width * entry.outputHeight;
    const uint64_t stride = nv12 ? width : 2 * width;
    const uint64_t sampleSize = nv12 ? pixels * 3 / 2 : pixels * 2;
    if (stride > INT32_MAX || sampleSize > UINT32_MAX)
        return E_INVALIDARG;
    // Only informative; a frame that large saturates instead of wrapping.
    const uint64_t bitrate = pixels * (nv12 ? 12 : 16) * 30;

    ComPtr<IMFMediaType> type;
    HRESULT hr = CopyType(source, type);
    if (SUCCEEDED(hr))
        hr = type->SetGUID(MF_MT_SUBTYPE, QvFourCCSubtype(entry.outputFourCC));
    if (SUCCEEDED(hr))
        hr = type->SetUINT64(MF_MT_FRAME_SIZE, PackSize(entry.outputWidth, entry.outputHeight));
    if (SUCCEEDED(hr))
        hr = type->SetUINT32(MF_MT_AVG_BITRATE, bitrate > UINT32_MAX ? UINT32_MAX : static_cast<UINT32>(bitrate));
    if (SUCCEEDED(hr))
        hr = type->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(stride));
    if (SUCCEEDED(hr))
        hr = type->SetUINT32(MF_MT_SAMPLE_SIZE, static_cast<UINT32>(sampleSize));
    if (FAILED(hr))
        return hr;
    *out = type.Detach();
    return S_OK;
}

HRESULT StreamTypeLists::BuildOutputList()
{
    const StreamTypeContext context = host_.GetTypeContext();
    LoadCustomMap();
    const TypeList device = DeviceTypes();
    if (map_.empty()) {
        for (const auto& deviceType : device) {
            if (pinIndex_ == kPinCapture && !context.largeFramesAllowed && IsUhdFrame(deviceType.Get()))
                continue;
            // The rules write attributes: work on a copy, the driver's own types stay as given.
            ComPtr<IMFMediaType> type;
            HRESULT hr = context.rotate && pinIndex_ != kPinPrivateA ? MakeRotatedType(deviceType.Get(), &type)
                                                                     : CopyType(deviceType.Get(), type);
            if (SUCCEEDED(hr))
                hr = ApplyOutputRules(type.Get(), context);
            if (SUCCEEDED(hr))
                output_.push_back(type);
        }
    } else {
        for (const auto& entry : map_) {
            ComPtr<IMFMediaType> type;
            HRESULT hr = MakeCustomType(device, entry, &type);
            if (SUCCEEDED(hr))
                hr = ApplyOutputRules(type.Get(), context);
            if (SUCCEEDED(hr))
                output_.push_back(type);
            else
                Trace::Write(Trace::kWarning, 0, "custom type %ux%u -> %ux%u skipped 0x%08lx", entry.inputWidth,
                             entry.inputHeight, entry.outputWidth, entry.outputHeight, static_cast<unsigned long>(hr));
        }
    }
    if (input_.empty())
        BuildInputList(device);
    return S_OK;
}

HRESULT StreamTypeLists::GetInputAvailableType(DWORD index, IMFMediaType** out)
{
    if (out == nullptr)
        return E_POINTER;
    if (input_.empty())
        BuildInputList(DeviceTypes());
    return ListEntry(input_, index, out);
}

HRESULT StreamTypeLists::GetOutputAvailableType(DWORD index, IMFMediaType** out)
{
    if (out == nullptr)
        return E_POINTER;
    if (output_.empty())
        BuildOutputList();
    return ListEntry(output_, index, out);
}

HRESULT StreamTypeLists::CheckInputType(IMFMediaType* type) const { return CheckAgainst(input_, type); }

HRESULT StreamTypeLists::CheckOutputType(IMFMediaType* type) const { return CheckAgainst(output_, type); }

IMFMediaType* StreamTypeLists::FindInputTypeForOutput(IMFMediaType* out) const
{
    if (out == nullptr || !IsNv12OrYuy2(out)) {
        Trace::Write(Trace::kWarning, 0, "FindInputTypeForOutput: output is neither NV12 nor YUY2");
        return nullptr;
    }
    StreamFormat wanted = StreamFormat_YUY2;
    if (GetStreamFormatFromMediaType(out, false) == StreamFormat_NV12)
        wanted = privateFormat_ ? StreamFormat_NV12 : StreamFormat_QVNV;
    const UINT64 size = FrameSize(out);
    const UINT64 rate = FrameRate(out);
    for (const auto& type : input_) {
        if (FrameSize(type.Get()) == size && FrameRate(type.Get()) == rate &&
            GetStreamFormatFromMediaType(type.Get(), false) == wanted)
            return type.Get();
    }
    return nullptr;
}

IMFMediaType* StreamTypeLists::FindRotatedInputTypeForOutput(IMFMediaType* out) const
{
    if (out == nullptr)
        return nullptr;
    // The private format counts as NV12 here: without the private-format flag the input list
    // holds only "QVNV" types.
    const StreamFormat wanted =
        GetStreamFormatFromMediaType(out, false) == StreamFormat_YUY2 ? StreamFormat_YUY2 : StreamFormat_NV12;
    const UINT64 size = FrameSize(out);
    const UINT64 swapped = PackSize(LO32(size), HI32(size));
    const UINT64 rate = FrameRate(out);
    for (const auto& type : input_) {
        if (FrameSize(type.Get()) == swapped && FrameRate(type.Get()) == rate &&
            GetStreamFormatFromMediaType(type.Get(), true) == wanted)
            return type.Get();
    }
    Trace::Write(Trace::kWarning, 0, "FindRotatedInputTypeForOutput: no input type");
    return nullptr;
}

IMFMediaType* StreamTypeLists::FindNv12OutputTypeOfSize(IMFMediaType* type) const
{
    if (type == nullptr)
        return nullptr;
    const UINT64 size = FrameSize(type);
    for (const auto& listed : output_) {
        if (FrameSize(listed.Get()) == size && GetStreamFormatFromMediaType(listed.Get(), true) == StreamFormat_NV12)
            return listed.Get();
    }
    return nullptr;
}
