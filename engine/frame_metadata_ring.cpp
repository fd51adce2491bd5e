#include "engine/frame_metadata_ring.h"

#include <cstring>
#include <new>

using Sync::ScopedLock;

namespace {

// A stream waits this long for its frame's statistics before it takes the newest slot.
constexpr DWORD kFrameWaitMilliseconds = 10;

// Histogram blob words (the published capture-metadata histogram layout).
constexpr uint32_t kHistogramBins = 256;
constexpr uint32_t kHistogramBlockWords = 3 + kHistogramBins;
constexpr uint32_t kHistogramHeaderWords = 12;
static_assert(kHistogramHeaderWords + 4 * kHistogramBlockWords == kFrameHistogramBlobWords, "histogram layout");
constexpr uint32_t kChannelMaskAll = 0xF;  // Y, R, G, B

bool KeyMatches(const FrameMetadataSlot& slot, uint32_t word0, uint32_t word1)
{
    return slot.keyWord0 == word0 && slot.keyWord1 == word1;
}

bool IsSignalled(HANDLE event)
{
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

void StoreKey(FrameMetadataSlot& slot, const FrameKey& key)
{
    slot.keyWord0 = key.word0;
    slot.keyWord1 = key.word1;
    slot.keyValue = key.value;
    slot.keyTime = key.time;
}

}  // namespace

bool ReadHistogramRegion(const uint8_t* record, size_t size, HistogramRegion* region)
{
    if (record == nullptr || region == nullptr || size < 28)
        return false;
    region->left = record[20];
    region->top = record[21];
    region->leftShift = record[22];
    region->topShift = record[23];
    std::memcpy(&region->width, record + 24, sizeof(uint16_t));
    std::memcpy(&region->height, record + 26, sizeof(uint16_t));
    return true;
}

FrameMetadataRing::FrameMetadataRing() = default;

FrameMetadataRing::~FrameMetadataRing()
{
    Deinit();
}

HRESULT FrameMetadataRing::Init(IKsControl* driver)
{
    ScopedLock guard(lock_);
    if (initialised_)
        return S_OK;
    if (driver == nullptr)
        return E_INVALIDARG;
    slots_.reset(new (std::nothrow) FrameMetadataSlot[kFrameMetadataSlotCount]);
    if (!slots_)
        return E_POINTER;
    std::memset(slots_.get(), 0, sizeof(FrameMetadataSlot) * kFrameMetadataSlotCount);
    count_ = kFrameMetadataSlotCount;
    for (uint32_t i = 0; i < count_; ++i) {
        FrameMetadataSlot& slot = slots_[i];
        slot.histogram = new (std::nothrow) uint32_t[kFrameHistogramBlobWords]();
        slot.makernote = new (std::nothrow) uint8_t[kFrameMakernoteCapacity]();
        slot.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (slot.histogram == nullptr || slot.makernote == nullptr || slot.event == nullptr) {
            FreeSlotsLocked();
            return E_POINTER;
        }
    }
    driver_ = driver;
    current_ = 0;
    lastPublished_ = count_ - 1;
    // The last-published slot always carries its role reference, so that a reader of it
    // always shows as a second reference.
    slots_[lastPublished_].references = 1;
    initialised_ = 1;
    return S_OK;
}

void FrameMetadataRing::FreeSlotsLocked()
{
    if (slots_) {
        for (uint32_t i = 0; i < count_; ++i) {
            FrameMetadataSlot& slot = slots_[i];
            delete[] slot.histogram;
            delete[] slot.makernote;
            if (slot.event != nullptr)
                CloseHandle(slot.event);
        }
    }
    slots_.reset();
    count_ = 0;
}

void FrameMetadataRing::Deinit()
{
    ScopedLock guard(lock_);
    FreeSlotsLocked();
    initialised_ = 0;
    current_ = 0;
    lastPublished_ = 0;
}

bool FrameMetadataRing::IsInitialised() const
{
    ScopedLock guard(lock_);
    return initialised_ != 0;
}

void FrameMetadataRing::Reset(bool keepLast)
{
    ScopedLock guard(lock_);
    if (!initialised_)
        return;
    for (uint32_t i = 0; i < count_; ++i) {
        if (keepLast && i == lastPublished_)
            continue;
        FrameMetadataSlot& slot = slots_[i];
        const int32_t role = i == lastPublished_ ? 1 : 0;
        // A slot that a reader holds keeps its frame until the reader gives it back.
        if (slot.references > role)
            continue;
        slot.keyWord0 = 0;
        slot.keyWord1 = 0;
        slot.keyValue = 0;
        ResetEvent(slot.event);
        slot.state = kFrameSlotFree;
        slot.references = role;
    }
}

int32_t FrameMetadataRing::ClaimNextSlotLocked(const FrameKey& key)
{
    // The slot after the current one, unless someone holds it: then the next free one. The
    // current slot (being filled) and the last-published one (the readers' fallback) are
    // never taken.
    for (uint32_t step = 1; step < count_; ++step) {
        const uint32_t i = (current_ + step) % count_;
        FrameMetadataSlot& slot = slots_[i];
        if (i == lastPublished_ || slot.references > 0)
            continue;
        ResetEvent(slot.event);
        slot.state = kFrameSlotPending;
        slot.references = 0;
        StoreKey(slot, key);
        return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t FrameMetadataRing::FindSlotLocked(uint32_t word0, uint32_t word1) const
{
    for (uint32_t i = 0; i < count_; ++i) {
        if (KeyMatches(slots_[i], word0, word1))
            return static_cast<int32_t>(i);
    }
    return -1;
}

void FrameMetadataRing::FillHistogramLocked(FrameMetadataSlot& slot, const FrameSlotUpdate& update)
{
    const HistogramRegion& r = update.region;
    // The driver's shifts are bytes; a region that no 32-bit word can hold is left out.
    if (update.histograms == nullptr || r.leftShift >= 32 || r.topShift >= 32) {
        slot.histogramPresent = 0;
        return;
    }
    uint32_t* w = slot.histogram;
    const uint32_t left = static_cast<uint32_t>(r.left) << r.leftShift;
    const uint32_t top = static_cast<uint32_t>(r.top) << r.topShift;
    w[0] = kFrameHistogramBlobSize;
    w[1] = 1;
    w[2] = kFrameHistogramBlobSize - 8;
    w[3] = kHistogramBins;
    // w[4], the colour format, belongs to the stream that attaches the blob.
    w[5] = kChannelMaskAll;
    w[6] = left;
    w[7] = top;
    w[8] = r.width;
    w[9] = r.height;
    w[10] = left + r.width - 1;
    w[11] = top + r.height - 1;
    // Blocks Y, R, G, B; the statistics hold R, G, B, Y.
    static constexpr uint32_t kSourceChannel[4] = {3, 0, 1, 2};
    for (uint32_t block = 0; block < 4; ++block) {
        uint32_t* b = w + kHistogramHeaderWords + block * kHistogramBlockWords;
        b[0] = kHistogramBlockWords * 4;
        b[1] = 1u << block;
        b[2] = 1;
        std::memcpy(b + 3, update.histograms + kSourceChannel[block] * kHistogramBins,
                    kHistogramBins * sizeof(uint32_t));
    }
    slot.histogramPresent = 1;
}

HRESULT FrameMetadataRing::PrepareSlot(const FrameSlotUpdate& update)
{
    ScopedLock guard(lock_);
    if (!initialised_ || update.sensorName == nullptr)
        return E_FAIL;
    // The slot a stream claimed for this frame, as long as nobody reads an earlier
    // publication in it; else a new one.
    int32_t index = -1;
    for (uint32_t i = 0; i < count_; ++i) {
        const FrameMetadataSlot& slot = slots_[i];
        if (!KeyMatches(slot, update.keyWord0, update.keyWord1) || i == lastPublished_)
            continue;
        if (slot.state == kFrameSlotPending || slot.references == 0) {
            index = static_cast<int32_t>(i);
            break;
        }
    }
    if (index < 0) {
        FrameKey key = {update.keyWord0, update.keyWord1, update.keyValue, 0};
        index = ClaimNextSlotLocked(key);
        if (index < 0)
            return HRESULT_FROM_WIN32(ERROR_BUSY);
    }
    FrameMetadataSlot& slot = slots_[index];
    if (slot.state != kFrameSlotPending) {
        ResetEvent(slot.event);
        slot.state = kFrameSlotPending;
    }
    current_ = static_cast<uint32_t>(index);
    slot.exposureTime = update.exposureTime;
    slot.analogGain = update.analogGain;
    slot.digitalGain = update.digitalGain;
    size_t n = 0;
    while (n < sizeof(slot.sensorName) && update.sensorName[n] != '\0')
        ++n;
    std::memcpy(slot.sensorName, update.sensorName, n);
    FillHistogramLocked(slot, update);
    return S_OK;
}

void FrameMetadataRing::Publish()
{
    ScopedLock guard(lock_);
    if (!initialised_)
        return;
    FrameMetadataSlot& slot = slots_[current_];
    slot.state = kFrameSlotPublished;
    SetEvent(slot.event);
    if (current_ == lastPublished_)
        return;
    FrameMetadataSlot& last = slots_[lastPublished_];
    // The role moves only when no reader holds the old slot; its role reference goes with
    // it, and the new slot gets one only when it takes the role.
    if (last.references < 2) {
        last.references = 0;
        lastPublished_ = current_;
        slot.references += 1;
    }
}

FrameMetadataSlot* FrameMetadataRing::CurrentSlot()
{
    ScopedLock guard(lock_);
    return initialised_ ? &slots_[current_] : nullptr;
}

int32_t FrameMetadataRing::WaitForFrame(const FrameKey* key, FrameMetadataSlot** slot)
{
    if (slot == nullptr)
        return -1;
    *slot = nullptr;
    int32_t index = -1;
    HANDLE event = nullptr;
    {
        ScopedLock guard(lock_);
        if (!initialised_)
            return -1;
        if (key != nullptr) {
            index = FindSlotLocked(key->word0, key->word1);
            // A slot of this key without a publication is awaited again, so that the
            // engine fills this one rather than another.
            if (index >= 0 && static_cast<uint32_t>(index) != lastPublished_ && !IsSignalled(slots_[index].event))
                slots_[index].state = kFrameSlotPending;
            if (index < 0)
                index = ClaimNextSlotLocked(*key);
            if (index >= 0) {
                // Held while waiting, so that no claim takes it for another frame meanwhile.
                slots_[index].references += 1;
                event = slots_[index].event;
            }
        }
    }
    if (event != nullptr)
        WaitForSingleObject(event, kFrameWaitMilliseconds);

    ScopedLock guard(lock_);
    if (!initialised_)
        return -1;
    if (index >= 0) {
        FrameMetadataSlot& waited = slots_[index];
        // The event is reset whenever a slot is taken for a frame, so a set event with the
        // key still in place is this frame's publication.
        if (IsSignalled(waited.event) && KeyMatches(waited, key->word0, key->word1)) {
            *slot = &waited;
            return index;
        }
        // Not published in time: give the hold back; the key stays for the engine.
        if (waited.references > 0)
            waited.references -= 1;
    }
    FrameMetadataSlot& last = slots_[lastPublished_];
    last.references += 1;
    *slot = &last;
    return static_cast<int32_t>(lastPublished_);
}

HRESULT FrameMetadataRing::ReleaseSlot(uint32_t index, FrameMetadataSlot** slot)
{
    if (slot == nullptr)
        return E_FAIL;
    ScopedLock guard(lock_);
    if (index >= count_ || *slot != &slots_[index])
        return E_INVALIDARG;
    FrameMetadataSlot& held = slots_[index];
    if (held.references <= 0)
        return E_UNEXPECTED;
    if (--held.references <= 0) {
        held.references = 0;
        held.state = kFrameSlotFree;
    }
    *slot = nullptr;
    return S_OK;
}

uint32_t FrameMetadataRing::SlotCount() const
{
    ScopedLock guard(lock_);
    return count_;
}

uint32_t FrameMetadataRing::CurrentIndex() const
{
    ScopedLock guard(lock_);
    return current_;
}

uint32_t FrameMetadataRing::LastPublishedIndex() const
{
    ScopedLock guard(lock_);
    return lastPublished_;
}

bool FrameMetadataRing::GetSlotState(uint32_t index, uint32_t* state, int32_t* references) const
{
    ScopedLock guard(lock_);
    if (index >= count_)
        return false;
    if (state != nullptr)
        *state = slots_[index].state;
    if (references != nullptr)
        *references = slots_[index].references;
    return true;
}

FrameSlotLease::FrameSlotLease(FrameMetadataRing& ring, const FrameKey* key)
{
    FrameMetadataSlot* slot = nullptr;
    const int32_t index = ring.WaitForFrame(key, &slot);
    if (index >= 0 && slot != nullptr) {
        ring_ = &ring;
        slot_ = slot;
        index_ = index;
    }
}

void FrameSlotLease::Release()
{
    if (ring_ != nullptr && slot_ != nullptr)
        ring_->ReleaseSlot(static_cast<uint32_t>(index_), &slot_);
    ring_ = nullptr;
    slot_ = nullptr;
    index_ = -1;
}
