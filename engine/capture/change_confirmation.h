// The timer road of the 3A iteration: focus, exposure and region changes the application
// asked for are confirmed to the driver in one focus-driver record once they took effect, and
// the one-shot timers bound how long each may take (timer 0 the focus run, timer 1 one second
// for the exposure, timer 2 4.5 seconds for a region request).
#pragma once

#include <windows.h>

#include <cstdint>

struct IKsControl;

namespace Engine {

// The three one-shot timers; scheduling one again replaces the one pending.
class TimerControl {
public:
    virtual HRESULT Schedule(int index, DWORD milliseconds) = 0;
    virtual void Cancel(int index) = 0;

protected:
    ~TimerControl() = default;
};

constexpr DWORD kExposureTimerMilliseconds = 1000;
constexpr DWORD kRegionTimerMilliseconds = 4500;

// Bits of the change mask.
constexpr uint32_t kConfirmFocus = 1, kConfirmExposure = 2, kConfirmWhiteBalance = 4, kConfirmRegion = 8;

struct RegionState {
    bool requestActive = false;
    bool focusPartDone = false;
    bool exposureRegionSet = false;
    bool exposureConfirmed = false;
    uint32_t count = 0;
    bool lockExposureOnRegion = false;
    bool busy = false;
};

class ChangeConfirmation {
public:
    // Iterations an exposure region takes to settle before it is confirmed.
    static constexpr uint32_t kRegionIterations = 6;

    explicit ChangeConfirmation(TimerControl* timers) : timers_(timers) {}

    // The 32-byte payload of the focus-driver record; its u32 at 24 is the change mask.
    uint8_t* Block() { return block_; }
    uint32_t Mask() const;
    void AddToMask(uint32_t bits);
    RegionState& Region() { return region_; }
    bool& FocusTimeoutPending() { return focusTimeoutPending_; }

    // Notification step: nothing without a change; else the timers of the confirmed parts are
    // cancelled and the record sent (the mask then starts empty again).
    HRESULT ConfirmChanges(IKsControl* driver);
    // Timer step. lockExposure: called when the region asks for the exposure to be locked.
    void StepRegionConfirmation(bool autoFocusAvailable, void (*lockExposure)(void* context), void* context);
    // Timer 1: the exposure took its second.
    void OnExposureTimer();
    // Timer 2: the region request ends.
    void OnRegionTimer();

private:
    TimerControl* timers_;
    uint8_t block_[32] = {};
    RegionState region_;
    bool focusTimeoutPending_ = false;
};

}  // namespace Engine
