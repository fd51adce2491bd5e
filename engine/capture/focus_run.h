// The focus run the engine makes for a still or a region: the search is started, bounded by
// timer 0 (3.5 s, 20 s for a long search), lit by the torch as an assist light when the scene
// asks for one, and ended when the focus module reports focused or failed; the still then
// goes on through the capture states.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "engine/capture/change_confirmation.h"
#include "qv/qv_oxa_af.h"

namespace Engine {

class FocusRunHost {
public:
    // The torch at a power (0 off) through the flash control.
    virtual void SetTorchPower(uint32_t power) = 0;
    virtual uint32_t TorchPower() = 0;
    // KSPROPSETID_P0C2AF61E id 0 SET: the flash capability word and 2 (on) or 0 (off).
    virtual HRESULT SendAssistLight(uint32_t capabilities, bool on) = 0;
    // Capture state 1 (restart after focus) or 7 (a single run that ends in a still).
    virtual void SetCaptureState(uint32_t state) = 0;

protected:
    ~FocusRunHost() = default;
};

struct FocusWords {
    uint32_t* afFrameKind = nullptr;  // the AF input's frame kind
    uint32_t aeRunEnable = 1;
    uint32_t afRunEnable = 1;
};

class FocusRun {
public:
    static constexpr DWORD kTimeoutMilliseconds = 3500, kLongTimeoutMilliseconds = 20000;
    static constexpr uint32_t kAssistPower = 50;
    static constexpr uint32_t kTorchPresent = 2;  // bit 1 of the flash capability word

    FocusRun(FocusRunHost* host, TimerControl* timers, ChangeConfirmation* confirmation)
        : host_(host), timers_(timers), confirmation_(confirmation)
    {
    }

    void SetCapabilities(uint32_t flashCapabilities) { capabilities_ = flashCapabilities; }
    void SetLongFocus(bool on) { longFocus_ = on; }
    void SetEnabled(bool on) { enabled_ = on; }
    FocusWords& Words() { return words_; }

    void StartFocusRun(bool regionActive);
    void EndFocusRun();
    // Timer 0.
    void FocusTimeout();
    // 0 when nothing changes, E_FAIL without a torch, else the driver's answer.
    HRESULT SetFocusAssist(bool on);
    // Each 3A iteration while running. exposureConverged: the current results slot says so.
    void StepFocusRun(const qv_oxa_af_results* af, uint32_t flashFlags, uint32_t assistMode, bool exposureLocked,
                      bool exposureConverged);
    // The video-control trigger's run; false when none starts.
    bool RequestFocusRun(uint32_t afStatus, uint32_t focusMode, bool locked);
    // A focus region's single run, in the focus mode the region found (before it took the mode
    // over): a single run already set is ended and started again; else modes 0, 1, 3 and 5
    // start one unless the region is busy. False when none starts.
    bool RequestRegionFocusRun(uint32_t focusMode, bool regionBusy);

    bool Running() const { return running_.load() != 0; }
    bool Started() const { return started_; }
    bool AssistActive() const { return assistActive_; }
    bool SingleRun() const { return singleRun_; }
    void SetSingleRun(bool on) { singleRun_ = on; }
    bool RestartAfterFocus() const { return restartAfterFocus_; }

private:
    void EndRun();

    FocusRunHost* host_;
    TimerControl* timers_;
    ChangeConfirmation* confirmation_;
    FocusWords words_;
    uint32_t capabilities_ = 0;
    bool longFocus_ = false;
    bool enabled_ = true;
    std::atomic<uint32_t> running_{0};
    bool started_ = false;
    bool singleRun_ = false;
    bool restartAfterFocus_ = false;
    bool assistActive_ = false;
    uint32_t assistIterations_ = 0;
    uint32_t savedFrameKind_ = 0;
    uint32_t savedAfRunEnable_ = 1;
    uint32_t savedTorchPower_ = 0;
    bool assistOn_ = false;
    uint32_t offIterations_ = 0;
    uint32_t countdownA_ = 0, countdownB_ = 0;
};

}  // namespace Engine
