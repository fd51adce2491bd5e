/*
 * Builds and fills the ring's slots, each a result record whose pointers lead to storage inside
 * the same slot, apart from the grid weights, which live in a heap buffer the slot owns.
 * PassThrough moves index_ forward and hands the slot it reaches to CopyAeResults, which writes to
 * no slot but the one at index_. The methods share index_ and reset_: after a reset the next
 * pass-through fills as many slots as the depth, and later ones fill one. Nothing here takes a
 * lock, so callers have to serialize their calls on a ring.
 */
#include "engine/setup/ae_result_ring.h"

#include <cstring>
#include <new>

namespace Engine {

namespace {

// The pointers lead back into the slot itself, so a bytewise copy of a slot would still refer to
// the original's storage. slot.weights must be set before the call, because the grid record takes
// its value here.
void PointAtStorage(ResultSlot& slot)
{
    for (uint32_t e = 0; e < ResultSlot::kExposures; ++e) {
        slot.entryStorage[e].exposure = &slot.exposureStorage[e];
        slot.entryStorage[e].sensor_exposure = &slot.sensorStorage[e];
        slot.entryStorage[e].plan_length = 1;
    }
    slot.result.exposures = slot.entryStorage;
    slot.result.exposure_count = 1;
    slot.result.weight_grid = &slot.gridStorage;
    slot.result.flashes = &slot.flashStorage;
    slot.result.flash_count = 1;
    slot.gridStorage.weights = slot.weights;
}

}  // namespace

AeResultRing::AeResultRing()
{
    // InitSlots reads each weights pointer to decide whether to allocate, so the pointers must be
    // null before its first run.
    std::memset(static_cast<void*>(slots_), 0, sizeof(slots_));
    InitSlots();
}

AeResultRing::~AeResultRing()
{
    FreeSlots();
}

void AeResultRing::InitSlots()
{
    for (ResultSlot& slot : slots_) {
        // The buffer and its capacity are carried across the memset, so a repeated InitSlots
        // reuses the heap block instead of losing it.
        uint8_t* weights = slot.weights;
        const size_t capacity = slot.weightCapacity;
        std::memset(static_cast<void*>(&slot), 0, sizeof(slot));
        slot.weights = weights;
        slot.weightCapacity = capacity;
        // A failed allocation leaves a null buffer with capacity 0; CopyAeResults then allocates
        // when a grid with cells arrives.
        if (slot.weights == nullptr) {
            slot.weights = new (std::nothrow) uint8_t[kReservedGridCells];
            slot.weightCapacity = slot.weights != nullptr ? kReservedGridCells : 0;
        }
        PointAtStorage(slot);
    }
    index_ = 0;
    reset_ = true;
}

void AeResultRing::FreeSlots()
{
    for (ResultSlot& slot : slots_) {
        delete[] slot.weights;
        // With weights null again, a second call deletes nothing twice. The result pointers are
        // null too, so CopyAeResults ignores the slot until InitSlots has run.
        std::memset(static_cast<void*>(&slot), 0, sizeof(slot));
    }
    index_ = 0;
    reset_ = true;
}

void AeResultRing::ClearSlots()
{
    for (ResultSlot& slot : slots_) {
        std::memset(slot.exposureStorage, 0, sizeof(slot.exposureStorage));
        std::memset(slot.sensorStorage, 0, sizeof(slot.sensorStorage));
        std::memset(&slot.flashStorage, 0, sizeof(slot.flashStorage));
    }
    index_ = 0;
    reset_ = true;
}

void AeResultRing::SeedExposure(const qv_oxa_exposure_parameters& exposure, const qv_oxa_sensor_exposure& sensor)
{
    for (ResultSlot& slot : slots_) {
        for (uint32_t e = 0; e < ResultSlot::kExposures; ++e) {
            slot.exposureStorage[e] = exposure;
            slot.sensorStorage[e] = sensor;
        }
    }
}

ResultSlot* AeResultRing::Slot(int32_t index, uint32_t depth)
{
    if (depth == 0 || depth > kSlots)
        return nullptr;
    const int32_t d = static_cast<int32_t>(depth);
    // The remainder takes the sign of the index: index -1 at depth 3 gives -1, which the
    // correction turns into slot 2.
    int32_t i = index % d;
    if (i < 0)
        i += d;
    return &slots_[i];
}

bool AeResultRing::TakeReset()
{
    const bool was = reset_;
    reset_ = false;
    return was;
}

void AeResultRing::SetExposureCount(ResultSlot* slot, uint32_t count)
{
    if (slot != nullptr)
        slot->result.exposure_count = count > kSlotExposures ? kSlotExposures : count;
}

void AeResultRing::CopyAeResults(const qv_oxa_ae_results* source, ResultSlot* destination, uint32_t s, uint32_t d,
                                 const ExposureTail& tail, uint32_t depth)
{
    if (source == nullptr || destination == nullptr || source->exposures == nullptr ||
        destination->result.exposures == nullptr)
        return;
    // The slot's storage bounds the exposures whatever count a result claims.
    if (destination->result.exposure_count > kSlotExposures)
        destination->result.exposure_count = kSlotExposures;
    if (s >= source->exposure_count || d >= destination->result.exposure_count)
        return;
    if (destination != Slot(index_, depth))
        return;

    const qv_oxa_ae_exposure_result& from = source->exposures[s];
    qv_oxa_ae_exposure_result& to = destination->result.exposures[d];
    to.converged = from.converged;
    to.distance_to_convergence = from.distance_to_convergence;
    to.exposure_index = from.exposure_index;
    to.plan_length = 1;  // the slot keeps the first step of the plan
    destination->result.scene_brightness = source->scene_brightness;
    destination->result.status_flags = source->status_flags;
    destination->result.flicker_mode_used = source->flicker_mode_used;
    // Where the source lacks one of these records, the slot keeps the one from its previous copy.
    if (from.exposure != nullptr && to.exposure != nullptr)
        *to.exposure = *from.exposure;
    if (from.sensor_exposure != nullptr && to.sensor_exposure != nullptr)
        *to.sensor_exposure = *from.sensor_exposure;
    if (source->flashes != nullptr && source->flash_count > 0 && destination->result.flashes != nullptr)
        *destination->result.flashes = source->flashes[0];
    destination->tail = tail;

    const qv_oxa_weight_grid* grid = source->weight_grid;
    qv_oxa_weight_grid& own = destination->gridStorage;
    // Without a source grid the slot keeps its previous grid, although the exposure and tail above
    // are already new.
    if (grid == nullptr || grid->weights == nullptr)
        return;
    // A grid of 80 x 60 gives 4800 cells and just fits the reserve; 100 x 60 gives 6000 and
    // reallocates. The larger buffer then stays with the slot.
    const size_t cells = size_t{grid->width} * grid->height;
    if (cells > destination->weightCapacity) {
        delete[] destination->weights;
        destination->weights = new (std::nothrow) uint8_t[cells];
        destination->weightCapacity = destination->weights != nullptr ? cells : 0;
        own.weights = destination->weights;
        // The dimensions go to zero with the buffer, so that a reader does not index a null
        // pointer.
        if (destination->weights == nullptr) {
            own.width = 0;
            own.height = 0;
            return;
        }
    }
    own.width = grid->width;
    own.height = grid->height;
    own.weights = destination->weights;
    if (cells != 0)
        std::memcpy(destination->weights, grid->weights, cells);
}

void AeResultRing::PassThrough(uint32_t exposureCount, const qv_oxa_ae_results* result, const ExposureTail& tail,
                               uint32_t depth)
{
    if (exposureCount == 0 || depth == 0 || depth > kSlots)
        return;
    // The flag is taken only after the checks above, so a call without an exposure leaves the
    // refill pending. At depth 3 from index 0, a refill visits slots 1, 2 and 0 and ends where it
    // began.
    const uint32_t steps = TakeReset() ? depth : 1;
    for (uint32_t i = 0; i < steps; ++i) {
        // The index has to move before the copy, since CopyAeResults accepts only the slot at
        // index_.
        index_ = (index_ + 1) % static_cast<int32_t>(depth);
        ResultSlot* slot = Slot(index_, depth);
        if (slot == nullptr)
            return;
        CopyAeResults(result, slot, 0, 0, tail, depth);
    }
}

}  // namespace Engine
