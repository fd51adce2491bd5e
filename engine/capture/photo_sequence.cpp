/*
 * Plays a list of photo frames obtained from the driver as a state machine advanced by Step. Set
 * fetches the list and Start arms it; the next Step parses the whole list into frames_, decides
 * whether the first frame needs preparation, and goes on to send. Each frame's payload is sent for
 * its hold time, then a finishing payload is repeated before the controller returns to idle. Set,
 * Start, Stop and Step take lock_, and the private steps run under the lock Step holds. The engine
 * supplies the settings, the 3A work and the metadata slot, and calls back to end a preparation.
 */
#include "engine/capture/photo_sequence.h"

#include <cstring>
#include <new>

#include "base/trace.h"
#include "engine/driver_protocol.h"
#include "engine/frame_metadata_ring.h"

namespace Engine {

namespace {

// Copies bytes because an offset in the list need not be aligned for the type. The bounds are the
// caller's duty.
uint32_t ReadU32(const std::vector<uint8_t>& buffer, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, buffer.data() + offset, sizeof(value));
    return value;
}

uint64_t ReadU64(const std::vector<uint8_t>& buffer, size_t offset)
{
    uint64_t value = 0;
    std::memcpy(&value, buffer.data() + offset, sizeof(value));
    return value;
}

// The repeat counter counts the statistics frames left after the current one, so that a
// frame held for n frames is sent n times, the last with its last-repeat word set.
uint32_t CounterFor(uint32_t hold)
{
    // A hold of 3 gives 2, so the sends run with the counter at 2, 1 and 0. A hold of 0 is treated
    // like 1, which keeps the subtraction from wrapping.
    return hold != 0 ? hold - 1 : 0;
}

// Bytes of the list the walk may read: the buffer, cut to the list's own total when that is
// smaller.
size_t ListEnd(const std::vector<uint8_t>& buffer)
{
    // Too short to hold the list's header; an end of 0 makes ReadFrame refuse the first frame.
    if (buffer.size() < kSequenceListStart)
        return 0;
    const uint32_t total = ReadU32(buffer, 0);
    // With a buffer of 200 bytes and a total of 150 the walk stops at 150; a total of 500 is cut
    // to 200.
    return total < buffer.size() ? total : buffer.size();
}

}  // namespace

PhotoSequenceController::PhotoSequenceController() = default;

PhotoSequenceController::~PhotoSequenceController()
{
    Reset();
}

// Stores both pointers without owning them, so they must stay valid until Reset. A second call
// replaces them but keeps the record already built.
HRESULT PhotoSequenceController::Init(PhotoSequenceEngine* engine, IKsControl* control)
{
    if (engine == nullptr || control == nullptr)
        return E_POINTER;
    Sync::ScopedLock guard(lock_);
    engine_ = engine;
    control_ = control;
    if (!aeRecord_) {
        aeRecord_.reset(new (std::nothrow) AeRecord());
        if (!aeRecord_)
            return E_POINTER;
        *aeRecord_ = {};
        // The record points into itself: the result leads to its one entry, and the entry to the
        // exposure and sensor parts. It must therefore stay at its heap address and not be copied
        // as a whole.
        aeRecord_->entry.exposure = &aeRecord_->exposure;
        aeRecord_->entry.sensor_exposure = &aeRecord_->sensor;
        aeRecord_->entry.plan_length = 1;
        aeRecord_->result.exposures = &aeRecord_->entry;
        aeRecord_->result.exposure_count = 1;
    }
    return S_OK;
}

// Also drops the engine and control pointers, so Step answers E_POINTER until Init runs again. The
// engine is not called here; Stop is the path that gives saved values back.
void PhotoSequenceController::Reset()
{
    Sync::ScopedLock guard(lock_);
    lists_.clear();
    current_ = nullptr;
    aeRecord_.reset();
    engine_ = nullptr;
    control_ = nullptr;
    active_ = false;
    state_ = kSequenceIdle;
    savedApplied_ = false;
}

// Takes two 32-bit words, the list's size in bytes and its frame count, and fetches the list
// itself from the driver. It does not start playing; Start does that.
HRESULT PhotoSequenceController::Set(const uint8_t* value, size_t size)
{
    Sync::ScopedLock guard(lock_);
    if (value == nullptr || size < 2 * sizeof(uint32_t))
        return E_POINTER;
    uint32_t listSize = 0;
    uint32_t frameCount = 0;
    std::memcpy(&listSize, value, sizeof(listSize));
    std::memcpy(&frameCount, value + sizeof(listSize), sizeof(frameCount));
    if (listSize == 0 || frameCount == 0)
        return E_INVALIDARG;

    // From here the previous list is gone, even when the new one is refused or cannot be fetched.
    // current_ points into lists_ and has to be cleared along with it.
    lists_.clear();
    current_ = nullptr;
    frameIndex_ = 0;
    // The per-frame table holds 18 frames; a longer list cannot be played.
    if (frameCount > kSequenceMaxFrames) {
        Trace::Write(Trace::kWarning, 0, "photo sequence: %u frames refused", frameCount);
        return E_INVALIDARG;
    }
    if (control_ == nullptr)
        return E_POINTER;

    std::unique_ptr<ListEntry> entry(new (std::nothrow) ListEntry());
    if (!entry)
        return E_POINTER;
    // The size comes from the caller and may be too large to allocate; the exception is turned
    // into a result code here.
    try {
        entry->buffer.assign(listSize, 0);
    } catch (const std::bad_alloc&) {
        return E_POINTER;
    }
    ULONG returned = 0;
    const HRESULT hr = Driver::SendMethod(control_, Driver::KSMETHODSETID_3AData, Driver::k3ADataPhotoSequenceList,
                                          entry->buffer.data(), listSize, &returned);
    Trace::Write(Trace::kInfo, 0, "photo sequence: list of %u bytes, %u frames: 0x%08lx", listSize, frameCount,
                 static_cast<unsigned long>(hr));
    if (FAILED(hr))
        return hr;
    entry->frameCount = frameCount;
    entry->cursor = kSequenceListStart;
    // Stored only after the driver has answered with success, so Load does not meet a buffer that
    // was never filled.
    lists_.push_back(std::move(entry));
    active_ = true;
    return hr;
}

void PhotoSequenceController::Start()
{
    Sync::ScopedLock guard(lock_);
    // A sequence that is loading, preparing or sending goes on undisturbed; one that is finishing
    // may be started again.
    if (state_ == kSequenceIdle || state_ == kSequenceFinish)
        state_ = kSequenceLoad;
}

// Ends playback from whatever state it is in, but keeps the list: with current_ cleared and the
// index at 0, a later Start makes Load pick the same list up from its beginning.
void PhotoSequenceController::Stop()
{
    Sync::ScopedLock guard(lock_);
    state_ = kSequenceIdle;
    repeat_ = 0;
    finishCount_ = 0;
    retries_ = 0;
    mainFlashSent_ = false;
    frameIndex_ = 0;
    // A stop during preparation would otherwise leave the first frame's settings applied in the
    // engine.
    RestoreSaved();
    if (current_ != nullptr)
        current_->cursor = kSequenceListStart;
    current_ = nullptr;
    active_ = false;
}

bool PhotoSequenceController::Active() const
{
    Sync::ScopedLock guard(lock_);
    return active_;
}

uint32_t PhotoSequenceController::State() const
{
    Sync::ScopedLock guard(lock_);
    return state_;
}

uint32_t PhotoSequenceController::FrameIndex() const
{
    Sync::ScopedLock guard(lock_);
    return frameIndex_;
}

uint32_t PhotoSequenceController::FrameCount() const
{
    Sync::ScopedLock guard(lock_);
    // Zero until Load has chosen a list, and again once that list has been played.
    return current_ != nullptr ? current_->frameCount : 0;
}

uint32_t PhotoSequenceController::FinishSends() const
{
    Sync::ScopedLock guard(lock_);
    return finishCount_;
}

uint32_t PhotoSequenceController::RepeatCount(uint32_t frame) const
{
    Sync::ScopedLock guard(lock_);
    return frame < kSequenceMaxFrames ? frames_[frame].repeatCount : 0;
}

const PhotoSequencePayload* PhotoSequenceController::Payload(uint32_t frame) const
{
    // The pointer leads into frames_, so what it shows changes when Load parses a list or
    // FrameStep sends the frame.
    return frame < kSequenceMaxFrames ? &frames_[frame].payload : nullptr;
}

// Load and Begin are followed by the switch in the same call, so one Step can go from a fresh
// Start to the first frame being sent. With no list, Load moves to the finish state and the first
// finishing payload goes out in that call.
HRESULT PhotoSequenceController::Step(uint32_t frameNumber)
{
    Sync::ScopedLock guard(lock_);
    Trace::Write(Trace::kVerbose, 0, "photo sequence: frame %u, state %u", frameNumber, state_);
    if (engine_ == nullptr)
        return E_POINTER;
    HRESULT hr = S_OK;
    if (state_ == kSequenceLoad) {
        hr = Load();
        // The state is still the load state, so the next Step tries again.
        if (FAILED(hr))
            return hr;
    }
    if (state_ == kSequenceBegin) {
        hr = Begin();
        if (FAILED(hr))
            return hr;
    }
    switch (state_) {
    case kSequenceIdle:
        hr = IdleStep(frameNumber);
        break;
    case kSequencePrepare:
        hr = PrepareStep(frameNumber);
        break;
    case kSequenceFrame:
        hr = FrameStep(frameNumber);
        break;
    case kSequenceFinish:
        hr = FinishStep(frameNumber);
        break;
    default:
        Trace::Write(Trace::kWarning, 0, "photo sequence: state %u", state_);
        break;
    }
    Trace::Write(Trace::kVerbose, 0, "photo sequence: state %u: 0x%08lx", state_, static_cast<unsigned long>(hr));
    return hr;
}

// Parses the one frame record at the entry's cursor into block and leaves the cursor alone; Load
// moves it by frameSize. focus and exposure are only ever raised here, so a value the caller
// carried in survives. False means that the record does not fit the list.
bool PhotoSequenceController::ReadFrame(const ListEntry& entry, uint32_t* frameSize, SequenceSettingsBlock* block,
                                        bool* focus, bool* exposure, bool* lastIsFocus) const
{
    const std::vector<uint8_t>& list = entry.buffer;
    const size_t end = ListEnd(list);
    const size_t start = entry.cursor;
    // Checked before any field is read, since the size word itself lies in the frame header.
    if (start < kSequenceListStart || start + kSequenceFrameHeader > end)
        return false;
    const uint32_t size = ReadU32(list, start);
    // A record shorter than its header would re-read itself; one past the list's end would
    // read outside it.
    if (size < kSequenceFrameHeader || size > end - start)
        return false;
    *frameSize = size;
    const size_t frameEnd = start + size;
    uint32_t items = ReadU32(list, start + 8);
    if (items > kSequenceMaxItems)
        items = kSequenceMaxItems;  // counted here only; the driver's list stays as it came

    size_t at = start + kSequenceFrameHeader;
    for (uint32_t i = 0; i < items; ++i) {
        // The item's header must fit before its size and type are read. This also keeps at within
        // frameEnd, so the subtraction below cannot wrap.
        if (at + kSequenceItemHeader > frameEnd)
            return false;
        const uint32_t itemSize = ReadU32(list, at);
        const uint32_t type = ReadU32(list, at + 4);
        // A confirmation item carries flags alone; every other type, known or not, must have room
        // for a value too.
        const size_t needed = type == kSequenceItemConfirmation ? kSequenceItemHeader : kSequenceItemWithValue;
        if (itemSize < kSequenceItemHeader || itemSize > frameEnd - at || itemSize < needed)
            return false;
        const uint64_t flags = ReadU64(list, at + 8);
        const uint64_t value = needed == kSequenceItemWithValue ? ReadU64(list, at + 16) : 0;
        SequenceSettingGroup* group = nullptr;
        switch (type) {
        case kSequenceItemExposureTime:
            group = &block->exposureTime;
            *exposure = true;
            break;
        case kSequenceItemEvCompensation:
            group = &block->evCompensation;
            *exposure = true;
            break;
        case kSequenceItemIso:
            group = &block->iso;
            *exposure = true;
            break;
        case kSequenceItemFlash:
            group = &block->flash;
            break;
        case kSequenceItemFocus:
            group = &block->focus;
            *focus = true;
            break;
        case kSequenceItemConfirmation:
            block->confirmationFlags = flags;
            block->confirmationPresent = 1;
            break;
        // An unknown type fills no group but is still stepped over by its own size.
        default:
            break;
        }
        if (group != nullptr) {
            group->flags = flags;
            group->value = value;
            group->present = 1;
        }
        *lastIsFocus = type == kSequenceItemFocus;
        // Advances by the stated size, not by the part that was read, so longer items are passed
        // correctly.
        at += itemSize;
    }
    return true;
}

// Chooses a list and turns all its frames into entries of frames_ before the first is sent. It
// also notices that the current list has been played: MoveToFrame leaves the index at the frame
// count and returns to the load state.
HRESULT PhotoSequenceController::Load()
{
    if (engine_ == nullptr)
        return E_POINTER;
    retries_ = 0;
    if (current_ != nullptr && frameIndex_ >= current_->frameCount) {
        current_->cursor = kSequenceListStart;
        // The new-list branch below is skipped in this call, so a played list leads to the finish
        // state and is not begun again at once.
        current_ = nullptr;
        frameIndex_ = 0;
    } else if (current_ == nullptr && !lists_.empty()) {
        current_ = lists_.front().get();
        current_->cursor = kSequenceListStart;
    }
    if (current_ == nullptr) {
        state_ = kSequenceFinish;
        finishCount_ = 0;
        engine_->HandOverStatistics();
        return S_OK;
    }

    // What the previous frame set reaches one frame further. If frame 0 sets ISO and frame 1 sets
    // nothing, frame 1 still counts as an exposure frame, but frame 2 does not. Focus carries over
    // only when it was the last item of the previous frame.
    bool exposureCarry = false;
    bool focusCarry = false;
    for (uint32_t i = 0; i < current_->frameCount && i < kSequenceMaxFrames; ++i) {
        block_ = {};
        uint32_t frameSize = 0;
        bool focus = focusCarry;
        bool exposure = exposureCarry;
        bool ownExposure = false;
        bool lastIsFocus = false;
        if (!ReadFrame(*current_, &frameSize, &block_, &focus, &ownExposure, &lastIsFocus)) {
            // A list the walk cannot follow is dropped: loading it again would fail again.
            Trace::Write(Trace::kWarning, 0, "photo sequence: frame %u outside the list", i);
            // current_ is owned by lists_, so the entry is found by address and erased, and the
            // pointer is cleared right after. The next Load then finds no current list.
            for (auto it = lists_.begin(); it != lists_.end(); ++it) {
                if (it->get() == current_) {
                    lists_.erase(it);
                    break;
                }
            }
            current_ = nullptr;
            frameIndex_ = 0;
            return E_POINTER;
        }
        exposure = exposure || ownExposure;
        exposureCarry = ownExposure;
        focusCarry = lastIsFocus;

        FrameEntry& frame = frames_[i];
        frame = {};
        // The focus-only hold applies when focus is involved, by itself or carried over, and
        // exposure is not.
        frame.repeatCount = focus && !exposure ? kSequenceHoldFocusOnly : kSequenceHold;
        // Gives each frame its own payload, override and record, while capture_ is shared by all
        // of them and is later sent by the main flash and finish steps.
        const HRESULT hr = engine_->FrameSettings(block_, &frame.payload, &frame.override, &capture_, &records_[i],
                                                  i == 0, focus, exposure);
        Trace::Write(Trace::kVerbose, 0, "photo sequence: frame %u held %u, items %u%u%u%u%u%u", i, frame.repeatCount,
                     block_.flash.present, block_.focus.present, block_.exposureTime.present,
                     block_.evCompensation.present, block_.iso.present, block_.confirmationPresent);
        if (FAILED(hr)) {
            // The list stays current and the next Load does not rewind it, so without this the
            // retry would read frame 0 from the middle of the list.
            current_->cursor = kSequenceListStart;
            return hr;
        }
        // Set after FrameSettings, which is handed the whole payload and could overwrite these
        // fields.
        frame.payload.confirmationFlags = block_.confirmationPresent != 0 ? block_.confirmationFlags : 0;
        frame.payload.frameIndex = i;
        frame.payload.unsent = 1;
        if (i == 0) {
            // Begin tests these settings, and EndPreparation computes the first frame from them
            // again.
            firstSettings_ = block_;
            firstExposure_ = exposure;
        }
        current_->cursor += frameSize;
    }
    state_ = kSequenceBegin;
    engine_->KeepStatistics();
    return S_OK;
}

// Decides how the first frame starts. Frames go out at once when the engine blocks, when the
// settings can act immediately or when no preparation is asked for; otherwise the first settings
// are applied ahead of time and the preparation waits for focus and flash.
HRESULT PhotoSequenceController::Begin()
{
    frameIndex_ = 0;
    repeat_ = CounterFor(frames_[0].repeatCount);
    if (engine_ == nullptr)
        return E_POINTER;
    const bool blocking = engine_->BlockingTest();
    if (blocking || engine_->ImmediateTest(firstSettings_)) {
        state_ = kSequenceFrame;
    } else if (engine_->PreparationTest(firstSettings_)) {
        state_ = kSequencePrepare;
        engine_->SaveAndApply(firstSettings_, &saved_);
        savedApplied_ = true;
        // Both tests run: the flash test starts the flash states when it asks to wait.
        const bool focusWait = engine_->FocusNotReady();
        const bool flashWait = engine_->FlashNotReady();
        if (!focusWait && !flashWait) {
            // Nothing has to wait, so the engine gets its own values back and the frame brings its
            // settings through its override.
            RestoreSaved();
            state_ = kSequenceFrame;
        }
    } else {
        state_ = kSequenceFrame;
    }
    return S_OK;
}

HRESULT PhotoSequenceController::Send(const PhotoSequencePayload& payload)
{
    if (control_ == nullptr)
        return E_POINTER;
    return Driver::SetProperty(control_, Driver::KSPROPSETID_PhotoSequence, 0, &payload, sizeof(payload));
}

// Keeps the normal 3A running and sends a payload that is zero except for the frame number.
HRESULT PhotoSequenceController::IdleStep(uint32_t frameNumber)
{
    engine_->Run3AAndWex();
    PhotoSequencePayload payload = {};
    payload.frameNumber = frameNumber;
    return Send(payload);
}

HRESULT PhotoSequenceController::PrepareStep(uint32_t frameNumber)
{
    if (engine_ == nullptr)
        return E_POINTER;
    engine_->PrepareStep(frameNumber);
    HRESULT hr = S_OK;
    // Tested after the engine's step because SendNextFrame changes the state and
    // SendMainFlashFrame sets the flag. In both cases a payload has already gone out, and a second
    // one for this step is held back.
    if (state_ == kSequencePrepare && !mainFlashSent_) {
        // A copy is changed, so the stored payload keeps its unsent mark and flash words for the
        // real send.
        PhotoSequencePayload payload = frames_[frameIndex_].payload;
        payload.frameNumber = frameNumber;
        payload.lastRepeat = 0;
        payload.unsent = 0;
        payload.mainFlashOrFirstFinish = 0;
        payload.mainFlashOrFirstFinish2 = 0;
        payload.word60 = 0;
        hr = Send(payload);
    } else if (mainFlashSent_) {
        mainFlashSent_ = false;
    }
    return hr;
}

// Selects a frame and loads its repeat counter. Past the end, the index becomes the frame count,
// which is how Load recognises a played list; for a list of 3 frames, asking for frame 3 leaves
// the index at 3.
void PhotoSequenceController::MoveToFrame(uint32_t frame)
{
    if (current_ == nullptr || frame >= current_->frameCount || frame >= kSequenceMaxFrames) {
        frameIndex_ = current_ != nullptr ? current_->frameCount : 0;
        state_ = kSequenceLoad;
        return;
    }
    frameIndex_ = frame;
    repeat_ = CounterFor(frames_[frame].repeatCount);
}

HRESULT PhotoSequenceController::FrameStep(uint32_t frameNumber)
{
    if (frameIndex_ >= kSequenceMaxFrames) {
        state_ = kSequenceLoad;
        return S_OK;
    }
    // MoveToFrame may change frameIndex_ below, while the metadata at the end must still describe
    // the frame just sent.
    const uint32_t index = frameIndex_;
    FrameEntry& frame = frames_[index];
    frame.payload.frameNumber = frameNumber;
    frame.payload.lastRepeat = repeat_ == 0 ? 1u : 0u;
    const HRESULT hr = Send(frame.payload);
    // The stored payload is sent again on each repeat, so these marks go out with the first
    // attempt only.
    frame.payload.unsent = 0;
    frame.payload.mainFlashOrFirstFinish = 0;
    frame.payload.mainFlashOrFirstFinish2 = 0;
    frame.payload.word60 = 0;

    // A failed send leaves the counter as it is and the same repeat is tried on the next step.
    // Once the retries are used up the failure counts as sent, so a refusing driver cannot hold
    // the sequence on one frame.
    if (SUCCEEDED(hr) || retries_ >= kSequenceSendRetries) {
        if (repeat_ == 0)
            MoveToFrame(index + 1);
        else
            --repeat_;
        retries_ = 0;
    } else {
        ++retries_;
    }

    // Runs whether or not the send succeeded, with the override of the frame just sent.
    engine_->RunFrame(frame.override);
    if (aeRecord_)
        engine_->KeepFrameResult(&aeRecord_->result);
    CopyRecordToSlot(index, false);
    return hr;
}

HRESULT PhotoSequenceController::FinishStep(uint32_t frameNumber)
{
    // The first finishing step marks the payload and hands the kept exposure result to the engine;
    // later steps only repeat the payload without the marks.
    if (finishCount_ == 0) {
        capture_.payload.mainFlashOrFirstFinish = 1;
        capture_.payload.mainFlashOrFirstFinish2 = 1;
        if (engine_ != nullptr && aeRecord_)
            engine_->FinishHandOver(&aeRecord_->result);
    }
    // Reached one step after the last finishing send; this step sends nothing and only returns to
    // idle.
    if (finishCount_ >= kSequenceFinishSends) {
        state_ = kSequenceIdle;
        return S_OK;
    }
    capture_.payload.frameNumber = frameNumber;
    ++finishCount_;
    const HRESULT hr = Send(capture_.payload);
    capture_.payload.mainFlashOrFirstFinish = 0;
    capture_.payload.mainFlashOrFirstFinish2 = 0;
    return hr;
}

void PhotoSequenceController::CopyRecordToSlot(uint32_t frame, bool mainFlash)
{
    if (engine_ == nullptr || frame >= kSequenceMaxFrames)
        return;
    FrameMetadataSlot* slot = engine_->CurrentMetadataSlot();
    if (slot == nullptr)
        return;
    // The copy at the end covers a run of neighbouring fields from exposureMode through
    // zoomFactor. The check stops the build when the two layouts differ in length.
    static_assert(offsetof(FrameMetadataSlot, zoomFactor) + sizeof(float) - offsetof(FrameMetadataSlot, exposureMode) ==
                      sizeof(SequenceStillExposure),
                  "still-exposure fields");
    SequenceStillExposure still = records_[frame].still;
    // Ten units of 100 ns per unit of exposureTime: 10000 becomes 100000. Zero or less gives 0 and
    // is not cast to unsigned.
    still.exposureTime100ns = still.exposureTime > 0 ? static_cast<uint32_t>(still.exposureTime) * 10u : 0u;
    // Changes the local copy only; the frame's stored record keeps its own flash values.
    if (mainFlash) {
        still.flashFired = 3;
        still.flashEnergy = 100;
    }
    std::memcpy(&slot->exposureMode, &still, sizeof(still));
}

// May be called from every place a preparation can end, because the flag lets only the first call
// after SaveAndApply reach the engine.
void PhotoSequenceController::RestoreSaved()
{
    if (!savedApplied_ || engine_ == nullptr)
        return;
    engine_->Restore(saved_);
    savedApplied_ = false;
}

// Clears the values one by one, because zeroing the whole record would also wipe the pointers and
// counts that Init set up.
void PhotoSequenceController::ClearAeExposure()
{
    if (!aeRecord_)
        return;
    aeRecord_->exposure = {};
    aeRecord_->sensor = {};
    aeRecord_->entry.distance_to_convergence = 0.0f;
    aeRecord_->entry.converged = 0;
}

// Sends the shared capture payload as the main flash frame and gives the engine its own values
// back. The state is left unchanged.
HRESULT PhotoSequenceController::SendMainFlashFrame(uint32_t frameNumber)
{
    capture_.payload.frameNumber = frameNumber;
    capture_.payload.lastRepeat = 1;
    capture_.payload.mainFlashOrFirstFinish = 1;
    capture_.payload.mainFlashOrFirstFinish2 = 1;
    capture_.payload.unsent = 0;
    const HRESULT hr = Send(capture_.payload);
    // Tells PrepareStep that this step's payload has gone out; it clears the flag again.
    mainFlashSent_ = true;
    CopyRecordToSlot(frameIndex_, true);
    RestoreSaved();
    return hr;
}

HRESULT PhotoSequenceController::EndPreparation()
{
    Sync::ScopedLock guard(lock_);
    // Called outside a preparation, this changes nothing.
    if (state_ != kSequencePrepare || engine_ == nullptr)
        return S_FALSE;
    // Only the first frame is ever prepared.
    FrameEntry& frame = frames_[0];
    // FrameSettings is given the stored payload to fill again, so the words Load added afterwards
    // are taken from this copy.
    const PhotoSequencePayload before = frame.payload;
    // Computed anew for the first frame with the same flags as in Load; frame 0 has nothing
    // carried over, so its focus flag is simply the present word.
    const HRESULT hr = engine_->FrameSettings(firstSettings_, &frame.payload, &frame.override, &capture_, &records_[0],
                                              true, firstSettings_.focus.present != 0, firstExposure_);
    frame.payload.confirmationFlags = before.confirmationFlags;
    frame.payload.frameIndex = 0;
    frame.payload.unsent = before.unsent;
    // The save-and-apply of Begin ends here as it does for the main flash.
    RestoreSaved();
    state_ = kSequenceFrame;
    return hr;
}

// Sends the prepared frame once and moves to the one after it, so a preparation at frame 0
// continues with frame 1.
HRESULT PhotoSequenceController::SendNextFrame(uint32_t frameNumber)
{
    if (frameIndex_ >= kSequenceMaxFrames)
        return E_UNEXPECTED;
    PhotoSequencePayload payload = frames_[frameIndex_].payload;
    payload.frameNumber = frameNumber;
    payload.lastRepeat = 0;
    payload.unsent = 0;
    payload.mainFlashOrFirstFinish = 0;
    payload.mainFlashOrFirstFinish2 = 0;
    payload.word60 = 0;
    const HRESULT hr = Send(payload);
    // A preparation that ends here (the focus settled) gives the engine its own values back
    // too; the frames carry their settings in their overrides.
    RestoreSaved();
    MoveToFrame(frameIndex_ + 1);
    // MoveToFrame asks for loading when that was the last frame; overwriting it would keep the
    // sequence from finishing.
    if (state_ != kSequenceLoad)
        state_ = kSequenceFrame;
    ClearAeExposure();
    return hr;
}

}  // namespace Engine
