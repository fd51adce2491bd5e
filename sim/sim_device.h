// The simulated camera's device transform: what the pipeline hands every pin's transform as
// the connection point. It keeps the device's attribute store (where the pins share their
// control), one attribute store and a list of media types per device stream, and answers
// IKsControl by passing every call to the simulated driver.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mftransform.h>
#include <wrl/client.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "sim/frame_source.h"
#include "sim/sim_driver.h"

namespace Sim {

struct SimPin {
    GUID category;  // PINNAME_*
    DWORD streamId;
    std::vector<FrameFormat> formats;
    UINT32 frameSourceTypes = 1;  // MFFrameSourceTypes_Color
};

// The five pins of the camera, stream ids 0 to 4 in pin order (preview, video capture, image,
// private A, private B). standardFormats: the NV12 types carry the NV12 subtype and YUY2 types
// are offered (the driver's private-format flag set); otherwise NV12 layouts carry the
// driver's "QVNV" subtype and no YUY2 is offered.
std::vector<SimPin> DefaultPins(bool standardFormats);

// A video media type of a format: subtype, frame size and rate, progressive, fixed-size
// samples with their size, default stride.
HRESULT MakeVideoType(const FrameFormat& format, IMFMediaType** out);

class SimDeviceTransform final : public IMFTransform, public IKsControl {
public:
    // driver: referenced for the transform's life.
    static HRESULT Create(SimCameraDriver* driver, const std::vector<SimPin>& pins, SimDeviceTransform** out);

    // Fills a pin transform's stream attributes as the pipeline does: connected to a hardware
    // stream, the device stream's store (category, id, this transform as connection point).
    // E_INVALIDARG for an unknown stream id.
    HRESULT ConnectPin(DWORD streamId, IMFAttributes* transformStreamAttributes);
    // Drops the stores' references to this transform, so that it can go.
    void Shutdown();

    IMFAttributes* DeviceAttributes() const { return attributes_.Get(); }
    SimCameraDriver* Driver() const { return driver_; }
    ULONG References() const { return references_.load(); }
    // Calls of GetOutputAvailableType, and a failure to answer the next one with.
    size_t TypeQueries() const;
    void FailNextTypeQuery(HRESULT result);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IMFTransform
    STDMETHODIMP GetStreamLimits(DWORD* inputMin, DWORD* inputMax, DWORD* outputMin, DWORD* outputMax) override;
    STDMETHODIMP GetStreamCount(DWORD* inputs, DWORD* outputs) override;
    STDMETHODIMP GetStreamIDs(DWORD inputSize, DWORD* inputs, DWORD outputSize, DWORD* outputs) override;
    STDMETHODIMP GetInputStreamInfo(DWORD id, MFT_INPUT_STREAM_INFO* info) override;
    STDMETHODIMP GetOutputStreamInfo(DWORD id, MFT_OUTPUT_STREAM_INFO* info) override;
    STDMETHODIMP GetAttributes(IMFAttributes** attributes) override;
    STDMETHODIMP GetInputStreamAttributes(DWORD id, IMFAttributes** attributes) override;
    STDMETHODIMP GetOutputStreamAttributes(DWORD id, IMFAttributes** attributes) override;
    STDMETHODIMP DeleteInputStream(DWORD id) override;
    STDMETHODIMP AddInputStreams(DWORD count, DWORD* ids) override;
    STDMETHODIMP GetInputAvailableType(DWORD id, DWORD index, IMFMediaType** type) override;
    STDMETHODIMP GetOutputAvailableType(DWORD id, DWORD index, IMFMediaType** type) override;
    STDMETHODIMP SetInputType(DWORD id, IMFMediaType* type, DWORD flags) override;
    STDMETHODIMP SetOutputType(DWORD id, IMFMediaType* type, DWORD flags) override;
    STDMETHODIMP GetInputCurrentType(DWORD id, IMFMediaType** type) override;
    STDMETHODIMP GetOutputCurrentType(DWORD id, IMFMediaType** type) override;
    STDMETHODIMP GetInputStatus(DWORD id, DWORD* flags) override;
    STDMETHODIMP GetOutputStatus(DWORD* flags) override;
    STDMETHODIMP SetOutputBounds(LONGLONG lower, LONGLONG upper) override;
    STDMETHODIMP ProcessEvent(DWORD id, IMFMediaEvent* event) override;
    STDMETHODIMP ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) override;
    STDMETHODIMP ProcessInput(DWORD id, IMFSample* sample, DWORD flags) override;
    STDMETHODIMP ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) override;

    // IKsControl: the driver's.
    STDMETHODIMP KsProperty(PKSPROPERTY property, ULONG propertyLength, LPVOID data, ULONG dataLength,
                            ULONG* bytesReturned) override;
    STDMETHODIMP KsMethod(PKSMETHOD method, ULONG methodLength, LPVOID data, ULONG dataLength,
                          ULONG* bytesReturned) override;
    STDMETHODIMP KsEvent(PKSEVENT event, ULONG eventLength, LPVOID data, ULONG dataLength,
                         ULONG* bytesReturned) override;

private:
    struct Stream {
        DWORD id;
        Microsoft::WRL::ComPtr<IMFAttributes> attributes;
        std::vector<Microsoft::WRL::ComPtr<IMFMediaType>> types;
        Microsoft::WRL::ComPtr<IMFMediaType> current;
    };

    explicit SimDeviceTransform(SimCameraDriver* driver);
    ~SimDeviceTransform();
    Stream* FindStream(DWORD id);

    std::atomic<ULONG> references_{1};
    SimCameraDriver* driver_;
    Microsoft::WRL::ComPtr<IMFAttributes> attributes_;
    mutable std::mutex lock_;
    std::vector<Stream> streams_;
    size_t typeQueries_ = 0;
    HRESULT nextTypeFailure_ = S_OK;
};

}  // namespace Sim
