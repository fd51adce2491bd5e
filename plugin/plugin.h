// The per-pin Media Foundation transform: an asynchronous transform with one input and one
// output stream, both id 0. Its stream object does the per-frame work; the transform keeps the
// protocol around it (unlock check, type negotiation, events with the need-input and
// have-output bookkeeping, pipeline messages, shut-down, the Direct3D device) and attaches the
// pin to the camera's shared control.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mferror.h>
#include <mftransform.h>
#include <inspectable.h>
#include <wrl/client.h>

#include <atomic>
#include <memory>

#include "AdvCI.h"
#include "base/critical_section.h"
#include "platform/com/module.h"
#include "plugin/basic_stream.h"

struct ID3D11Device;
class CAdvCIExtControl;

// mingw-w64's headers lack it. {03910848-AB16-4611-B100-17B88AE2F248}
#ifndef __IMFRealTimeClientEx_INTERFACE_DEFINED__
#define __IMFRealTimeClientEx_INTERFACE_DEFINED__
struct IMFRealTimeClientEx : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE RegisterThreadsEx(DWORD* taskIndex, LPCWSTR className, LONG basePriority) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnregisterThreads() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetWorkQueueEx(DWORD workQueue, LONG workItemBasePriority) = 0;
};
__CRT_UUID_DECL(IMFRealTimeClientEx, 0x03910848, 0xab16, 0x4611, 0xb1, 0x00, 0x17, 0xb8, 0x8a, 0xe2, 0xf2, 0x48)
#endif

// The device-stream attribute that allows the capture pin its largest frames unless it holds
// kLargeFramesDenied. {03160B7E-1C6F-4DB2-AD56-A7C430F82392}
inline constexpr GUID MF_ADVCI_LARGE_FRAMES_ATTRIBUTE = {
    0x03160b7e, 0x1c6f, 0x4db2, {0xad, 0x56, 0xa7, 0xc4, 0x30, 0xf8, 0x23, 0x92}};
// {B4894D81-62B7-4EEC-8740-80658C4A9D3E}
inline constexpr GUID kLargeFramesDenied = {0xb4894d81, 0x62b7, 0x4eec, {0x87, 0x40, 0x80, 0x65, 0x8c, 0x4a, 0x9d, 0x3e}};
// Set to a null IUnknown in the transform attributes. {FA64041D-D5E4-4CCF-B927-0BCD11938FC4}
inline constexpr GUID MF_ADVCI_TRANSFORM_NULL_UNKNOWN = {
    0xfa64041d, 0xd5e4, 0x4ccf, {0xb9, 0x27, 0x0b, 0xcd, 0x11, 0x93, 0x8f, 0xc4}};

class CPlugin final : public IAdvCIExtension,
                      public IMFTransform,
                      public IMFMediaEventGenerator,
                      public IMFShutdown,
                      public IInspectable,
                      public IMFRealTimeClientEx,
                      private StreamOwner {
public:
    // Not aggregatable.
    static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out);
    static void ObjectMain(bool) {}

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IAdvCIExtension
    STDMETHODIMP GetExtControl(IAdvCIExtControl** control) override;

    // IMFTransform
    STDMETHODIMP GetStreamLimits(DWORD* inputMinimum, DWORD* inputMaximum, DWORD* outputMinimum,
                                 DWORD* outputMaximum) override;
    STDMETHODIMP GetStreamCount(DWORD* inputs, DWORD* outputs) override;
    STDMETHODIMP GetStreamIDs(DWORD inputSize, DWORD* inputIds, DWORD outputSize, DWORD* outputIds) override;
    STDMETHODIMP GetInputStreamInfo(DWORD streamId, MFT_INPUT_STREAM_INFO* info) override;
    STDMETHODIMP GetOutputStreamInfo(DWORD streamId, MFT_OUTPUT_STREAM_INFO* info) override;
    STDMETHODIMP GetAttributes(IMFAttributes** attributes) override;
    STDMETHODIMP GetInputStreamAttributes(DWORD streamId, IMFAttributes** attributes) override;
    STDMETHODIMP GetOutputStreamAttributes(DWORD streamId, IMFAttributes** attributes) override;
    STDMETHODIMP DeleteInputStream(DWORD streamId) override;
    STDMETHODIMP AddInputStreams(DWORD count, DWORD* ids) override;
    STDMETHODIMP GetInputAvailableType(DWORD streamId, DWORD index, IMFMediaType** type) override;
    STDMETHODIMP GetOutputAvailableType(DWORD streamId, DWORD index, IMFMediaType** type) override;
    STDMETHODIMP SetInputType(DWORD streamId, IMFMediaType* type, DWORD flags) override;
    STDMETHODIMP SetOutputType(DWORD streamId, IMFMediaType* type, DWORD flags) override;
    STDMETHODIMP GetInputCurrentType(DWORD streamId, IMFMediaType** type) override;
    STDMETHODIMP GetOutputCurrentType(DWORD streamId, IMFMediaType** type) override;
    STDMETHODIMP GetInputStatus(DWORD streamId, DWORD* flags) override;
    STDMETHODIMP GetOutputStatus(DWORD* flags) override;
    STDMETHODIMP SetOutputBounds(LONGLONG lower, LONGLONG upper) override;
    STDMETHODIMP ProcessEvent(DWORD streamId, IMFMediaEvent* event) override;
    STDMETHODIMP ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) override;
    STDMETHODIMP ProcessInput(DWORD streamId, IMFSample* sample, DWORD flags) override;
    STDMETHODIMP ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) override;

    // IMFMediaEventGenerator
    STDMETHODIMP GetEvent(DWORD flags, IMFMediaEvent** event) override;
    STDMETHODIMP BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override;
    STDMETHODIMP EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override;
    STDMETHODIMP QueueEvent(MediaEventType type, REFGUID extendedType, HRESULT status,
                            const PROPVARIANT* value) override;

    // IMFShutdown
    STDMETHODIMP Shutdown() override;
    STDMETHODIMP GetShutdownStatus(MFSHUTDOWN_STATUS* status) override;

    // IInspectable
    STDMETHODIMP GetIids(ULONG* count, IID** iids) override;
    STDMETHODIMP GetRuntimeClassName(HSTRING* name) override;
    STDMETHODIMP GetTrustLevel(TrustLevel* level) override;

    // IMFRealTimeClientEx
    STDMETHODIMP RegisterThreadsEx(DWORD* taskIndex, LPCWSTR className, LONG basePriority) override;
    STDMETHODIMP UnregisterThreads() override;
    STDMETHODIMP SetWorkQueueEx(DWORD workQueue, LONG workItemBasePriority) override;

    // ---- the event operations of the streams (StreamOwner), also used by the transform
    HRESULT SendNeedInput() override;
    HRESULT SendHaveOutput() override;
    HRESULT SendDrainComplete() override;
    HRESULT SendMarker(UINT64 context);
    HRESULT SendError();
    void SetLastStatus(HRESULT hr);

    // ---- state, for the streams and for tests
    int PinIndex() const { return pinIndex_; }
    DWORD StreamId() const { return streamId_; }
    CAdvCIExtControl* Control() const { return control_; }
    const GUID& StreamCategory() const { return category_; }
    CBasicStream* Stream() const { return stream_.get(); }
    HRESULT LastStatus() const { return lastStatus_; }
    ID3D11Device* CurrentDevice() const { return Direct3DDevice(); }
    struct EventCounters {
        uint32_t needInputQueued;
        uint32_t needInputDelivered;
        uint32_t haveOutputQueued;
        uint32_t haveOutputDelivered;
    };
    EventCounters GetEventCounters() const;

private:
    CPlugin();
    ~CPlugin();
    CPlugin(const CPlugin&) = delete;
    CPlugin& operator=(const CPlugin&) = delete;

    HRESULT FinalConstruct();
    void FinalRelease();

    // StreamOwner
    bool IsStreaming() const override;
    bool IsFormatChangePending() const override;
    void SetEnding(bool ending) override;
    void SetFormatChangePending(bool pending) override;
    void ResetEventCounters() override;
    ID3D11Device* Direct3DDevice() const override;
    bool LargeFramesAllowed() const override { return largeFramesAllowed_; }

    bool IsUnlocked();
    HRESULT CreateTransformAttributes();
    HRESULT CreateStreamAttributes();
    HRESULT CreateStreamForPin();
    HRESULT AttachSharedExtControl();
    void DetachSharedExtControl();
    // MF_E_SHUTDOWN after Shutdown, MF_E_TRANSFORM_TYPE_NOT_SET before the stream exists.
    HRESULT StreamAvailable() const;
    // The same, after MF_E_INVALIDSTREAMNUMBER for any stream but 0.
    HRESULT StreamAvailable(DWORD streamId) const;
    // E_NOTIMPL once unlocked: the methods the transform does not support.
    HRESULT NotImplemented();
    // The checks before an available-type query, the stream created on the first one.
    HRESULT PrepareTypeQuery(DWORD streamId, IMFMediaType** type, const char* caller);
    // The checks before a type is set: S_OK to set it, S_FALSE when only tested and passed.
    HRESULT CheckTypeToSet(DWORD streamId, IMFMediaType* type, DWORD flags, bool output);
    // The event queue until shut-down, MF_E_SHUTDOWN after.
    HRESULT LiveEventQueue(Microsoft::WRL::ComPtr<IMFMediaEventQueue>* queue) const;
    void TellControlStreamTypes(IMFMediaType* outputType);
    HRESULT SetD3DManager(IUnknown* manager);
    HRESULT QueueTransformEvent(MediaEventType type, bool withStreamId, const UINT64* context);
    void CountDelivered(IMFMediaEvent* event, HRESULT* hr);
    void ClearCountersLocked();

    std::atomic<ULONG> references_{1};
    Com::ModuleLock moduleLock_;

    // Transform lock: every IMFTransform method, the messages and shut-down.
    Sync::CriticalSection lock_;
    uint32_t unlocked_ = 0;
    uint32_t outputDelivered_ = 0;
    HRESULT lastStatus_ = S_OK;
    Microsoft::WRL::ComPtr<IMFAttributes> transformAttributes_;
    Microsoft::WRL::ComPtr<IMFAttributes> streamAttributes_;
    std::unique_ptr<CBasicStream> stream_;
    int pinIndex_ = -1;
    DWORD streamId_ = 0xFFFFFFFF;
    CAdvCIExtControl* control_ = nullptr;  // one reference
    Microsoft::WRL::ComPtr<IMFTransform> deviceTransform_;
    bool largeFramesAllowed_ = false;
    GUID category_ = GUID_NULL;
    DWORD workQueue_ = 0xFFFFFFFF;
    LONG workQueuePriority_ = -1;

    // Event lock: the event queue's bookkeeping and the states the streams read from their
    // work items, which never wait for the transform lock. Taken inside the transform lock.
    mutable Sync::CriticalSection eventLock_;
    Microsoft::WRL::ComPtr<IMFMediaEventQueue> eventQueue_;
    uint32_t shutDown_ = 0;
    uint32_t streaming_ = 0;
    uint32_t ending_ = 0;
    uint32_t formatChangePending_ = 0;
    uint32_t needInputQueued_ = 0;
    uint32_t needInputDelivered_ = 0;
    uint32_t haveOutputQueued_ = 0;
    uint32_t haveOutputDelivered_ = 0;
    ID3D11Device* device_ = nullptr;  // one reference
};
