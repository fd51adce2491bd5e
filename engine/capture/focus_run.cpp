/*
 * Runs one focus search from request to end, keeping the AF and AE words, the assist light and the
 * timeout in step. A request starts the run, StepFocusRun follows the focus module's status, and
 * either an end status or FocusTimeout finishes it. Both endings leave a focus bit for
 * ChangeConfirmation and may move the capture state on. The flags singleRun_ and
 * restartAfterFocus_ record who asked and so pick the next state.
 */
#include "engine/capture/focus_run.h"

#include "base/trace.h"

namespace Engine {

void FocusRun::StartFocusRun(bool regionActive)
{
    running_.exchange(1);
    // A region run gets no timer 0, so FocusTimeoutPending is left as it was.
    if (!regionActive) {
        timers_->Schedule(0, longFocus_ ? kLongTimeoutMilliseconds : kTimeoutMilliseconds);
        confirmation_->FocusTimeoutPending() = true;
    }
    // Kept for FocusTimeout, which puts it back.
    savedAfRunEnable_ = words_.afRunEnable;
    words_.afRunEnable = 1;
}

// Undoes what a run changed. It adds no confirmation bit and sets no capture state; FocusTimeout
// and StepFocusRun do that themselves.
void FocusRun::EndRun()
{
    if (words_.afFrameKind != nullptr)
        *words_.afFrameKind = savedFrameKind_;
    SetFocusAssist(false);
    assistActive_ = false;
    started_ = false;
    words_.aeRunEnable = 1;
    // Cleared last, so Running() turns false only after the frame kind, the light and aeRunEnable
    // have been dealt with.
    running_.exchange(0);
}

void FocusRun::EndFocusRun()
{
    EndRun();
}

void FocusRun::FocusTimeout()
{
    confirmation_->FocusTimeoutPending() = false;
    // The timer may fire after the run has already ended; then there is nothing to confirm.
    if (running_.load() == 0)
        return;
    Trace::Write(Trace::kInfo, 0, "focus run timed out");
    EndRun();
    if (restartAfterFocus_) {
        restartAfterFocus_ = false;
        host_->SetCaptureState(1);
    } else {
        singleRun_ = false;
    }
    words_.afRunEnable = savedAfRunEnable_;
    confirmation_->AddToMask(kConfirmFocus);
}

HRESULT FocusRun::SetFocusAssist(bool on)
{
    if (on == assistOn_)
        return S_OK;
    if ((capabilities_ & kTorchPresent) == 0)
        return E_FAIL;
    // The torch power is saved before it is overwritten, and comes back when the light goes off or
    // the driver refuses to turn it on.
    if (on) {
        savedTorchPower_ = host_->TorchPower();
        host_->SetTorchPower(kAssistPower);
    }
    const HRESULT hr = host_->SendAssistLight(capabilities_, on);
    if (!on || FAILED(hr))
        host_->SetTorchPower(savedTorchPower_);
    assistOn_ = on && SUCCEEDED(hr);
    return hr;
}

void FocusRun::StepFocusRun(const qv_oxa_af_results* af, uint32_t flashFlags, uint32_t assistMode,
                            bool exposureLocked, bool exposureConverged)
{
    if (running_.load() == 0)
        return;
    // The assist light first lets the exposure settle on the lit scene.
    if (!exposureLocked && assistActive_) {
        // Three iterations pass whatever the exposure says; after them the focus waits for
        // convergence.
        if (assistIterations_ < 3) {
            ++assistIterations_;
            return;
        }
        if (!exposureConverged)
            return;
        assistIterations_ = 0;
        words_.aeRunEnable = 0;
    }
    if (!started_) {
        if (words_.afFrameKind != nullptr) {
            savedFrameKind_ = *words_.afFrameKind;
            *words_.afFrameKind = 1;
        }
        started_ = true;
    }
    if (af == nullptr)
        return;
    const uint32_t status = af->status;
    if (status == 1 || status == 2) {
        if (singleRun_ || restartAfterFocus_) {
            // Flag 0x80 allows the light by itself, while 0x100 also needs the focus module to ask
            // for it.
            const bool allowed = (flashFlags & 0x80u) != 0 || ((flashFlags & 0x100u) != 0 && af->assist_light != 0);
            if (allowed && assistMode == 2 && !assistActive_ && SUCCEEDED(SetFocusAssist(true)))
                assistActive_ = true;
        }
        return;
    }
    // Status 4 ends the run at once; status 3 ends it only together with the converged word.
    const bool ended = status == 4 || (status == 3 && af->converged != 0);
    if (!ended)
        return;
    timers_->Cancel(0);
    confirmation_->FocusTimeoutPending() = false;
    words_.aeRunEnable = 1;
    // assistActive_ stays set so that this branch is taken three times; after the first,
    // SetFocusAssist finds the light off and does nothing.
    if (assistActive_ && !exposureLocked && offIterations_ < 3) {
        // A few frames without the assist light before the still.
        SetFocusAssist(false);
        ++offIterations_;
        return;
    }
    offIterations_ = 0;
    // With both countdowns at 5, status 3 is held for five steps and ends on the sixth, while
    // status 4 uses up B and then A and ends on the eleventh.
    if (longFocus_) {
        if (status == 4 && countdownB_ > 0) {
            --countdownB_;
            return;
        }
        if (countdownA_ > 0) {
            --countdownA_;
            return;
        }
    }
    EndRun();
    confirmation_->AddToMask(kConfirmFocus);
    if (restartAfterFocus_) {
        restartAfterFocus_ = false;
        host_->SetCaptureState(1);
    } else if (singleRun_) {
        singleRun_ = false;
        // Lets StepRegionConfirmation go past its wait for focus.
        confirmation_->Region().focusPartDone = true;
        host_->SetCaptureState(7);
    }
}

bool FocusRun::RequestFocusRun(uint32_t afStatus, uint32_t focusMode, bool locked)
{
    if (!enabled_ || locked || afStatus != 1)
        return false;
    if (singleRun_) {
        Trace::Write(Trace::kVerbose, 0, "focus run already pending");
        return false;
    }
    // Leaves modes 0, 1, 3, 4 and 5.
    if (focusMode > 5 || focusMode == 2)
        return false;
    countdownA_ = 5;
    countdownB_ = 5;
    // Makes the end of this run, by result or by timeout, set capture state 1.
    restartAfterFocus_ = true;
    StartFocusRun(false);
    return true;
}

bool FocusRun::RequestRegionFocusRun(uint32_t focusMode, bool regionBusy)
{
    if (singleRun_) {
        Trace::Write(Trace::kVerbose, 0, "focus region: the previous run ends, a new one starts");
        // The old run is ended first so that its saved frame kind is put back before the new run
        // saves it again.
        if (running_.load() != 0)
            EndRun();
        StartFocusRun(true);
        return true;
    }
    const bool modeTakesRun = focusMode == 0 || focusMode == 1 || focusMode == 3 || focusMode == 5;
    if (!modeTakesRun || regionBusy)
        return false;
    singleRun_ = true;
    countdownB_ = 5;
    StartFocusRun(true);
    return true;
}

}  // namespace Engine
