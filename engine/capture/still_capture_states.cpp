/*
 * Takes one kept still trigger through exposure wait, pre-flash, flash wait and main flash, one
 * step per call. OnTrigger picks the first state, Step and its helpers move it on, and Capture
 * sends the kept record or, with photo sequences, starts the main-flash countdown or ends the
 * sequence's preparation. The checks read the conditions in c_, so these must be set before a
 * trigger or a step. countdown_ serves both the frames before a sequence's main flash and the
 * frames after a flash.
 */
#include "engine/capture/still_capture_states.h"

#include <cstring>

#include "base/trace.h"
#include "engine/capture/photo_sequence.h"
#include "engine/engine_services.h"

namespace Engine {

namespace {

// The trigger is sent as it arrived: its identifier and the first value words.
constexpr size_t kKeptTriggerBytes = 32;

}  // namespace

void StillCaptureStates::OnTrigger(const Driver::PropertyRecord& request)
{
    // Clearing the whole record keeps the bytes past the first 32 from holding parts of an earlier
    // trigger.
    std::memset(&kept_, 0, sizeof(kept_));
    std::memcpy(&kept_, &request, kKeptTriggerBytes);
    // Must be set before the mode 1 capture below, since Capture submits nothing without a pending
    // still.
    pending_ = true;
    stepCounter_ = 0;
    if (c_.captureMode == 1) {
        // The still stream runs no 3A iteration: the capture goes at once.
        state_ = kCaptureNow;
        Capture();
        return;
    }
    // FlashNeeded has already set the state when it returns true.
    if (FlashNeeded())
        return;
    if (!ExposureReady()) {
        state_ = kExposureWait;
        return;
    }
    state_ = kStart;
}

void StillCaptureStates::SetFlashFields(uint32_t fields)
{
    flashFields_ = fields;
    host_->SetFlashFields(fields);
}

bool StillCaptureStates::ExposureReady()
{
    return c_.exposureLocked || c_.configurationInvalid || host_->ExposureConverged();
}

// More than a test: a true result also clears the flash statuses seen and sets the next state.
// Mode 2 takes the flash only without secondStillFlag, mode 3 only with redEye, mode 1 never.
bool StillCaptureStates::FlashNeeded()
{
    if (!c_.hasFlash || c_.exposureLocked || c_.lowLightArmed || c_.flashMode == 1 || c_.torchOn)
        return false;
    const int32_t m = c_.captureMode;
    if (!(m == 0 || m == 4 || (m == 2 && !c_.secondStillFlag) || (m == 3 && c_.redEye)))
        return false;
    for (bool& seen : statusSeen_)
        seen = false;
    // In mode 4 the frames after a flash may still be counting down, so the pre-flash is parked in
    // subState_ and StepFlashDone takes it up at zero.
    if (m == 4 && state_ == kFlashDone)
        subState_ = kPreFlash;
    else
        state_ = kPreFlash;
    return true;
}

void StillCaptureStates::StartStep()
{
    if (FlashNeeded())
        return;
    if (ExposureReady()) {
        Capture();
        return;
    }
    state_ = kExposureWait;
    stepCounter_ = 0;
}

void StillCaptureStates::Step()
{
    switch (state_) {
    case kStart:
        StartStep();
        break;
    // The 3A runs before the test, so with a limit of 3 the third step captures at the latest,
    // converged or not.
    case kExposureWait: {
        host_->Run3A();
        ++stepCounter_;
        const uint32_t limit = c_.platformTag == kPlatformBRN2 ? kExposureFramesBrn2 : kExposureFrames;
        // With the flash path on, converged exposure is not enough: white balance must be locked
        // or the flash ratio below 0.02.
        const bool flashSettled = !c_.flashPath || c_.whiteBalanceLocked || c_.flashRatio < 0.02f;
        if ((host_->ExposureConverged() && flashSettled) || stepCounter_ >= limit)
            Capture();
        break;
    }
    case kPreFlash: {
        flashState_ = c_.flashMode;
        SetFlashFields(kPreFlashField);
        host_->Run3A();
        const uint32_t decision = host_->FlashDecision();
        // Decisions 0 and 3 capture in this step; 1 and 2 go through the flash wait.
        if (decision == 0 || decision == 3) {
            Capture();
            if (decision == 0)
                flashState_ = 2;
        } else {
            state_ = kFlashWait;
            flashWaitFrames_ = 0;
        }
        break;
    }
    case kFlashWait:
        FlashWaitStep();
        break;
    case kMainFlash:
        if (!c_.photoSequences) {
            // In mode 4 the flash-done state outlives pending_, so Active() is false while
            // StepFlashDone counts down from 4.
            if (host_->DriverFlashStatus() == 3) {
                pending_ = false;
                flashState_ = 2;
                state_ = kIdle;
                SetFlashFields(0);
                if (c_.captureMode == 4) {
                    state_ = kFlashDone;
                    countdown_ = 4;
                }
            }
        } else if (countdown_ == 0 || --countdown_ == 0) {
            // The sequence's flash frame: the ISP configures this frame for the main flash
            // and the driver hears it is the main-flash frame of the sequence.
            SetFlashFields(kMainFlashField);
            // Reached on the fourth step of a countdown from 4. The state moves on even when the
            // send below fails.
            state_ = kFlashDone;
            countdown_ = kSequenceFlashDoneFrames;
            if (sequence_ != nullptr) {
                const HRESULT hr = sequence_->SendMainFlashFrame(frameNumber_);
                if (FAILED(hr))
                    Trace::Write(Trace::kWarning, 0, "photo sequence: main-flash frame 0x%08lx",
                                 static_cast<unsigned long>(hr));
            }
        }
        break;
    case kCaptureNow:
        Capture();
        break;
    default:
        host_->Run3A();
        break;
    }
}

void StillCaptureStates::FlashWaitStep()
{
    // The mask keeps the status inside the four entries of statusSeen_. Up to 30 steps may wait;
    // the 31st captures whatever the status.
    const uint32_t status = host_->DriverFlashStatus() & 3u;
    if (status == 1 || ++flashWaitFrames_ > kFlashWaitFrames) {
        Capture();
        return;
    }
    // Statuses 0 and 3 are taken once each; a repeat only passes the slot on, without a 3A run.
    if (status == 0 || status == 3) {
        if (statusSeen_[status]) {
            host_->RepublishCurrentSlot();
            return;
        }
    }
    // Marked before the comparison, so a 0 or 3 that differs from the decision is used up too,
    // until FlashNeeded clears the marks.
    statusSeen_[status] = true;
    const uint32_t decision = host_->FlashDecision();
    if (status != decision) {
        host_->RepublishCurrentSlot();
        return;
    }
    host_->Run3A();
    if (decision == 3)
        Capture();
}

void StillCaptureStates::Capture()
{
    if (c_.photoSequences) {
        // The sequence sends its own frames; the trigger is not sent. A main flash is counted
        // down in state 5; a preparation the flash check found needs no flash ends here and
        // the sequence plays its frames.
        const uint32_t decision = host_->FlashDecision();
        const bool mainFlash = decision == 3;
        state_ = mainFlash ? kMainFlash : kIdle;
        countdown_ = mainFlash ? kSequenceMainFlashFrames : 0;
        if (!mainFlash)
            SetFlashFields(0);
        if (sequence_ != nullptr && decision == 0 && sequence_->State() == kSequencePrepare) {
            const HRESULT hr = sequence_->EndPreparation();
            if (FAILED(hr))
                Trace::Write(Trace::kWarning, 0, "photo sequence: preparation 0x%08lx", static_cast<unsigned long>(hr));
        }
        return;
    }
    if (!pending_) {
        Trace::Write(Trace::kWarning, 0, "capture without a pending still");
        return;
    }
    if (c_.captureMode == 4) {
        host_->MarkParameterBuffer(true);
        SetFlashFields(kPreFlashField);
        host_->Run3A();
    }
    // The low-light run comes with the low-light capture; until then none is armed.
    const HRESULT hr = host_->SubmitTrigger(kept_);
    // A failed send is not tried again; the state moves on as after a good one.
    if (FAILED(hr))
        Trace::Write(Trace::kWarning, 0, "still trigger not sent: 0x%08lx", static_cast<unsigned long>(hr));
    else
        ++triggersSent_;
    // Read after the 3A run mode 4 has just made. In modes 3 and 4 decision 3 keeps the still
    // pending, so that Step can wait for the main flash.
    const uint32_t decision = host_->FlashDecision();
    if (decision == 3 && (c_.captureMode == 3 || c_.captureMode == 4)) {
        state_ = kMainFlash;
    } else {
        pending_ = false;
        state_ = kIdle;
        SetFlashFields(0);
    }
    if (c_.captureMode == 3) {
        mode3AAfterCapture_ = 2;
    } else if (c_.captureMode == 4) {
        mode3AAfterCapture_ = 0;
        host_->MarkParameterBuffer(false);
    }
}

// After the main flash the countdown starts at 6, so 6, 5 and 4 hold the statistics back. The
// bound of 4 belongs with the 3 in SequenceFlashDone, where the 3A runs start again; change them
// together.
bool StillCaptureStates::SequenceHoldsStatistics(uint32_t sequenceState, uint32_t finishSends, uint32_t captureState,
                                                 uint32_t countdown)
{
    if (sequenceState == kSequenceFinish && finishSends < kSequenceFinishSends)
        return true;
    return captureState == kMainFlash || (captureState == kFlashDone && countdown >= 4);
}

bool StillCaptureStates::StepSequence(uint32_t frameNumber)
{
    // Stored before the step because the sends to the sequence pass it on.
    frameNumber_ = frameNumber;
    switch (state_) {
    case kStart:
    case kExposureWait:
    case kPreFlash:
    case kFlashWait:
    case kMainFlash:
        Step();
        return true;
    case kFlashDone:
        SequenceFlashDone();
        return true;
    default:
        return false;
    }
}

// From 6, the first three calls only count, the next three also run the 3A, and the seventh finds
// zero and sends the next frame.
void StillCaptureStates::SequenceFlashDone()
{
    if (countdown_ == 0) {
        // The frames after the main flash are over: the sequence goes on with its next frame.
        state_ = kIdle;
        SetFlashFields(0);
        if (sequence_ != nullptr) {
            const HRESULT hr = sequence_->SendNextFrame(frameNumber_);
            if (FAILED(hr))
                Trace::Write(Trace::kWarning, 0, "photo sequence: next frame 0x%08lx", static_cast<unsigned long>(hr));
        }
        return;
    }
    if (countdown_ <= 3) {
        host_->RepublishCurrentSlot();
        host_->Run3A();
        host_->EnableAeAfRuns();
    }
    --countdown_;
}

void StillCaptureStates::StepFlashDone()
{
    if (c_.photoSequences) {
        SequenceFlashDone();
        return;
    }
    if (countdown_ == 0) {
        // The flash fields are cleared only on the way to idle; a parked pre-flash sets its own in
        // its step.
        state_ = subState_ == kPreFlash ? kPreFlash : kIdle;
        subState_ = 0;
        if (state_ == kIdle)
            SetFlashFields(0);
        return;
    }
    if (countdown_ == 4)
        host_->Run3A();
    else
        host_->RepublishCurrentSlot();
    --countdown_;
}

void StillCaptureStates::EndPending()
{
    // Without a pending still nothing is touched, so mode 4's flash-done countdown runs on
    // undisturbed.
    if (!pending_)
        return;
    // The flash is done when the still had reached its last step.
    if (state_ == kMainFlash || state_ == kCaptureNow)
        flashState_ = 2;
    pending_ = false;
    state_ = kIdle;
    SetFlashFields(0);
}

}  // namespace Engine
