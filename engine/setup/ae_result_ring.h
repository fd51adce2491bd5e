// The ring of exposure results that ties each frame's statistics to the exposure that
// produced it: one deep copy of an AE result per frame of the sensor's request-to-exposure
// depth (3 or 4), each with room for a fixed number of exposures.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Engine {

// Exposure record of an AE entry: time in microseconds, gains, aperture, further words.
struct GenericExposure {
    int32_t exposureTime;
    float analogGain;
    float digitalGain;
    float aperture;
    uint32_t words[3];
};
static_assert(sizeof(GenericExposure) == 28, "AE record");

// Sensor units of an AE entry: integration times and gain codes.
struct SensorExposure {
    uint16_t coarseIntegration;
    uint16_t fineIntegration;
    uint16_t analogGainCode;
    uint16_t digitalGainCode;
    uint8_t extra[4];
};
static_assert(sizeof(SensorExposure) == 12, "AE record");

struct FlashRecord {
    uint8_t bytes[8];
};

// One exposure of an AE result.
struct AeExposureEntry {
    uint32_t firstWord;
    GenericExposure* generic;
    SensorExposure* sensor;
    float value24;
    uint8_t converged;
    uint32_t value32;
    uint8_t reserved[12];
};
static_assert(sizeof(AeExposureEntry) == 48, "AE record");
static_assert(offsetof(AeExposureEntry, generic) == 8, "AE record");
static_assert(offsetof(AeExposureEntry, sensor) == 16, "AE record");
static_assert(offsetof(AeExposureEntry, value24) == 24, "AE record");
static_assert(offsetof(AeExposureEntry, converged) == 28, "AE record");
static_assert(offsetof(AeExposureEntry, value32) == 32, "AE record");

struct WeightGrid {
    uint16_t width;
    uint16_t height;
    uint8_t* weights;  // width x height
};

// An AE result as the engine reads it: the 3A run hands one of these over for each result.
struct AeResultView {
    AeExposureEntry* entries;
    uint32_t entryCount;
    WeightGrid* grid;  // may be null
    FlashRecord* flash;
    uint32_t flashWord;
    uint64_t value;
};

// The engine values that go with an exposure.
struct ExposureTail {
    float values[2];
    uint32_t word0;
    int32_t signedWord;  // sign-extended from 16 bits
    uint32_t word1;
    uint64_t wide;
    float last;
};

struct ResultSlot {
    AeResultView result;
    AeExposureEntry entryStorage[2];
    GenericExposure genericStorage[2];
    SensorExposure sensorStorage[2];
    FlashRecord flashStorage;
    WeightGrid gridStorage;
    ExposureTail tail;
};

class AeResultRing {
public:
    static constexpr int kSlots = 4;
    // Exposures a slot holds; a result with more is cut to this many.
    static constexpr uint32_t kSlotExposures = 2;

    AeResultRing();
    ~AeResultRing();
    AeResultRing(const AeResultRing&) = delete;
    AeResultRing& operator=(const AeResultRing&) = delete;

    // Every slot zeroed and pointed at its own storage, one exposure, flash word 1.
    void InitSlots();
    // Frees the grids and zeroes the slots; index 0, next pass-through fills every slot.
    void FreeSlots();
    // Zeroes the exposure, sensor and flash records (not the pointers); index 0, reset set.
    void ClearSlots();

    // Slot i of the ring of the given depth (i taken modulo the depth).
    ResultSlot* Slot(int32_t index, uint32_t depth);
    int32_t Index() const { return index_; }
    void SetIndex(int32_t index) { index_ = index; }
    bool ResetPending() const { return reset_; }

    // Entry s of the source into entry d of the destination, which must be the slot at the
    // current index; the grid is copied into the slot's own buffer. Does nothing on a missing
    // record, an entry outside either result, or another slot.
    void CopyAeResults(const AeResultView* source, ResultSlot* destination, uint32_t s, uint32_t d,
                       const ExposureTail& tail, uint32_t depth);

    // Advances without a 3A run: one step, or the whole depth after a reset, each copying
    // entry 0 of the result into the slot it reaches. Nothing without an exposure.
    void PassThrough(uint32_t exposureCount, const AeResultView* result, const ExposureTail& tail, uint32_t depth);

private:
    ResultSlot slots_[kSlots];
    int32_t index_ = 0;
    bool reset_ = true;
};

}  // namespace Engine
