#include "engine/setup/ae_result_ring.h"

#include <cstring>
#include <new>

namespace Engine {

AeResultRing::AeResultRing()
{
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
        std::memset(static_cast<void*>(&slot), 0, sizeof(slot));
        for (uint32_t e = 0; e < kSlotExposures; ++e) {
            slot.entryStorage[e].generic = &slot.genericStorage[e];
            slot.entryStorage[e].sensor = &slot.sensorStorage[e];
        }
        slot.result.entries = slot.entryStorage;
        slot.result.entryCount = 1;
        slot.result.grid = &slot.gridStorage;
        slot.result.flash = &slot.flashStorage;
        slot.result.flashWord = 1;
    }
    index_ = 0;
    reset_ = true;
}

void AeResultRing::FreeSlots()
{
    for (ResultSlot& slot : slots_)
        delete[] slot.gridStorage.weights;
    std::memset(static_cast<void*>(slots_), 0, sizeof(slots_));
    index_ = 0;
    reset_ = true;
}

void AeResultRing::ClearSlots()
{
    for (ResultSlot& slot : slots_) {
        std::memset(slot.genericStorage, 0, sizeof(slot.genericStorage));
        std::memset(slot.sensorStorage, 0, sizeof(slot.sensorStorage));
        std::memset(&slot.flashStorage, 0, sizeof(slot.flashStorage));
    }
    index_ = 0;
    reset_ = true;
}

ResultSlot* AeResultRing::Slot(int32_t index, uint32_t depth)
{
    if (depth == 0 || depth > kSlots)
        return nullptr;
    const int32_t d = static_cast<int32_t>(depth);
    int32_t i = index % d;
    if (i < 0)
        i += d;
    return &slots_[i];
}

void AeResultRing::CopyAeResults(const AeResultView* source, ResultSlot* destination, uint32_t s, uint32_t d,
                                 const ExposureTail& tail, uint32_t depth)
{
    if (source == nullptr || destination == nullptr || source->entries == nullptr ||
        destination->result.entries == nullptr)
        return;
    // The slot's storage bounds the exposures whatever count a result claims.
    if (destination->result.entryCount > kSlotExposures)
        destination->result.entryCount = kSlotExposures;
    if (s >= source->entryCount || d >= destination->result.entryCount)
        return;
    if (destination != Slot(index_, depth))
        return;

    const AeExposureEntry& from = source->entries[s];
    AeExposureEntry& to = destination->result.entries[d];
    to.converged = from.converged;
    to.value24 = from.value24;
    to.firstWord = from.firstWord;
    to.value32 = from.value32;
    destination->result.value = source->value;
    if (from.generic != nullptr && to.generic != nullptr)
        *to.generic = *from.generic;
    if (from.sensor != nullptr && to.sensor != nullptr)
        *to.sensor = *from.sensor;
    if (source->flash != nullptr && destination->result.flash != nullptr)
        *destination->result.flash = *source->flash;
    destination->tail = tail;

    const WeightGrid* grid = source->grid;
    WeightGrid& own = destination->gridStorage;
    if (grid == nullptr || grid->weights == nullptr)
        return;
    const size_t cells = size_t{grid->width} * grid->height;
    if (cells != size_t{own.width} * own.height || own.weights == nullptr) {
        delete[] own.weights;
        own.weights = new (std::nothrow) uint8_t[cells == 0 ? 1 : cells];
        if (own.weights == nullptr) {
            own.width = 0;
            own.height = 0;
            return;
        }
    }
    own.width = grid->width;
    own.height = grid->height;
    std::memcpy(own.weights, grid->weights, cells);
}

void AeResultRing::PassThrough(uint32_t exposureCount, const AeResultView* result, const ExposureTail& tail,
                               uint32_t depth)
{
    if (exposureCount == 0 || depth == 0 || depth > kSlots)
        return;
    uint32_t steps = 1;
    if (reset_) {
        steps = depth;
        reset_ = false;
    }
    for (uint32_t i = 0; i < steps; ++i) {
        index_ = (index_ + 1) % static_cast<int32_t>(depth);
        ResultSlot* slot = Slot(index_, depth);
        if (slot == nullptr)
            return;
        CopyAeResults(result, slot, 0, 0, tail, depth);
    }
}

}  // namespace Engine
