// The flash-still states: an application's still trigger is kept, and frame by frame the
// engine brings exposure and flash to what the still needs (an exposure wait, a pre-flash the
// exposure module measures, a wait for the driver's flash, the main flash) before it sends the
// kept trigger back to the driver, which releases the capture. The steps run in the 3A
// iteration in place of the normal 3A run while a still is pending; the frame loop's work
// (a 3A run, the results slot, the driver) comes in through CaptureHost.
#pragma once

#include <windows.h>

#include <cstdint>

#include "engine/driver_protocol.h"

namespace Engine {

class PhotoSequenceController;

class CaptureHost {
public:
    // One 3A run (the normal one).
    virtual void Run3A() = 0;
    // The current results slot marks exposure converged.
    virtual bool ExposureConverged() = 0;
    // The flash decision of the last 3A run: 0 none, 1 to 3 flash.
    virtual uint32_t FlashDecision() = 0;
    // The driver's flash status of this frame (0 to 3).
    virtual uint32_t DriverFlashStatus() = 0;
    // The current results slot goes on to the next frame unchanged.
    virtual void RepublishCurrentSlot() = 0;
    virtual HRESULT SubmitTrigger(const Driver::PropertyRecord& record) = 0;
    // Capture mode 4: the parameter buffer zeroed but for its second word 1; with false only
    // that word cleared.
    virtual void MarkParameterBuffer(bool clear) = 0;
    // The flash stage of the ISP runtime parameters the next runs configure with (0 none).
    virtual void SetFlashFields(uint32_t) {}
    // The AE and AF runs switched on again (the focus run's assist may have held AE).
    virtual void EnableAeAfRuns() {}

protected:
    ~CaptureHost() = default;
};

// What the engine knows of the camera and the controls when a step runs.
struct CaptureConditions {
    int32_t captureMode = 0;
    bool hasFlash = false;
    bool exposureLocked = false;
    bool lowLightArmed = false;
    uint32_t flashMode = 1;  // 0 automatic, 1 off, 2 on
    bool torchOn = false;
    bool secondStillFlag = false;
    bool redEye = false;
    bool configurationInvalid = false;
    bool flashPath = false;  // the exposure module plans with the flash
    bool whiteBalanceLocked = false;
    float flashRatio = 0.0f;
    bool photoSequences = false;
    uint32_t platformTag = 0;
};

class StillCaptureStates {
public:
    enum State : uint32_t {
        kIdle = 0,
        kStart = 1,
        kExposureWait = 2,
        kPreFlash = 3,
        kFlashWait = 4,
        kMainFlash = 5,
        kFlashDone = 6,
        kCaptureNow = 7,
    };
    // Flash fields of the ISP runtime parameters.
    static constexpr uint32_t kPreFlashField = 1, kMainFlashField = 2;
    // Frames the exposure may take before the still goes anyway.
    static constexpr uint32_t kExposureFrames = 3, kExposureFramesBrn2 = 15;
    // Frames the flash wait lasts at most: a driver whose flash never answers still gets its
    // still, a second late.
    static constexpr uint32_t kFlashWaitFrames = 30;
    // With photo sequences: frames counted down before the main flash, and after it.
    static constexpr uint32_t kSequenceMainFlashFrames = 4, kSequenceFlashDoneFrames = 6;

    explicit StillCaptureStates(CaptureHost* host) : host_(host) {}

    void SetConditions(const CaptureConditions& conditions) { c_ = conditions; }
    CaptureConditions& Conditions() { return c_; }

    // A trigger request: kept as the pending still. Capture mode 1 captures at once; other
    // modes start the pre-flash or the exposure wait when either is needed, else the start
    // step makes the capture on the next frame.
    void OnTrigger(const Driver::PropertyRecord& request);
    // The step of the current state, once per 3A iteration while Active().
    void Step();
    // The flash check: true (and the pre-flash state set) when the still needs the flash.
    bool FlashNeeded();
    // Sends the kept trigger when it is pending (the states' end).
    void Capture();
    // The pending still ends without a capture (a zero capture-mode notice).
    void EndPending();
    // The flash-done state of capture mode 4: one 3A run on countdown 4, the slot passed on
    // unchanged on 3 to 1, then back to idle (or to the pre-flash a flash check left).
    void StepFlashDone();

    // With photo sequences the states serve the sequence instead of a trigger: the sequence's
    // prepare state steps them (the side loop) with the statistics' frame number, the main
    // flash goes out as the sequence's main-flash frame and the flash-done state moves the
    // sequence on. Without a linked sequence nothing is sent to it.
    void LinkSequence(PhotoSequenceController* sequence) { sequence_ = sequence; }
    // During a sequence a frame's statistics are not handed to the 3A while the sequence
    // sends its first three finish SETs (the statistics it started on stand), while the main
    // flash is counted down, nor in the first frames after it (lit by the flash).
    static bool SequenceHoldsStatistics(uint32_t sequenceState, uint32_t finishSends, uint32_t captureState,
                                        uint32_t countdown);
    // One side-loop step: the step of states 1 to 6; false when the states are idle.
    bool StepSequence(uint32_t frameNumber);

    bool Active() const { return pending_ && state_ != kIdle; }
    bool Pending() const { return pending_; }
    uint32_t State() const { return state_; }
    void SetState(uint32_t state) { state_ = state; }
    uint32_t SubState() const { return subState_; }
    void ClearSubState() { subState_ = 0; }
    uint32_t Countdown() const { return countdown_; }
    void SetCountdown(uint32_t countdown) { countdown_ = countdown; }
    uint32_t FlashFields() const { return flashFields_; }
    // 0 idle, 1 flash on, 2 done.
    uint32_t FlashState() const { return flashState_; }
    void SetFlashState(uint32_t state) { flashState_ = state; }
    // 3A mode the capture leaves for the burst modes (-1 unchanged).
    int32_t Mode3AAfterCapture() const { return mode3AAfterCapture_; }
    uint32_t TriggersSent() const { return triggersSent_; }

private:
    bool ExposureReady();
    void SetFlashFields(uint32_t fields);
    void StartStep();
    void FlashWaitStep();

    void SequenceFlashDone();

    CaptureHost* host_;
    PhotoSequenceController* sequence_ = nullptr;
    uint32_t frameNumber_ = 0;  // of the side-loop step under way
    CaptureConditions c_;
    bool pending_ = false;
    Driver::PropertyRecord kept_ = {};
    uint32_t state_ = kIdle;
    uint32_t subState_ = 0;
    uint32_t stepCounter_ = 0;
    uint32_t flashWaitFrames_ = 0;
    uint32_t countdown_ = 0;
    uint32_t flashFields_ = 0;
    uint32_t flashState_ = 0;
    bool statusSeen_[4] = {};
    int32_t mode3AAfterCapture_ = -1;
    uint32_t triggersSent_ = 0;
};

}  // namespace Engine
