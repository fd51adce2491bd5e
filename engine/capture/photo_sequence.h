// The variable photo sequence: the driver holds an application's list of frames, each with
// its own exposure time, flash, exposure compensation, ISO, focus and confirmation items. The
// controller fetches the list, works out per frame the settings the engine applies and how
// many statistics frames they are held (settling items need the 3A to follow), then steps the
// sequence once per statistics frame and tells the driver with a 64-byte SET which settings
// the frame carries. What the settings mean to the 3A belongs to the engine and comes in
// through PhotoSequenceEngine.
//
// The list is outside input: every frame record and item is read inside the list, each at
// least its header, a list of more than 18 frames is refused, and the caller's list is never
// written.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/critical_section.h"
#include "qv/qv_oxa_ae.h"

struct IKsControl;
struct FrameMetadataSlot;

namespace Engine {

constexpr uint32_t kSequenceMaxFrames = 18;
constexpr uint32_t kSequenceMaxItems = 5;  // items of a frame beyond these are ignored
constexpr uint32_t kSequenceListStart = 40;
constexpr uint32_t kSequenceFrameHeader = 16;
constexpr uint32_t kSequenceItemHeader = 16;     // size, type, flags
constexpr uint32_t kSequenceItemWithValue = 24;  // and the value
constexpr uint32_t kSequenceSendRetries = 4;     // the fifth failed send moves on
constexpr uint32_t kSequenceFinishSends = 4;
// Statistics frames a frame's settings are held: focus alone settles quickly, exposure items
// need the exposure loop.
constexpr uint32_t kSequenceHoldFocusOnly = 2;
constexpr uint32_t kSequenceHold = 5;

enum SequenceItemType : uint32_t {
    kSequenceItemExposureTime = 1,
    kSequenceItemFlash = 2,
    kSequenceItemEvCompensation = 3,
    kSequenceItemIso = 4,
    kSequenceItemFocus = 5,
    kSequenceItemConfirmation = 6,
};
constexpr uint64_t kSequenceFlagAutomatic = 1ull << 32;
constexpr uint64_t kSequenceFlagManual = 1ull << 33;

enum SequenceState : uint32_t {
    kSequenceIdle = 0,
    kSequenceBegin = 1,
    kSequencePrepare = 2,
    kSequenceFrame = 3,
    kSequenceFinish = 4,
    kSequenceLoad = 10,
};

// The settings of one frame as the engine applies them (bytes 12 to 39 of the SET payload).
struct SequenceFrameSettings {
    int32_t exposureTimeUs;  // -1 automatic
    float evCompensation;
    int32_t iso;             // -1 automatic
    int32_t flashMode;       // the AE input's flash mode; -1 unchanged
    int32_t lensPosition;    // -1 automatic
    uint32_t presentMask;    // bit per item type (1 << type)
    uint32_t reserved;
};
static_assert(sizeof(SequenceFrameSettings) == 28, "driver record");

// KSPROPSETID_PhotoSequence id 0 SET payload.
struct PhotoSequencePayload {
    uint64_t confirmationFlags;
    uint32_t frameIndex;
    SequenceFrameSettings settings;
    uint32_t frameNumber;
    uint32_t lastRepeat;
    uint32_t unsent;
    uint32_t mainFlashOrFirstFinish;
    uint32_t mainFlashOrFirstFinish2;
    uint32_t word60;
};
static_assert(sizeof(PhotoSequencePayload) == 64, "driver record");
static_assert(offsetof(PhotoSequencePayload, frameIndex) == 8, "driver record");
static_assert(offsetof(PhotoSequencePayload, settings) == 12, "driver record");
static_assert(offsetof(PhotoSequencePayload, frameNumber) == 40, "driver record");
static_assert(offsetof(PhotoSequencePayload, lastRepeat) == 44, "driver record");
static_assert(offsetof(PhotoSequencePayload, unsent) == 48, "driver record");
static_assert(offsetof(PhotoSequencePayload, mainFlashOrFirstFinish) == 52, "driver record");
static_assert(offsetof(PhotoSequencePayload, word60) == 60, "driver record");

// One item group of the frame settings block.
struct SequenceSettingGroup {
    uint64_t flags;
    uint64_t value;
    uint32_t present;
};
struct SequenceSettingsBlock {
    SequenceSettingGroup flash;
    SequenceSettingGroup focus;
    SequenceSettingGroup exposureTime;
    SequenceSettingGroup evCompensation;
    SequenceSettingGroup iso;
    uint64_t confirmationFlags;
    uint32_t confirmationPresent;
};

// What the 3A run of a frame applies in place of the engine's own exposure settings.
struct SequenceFrameOverride {
    SequenceFrameSettings settings;
    uint32_t reserved[2];
};
static_assert(sizeof(SequenceFrameOverride) == 36, "engine record");

// The still-exposure fields of a metadata slot (slot bytes 64 to 143), in slot order.
struct SequenceStillExposure {
    uint32_t exposureMode;
    uint32_t meteringMode;
    uint32_t bracketing;
    int32_t exposureCompensationSteps;
    uint64_t exposureCompensationFlags;
    float exposureCompensationEv;
    float fNumber;
    int32_t exposureTime;  // word 8: microseconds
    uint32_t exposureTime100ns;
    float digitalGain;
    float analogGain;
    int32_t isoSpeed;
    uint32_t isoSetting;
    uint32_t whiteBalance;
    uint32_t flashFired;
    uint32_t flashEnergy;
    uint32_t sceneMode;
    int32_t brightness;
    float zoomFactor;
};
static_assert(sizeof(SequenceStillExposure) == 80, "slot fields");
static_assert(offsetof(SequenceStillExposure, exposureTime) == 32, "slot fields");

struct SequenceExposureRecord {
    SequenceStillExposure still;
    uint8_t engine[80];
};
static_assert(sizeof(SequenceExposureRecord) == 160, "engine record");

struct SequenceCaptureRecord {
    PhotoSequencePayload payload;  // sent for the main-flash frame and while finishing
    uint8_t engine[40];
};
static_assert(sizeof(SequenceCaptureRecord) == 104, "engine record");

// The engine words the save-and-apply routine keeps for the restore routine.
struct SequenceSavedExposure {
    uint32_t words[7];
};

// What the controller asks of the engine. Called with the engine's 3A lock held.
class PhotoSequenceEngine {
public:
    virtual void Run3AAndWex() = 0;
    // The frame-settings routine: the frame's settings into the payload, the override, the
    // 160-byte record, and for the first frame the capture record.
    virtual HRESULT FrameSettings(const SequenceSettingsBlock& block, PhotoSequencePayload* payload,
                                  SequenceFrameOverride* override, SequenceCaptureRecord* capture,
                                  SequenceExposureRecord* record, bool first, bool focus, bool exposure) = 0;
    // The statistics of the frame the sequence was loaded on: kept, then handed to the 3A
    // library again once the sequence ends (the kept copy is freed).
    virtual void KeepStatistics() = 0;
    virtual void HandOverStatistics() = 0;
    virtual void SaveAndApply(const SequenceSettingsBlock& first, SequenceSavedExposure* saved) = 0;
    virtual void Restore(const SequenceSavedExposure& saved) = 0;
    // The tests Begin decides by.
    virtual bool BlockingTest() = 0;
    virtual bool ImmediateTest(const SequenceSettingsBlock& first) = 0;
    virtual bool PreparationTest(const SequenceSettingsBlock& first) = 0;
    virtual bool FocusNotReady() = 0;
    virtual bool FlashNotReady() = 0;
    // The focus-and-exposure side loop of the prepare state; it calls SendNextFrame when the
    // frame is to be sent.
    virtual void PrepareStep(uint32_t frameNumber) = 0;
    // One 3A run with the frame's override in force.
    virtual void RunFrame(const SequenceFrameOverride& override) = 0;
    // The slot of the metadata ring being filled; null without one.
    virtual FrameMetadataSlot* CurrentMetadataSlot() = 0;
    // After a frame's run: the exposure that frame ran with, into the sequence's AE result.
    virtual void KeepFrameResult(qv_oxa_ae_results*) {}
    // The finish step's hand-over of the sequence's AE result.
    virtual void FinishHandOver(const qv_oxa_ae_results* result) = 0;

protected:
    ~PhotoSequenceEngine() = default;
};

class PhotoSequenceController {
public:
    PhotoSequenceController();
    ~PhotoSequenceController();
    PhotoSequenceController(const PhotoSequenceController&) = delete;
    PhotoSequenceController& operator=(const PhotoSequenceController&) = delete;

    // Either null: E_POINTER.
    HRESULT Init(PhotoSequenceEngine* engine, IKsControl* control);
    void Reset();

    // The variable-photo-sequence request's value area: u32 list size, u32 frame count (size:
    // the bytes the request holds). The list is read from the driver; nothing else changes.
    HRESULT Set(const uint8_t* value, size_t size);
    // One statistics frame of the sequence.
    HRESULT Step(uint32_t frameNumber);
    // From the capture states and the side loop, under the engine lock.
    HRESULT SendMainFlashFrame(uint32_t frameNumber);
    HRESULT SendNextFrame(uint32_t frameNumber);
    // From the capture states: the preparation of the first frame found no flash needed. The
    // frame's settings are worked out again from its items, the engine's own exposure values
    // come back, and the frames play (state 3). S_FALSE outside the prepare state.
    HRESULT EndPreparation();

    // The start request: an idle or finished sequence loads again.
    void Start();
    // The stop request: counters cleared, the sequence idle and no longer stepped.
    void Stop();
    // A list has been set and no stop came since: the 3A iteration steps the sequence.
    bool Active() const;

    uint32_t State() const;
    uint32_t FrameIndex() const;
    uint32_t FrameCount() const;
    uint32_t RepeatCount(uint32_t frame) const;
    // Finish SETs sent since the finish state began.
    uint32_t FinishSends() const;
    const PhotoSequencePayload* Payload(uint32_t frame) const;
    const SequenceSettingsBlock& FirstFrameSettings() const { return firstSettings_; }

private:
    struct ListEntry {
        std::vector<uint8_t> buffer;
        uint32_t frameCount = 0;
        uint32_t cursor = kSequenceListStart;
    };
    struct FrameEntry {
        PhotoSequencePayload payload;
        uint32_t repeatCount;
        SequenceFrameOverride override;
    };

    HRESULT Load();
    HRESULT Begin();
    HRESULT IdleStep(uint32_t frameNumber);
    HRESULT PrepareStep(uint32_t frameNumber);
    HRESULT FrameStep(uint32_t frameNumber);
    HRESULT FinishStep(uint32_t frameNumber);
    HRESULT Send(const PhotoSequencePayload& payload);
    // Reads the frame record at the cursor into the settings block; false when the record or
    // one of its items does not lie inside the list.
    bool ReadFrame(const ListEntry& entry, uint32_t* frameSize, SequenceSettingsBlock* block, bool* focus,
                   bool* exposure, bool* lastIsFocus) const;
    void CopyRecordToSlot(uint32_t frame, bool mainFlash);
    void MoveToFrame(uint32_t frame);
    void ClearAeExposure();
    // The restore routine, once for each save-and-apply.
    void RestoreSaved();

    mutable Sync::CriticalSection lock_;
    PhotoSequenceEngine* engine_ = nullptr;
    IKsControl* control_ = nullptr;
    std::vector<std::unique_ptr<ListEntry>> lists_;
    ListEntry* current_ = nullptr;
    FrameEntry frames_[kSequenceMaxFrames] = {};
    uint32_t frameIndex_ = 0;
    SequenceCaptureRecord capture_ = {};
    SequenceExposureRecord records_[kSequenceMaxFrames] = {};
    struct AeRecord {
        qv_oxa_ae_results result;
        qv_oxa_ae_exposure_result entry;
        qv_oxa_exposure_parameters exposure;
        qv_oxa_sensor_exposure sensor;
    };
    std::unique_ptr<AeRecord> aeRecord_;
    SequenceSettingsBlock block_ = {};
    SequenceSettingsBlock firstSettings_ = {};
    bool firstExposure_ = false;  // the first frame has an exposure item
    SequenceSavedExposure saved_ = {};
    bool savedApplied_ = false;
    uint32_t state_ = kSequenceIdle;
    uint32_t repeat_ = 0;
    uint32_t finishCount_ = 0;
    bool mainFlashSent_ = false;
    uint32_t retries_ = 0;
    bool active_ = false;
};

}  // namespace Engine
