// Per-frame metadata ring: for each frame the driver delivers, what the engine knew about it
// (key, exposure, still exposure information, makernote, histogram), published with an event.
// The engine prepares and publishes slots from its statistics iteration; the streams wait for
// the slot of their frame, read it while they hold a reference and release it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/critical_section.h"
#include "engine/frame_key.h"

struct IKsControl;

constexpr uint32_t kFrameMetadataSlotCount = 30;
constexpr uint32_t kFrameMakernoteCapacity = 166592;
constexpr uint32_t kFrameHistogramBlobSize = 4192;
constexpr uint32_t kFrameHistogramBlobWords = kFrameHistogramBlobSize / 4;

enum FrameSlotState : uint32_t {
    kFrameSlotFree = 0,
    kFrameSlotPending = 1,
    kFrameSlotPublished = 2,
};

// One frame's record. The still exposure information runs from exposureMode to makernoteSize
// in the order the still stream reads it; the fields before it are the capture metadata of
// the frame; the ring's own bookkeeping closes the record.
struct FrameMetadataSlot {
    uint32_t keyWord0;
    uint32_t keyWord1;
    uint64_t keyValue;
    union {
        uint64_t keyTime;      // the claiming stream's sample time
        uint32_t frameNumber;  // written by the streams once they hold the slot
    };
    // Capture metadata of the frame.
    uint64_t deviceTime;
    uint64_t sensorFrameRate;
    uint32_t illumination;
    uint32_t lensPosition;
    uint32_t focusState;
    float whiteBalanceGains[3];  // R, G, B
    // Still exposure information.
    uint32_t exposureMode;
    uint32_t meteringMode;
    uint32_t bracketing;
    int32_t exposureCompensationSteps;  // also the capture metadata's compensation value
    uint64_t exposureCompensationFlags;
    float exposureCompensationEv;
    float fNumber;
    int32_t exposureTime;  // microseconds
    uint32_t exposureTime100ns;
    float digitalGain;
    float analogGain;
    int32_t isoSpeed;
    uint32_t isoSetting;  // 0xFFFFFFFF: automatic
    uint32_t whiteBalance;
    uint32_t flashFired;   // also the capture metadata's flash state
    uint32_t flashEnergy;  // also the flash power
    uint32_t sceneMode;
    int32_t brightness;
    float zoomFactor;
    char sensorName[16];  // not NUL-terminated when 16 characters long
    uint8_t* makernote;   // kFrameMakernoteCapacity bytes, owned by the ring
    uint32_t makernoteSize;
    uint8_t histogramPresent;
    uint32_t* histogram;  // kFrameHistogramBlobSize bytes, owned by the ring
    // Ring bookkeeping, under the ring lock.
    HANDLE event;  // manual reset, set when published
    uint32_t state;
    int32_t references;  // readers, plus one for the last-published role
};
static_assert(sizeof(FrameMetadataSlot) == 200, "slot record");
static_assert(offsetof(FrameMetadataSlot, keyValue) == 8, "slot record");
static_assert(offsetof(FrameMetadataSlot, keyTime) == 16, "slot record");
static_assert(offsetof(FrameMetadataSlot, frameNumber) == 16, "slot record");
static_assert(offsetof(FrameMetadataSlot, deviceTime) == 24, "slot record");
static_assert(offsetof(FrameMetadataSlot, exposureMode) == 64, "slot record");
static_assert(offsetof(FrameMetadataSlot, exposureCompensationFlags) == 80, "slot record");
static_assert(offsetof(FrameMetadataSlot, exposureTime) == 96, "slot record");
static_assert(offsetof(FrameMetadataSlot, digitalGain) == 104, "slot record");
static_assert(offsetof(FrameMetadataSlot, analogGain) == 108, "slot record");
static_assert(offsetof(FrameMetadataSlot, zoomFactor) == 140, "slot record");
static_assert(offsetof(FrameMetadataSlot, sensorName) == 144, "slot record");
static_assert(offsetof(FrameMetadataSlot, makernote) == 160, "slot record");
static_assert(offsetof(FrameMetadataSlot, makernoteSize) == 168, "slot record");
static_assert(offsetof(FrameMetadataSlot, histogramPresent) == 172, "slot record");
static_assert(offsetof(FrameMetadataSlot, histogram) == 176, "slot record");
static_assert(offsetof(FrameMetadataSlot, event) == 184, "slot record");
static_assert(offsetof(FrameMetadataSlot, state) == 192, "slot record");
static_assert(offsetof(FrameMetadataSlot, references) == 196, "slot record");

// Region of the frame's histogram, as the sensor-mode geometry record gives it.
struct HistogramRegion {
    uint8_t left;
    uint8_t top;
    uint8_t leftShift;
    uint8_t topShift;
    uint16_t width;
    uint16_t height;
};
// Bytes 20 to 27 of the geometry record; false when the record is shorter than 28 bytes.
bool ReadHistogramRegion(const uint8_t* record, size_t size, HistogramRegion* region);

// What one statistics event tells the ring about its frame.
struct FrameSlotUpdate {
    uint32_t keyWord0 = 0;
    uint32_t keyWord1 = 0;
    uint64_t keyValue = 0;
    // The generic exposure record of the frame's AE result entry: words 0, 1, 2.
    int32_t exposureTime = 0;
    float analogGain = 0.0f;
    float digitalGain = 0.0f;
    const char* sensorName = nullptr;  // at most 16 characters are taken
    // Four 256-bin histograms one after the other, R, G, B, Y; null when the statistics have
    // none.
    const uint32_t* histograms = nullptr;
    HistogramRegion region = {};
};

class FrameMetadataRing {
public:
    FrameMetadataRing();
    ~FrameMetadataRing();
    FrameMetadataRing(const FrameMetadataRing&) = delete;
    FrameMetadataRing& operator=(const FrameMetadataRing&) = delete;

    // Allocates every slot's buffers and event once; a second call keeps the ring as it is.
    // Null control: E_INVALIDARG; any allocation failure frees everything: E_POINTER.
    HRESULT Init(IKsControl* driver);
    void Deinit();
    bool IsInitialised() const;

    // Stream start: every slot that no reader holds (and, with keepLast, not the last
    // published one) loses its key and its publication.
    void Reset(bool keepLast);

    // Engine side, once per statistics event: takes the slot of the frame (the one a stream
    // already claimed for it, else a free one) as the current slot and fills it. E_FAIL when
    // not initialised or without a sensor name; HRESULT_FROM_WIN32(ERROR_BUSY) when every
    // slot is held.
    HRESULT PrepareSlot(const FrameSlotUpdate& update);
    // The current slot is published; it takes the last-published role unless a reader still
    // holds the slot that has it.
    void Publish();
    // The current slot while the engine fills it between PrepareSlot and Publish.
    FrameMetadataSlot* CurrentSlot();

    // Stream side: the slot of the frame with this key, waiting up to 10 ms for its
    // publication; without a key, or when it does not come, the last-published slot. The
    // slot is held (one reference) until ReleaseSlot. -1 and null when not initialised.
    int32_t WaitForFrame(const FrameKey* key, FrameMetadataSlot** slot);
    // Gives a held slot back. Null slot: E_FAIL. An index not below the slot count, or a slot
    // pointer that is not that index's: E_INVALIDARG. A slot nobody holds: E_UNEXPECTED.
    // Clears *slot.
    HRESULT ReleaseSlot(uint32_t index, FrameMetadataSlot** slot);

    uint32_t SlotCount() const;
    uint32_t CurrentIndex() const;
    uint32_t LastPublishedIndex() const;
    // State and reference count of one slot; false for an index outside the ring.
    bool GetSlotState(uint32_t index, uint32_t* state, int32_t* references) const;

private:
    int32_t ClaimNextSlotLocked(const FrameKey& key);
    int32_t FindSlotLocked(uint32_t word0, uint32_t word1) const;
    void FillHistogramLocked(FrameMetadataSlot& slot, const FrameSlotUpdate& update);
    void FreeSlotsLocked();

    mutable Sync::CriticalSection lock_;
    IKsControl* driver_ = nullptr;  // kept as given, not used by the ring
    uint32_t initialised_ = 0;
    std::unique_ptr<FrameMetadataSlot[]> slots_;
    uint32_t current_ = 0;
    uint32_t lastPublished_ = 0;
    uint32_t count_ = 0;
};

// Holds one ring slot for a scope, so that every road out of a work item gives it back once.
class FrameSlotLease {
public:
    FrameSlotLease() = default;
    FrameSlotLease(FrameMetadataRing& ring, const FrameKey* key);
    ~FrameSlotLease() { Release(); }
    FrameSlotLease(const FrameSlotLease&) = delete;
    FrameSlotLease& operator=(const FrameSlotLease&) = delete;

    FrameMetadataSlot* get() const { return slot_; }
    int32_t index() const { return index_; }
    explicit operator bool() const { return slot_ != nullptr; }
    void Release();

private:
    FrameMetadataRing* ring_ = nullptr;
    FrameMetadataSlot* slot_ = nullptr;
    int32_t index_ = -1;
};
