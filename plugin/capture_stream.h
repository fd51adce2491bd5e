// The stream of the preview, video capture and private pins: every input sample from the
// driver becomes the transform's output on the stream's own serial work queue, one at a time
// and in arrival order: rotation or size conversion, face work, capture metadata from the
// engine's metadata ring, the frame makernote on private pin A, and optional raw dumps.
#pragma once

#include "plugin/basic_stream.h"
#include "plugin/serial_worker.h"

// The IUnknown (IMFMediaBuffer) sample attribute that carries the frame makernote on private
// pin A. {A51431F5-ECB3-48E2-BBD1-EBA9D2C4D6A7}
inline constexpr GUID MF_ADVCI_FRAME_MAKERNOTE = {
    0xa51431f5, 0xecb3, 0x48e2, {0xbb, 0xd1, 0xeb, 0xa9, 0xd2, 0xc4, 0xd6, 0xa7}};

class CCaptureStream : public CBasicStream {
public:
    // Without a work queue (its allocation failed) the stream is still made; its inputs then
    // fail in ProcessInput.
    CCaptureStream(StreamOwner* owner, IMFTransform* deviceTransform, int pinIndex, DWORD streamId,
                   CAdvCIExtControl* control, uint32_t mode);
    ~CCaptureStream() override;

    HRESULT GetInputStreamInfo(MFT_INPUT_STREAM_INFO* info) override;
    HRESULT GetOutputStreamInfo(MFT_OUTPUT_STREAM_INFO* info) override;
    // Selects the input type that the driver must deliver for the output type set.
    HRESULT SetInputType(IMFMediaType* type) override;
    // Records the output frame, then sets the matching input type.
    HRESULT SetOutputType(IMFMediaType* type) override;
    // The video pin's start-up gate, then the sample is queued and one work item put.
    HRESULT ProcessInput(DWORD streamId, IMFSample* sample, DWORD flags) override;

    // The per-sample work item.
    virtual HRESULT ProcessSample(IMFAsyncResult* result);

    bool HasWorkQueue() const { return callback_ != nullptr && workResult_; }
    bool GateOpen() const { return gateOpen_; }
    uint32_t GateCount() const { return gateCount_; }
    int32_t OutputDefaultStride() const { return outputStride_; }

private:
    // True when the sample passes the video pin's start-up gate.
    bool PassStartUpGate();
    // Face work, makernote and dumps of one pin. *stop: the work item ends with the result.
    HRESULT ProcessPin(IMFSample* sample, const FrameKey& key, bool* stop);
    HRESULT AttachFrameMakernote(IMFSample* sample);
    HRESULT BuildFrameMakernote(IMFMediaBuffer** out);
    void AttachRingMetadata(IMFSample* sample, const FrameKey& key);
    HRESULT DumpFrame(IMFSample* sample, const wchar_t* name);
    uint32_t OutputFrameBytes() const;

    AsyncCallback<CCaptureStream>* callback_ = nullptr;
    bool workQueueInUse_ = true;
    // The frames' work items, one a frame, in order.
    SerialWorker worker_;
    Microsoft::WRL::ComPtr<IMFAsyncResult> workResult_;

    int32_t outputStride_ = 0;
    uint32_t dumpPreview_ = 0;
    uint32_t dumpVideo_ = 0;
    uint32_t dumpIR_ = 0;

    bool gateOpen_ = false;
    uint32_t gateCount_ = 0;
};
