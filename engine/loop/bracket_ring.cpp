// The AE bracketing ring: AE plans the whole bracket when it starts, each planned exposure in
// a bracket slot of its own, and the planned exposures are then handed to the sensor frame by
// frame while pass-through advances the results ring from the planned slots instead of the
// latest AE result. Every copy is bounded by what a slot holds, whatever count AE reports.
#include "base/trace.h"
#include "engine/loop/frame_loop.h"

namespace Engine {

void FrameLoop::InitBracketSlots()
{
    bracket_.slots.InitSlots();
    for (uint32_t& count : bracket_.entryCounts)
        count = 1;
}

void FrameLoop::StartBracket(uint16_t requestedCount)
{
    bracket_.requested = true;
    bracket_.running = true;
    bracket_.requestedCount = requestedCount;
    bracket_.index = 0;
}

const qv_oxa_ae_results* FrameLoop::RunBracketAe()
{
    if (!bracket_.requested || !bracket_.running)
        return nullptr;
    bool skipped = false;
    const qv_oxa_ae_results* out = nullptr;
    if (bracket_.index == 0)
        aeInput_.exposure_count = bracket_.requestedCount;
    if (bracket_.index != 0 && !LastExposureOfSet()) {
        skipped = true;
    } else {
        qv_oxa_ae_results* result = nullptr;
        if (Api().aeRun(context_.oxa, &aeInput_, &result) == 0 && result != nullptr && result->exposures != nullptr &&
            result->exposure_count != 0) {
            out = result;
            // Each planned exposure keeps a slot of its own, so that the frame-by-frame hand-over
            // can pick any of them; the plan is taken when the bracket starts.
            if (bracket_.index == 0) {
                const uint32_t planned =
                    result->exposure_count < BracketState::kSlots ? result->exposure_count : BracketState::kSlots;
                for (uint32_t e = 0; e < planned; ++e) {
                    ResultSlot* slot = bracket_.slots.Slot(static_cast<int32_t>(e), BracketState::kSlots);
                    bracket_.slots.SetIndex(static_cast<int32_t>(e));
                    AeResultRing::SetExposureCount(slot, 1);
                    bracket_.entryCounts[e] = 1;
                    qv_oxa_ae_results one = *result;
                    one.exposures = &result->exposures[e];
                    one.exposure_count = 1;
                    bracket_.slots.CopyAeResults(&one, slot, 0, 0, currentTail_, BracketState::kSlots);
                    Trace::Write(Trace::kVerbose, 0, "bracket slot %u", e);
                }
            }
            if (result->exposure_count < bracket_.requestedCount) {
                Trace::Write(Trace::kInfo, 0, "bracket: AE planned %u of %u", result->exposure_count,
                             bracket_.requestedCount);
                bracket_.requestedCount = static_cast<uint16_t>(result->exposure_count);
            }
            if (bracket_.index == 0) {
                // Bracket start: the next pass-through refills every result slot from the plan,
                // so the slots the sensor's frames are read against hold the bracket.
                if (context_.results != nullptr)
                    context_.results->RequestRefill();
                bracket_.framesPending = MultiExposure() ? 0 : 1;
            }
        } else {
            skipped = true;
        }
    }
    if (bracket_.index >= Depth() || (skipped && LastExposureOfSet())) {
        Trace::Write(Trace::kInfo, 0, "bracket ends at %u", bracket_.index);
        bracket_.running = false;
        bracket_.index = 0;
        bracket_.framesPending = 0;
    }
    return out;
}

void FrameLoop::ApplyBracketAe()
{
    if (!bracket_.requested || !bracket_.running)
        return;
    uint32_t k = MultiExposure() ? bracket_.index : (Depth() + bracket_.index - 1u) & 0xFFFFu;
    // A requested count of 0 (nothing planned) selects the first slot.
    const uint32_t last = bracket_.requestedCount != 0 ? bracket_.requestedCount - 1u : 0u;
    if (k > last)
        k = last;
    if (k >= BracketState::kSlots)
        k = BracketState::kSlots - 1;
    ApplyAeResults(&bracket_.slots.Slot(static_cast<int32_t>(k), BracketState::kSlots)->result);
    if (!MultiExposure()) {
        ++bracket_.index;
        Trace::Write(Trace::kVerbose, 0, "bracket frame %u from slot %u", bracket_.index, k);
    }
}

void FrameLoop::PassThrough(uint32_t exposureCount, const qv_oxa_ae_results* result)
{
    AeResultRing* results = context_.results;
    if (results == nullptr || exposureCount == 0 || result == nullptr)
        return;
    const uint32_t depth = Depth();
    const uint32_t steps = results->TakeReset() ? depth : 1;
    const bool fromBracket = bracket_.requested && bracket_.running && steps == depth;
    const uint32_t last = bracket_.requestedCount != 0 ? bracket_.requestedCount - 1u : 0u;
    for (uint32_t step = 0; step < steps; ++step) {
        results->SetIndex((results->Index() + 1) % static_cast<int32_t>(depth));
        ResultSlot* slot = results->Slot(results->Index(), depth);
        if (slot == nullptr)
            return;
        const qv_oxa_ae_results* source = result;
        if (fromBracket) {
            uint32_t k = MultiExposure() ? bracket_.index : step;
            if (k > last)
                k = last;
            if (k >= BracketState::kSlots)
                k = BracketState::kSlots - 1;
            source = &bracket_.slots.Slot(static_cast<int32_t>(k), BracketState::kSlots)->result;
        }
        if (source == &slot->result)
            continue;  // the slot already holds it
        AeResultRing::SetExposureCount(slot, source->exposure_count);
        for (uint32_t e = 0; e < slot->result.exposure_count; ++e)
            results->CopyAeResults(source, slot, e, e, currentTail_, depth);
    }
}

}  // namespace Engine
