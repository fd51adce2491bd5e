/*
 * Collects finished focus, exposure and region changes as bits in a block and sends them to the
 * driver in one record. The timer handlers and the region step add bits, and ConfirmChanges later
 * sends and clears them. The region state decides whether an exposure timeout is reported itself
 * or only lets the region step go on.
 */
#include "engine/capture/change_confirmation.h"

#include <cstring>

#include "engine/driver_protocol.h"

namespace Engine {

namespace {

constexpr size_t kMaskOffset = 24;
constexpr size_t kBlockOffset = 24;  // in the property record
// Ties the two offsets to the protocol's own, so a changed record layout stops the build.
static_assert(kBlockOffset + kMaskOffset == Driver::kFocusDriverMaskOffset, "focus-driver record");

}  // namespace

uint32_t ChangeConfirmation::Mask() const
{
    uint32_t mask;
    std::memcpy(&mask, block_ + kMaskOffset, sizeof(mask));
    return mask;
}

void ChangeConfirmation::AddToMask(uint32_t bits)
{
    const uint32_t mask = Mask() | bits;
    std::memcpy(block_ + kMaskOffset, &mask, sizeof(mask));
}

HRESULT ChangeConfirmation::ConfirmChanges(IKsControl* driver)
{
    const uint32_t mask = Mask();
    if (mask == 0)
        return S_FALSE;
    // Timer 0 is cancelled only while its flag says it is pending; the other two are cancelled
    // without such a check.
    if ((mask & kConfirmFocus) && focusTimeoutPending_) {
        focusTimeoutPending_ = false;
        timers_->Cancel(0);
    }
    if (mask & kConfirmExposure)
        timers_->Cancel(1);
    if (mask & kConfirmRegion)
        timers_->Cancel(2);
    Driver::PropertyRecord record = {};
    record.id = Driver::MakeIdentifier(Driver::KSPROPSETID_FocusDriver, 0, Driver::kPropertySet);
    std::memcpy(record.value, block_, sizeof(block_));
    // Sent once: a confirmed change is not confirmed again every frame.
    std::memset(block_ + kMaskOffset, 0, sizeof(uint32_t));
    return Driver::SubmitPropertyRecord(driver, &record);
}

void ChangeConfirmation::StepRegionConfirmation(bool autoFocusAvailable, void (*lockExposure)(void*), void* context)
{
    RegionState& r = region_;
    if (!r.requestActive)
        return;
    // With autofocus, the region waits until its focus run has set focusPartDone.
    if (autoFocusAvailable && !r.focusPartDone)
        return;
    if (r.exposureRegionSet) {
        // The first step sets the count to 1 and starts timer 1. Counting goes on once that timer
        // has set exposureConfirmed, so five more steps bring the count to 6.
        if (r.count == 0) {
            r.count = 1;
            r.exposureConfirmed = false;
            timers_->Schedule(1, kExposureTimerMilliseconds);
        } else if (r.exposureConfirmed) {
            ++r.count;
        }
        if (r.count < kRegionIterations)
            return;
    }
    if (r.lockExposureOnRegion && lockExposure != nullptr)
        lockExposure(context);
    AddToMask(kConfirmRegion);
    r.requestActive = false;
    r.exposureRegionSet = false;
    r.count = 0;
}

void ChangeConfirmation::OnExposureTimer()
{
    // While a region is handled, the timeout only releases the count in StepRegionConfirmation and
    // the exposure bit is not added.
    if (region_.busy || region_.requestActive)
        region_.exposureConfirmed = true;
    else
        AddToMask(kConfirmExposure);
}

void ChangeConfirmation::OnRegionTimer()
{
    region_.requestActive = false;
    region_.exposureRegionSet = false;
    region_.count = 0;
    AddToMask(kConfirmRegion);
}

}  // namespace Engine
