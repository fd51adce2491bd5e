/*
 * Turns a sequence frame's items into concrete AE and AF input values and lends them to the frame
 * loop. SettingsFromBlock does the translation for the rest of the code, and Apply writes its
 * result into the live inputs. Those inputs are shared with the 3A, so changes are bracketed:
 * SaveAndApply pairs with Restore across calls, while RunFrame puts back what it changed before it
 * returns. Exposure results travel the other way, from the current result slot through
 * KeepFrameResult into the sequence's record, which FinishHandOver passes to the loop. The kept
 * statistics follow a similar keep-then-hand-over order.
 */
#include "engine/capture/photo_sequence_engine.h"

#include <cstring>
#include <limits>
#include <new>

#include "base/trace.h"
#include "engine/frame_metadata_ring.h"
#include "engine/setup/engine_3a.h"

namespace Engine {

namespace {

// Step sizes of the compensation item's flags (sixth, quarter, third, half, whole EV).
float EvStep(uint64_t flags)
{
    // The lowest set bit wins when several are set, and no known bit means whole EV steps. Three
    // steps with flag 4 give 3 * 1/3 = 1 EV.
    if ((flags & 1) != 0)
        return 1.0f / 6.0f;
    if ((flags & 2) != 0)
        return 0.25f;
    if ((flags & 4) != 0)
        return 1.0f / 3.0f;
    if ((flags & 8) != 0)
        return 0.5f;
    return 1.0f;
}

// The low 32 flag bits must equal one preset exactly, so 16 gives ISO 200, but a combination such
// as 24 matches nothing and falls back to -1, automatic.
int32_t IsoPreset(uint64_t flags)
{
    static const struct {
        uint64_t flag;
        int32_t iso;
    } kPresets[] = {{8, 100}, {16, 200}, {32, 400}, {64, 800}, {128, 1600}, {256, 3200}};
    for (const auto& preset : kPresets) {
        if ((flags & 0xFFFFFFFFull) == preset.flag)
            return preset.iso;
    }
    return -1;
}

int32_t Clamp32(uint64_t value, int32_t maximum)
{
    // The comparison is made in 64 bits before narrowing, so a huge driver value saturates at the
    // maximum instead of wrapping to a negative number, which the settings would read as
    // automatic.
    return value > static_cast<uint64_t>(maximum) ? maximum : static_cast<int32_t>(value);
}

// The AE input words the save and restore routines keep.
enum SavedWord { kSavedEv, kSavedProgram, kSavedTime, kSavedIso, kSavedGain, kSavedFlash, kSavedFocusMode };

}  // namespace

SequenceFrameSettings SettingsFromBlock(const SequenceSettingsBlock& block)
{
    SequenceFrameSettings s = {};
    // Zero is a usable value for these fields, so -1 stands for "not set" and survives wherever an
    // item is absent or not manual.
    s.exposureTimeUs = -1;
    s.iso = -1;
    s.flashMode = -1;
    s.lensPosition = -1;
    if (block.exposureTime.present != 0) {
        s.presentMask |= 1u << kSequenceItemExposureTime;
        // A present item without the manual flag still sets its mask bit but leaves -1, which
        // makes Apply write automatic rather than leave the old time alone. Dividing by 10 gives
        // microseconds: a value of 333333 becomes 33333.
        if ((block.exposureTime.flags & kSequenceFlagManual) != 0)
            s.exposureTimeUs = Clamp32(block.exposureTime.value / 10, std::numeric_limits<int32_t>::max());
    }
    if (block.evCompensation.present != 0) {
        s.presentMask |= 1u << kSequenceItemEvCompensation;
        // The step count is signed and sits in the low 32 bits: 0xFFFFFFFD reads as -3, which with
        // flag 8 gives -1.5 EV.
        const int32_t steps = static_cast<int32_t>(static_cast<uint32_t>(block.evCompensation.value));
        s.evCompensation = static_cast<float>(steps) * EvStep(block.evCompensation.flags);
    }
    if (block.iso.present != 0) {
        s.presentMask |= 1u << kSequenceItemIso;
        // Manual takes precedence over automatic, and the preset flags count only when neither is
        // set. The 16-bit limit matters because Apply narrows the value to int16_t for the AE
        // input.
        if ((block.iso.flags & kSequenceFlagManual) != 0)
            s.iso = Clamp32(block.iso.value, std::numeric_limits<int16_t>::max());
        else if ((block.iso.flags & kSequenceFlagAutomatic) == 0)
            s.iso = IsoPreset(block.iso.flags);
    }
    if (block.flash.present != 0) {
        s.presentMask |= 1u << kSequenceItemFlash;
        // Flash-mode flags: 4 automatic, 1 or 2 on, 0 off; as the AE input's flash mode.
        const uint64_t mode = block.flash.flags & 0xFFFFFFFFull;
        // The automatic bit is tested first, so flags of 5 give mode 0, not 1. Flags of 0 mean an
        // explicit off, mode 2, which differs from the -1 left when there is no flash item.
        s.flashMode = (mode & 4) != 0 ? 0 : (mode & 3) != 0 ? 1 : 2;
    }
    if (block.focus.present != 0) {
        s.presentMask |= 1u << kSequenceItemFocus;
        if ((block.focus.flags & kSequenceFlagManual) != 0)
            s.lensPosition = Clamp32(block.focus.value, std::numeric_limits<int32_t>::max());
    }
    if (block.confirmationPresent != 0)
        s.presentMask |= 1u << kSequenceItemConfirmation;
    return s;
}

void EnginePhotoSequence::Run3AAndWex()
{
    engine_->Loop().Run3AAndWex(0);
}

HRESULT EnginePhotoSequence::FrameSettings(const SequenceSettingsBlock& block, PhotoSequencePayload* payload,
                                           SequenceFrameOverride* override, SequenceCaptureRecord* capture,
                                           SequenceExposureRecord* record, bool first, bool, bool)
{
    if (payload == nullptr || override == nullptr || capture == nullptr || record == nullptr)
        return E_POINTER;
    const SequenceFrameSettings settings = SettingsFromBlock(block);
    // Only the settings part of the payload is written; the index, counters and confirmation flags
    // stay as the caller filled them.
    payload->settings = settings;
    *override = {};
    override->settings = settings;

    *record = {};
    SequenceStillExposure& still = record->still;
    // The current result supplies whatever the frame leaves automatic. Without a slot or an
    // exposure in it, time and ISO are recorded as 0 and both gains as 1.
    const ResultSlot* slot = engine_->Loop().CurrentResultSlot();
    const qv_oxa_exposure_parameters* now =
        slot != nullptr && slot->result.exposure_count != 0 ? slot->result.exposures[0].exposure : nullptr;
    still.exposureMode = settings.exposureTimeUs > 0 ? 1u : 0u;
    still.exposureCompensationEv = settings.evCompensation;
    still.exposureTime = settings.exposureTimeUs > 0 ? settings.exposureTimeUs : (now != nullptr ? now->exposure_time_us : 0);
    still.analogGain = now != nullptr ? now->analog_gain : 1.0f;
    still.digitalGain = now != nullptr ? now->digital_gain : 1.0f;
    still.isoSpeed = settings.iso > 0 ? settings.iso : (now != nullptr ? now->iso : 0);
    still.isoSetting = settings.iso > 0 ? static_cast<uint32_t>(settings.iso) : 0xFFFFFFFFu;
    still.flashFired = settings.flashMode == 1 ? 1u : 0u;
    still.zoomFactor = 1.0f;
    if (first) {
        // Copied after the settings went into the payload, so the capture record carries them too.
        capture->payload = *payload;
        capture->payload.frameIndex = 0;
    }
    return S_OK;
}

void EnginePhotoSequence::KeepStatistics()
{
    // Cleared first so that a failed allocation leaves the buffer empty, which HandOverStatistics
    // takes as nothing to hand over.
    keptStatistics_.clear();
    try {
        keptStatistics_.assign(engine_->Loop().StatisticsBuffer(),
                               engine_->Loop().StatisticsBuffer() + kStatisticsBufferBytes);
    } catch (const std::bad_alloc&) {
        Trace::Write(Trace::kWarning, 0, "photo sequence: no statistics copy");
    }
}

void EnginePhotoSequence::HandOverStatistics()
{
    // The frame the sequence was loaded on saw the scene without the sequence's settings;
    // the 3A goes on from it rather than from the sequence's last frame.
    if (!keptStatistics_.empty()) {
        const HRESULT hr = engine_->Loop().HandOverStatisticsCopy(keptStatistics_.data(), keptStatistics_.size());
        if (FAILED(hr))
            Trace::Write(Trace::kWarning, 0, "photo sequence: kept statistics 0x%08lx", static_cast<unsigned long>(hr));
    }
    // Swapping with an empty vector releases the memory, which clear() would keep, and a second
    // call then finds nothing to hand over.
    std::vector<uint8_t>().swap(keptStatistics_);
}

void EnginePhotoSequence::SaveAndApply(const SequenceSettingsBlock& first, SequenceSavedExposure* saved)
{
    // This is a reference to the live input, so each word has to be saved before Apply overwrites
    // it. Floats are kept as raw bits and ISO is widened with its sign, so Restore gets the exact
    // values back, -1 included.
    const qv_oxa_ae_input& ae = engine_->Loop().AeInput();
    std::memcpy(&saved->words[kSavedEv], &ae.ev_shift, sizeof(uint32_t));
    saved->words[kSavedProgram] = ae.program_mode;
    saved->words[kSavedTime] = static_cast<uint32_t>(ae.manual_exposure_time_us);
    saved->words[kSavedIso] = static_cast<uint32_t>(static_cast<int32_t>(ae.manual_iso));
    std::memcpy(&saved->words[kSavedGain], &ae.manual_analog_gain, sizeof(uint32_t));
    saved->words[kSavedFlash] = static_cast<uint32_t>(ae.flash_mode);
    saved->words[kSavedFocusMode] = engine_->Loop().AfInput().mode;
    Apply(SettingsFromBlock(first));
}

void EnginePhotoSequence::Restore(const SequenceSavedExposure& saved)
{
    qv_oxa_ae_input& ae = engine_->Loop().AeInput();
    std::memcpy(&ae.ev_shift, &saved.words[kSavedEv], sizeof(uint32_t));
    ae.program_mode = saved.words[kSavedProgram];
    ae.manual_exposure_time_us = static_cast<int32_t>(saved.words[kSavedTime]);
    ae.manual_iso = static_cast<int16_t>(static_cast<int32_t>(saved.words[kSavedIso]));
    std::memcpy(&ae.manual_analog_gain, &saved.words[kSavedGain], sizeof(uint32_t));
    ae.flash_mode = static_cast<int32_t>(saved.words[kSavedFlash]);
    qv_oxa_af_input& af = engine_->Loop().AfInput();
    af.mode = saved.words[kSavedFocusMode];
    // Drops only a pointer that Apply planted; manual focus data owned by others is left in place.
    if (af.manual == &manualFocus_ && af.mode != 3)
        af.manual = nullptr;
}

void EnginePhotoSequence::Apply(const SequenceFrameSettings& s)
{
    qv_oxa_ae_input& ae = engine_->Loop().AeInput();
    // Exposure time, compensation and ISO go by the mask, so a present automatic item writes -1,
    // while an absent one leaves the input untouched. Flash and focus go by value instead: a
    // negative one changes nothing.
    if ((s.presentMask & (1u << kSequenceItemExposureTime)) != 0)
        ae.manual_exposure_time_us = s.exposureTimeUs;
    if ((s.presentMask & (1u << kSequenceItemEvCompensation)) != 0)
        ae.ev_shift = s.evCompensation;
    if ((s.presentMask & (1u << kSequenceItemIso)) != 0)
        ae.manual_iso = static_cast<int16_t>(s.iso);
    if (s.flashMode >= 0)
        ae.flash_mode = s.flashMode;
    if (s.lensPosition >= 0) {
        // The AF input stores a pointer, not a copy, so the data lives in a member that outlasts
        // this call.
        manualFocus_ = {};
        manualFocus_.kind = 2;
        manualFocus_.lens_position = s.lensPosition;
        qv_oxa_af_input& af = engine_->Loop().AfInput();
        af.mode = 3;
        af.manual = &manualFocus_;
    }
}

bool EnginePhotoSequence::ImmediateTest(const SequenceSettingsBlock& first)
{
    // The exact opposite of PreparationTest: a first frame with no focus item and flash mode 0, 2
    // or -1 passes here, while a focus item of any kind or flash mode 1 needs preparation.
    return first.focus.present == 0 && SettingsFromBlock(first).flashMode != 1;
}

bool EnginePhotoSequence::PreparationTest(const SequenceSettingsBlock& first)
{
    return first.focus.present != 0 || SettingsFromBlock(first).flashMode == 1;
}

bool EnginePhotoSequence::FocusNotReady()
{
    return engine_->Queues().Focus().Running();
}

bool EnginePhotoSequence::FlashNotReady()
{
    // A first frame whose flash item asks for the flash is prepared by the still-capture
    // states (pre-flash, flash wait, main flash) before it plays.
    if (engine_->PhotoSequence().FirstFrameSettings().flash.present == 0)
        return false;
    // Asks with the flash mode now in the AE input, not with the one in the first frame's item.
    return engine_->Queues().SequenceFlashNeeded(engine_->Loop().AeInput().flash_mode);
}

void EnginePhotoSequence::PrepareStep(uint32_t frameNumber)
{
    // The side loop: while the capture states prepare the flash they make the frame's step
    // and move the sequence on themselves.
    if (engine_->Queues().Capture().StepSequence(frameNumber))
        return;
    // The 3A runs before the two tests, and the frame is sent only once focus has stopped running
    // and exposure has converged; until then each call just runs the 3A again.
    engine_->Loop().Run3AAndWex(0);
    if (!FocusNotReady() && engine_->Queues().ExposureConverged()) {
        const HRESULT hr = engine_->PhotoSequence().SendNextFrame(frameNumber);
        if (FAILED(hr))
            Trace::Write(Trace::kWarning, 0, "photo sequence: first frame 0x%08lx", static_cast<unsigned long>(hr));
    }
}

void EnginePhotoSequence::RunFrame(const SequenceFrameOverride& override)
{
    FrameLoop& loop = engine_->Loop();
    // The whole AE input is copied by value, so anything changed in it during the run is undone as
    // well, not just what Apply wrote. For AF, mode and manual pointer suffice because Apply
    // touches nothing else there.
    const qv_oxa_ae_input ae = loop.AeInput();
    const uint32_t focusMode = loop.AfInput().mode;
    const qv_oxa_af_manual* focusManual = loop.AfInput().manual;
    Apply(override.settings);
    loop.Run3AAndWex(0);
    loop.AeInput() = ae;
    loop.AfInput().mode = focusMode;
    loop.AfInput().manual = focusManual;
}

FrameMetadataSlot* EnginePhotoSequence::CurrentMetadataSlot()
{
    FrameMetadataRing* ring = engine_->MetadataRing();
    return ring != nullptr ? ring->CurrentSlot() : nullptr;
}

void EnginePhotoSequence::KeepFrameResult(qv_oxa_ae_results* record)
{
    const ResultSlot* slot = engine_->Loop().CurrentResultSlot();
    // On any early return the record keeps its earlier contents and count.
    if (record == nullptr || record->exposures == nullptr || slot == nullptr || slot->result.exposure_count == 0)
        return;
    const qv_oxa_ae_exposure_result& from = slot->result.exposures[0];
    qv_oxa_ae_exposure_result& to = record->exposures[0];
    if (from.exposure == nullptr || to.exposure == nullptr)
        return;
    *to.exposure = *from.exposure;
    // Values are copied into storage the record already points to; taking over the slot's pointers
    // instead would tie the record to the slot's later contents.
    if (from.sensor_exposure != nullptr && to.sensor_exposure != nullptr)
        *to.sensor_exposure = *from.sensor_exposure;
    to.distance_to_convergence = from.distance_to_convergence;
    to.converged = from.converged;
    // Marks the record as filled, which FinishHandOver checks before it passes the result on.
    record->exposure_count = 1;
}

void EnginePhotoSequence::FinishHandOver(const qv_oxa_ae_results* result)
{
    // Only an exposure a played frame left is handed on: a record the sequence cleared would
    // give the sensor no exposure at all.
    resultHandedOver_ = false;
    // The flag was cleared above, so a refused record also wipes the mark of an earlier hand-over.
    // An exposure time of 0 or less counts as no exposure.
    if (result == nullptr || result->exposure_count == 0 || result->exposures == nullptr ||
        result->exposures[0].exposure == nullptr || result->exposures[0].exposure->exposure_time_us <= 0)
        return;
    resultHandedOver_ = true;
    engine_->Loop().PassThrough(1, result);
}

}  // namespace Engine
