// The per-pin stream behind a transform: the negotiated media types and the type lists, the
// input and output sample lists, the output-sample pools of the rotation and conversion
// roads, the asynchronous set-up of custom size and format conversions, and the per-sample
// helpers of the derived streams (frame key, capture metadata, processed copies).
//
// The transform calls every virtual operation under its own lock. The stream lock guards the
// sample lists; the derived streams' work items take it on their work queues.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mftransform.h>
#include <wrl/client.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "base/critical_section.h"
#include "engine/frame_key.h"
#include "engine/frame_metadata_ring.h"
#include "plugin/serial_worker.h"
#include "plugin/async_callback.h"
#include "base/capture_metadata_defs.h"
#include "base/device_stream_defs.h"
#include "plugin/media_types.h"
#include "plugin/recycling_queue.h"
#include "plugin/stream_processor.h"

struct ID3D11Device;
class CAdvCIExtControl;
class EngineServices;

// What a stream needs of the transform that owns it.
//
// Threads: SendHaveOutput and Direct3DDevice are also called from the stream's work items on
// Media Foundation work-queue threads, and the stream's destructor waits for a work item that
// is running. The transform destroys its stream under its own lock, so none of these
// operations may wait for the transform's lock (keep the event counters atomic or behind a
// lock of their own; the event queue is thread-safe).
class StreamOwner {
public:
    // The transform's event operations: one event on its queue each, with the bookkeeping of
    // the need-input and have-output counters; a failure is returned.
    virtual HRESULT SendNeedInput() = 0;
    virtual HRESULT SendHaveOutput() = 0;
    // Afterwards, whatever the result: streaming cleared, the four counters 0.
    virtual HRESULT SendDrainComplete() = 0;

    virtual bool IsStreaming() const = 0;
    virtual bool IsFormatChangePending() const = 0;
    virtual void SetEnding(bool ending) = 0;
    virtual void SetFormatChangePending(bool pending) = 0;
    // The need-input and have-output counters, queued and delivered, to 0.
    virtual void ResetEventCounters() = 0;
    // The device from the pipeline's DXGI device manager; null without one. No reference.
    virtual ID3D11Device* Direct3DDevice() const = 0;
    // The device transform's large-frames attribute (pin 1 may then offer 3840 x 2160).
    virtual bool LargeFramesAllowed() const = 0;

protected:
    ~StreamOwner() = default;
};

// An EXIF block handed to AttachFrameMetadata by the still stream.
struct ExifBlob {
    const uint8_t* data;
    uint32_t size;
};

// The face-region record of MF_CAPTURE_METADATA_FACEROIS: coordinates in units of 2^-31 of
// the output frame.
struct FaceRegionEntry {
    uint32_t left;
    uint32_t top;
    uint32_t right;
    uint32_t bottom;
    uint32_t confidence;
};
struct FaceRegionRecord {
    uint32_t size;  // 8 + 20 x count
    uint32_t count;
    FaceRegionEntry faces[10];
};
static_assert(sizeof(FaceRegionEntry) == 20, "metadata record");
static_assert(sizeof(FaceRegionRecord) == 208, "metadata record");

// MF_CAPTURE_METADATA_FACEROITIMESTAMPS.
struct FaceRegionTimestamps {
    uint32_t flags;  // 1: device time valid
    uint64_t deviceTime;
    uint64_t presentationTime;
};
static_assert(sizeof(FaceRegionTimestamps) == 24, "metadata record");
static_assert(offsetof(FaceRegionTimestamps, deviceTime) == 8, "metadata record");

// MF_CAPTURE_METADATA_EXPOSURE_COMPENSATION.
struct ExposureCompensationRecord {
    uint64_t flags;
    int32_t value;
    uint32_t reserved;
};
static_assert(sizeof(ExposureCompensationRecord) == 16, "metadata record");

enum ProcessedSampleKind : int {
    kProcessRotate = 0,
    kProcessConvert = 1,
};

constexpr uint32_t kStreamPoolCapacity = 32;
constexpr LONG kConversionSlots = 10;

class CBasicStream : private StreamTypeHost {
public:
    // Nothing here is referenced: the transform keeps the device transform and the control
    // alive for the stream's life. mode: 1 on the private pins, else 0.
    CBasicStream(StreamOwner* owner, IMFTransform* deviceTransform, int pinIndex, DWORD streamId,
                 CAdvCIExtControl* control, uint32_t mode);
    CBasicStream(const CBasicStream&) = delete;
    CBasicStream& operator=(const CBasicStream&) = delete;

    // ---- the transform's slots

    // The input type as set, or with standardForm its NV12 form when it is "QVNV"; with a
    // reference. MF_E_TRANSFORM_TYPE_NOT_SET before a type is set.
    virtual HRESULT GetInputCurrentType(IMFMediaType** out, bool standardForm);
    virtual HRESULT GetOutputCurrentType(IMFMediaType** out);
    virtual HRESULT GetInputAvailableType(DWORD index, IMFMediaType** out);
    virtual HRESULT GetOutputAvailableType(DWORD index, IMFMediaType** out);
    virtual HRESULT GetInputStreamInfo(MFT_INPUT_STREAM_INFO* info);
    virtual HRESULT GetOutputStreamInfo(MFT_OUTPUT_STREAM_INFO* info);
    virtual HRESULT CheckInputType(IMFMediaType* type);
    virtual HRESULT CheckOutputType(IMFMediaType* type);
    virtual HRESULT SetInputType(IMFMediaType* type);
    virtual HRESULT SetOutputType(IMFMediaType* type);
    virtual HRESULT ProcessInput(DWORD streamId, IMFSample* sample, DWORD flags);
    virtual HRESULT ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status);
    virtual HRESULT Flush();
    virtual HRESULT Drain();
    virtual ~CBasicStream();
    virtual void OnStartOfStream();

    // Before OnStartOfStream: clears the start-of-stream words and, with the engine's rotation
    // flag, sets the rotation processor up for the output frame.
    void PrepareStartOfStream();
    // End of stream with the engine's rotation flag: rotation processor closed, pool 0 empty.
    void EndOfStream();

    // ---- per-sample helpers

    // The frame key from the driver's private metadata item of the sample.
    static HRESULT ReadFrameKey(IMFSample* sample, FrameKey* key);
    // The pin's capture metadata items from a ring slot into the sample's metadata store.
    HRESULT AttachFrameMetadata(FrameMetadataSlot* slot, IMFSample* sample, const ExifBlob* exif);
    // A rotated (kProcessRotate) or converted (kProcessConvert) copy of the input from the
    // pool, with time, duration, capture metadata and clean point; with a reference.
    HRESULT MakeProcessedSample(IMFSample** out, IMFSample* input, int which);
    // The frame as a stream hands it on: turned when `rotate`, then converted when `convert`,
    // each a processed copy; the input itself when neither applies. With a reference.
    HRESULT RotateAndConvert(IMFSample* input, bool rotate, bool convert, IMFSample** out);
    // The input type the driver must deliver for an output type of the custom map; schedules
    // the conversion set-up when sizes or formats differ. No reference; null when none fits.
    IMFMediaType* FindCustomInputTypeForOutput(IMFMediaType* type);
    // After queuing the work item that takes the sample just queued by ProcessInput: when it
    // could not be queued, the sample is taken back (no item would take it) and the failure
    // returned.
    HRESULT SampleWorkQueued(HRESULT queued, IMFSample* sample);
    void ReleasePool(int index);

    // ---- state, for the transform and for tests

    int PinIndex() const { return pinIndex_; }
    DWORD StreamId() const { return streamId_; }
    uint32_t Mode() const { return mode_; }
    StreamFormat InputFormat() const { return inputFormat_; }
    StreamFormat OutputFormatCode() const { return outputFormat_; }
    size_t InputSampleCount();
    size_t OutputSampleCount();
    uint32_t PoolCount(int index);
    bool RotationByProcessor() const { return rotationByProcessor_; }
    bool ConversionActive();
    ConversionRequest CurrentConversion();
    // Waits until the conversion set-up queue is idle; false on time-out.
    bool WaitConversionIdle(DWORD milliseconds);

protected:
    EngineServices* Engine() const;
    StreamTypeLists& TypeLists() { return types_; }
    // The output frame, as the derived stream recorded it from its output type.
    void SetOutputFrameSize(uint32_t width, uint32_t height)
    {
        outputWidth_ = width;
        outputHeight_ = height;
    }
    uint32_t StartOfStreamWord(int index) const { return startWords_[index]; }

    StreamOwner* const owner_;
    IMFTransform* const deviceTransform_;
    const int pinIndex_;
    const DWORD streamId_;
    CAdvCIExtControl* const control_;
    const uint32_t mode_;

    Sync::CriticalSection streamLock_;
    RecyclingQueue<Microsoft::WRL::ComPtr<IMFSample>> inputSamples_;
    RecyclingQueue<Microsoft::WRL::ComPtr<IMFSample>> outputSamples_;

    Microsoft::WRL::ComPtr<IMFMediaType> inputType_;
    Microsoft::WRL::ComPtr<IMFMediaType> standardInputType_;
    Microsoft::WRL::ComPtr<IMFMediaType> outputType_;
    StreamFormat inputFormat_ = StreamFormat_Unknown;
    StreamFormat outputFormat_ = StreamFormat_Unknown;
    uint32_t inputWidth_ = 0;
    uint32_t inputHeight_ = 0;
    uint32_t outputWidth_ = 0;
    uint32_t outputHeight_ = 0;

    bool flushed_ = false;
    bool drainPending_ = false;

private:
    // StreamTypeHost
    HRESULT GetDeviceOutputType(DWORD index, IMFMediaType** type) override;
    HRESULT GetCustomMediaTypeMap(CustomMediaTypeMapEntry* entries, ULONG* byteSize) override;
    void SetCustomTypeFlag(bool mapRead) override;
    StreamTypeContext GetTypeContext() override;

    struct Pool {
        Microsoft::WRL::ComPtr<IMFSample> samples[kStreamPoolCapacity];
        uint32_t count = 0;
    };

    bool EngineRotates() const;
    bool CustomTypeFlagOfPin() const;
    HRESULT ProcessConversionSetUp(IMFAsyncResult* result);
    void ConversionTail(bool mayRequeue);
    HRESULT MakePoolSample(IMFSample* input, Pool& pool, IMFSample** out);
    HRESULT NewOutputSample(IMFMediaBuffer* inputBuffer, IMFSample** out);
    HRESULT ProcessBuffer(IMFMediaBuffer* input, IMFMediaBuffer* output, int which);
    HRESULT RotateInSoftware(IMFMediaBuffer* input, IMFMediaBuffer* output);
    // The same for frames in Direct3D textures, mapped through the engine's frame-buffer pool.
    HRESULT RotateSurfaces(IMFMediaBuffer* input, IMFMediaBuffer* output);
    void DrainLocked();

    bool privateFormat_;
    StreamTypeLists types_;

    std::unique_ptr<StreamProcessor> rotation_;
    std::unique_ptr<StreamProcessor> copy_;
    Pool pools_[2];
    bool rotationByProcessor_ = true;

    Sync::CriticalSection conversionLock_;
    bool conversionActive_ = false;
    ConversionRequest conversion_ = {};
    std::vector<ConversionRequest> conversionRequests_;
    HANDLE conversionIdle_ = nullptr;
    HANDLE conversionSlots_ = nullptr;
    SerialWorker conversionWorker_;
    AsyncCallback<CBasicStream>* conversionCallback_ = nullptr;
    Microsoft::WRL::ComPtr<IMFAsyncResult> conversionResult_;

    uint32_t startWords_[3] = {};
    FaceRegionRecord faceRegions_ = {};
};
