// The ring of exposure results that ties each frame's statistics to the exposure that
// produced it: one deep copy of an AE result per frame of the sensor's request-to-exposure
// depth (3 or 4), each with room for a fixed number of exposures. A slot is the exposure
// module's own result record (qv_oxa_ae_results) pointed at storage inside the slot, so the
// 3A library, the ISP configuration and the still path read it as they read the module's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qv/qv_oxa_ae.h"

namespace Engine {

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
    static constexpr uint32_t kExposures = 2;

    qv_oxa_ae_results result;
    qv_oxa_ae_exposure_result entryStorage[kExposures];
    qv_oxa_exposure_parameters exposureStorage[kExposures];
    qv_oxa_sensor_exposure sensorStorage[kExposures];
    qv_oxa_ae_flash flashStorage;
    qv_oxa_weight_grid gridStorage;
    uint8_t* weights;  // owned, weightCapacity bytes
    size_t weightCapacity;
    ExposureTail tail;
};

class AeResultRing {
public:
    static constexpr int kSlots = 4;
    // Exposures a slot holds; a result with more is cut to this many.
    static constexpr uint32_t kSlotExposures = ResultSlot::kExposures;
    // Weight-grid cells each slot holds from the start: the largest statistics grid (80 x 60),
    // so that frames after the first copy without allocating.
    static constexpr size_t kReservedGridCells = 80 * 60;

    AeResultRing();
    ~AeResultRing();
    AeResultRing(const AeResultRing&) = delete;
    AeResultRing& operator=(const AeResultRing&) = delete;

    // Every slot zeroed and pointed at its own storage, one exposure, one flash record.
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
    // Takes the reset flag: true once after a reset.
    bool TakeReset();
    // The next pass-through fills the whole depth again, the slots kept as they are.
    void RequestRefill() { reset_ = true; }

    // Every exposure of every slot takes this exposure: the one the sensor runs with before the
    // first AE result reaches it, so that the first frames are measured against it.
    void SeedExposure(const qv_oxa_exposure_parameters& exposure, const qv_oxa_sensor_exposure& sensor);

    // A slot's exposure count, clamped to what the slot holds.
    static void SetExposureCount(ResultSlot* slot, uint32_t count);

    // Entry s of the source into entry d of the destination, which must be the slot at the
    // current index; the grid is copied into the slot's own buffer (reallocated only when it
    // grows). Does nothing on a missing record, an entry outside either result, or another
    // slot.
    void CopyAeResults(const qv_oxa_ae_results* source, ResultSlot* destination, uint32_t s, uint32_t d,
                       const ExposureTail& tail, uint32_t depth);

    // Advances without a 3A run: one step, or the whole depth after a reset, each copying
    // entry 0 of the result into the slot it reaches. Nothing without an exposure.
    void PassThrough(uint32_t exposureCount, const qv_oxa_ae_results* result, const ExposureTail& tail,
                     uint32_t depth);

private:
    ResultSlot slots_[kSlots];
    int32_t index_ = 0;
    bool reset_ = true;
};

}  // namespace Engine
