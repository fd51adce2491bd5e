// The simulated camera's driver behind IKsControl: it keeps the properties the system reads
// and writes, the notification and property-request queues, the records submitted to it and
// the events it signals. Every call is logged, and a caller can script the answer to the
// next call of any set and id (a failure, a payload, a byte count) ahead of the model.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/driver_protocol.h"

#include "sim/model/camera_model.h"
#include "sim/model/corner_motion.h"
#include "sim/model/video_warp.h"
#include "sim/sim_cp_session.h"
#include "sim/sim_video_hdr.h"

namespace Sim {

enum class KsKind { Property, Method, Event };

// One call as the driver received it.
struct KsCallRecord {
    KsKind kind = KsKind::Property;
    GUID set = {};  // GUID_NULL for an event disable
    ULONG id = 0;
    ULONG flags = 0;
    std::vector<uint8_t> request;  // the whole identifier block as given
    std::vector<uint8_t> data;     // the caller's data buffer as it came in
    ULONG dataLength = 0;
    HRESULT result = S_OK;
    ULONG bytesReturned = 0;
};

// A scripted answer: the payload is copied into the caller's buffer (at most its length);
// bytesReturned is the payload's copied size unless given.
struct KsReply {
    HRESULT result = S_OK;
    std::vector<uint8_t> payload;
    bool hasBytesReturned = false;
    ULONG bytesReturned = 0;
};

// What the camera shows of one frame: the exposure and lens the sensor took, the ISP's
// white-balance gains (Gr, R, B, Gb), what the engine last sent, and the frame's truth.
struct CameraSample {
    uint32_t frame = 0;
    double exposureUs = 0, analogGain = 1, digitalGain = 1;
    int32_t lensPosition = 0;
    float wbGains[4] = {1, 1, 1, 1};
    uint32_t focusState = 0;        // the last focus state the engine sent; 0 none
    bool exposureReceived = false;  // an exposure came from the engine
    bool lensReceived = false;      // a lens target came from the engine
    size_t parameterBuffers = 0;
    qvsim::GroundTruth truth;
};

class SimCameraDriver final : public IKsControl {
public:
    // Made with one reference; the simulated module's main camera (device kind 0, its
    // descriptor, module information, NVM, flash, control defaults) with thumbnail scale 2,
    // no private format, stabilisation and mute off, no embedded data.
    SimCameraDriver();
    SimCameraDriver(const SimCameraDriver&) = delete;
    SimCameraDriver& operator=(const SimCameraDriver&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP KsProperty(PKSPROPERTY property, ULONG propertyLength, LPVOID data, ULONG dataLength,
                            ULONG* bytesReturned) override;
    STDMETHODIMP KsMethod(PKSMETHOD method, ULONG methodLength, LPVOID data, ULONG dataLength,
                          ULONG* bytesReturned) override;
    STDMETHODIMP KsEvent(PKSEVENT event, ULONG eventLength, LPVOID data, ULONG dataLength,
                         ULONG* bytesReturned) override;

    // ---- scripting: answers the next matching call instead of the model (queued in order)
    void ScriptNext(KsKind kind, const GUID& set, ULONG id, KsReply reply);
    void FailNext(KsKind kind, const GUID& set, ULONG id, HRESULT result);
    size_t PendingScripts() const;

    // ---- properties: a GET answers the stored value (kMoreData with its size to a shorter
    // buffer, ERROR_NOT_FOUND without one); a SET stores what it sends.
    void SetPropertyValue(const GUID& set, ULONG id, const std::vector<uint8_t>& value);
    bool GetPropertyValue(const GUID& set, ULONG id, std::vector<uint8_t>* value) const;
    void ClearPropertyValue(const GUID& set, ULONG id);
    void SetDeviceKind(int8_t kind);  // byte 160 of the sensor descriptor
    void SetSensorDescriptor(const std::vector<uint8_t>& descriptor);
    void SetThumbnailScale(uint32_t code);
    void SetPrivateFormatFlag(uint64_t value);
    // The NVM behind KSPROPSETID_SensorControl id 6 (grow and retry: the first answer carries
    // the size, the second the size and the bytes); empty: the property is not supported.
    void SetSensorNvm(const std::vector<uint8_t>& nvm);
    // Embedded data of the next frames (KSMETHODSETID_3AData id 6): the line length, the
    // result slot word and the bytes; empty: none.
    void SetEmbeddedData(uint32_t lineLength, uint32_t slotWord, const std::vector<uint8_t>& data);
    // The custom media type map of one stream index (24-byte entries); empty: no map.
    void SetCustomMediaTypeMap(uint32_t streamIndex, const std::vector<uint8_t>& entries);

    // ---- queues of KSMETHODSETID_DriverQueue
    void PushNotification(const Driver::DriverNotification& record);
    void PushPropertyRequest(const Driver::DriverPropertyRequest& record);
    size_t QueuedNotifications() const;
    size_t QueuedPropertyRequests() const;
    std::vector<Driver::PropertyRecord> SubmittedRecords() const;
    // The level of the last JPEG-quality record submitted; false before any.
    bool GetJpegQuality(uint32_t* level) const;
    // An application's request queued, with the property event signalled (E_FAIL while the
    // event is not enabled; the request stays queued).
    HRESULT QueuePropertyRequest(const Driver::DriverPropertyRequest& request);
    // The region-of-interest list the driver hands out (KSMETHODSETID_3AData id 8); empty: none.
    void SetRegionList(const std::vector<uint8_t>& list);
    // The last record of this set and id submitted to the driver; false before any.
    bool LastSubmitted(const GUID& set, ULONG id, Driver::PropertyRecord* record) const;
    // The last face-detection feedback configuration sent; empty before any.
    std::vector<uint8_t> FdfbConfig() const;

    // ---- events
    bool IsEventEnabled(const GUID& set) const;
    // Sets the event handle the engine enabled for this set; E_FAIL when none is enabled.
    HRESULT SignalEvent(const GUID& set);

    // ---- the camera behind the statistics event
    // The model the statistics come from. NextStatisticsFrame takes its next frame, keeps the
    // statistics for the engine's read (KSMETHODSETID_3AData id 0) and signals the statistics
    // event. The sensor exposure (KSPROPSETID_SensorControl id 0) and lens position (focus
    // driver record) the engine sends go to the model and to every listener (the pins' own
    // models), which take them with the sensor's delay; each parameter buffer (3AData id 1)
    // goes to them through the ISP reader.
    void AttachModel(std::shared_ptr<qvsim::CameraModel> model);
    // A listener starts from what the sensor, lens and ISP were last given. With a lock, the
    // listener's model is changed only under it, so that its owner can render on a thread of
    // its own while holding it.
    void AddSettingsListener(std::shared_ptr<qvsim::CameraModel> model,
                             std::shared_ptr<std::mutex> modelLock = nullptr);
    void RemoveSettingsListener(const std::shared_ptr<qvsim::CameraModel>& model);
    // E_FAIL without a model; the event's result otherwise (S_OK also when none is enabled).
    HRESULT NextStatisticsFrame();
    // Without a model: the statistics buffer every frame repeats, with its frame number and
    // time stepped.
    void SetStatistics(const std::vector<uint8_t>& buffer);
    using IspReader = bool (*)(const uint8_t* buffer, size_t size, qvsim::IspSettings* settings);
    void SetIspReader(IspReader reader);
    // The sensor-mode record (3AData id 5) and the frame key word the statistics carry at 20.
    void SetSensorMode(const std::vector<uint8_t>& record);
    size_t ParameterBuffersReceived() const;
    // Bytes [offset, offset + size) of the last parameter buffer; false before any or outside it.
    bool ReadParameterBuffer(size_t offset, void* out, size_t size) const;
    bool LastSensorExposure(uint8_t (&record)[20]) const;
    int32_t LastLensPosition() const;  // -1 before any
    uint32_t LastFocusState() const;   // 0 before any focus-state record
    // The last frame of the model; false without one.
    bool SampleCamera(CameraSample* sample) const;
    // Morph tables the engine sent (KSMETHODSETID_3AData id 4) and a copy of the last one.
    size_t MorphTablesReceived() const;
    bool LastMorphTable(qvsim::MorphGrids* grids) const;
    // The last table and the sensor frame it was made for: the frame whose corner statistics
    // the engine read before sending it. False before any.
    bool LatestMorphTable(uint32_t* frame, qvsim::MorphGrids* grids) const;
    // Queues a stream start with the capture mode and signals the notification event. While
    // the stream runs, an engine that enables the statistics event later (a pin made after the
    // start) gets the same stream start, as it would from the driver of a running stream.
    HRESULT StartStream(int32_t captureMode);

    // ---- the RGB-IR camera's infrared channel (sim_driver_infrared.cpp)
    // The infrared statistics record every infrared frame repeats (KSMETHODSETID_3AData id 12),
    // its frame number and time stepped; empty: the driver does not answer the read.
    void SetInfraredStatistics(const std::vector<uint8_t>& record);
    // The next infrared frame: the record stepped and the infrared statistics event signalled
    // (E_FAIL without a record or while the event is not enabled).
    HRESULT NextInfraredFrame();
    size_t InfraredReads() const;

    // ---- the own-ISP sensor's camera controls (sim_driver_own_isp.cpp)
    // While on, a submitted record of the standard camera sets is answered in place: a GET
    // takes the value last set (zeros before any), a SET stores the record's value area.
    void SetOwnIspControls(bool on);
    // The value area last set for a set and id; false before any.
    bool OwnIspControl(const GUID& set, ULONG id, Driver::PropertyRecord* record) const;
    void SetOwnIspControl(const GUID& set, ULONG id, const Driver::PropertyRecord& record);

    // ---- what the pipeline and an application queue (sim_driver_notifications.cpp)
    // A stream start at a frame rate, as the pipeline's stream of that capture mode starts.
    HRESULT StartStreamAt(int32_t captureMode, uint32_t framesPerSecond);
    // A notification of a kind with its u32 payload word.
    HRESULT QueueNotice(const GUID& kind, uint32_t value);
    // Application requests: a still (video-control mode, trigger), the flash mode (extended
    // camera control 9: on or off), a zoom (camera control 3) and a scene mode (extended 7).
    HRESULT QueueStillTrigger();
    HRESULT QueueFlashMode(bool on);
    HRESULT QueueZoom(int32_t value);
    HRESULT QueueSceneMode(uint64_t mode);
    // The flash: while the application has it on, the still the engine releases (its trigger
    // submitted back) is lit by it, in the model and in every listener; the frame after
    // reports flash status 3 in the statistics and as the driver's flash state.
    bool FlashModeOn() const;
    uint32_t StillTriggersReceived() const;
    uint32_t FlashesFired() const;
    // The HDR and low-light configuration requests (their mode word first, the rest zero).
    HRESULT QueueHdrConfig(uint32_t mode);
    HRESULT QueueLowLightConfig(uint32_t mode);
    // ---- acceleration API buffers and still-capture sessions (not while calls run)
    SimCpSession& CpSession() { return cpSession_; }
    // While calls may run: the captures the engine ended and the last result it handed back.
    // A still trigger released while a capture session holds its inputs is followed by the
    // notice that the still's frames are in (KSNOTIFY_P6D0E9971).
    uint32_t StillCapturesEnded() const;
    bool LastStillResult(SimCpSession::Result* result) const;
    // ---- video HDR and the shared buffers (not while calls run)
    SimVideoHdr& VideoHdr() { return videoHdr_; }
    // One exposure captured into a pre-compose buffer, then the driver's ready notice
    // (KSNOTIFY_Vhdr4) queued and signalled; E_FAIL when no buffer is free or the run is off.
    HRESULT CaptureVideoHdrFrame(uint64_t value, uint32_t tag, uint32_t frameNumber, bool last,
                                 const SimVideoHdr::Fill& fill);

    // ---- timing: told of every property and method call on the caller's thread as it
    // returns, with the QueryPerformanceCounter ticks of its start and end; camsim times the
    // engine's handlers from it. Set while no call runs; null: none.
    class CallTiming {
    public:
        virtual void OnCall(KsKind kind, const GUID& set, ULONG id, int64_t startTicks, int64_t endTicks) = 0;

    protected:
        ~CallTiming() = default;
    };
    void SetCallTiming(CallTiming* timing) { timing_ = timing; }

    // ---- log
    // Every call is kept with its bytes unless turned off (long sessions); counts stay.
    void SetCallLog(bool on);
    std::vector<KsCallRecord> Calls() const;
    size_t CountCalls(KsKind kind, const GUID& set, ULONG id) const;
    size_t CallCount() const;
    void ClearCalls();
    ULONG References() const { return references_.load(); }

private:
    struct Key {
        GUID set;
        ULONG id;
        ULONG instance;  // the stream index for the custom media type map, else 0
        bool operator<(const Key& other) const;
    };
    struct Script {
        KsKind kind;
        GUID set;
        ULONG id;
        KsReply reply;
    };
    struct EnabledEvent {
        GUID set;
        ULONG id;
        HANDLE handle;
    };

    ~SimCameraDriver();
    bool TakeScriptLocked(KsKind kind, const GUID& set, ULONG id, KsReply* reply);
    static HRESULT ApplyReply(const KsReply& reply, void* data, ULONG dataLength, ULONG* bytes);
    HRESULT PropertyModelLocked(const Driver::KsIdentifier& id, const uint8_t* request, ULONG requestLength,
                                void* data, ULONG dataLength, ULONG* bytes);
    HRESULT MethodModelLocked(const Driver::KsIdentifier& id, void* data, ULONG dataLength, ULONG* bytes);
    HRESULT EventModelLocked(const Driver::KsIdentifier* id, const void* data, ULONG dataLength);
    // A property or method call: its identifier, a scripted reply or model(id, &bytes), the
    // bytes returned and the log entry.
    template <class Model>
    HRESULT AnswerLocked(KsKind kind, const void* request, ULONG requestLength, void* data, ULONG dataLength,
                         ULONG* bytesReturned, Model model);
    void LogLocked(KsKind kind, const Driver::KsIdentifier* id, const void* request, ULONG requestLength,
                   const std::vector<uint8_t>& dataIn, ULONG dataLength, HRESULT result, ULONG bytes);
    // The camera's sets: true when the call was one of them (*result then holds its answer).
    bool CameraMethodLocked(const Driver::KsIdentifier& id, void* data, ULONG dataLength, ULONG* bytes,
                            HRESULT* result);
    bool CameraPropertyLocked(const Driver::KsIdentifier& id, const void* data, ULONG dataLength, HRESULT* result);
    void CameraRecordLocked(const Driver::PropertyRecord& record);
    // The lens record (KSPROPSETID_SensorControl id 7, GET): where the model's lens stands for
    // its newest frame and when the engine last moved it. False for another property.
    bool LensRecordLocked(const Driver::KsIdentifier& id, void* data, ULONG dataLength, ULONG* bytes,
                          HRESULT* result);
    // Queues the running stream's start for the engine whose events were just enabled.
    void RestartStreamLocked();
    // Corner statistics (3AData id 3) and morph tables (id 4); the corner layout comes from the
    // parameter buffer.
    bool StabilisationMethodLocked(const Driver::KsIdentifier& id, void* data, ULONG dataLength, ULONG* bytes,
                                   HRESULT* result);
    void TakeCornerConfigLocked();
    bool InfraredMethodLocked(const Driver::KsIdentifier& id, void* data, ULONG dataLength, ULONG* bytes,
                              HRESULT* result);
    // A submitted record of the standard camera sets on an own-ISP sensor: true when answered.
    bool OwnIspRecordLocked(Driver::PropertyRecord* record);
    // The stream the sensor mode serves, as the pins' formats ask for it: the video pin's size,
    // else the preview's, at the output size of the mode record (u32 at 668 and 672).
    void StreamSizeIntoSensorModeLocked(uint8_t* record) const;
    // The request side's method: the region-of-interest list.
    bool RequestMethodLocked(const Driver::KsIdentifier& id, void* data, ULONG dataLength, ULONG* bytes,
                             HRESULT* result);
    // A submitted still trigger: the still is taken, with the flash when it is on.
    void StillRecordLocked(const Driver::PropertyRecord& record);
    // The flash status of the frame about to be read, into its statistics.
    void StampFlashStatusLocked();
    void PushRequestLocked(const Driver::PropertyRecord& record);

    // After the lock is left: the call to the timing, when one is set.
    void TimeCall(KsKind kind, const void* request, ULONG requestLength, int64_t startTicks) const;

    std::atomic<ULONG> references_{1};
    std::atomic<CallTiming*> timing_{nullptr};
    mutable std::mutex lock_;
    std::deque<Script> scripts_;
    std::map<Key, std::vector<uint8_t>> properties_;
    std::deque<Driver::DriverNotification> notifications_;
    std::deque<Driver::DriverPropertyRequest> requests_;
    std::vector<Driver::PropertyRecord> submitted_;
    std::vector<uint8_t> regionList_;
    bool hasJpegQuality_ = false;
    uint32_t jpegQuality_ = 0;
    std::vector<uint8_t> fdfbConfig_;
    std::vector<EnabledEvent> events_;
    std::vector<uint8_t> nvm_;
    bool hasNvm_ = false;
    uint32_t embeddedLineLength_ = 0;
    uint32_t embeddedSlotWord_ = 0;
    std::vector<uint8_t> embedded_;
    std::vector<KsCallRecord> calls_;
    bool logCalls_ = true;
    std::map<Key, size_t> counts_;  // instance: the call kind

    std::shared_ptr<qvsim::CameraModel> model_;
    struct Listener {
        std::shared_ptr<qvsim::CameraModel> model;
        std::shared_ptr<std::mutex> lock;
    };
    // Runs change on every listener's model, each under its own lock.
    template <class Change>
    void ChangeListenersLocked(Change change)
    {
        for (const Listener& listener : listeners_) {
            std::unique_lock<std::mutex> own;
            if (listener.lock != nullptr)
                own = std::unique_lock<std::mutex>(*listener.lock);
            change(*listener.model);
        }
    }
    std::vector<Listener> listeners_;
    bool hasSensorSettings_ = false;
    qvsim::SensorSettings sensorSettings_;  // the last the sensor took
    IspReader ispReader_ = nullptr;
    std::vector<uint8_t> statistics_;
    std::vector<uint8_t> sensorMode_;
    std::vector<uint8_t> parameters_;
    size_t parameterBuffers_ = 0;
    bool hasExposure_ = false;
    uint8_t exposure_[20] = {};
    int32_t lens_ = -1;
    uint64_t lensMoveTime_ = 0;  // statistics clock (100 ns) of the frame after which it moved
    uint32_t focusState_ = 0;
    bool streaming_ = false;
    int32_t streamMode_ = 0;
    bool modeChanged_ = false;  // the next statistics read answers kMoreData
    bool flashOn_ = false;
    uint32_t stillTriggers_ = 0;
    uint32_t flashesFired_ = 0;
    uint8_t flashStatus_ = 0;  // for the next statistics frame
    uint32_t preFlashFrames_ = 0;  // frames of the pre-flash sequence still to report
    qvsim::CornerStatisticsSource corners_;
    bool hasCornerConfig_ = false;
    qv_me_corner_statistics_config cornerConfig_ = {};
    qvsim::MorphGrids morph_;
    size_t morphTables_ = 0;
    bool hasCornerFrame_ = false;
    uint32_t cornerFrame_ = 0;  // the frame of the last corner statistics read
    uint32_t morphFrame_ = 0;   // the frame the last table was made for
    SimCpSession cpSession_;
    std::vector<uint8_t> infraredStatistics_;
    size_t infraredReads_ = 0;
    bool ownIsp_ = false;
    std::map<Key, Driver::PropertyRecord> ownIspControls_;
    SimVideoHdr videoHdr_;
};

}  // namespace Sim
