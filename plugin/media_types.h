// The pixel-format vocabulary of the streams, the stride helper, the conversion of the
// driver's private "QVNV" subtype to NV12, and the per-stream input and output type lists.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <wrl/client.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/device_kind.h"

enum StreamFormat : uint32_t {
    StreamFormat_Unknown = 0,
    StreamFormat_YV12 = 3,
    StreamFormat_NV12 = 4,
    StreamFormat_YUY2 = 6,
    StreamFormat_JPEG = 7,
    StreamFormat_UYVY = 8,
    StreamFormat_BG10 = 9,
    StreamFormat_RG10 = 10,
    StreamFormat_GR10 = 11,
    StreamFormat_GB10 = 12,
    StreamFormat_BG08 = 13,
    StreamFormat_RG08 = 14,
    StreamFormat_GR08 = 15,
    StreamFormat_GB08 = 16,
    StreamFormat_QVNV = 17,
};

// privateAsNv12: the driver's "QVNV" counts as NV12 (4) instead of 17.
StreamFormat GetStreamFormatFromMediaType(IMFMediaType* type, bool privateAsNv12);

// MF_MT_DEFAULT_STRIDE, computed from subtype and width and stored into the type when
// absent. On failure *stride is not written.
HRESULT GetDefaultStride(IMFMediaType* type, UINT32* stride);

// A new NV12 type with every attribute of a video "QVNV" type and its default stride.
// Anything else: E_FAIL. On failure *out is null.
HRESULT ConvertCustomMediaTypeToStandardMediaType(IMFMediaType* in, IMFMediaType** out);

bool IsNv12OrYuy2(IMFMediaType* type);  // private format not counted as NV12
bool IsUhdFrame(IMFMediaType* type);    // exactly 3840 x 2160

// One entry of the driver's custom media type map: it delivers frames of the input size and
// format, the pin offers and produces the output size and format.
struct CustomMediaTypeMapEntry {
    uint32_t inputWidth;
    uint32_t inputHeight;
    uint32_t inputFourCC;
    uint32_t outputWidth;
    uint32_t outputHeight;
    uint32_t outputFourCC;
};
static_assert(sizeof(CustomMediaTypeMapEntry) == 24, "driver record");
static_assert(offsetof(CustomMediaTypeMapEntry, inputFourCC) == 8, "driver record");
static_assert(offsetof(CustomMediaTypeMapEntry, outputWidth) == 12, "driver record");
static_assert(offsetof(CustomMediaTypeMapEntry, outputFourCC) == 20, "driver record");

// Engine state that the output rules read, taken when a list is built.
struct StreamTypeContext {
    bool largeFramesAllowed = false;  // the transform's flag: the capture pin may offer 3840 x 2160
    bool rotate = false;              // the engine's rotation flag (pin 3 is never rotated)
    bool dvk1Platform = false;        // the engine's module platform tag is "DVK1"
    DeviceKind deviceKind = DeviceKind::Main;  // the shared control's
};

// What the type lists need from the stream's surroundings: the device transform's types of
// this stream id, the shared control's map for this pin, and the engine's flags.
class StreamTypeHost {
public:
    // The device transform's GetOutputAvailableType(stream id, index).
    virtual HRESULT GetDeviceOutputType(DWORD index, IMFMediaType** type) = 0;
    // CAdvCIExtControl::GetCustomMediaTypeMap(pin index, entries, byteSize): null entries
    // asks for the size (HRESULT_FROM_WIN32(ERROR_MORE_DATA)); no map is
    // HRESULT_FROM_WIN32(ERROR_NOT_FOUND).
    virtual HRESULT GetCustomMediaTypeMap(CustomMediaTypeMapEntry* entries, ULONG* byteSize) = 0;
    // The engine's custom-type flag of this pin; called for pins 0 to 2 only.
    virtual void SetCustomTypeFlag(bool mapRead) = 0;
    virtual StreamTypeContext GetTypeContext() = 0;

protected:
    ~StreamTypeHost() = default;
};

// The input and output type lists of one stream, built once on first request from the
// device transform's types. Returned types from the Find helpers carry no extra reference.
class StreamTypeLists {
public:
    using TypeList = std::vector<Microsoft::WRL::ComPtr<IMFMediaType>>;

    // privateFormat: the shared control's private-format flag, read once by the stream.
    StreamTypeLists(StreamTypeHost& host, int pinIndex, bool privateFormat);

    HRESULT GetInputAvailableType(DWORD index, IMFMediaType** out);
    HRESULT GetOutputAvailableType(DWORD index, IMFMediaType** out);
    HRESULT CheckInputType(IMFMediaType* type) const;
    HRESULT CheckOutputType(IMFMediaType* type) const;

    IMFMediaType* FindInputTypeForOutput(IMFMediaType* out) const;
    IMFMediaType* FindRotatedInputTypeForOutput(IMFMediaType* out) const;
    IMFMediaType* FindNv12OutputTypeOfSize(IMFMediaType* type) const;

    int PinIndex() const { return pinIndex_; }
    bool PrivateFormat() const { return privateFormat_; }
    const TypeList& InputTypes() const { return input_; }
    // The still stream inserts its JPEG types here.
    TypeList& OutputTypes() { return output_; }
    const std::vector<CustomMediaTypeMapEntry>& CustomMap() const { return map_; }

private:
    void BuildInputList(const TypeList& device);
    HRESULT BuildOutputList();
    HRESULT LoadCustomMap();
    HRESULT ReadCustomMap();
    HRESULT ApplyOutputRules(IMFMediaType* type, const StreamTypeContext& context) const;
    HRESULT MakeRotatedType(IMFMediaType* type, IMFMediaType** out) const;
    HRESULT MakeCustomType(const TypeList& device, const CustomMediaTypeMapEntry& entry, IMFMediaType** out) const;
    TypeList DeviceTypes();

    StreamTypeHost& host_;
    const int pinIndex_;
    const bool privateFormat_;
    TypeList input_;
    TypeList output_;
    std::vector<CustomMediaTypeMapEntry> map_;
};
