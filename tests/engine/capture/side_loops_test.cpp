// The timer road beside the 3A iteration on a manual clock: change confirmations and the
// timers they cancel, the six iterations of an exposure region, the focus run's time-out and
// its assist light.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/capture/change_confirmation.h"
#include "engine/capture/focus_run.h"
#include "engine/driver_protocol.h"
#include "sim/sim_driver.h"

namespace {

using Engine::ChangeConfirmation;
using Engine::FocusRun;

// Three one-shot timers on a clock the test moves.
struct ManualTimers final : Engine::TimerControl {
    // Time moves through Advance alone, so a timer's due value is an absolute time on this clock:
    // 3500 ms scheduled at 0 is due at 3500.
    uint64_t now = 0;
    bool pending[3] = {};
    uint64_t due[3] = {};
    std::vector<int> cancelled;
    std::function<void(int)> fire;

    HRESULT Schedule(int index, DWORD ms) override
    {
        pending[index] = true;  // a second schedule replaces the first
        due[index] = now + ms;
        return S_OK;
    }
    // The index is recorded even when that timer was not pending, so the list shows the calls made
    // and their order, not which timers were running.
    void Cancel(int index) override
    {
        pending[index] = false;
        cancelled.push_back(index);
    }
    // Due timers fire in index order, not in order of due time. Fire must be set before time
    // passes a due timer, since calling an empty std::function throws.
    void Advance(uint64_t ms)
    {
        now += ms;
        for (int i = 0; i < 3; ++i) {
            if (pending[i] && due[i] <= now) {
                // Cleared before the callback so that a callback may schedule its own timer again;
                // clearing afterwards would lose that new request. The new one waits for a later
                // Advance.
                pending[i] = false;
                fire(i);
            }
        }
    }
};

TEST(ChangeConfirmation, NothingIsSentWithoutAChangeAndAChangeIsSentOnce)
{
    Sim::SimCameraDriver* driver = new Sim::SimCameraDriver();
    ManualTimers timers;
    ChangeConfirmation confirmation(&timers);
    EXPECT_EQ(S_FALSE, confirmation.ConfirmChanges(driver));
    EXPECT_TRUE(driver->SubmittedRecords().empty());

    confirmation.FocusTimeoutPending() = true;
    confirmation.AddToMask(Engine::kConfirmFocus | Engine::kConfirmExposure | Engine::kConfirmRegion);
    EXPECT_EQ(S_OK, confirmation.ConfirmChanges(driver));
    // The list covers both calls so far, so it also shows that the call without a change cancelled
    // nothing.
    EXPECT_EQ((std::vector<int>{0, 1, 2}), timers.cancelled);
    EXPECT_FALSE(confirmation.FocusTimeoutPending());
    const std::vector<Driver::PropertyRecord> sent = driver->SubmittedRecords();
    ASSERT_EQ(1u, sent.size());
    EXPECT_TRUE(IsEqualGUID(Driver::KSPROPSETID_FocusDriver, sent[0].id.set));
    uint32_t mask = 0;
    // The mask is read by its byte offset from the start of the record; memcpy avoids any demand
    // on alignment.
    std::memcpy(&mask, reinterpret_cast<const uint8_t*>(&sent[0]) + Driver::kFocusDriverMaskOffset, sizeof(mask));
    // 11 is 8 + 2 + 1, the three flags added above joined in one record.
    EXPECT_EQ(11u, mask);
    // Sending emptied the mask, so a second call with no new flag has nothing to send.
    EXPECT_EQ(S_FALSE, confirmation.ConfirmChanges(driver));
    driver->Release();
}

TEST(ChangeConfirmation, AnExposureRegionIsConfirmedOnItsSixthIteration)
{
    ManualTimers timers;
    ChangeConfirmation confirmation(&timers);
    timers.fire = [&](int i) {
        if (i == 1)
            confirmation.OnExposureTimer();
    };
    // Held by reference: the flags set here are what the steps read, and their changes show up in
    // the checks below.
    Engine::RegionState& region = confirmation.Region();
    region.requestActive = true;
    region.exposureRegionSet = true;
    // With auto focus the focus part comes first.
    confirmation.StepRegionConfirmation(true, nullptr, nullptr);
    // Timer 1 must not run yet, because the exposure part waits for focusPartDone.
    EXPECT_FALSE(timers.pending[1]);
    region.focusPartDone = true;

    int confirmedAt = 0;
    // The limit of 10 ends the loop even if no confirmation comes; the first iteration that shows
    // the flag is kept.
    for (int iteration = 1; iteration <= 10 && confirmedAt == 0; ++iteration) {
        confirmation.StepRegionConfirmation(true, nullptr, nullptr);
        // The clock moves once, by the whole exposure timer period, between iterations 1 and 2.
        // Iterations 2 to 6 pass without any time, so the confirmation on the sixth comes from
        // counting steps.
        if (iteration == 1)
            timers.Advance(Engine::kExposureTimerMilliseconds);
        if (confirmation.Mask() & Engine::kConfirmRegion)
            confirmedAt = iteration;
    }
    EXPECT_EQ(6, confirmedAt);
    EXPECT_FALSE(region.requestActive);

    // Without an exposure region the request is confirmed at once.
    ChangeConfirmation other(&timers);
    other.Region().requestActive = true;
    other.StepRegionConfirmation(false, nullptr, nullptr);
    // Equality, not a bit test: one step sets the region flag and no other.
    EXPECT_EQ(Engine::kConfirmRegion, other.Mask());
}

struct TorchHost final : Engine::FocusRunHost {
    uint32_t power = 0;
    std::vector<uint32_t> captureStates;
    HRESULT answer = S_OK;
    std::vector<std::pair<uint32_t, bool>> assist;

    void SetTorchPower(uint32_t p) override { power = p; }
    uint32_t TorchPower() override { return power; }
    HRESULT SendAssistLight(uint32_t capabilities, bool on) override
    {
        // Recorded before the answer is given, so a refused request is counted too.
        assist.push_back({capabilities, on});
        return answer;
    }
    void SetCaptureState(uint32_t state) override { captureStates.push_back(state); }
};

TEST(FocusRun, TheRunTimesOutOnTimerZeroAndGivesTheStillBack)
{
    struct Case {
        bool longFocus;
        uint64_t timeout;
    };
    for (const Case& c : {Case{false, 3500}, Case{true, 20000}}) {
        ManualTimers timers;
        TorchHost host;
        ChangeConfirmation confirmation(&timers);
        FocusRun focus(&host, &timers, &confirmation);
        timers.fire = [&](int i) {
            if (i == 0)
                focus.FocusTimeout();
        };
        focus.SetLongFocus(c.longFocus);
        // Starts at 0 so that the 1 during the run and the restored 0 can be told apart.
        focus.Words().afRunEnable = 0;
        ASSERT_TRUE(focus.RequestFocusRun(1, 0, false));
        EXPECT_TRUE(focus.Running());
        EXPECT_EQ(1u, focus.Words().afRunEnable);
        // One millisecond short of the limit, 3499 or 19999, the run must still be going; the next
        // millisecond makes the timer due and ends it.
        timers.Advance(c.timeout - 1);
        EXPECT_TRUE(focus.Running()) << c.timeout;
        timers.Advance(1);
        EXPECT_FALSE(focus.Running()) << c.timeout;
        EXPECT_EQ((std::vector<uint32_t>{1}), host.captureStates);
        EXPECT_EQ(0u, focus.Words().afRunEnable);  // restored
        EXPECT_EQ(1u, focus.Words().aeRunEnable);
        EXPECT_TRUE(confirmation.Mask() & Engine::kConfirmFocus);
    }
}

TEST(FocusRun, AFocusedLensEndsTheRunBeforeTheTimeOut)
{
    ManualTimers timers;
    TorchHost host;
    ChangeConfirmation confirmation(&timers);
    FocusRun focus(&host, &timers, &confirmation);
    uint32_t frameKind = 0;
    // The run writes the frame kind through this pointer, so the variable must stay alive while
    // the run is stepped.
    focus.Words().afFrameKind = &frameKind;
    ASSERT_TRUE(focus.RequestFocusRun(1, 0, false));
    qv_oxa_af_results af = {};
    af.status = 2;
    focus.StepFocusRun(&af, 0, 0, false, true);
    EXPECT_EQ(1u, frameKind);  // searched as a still
    af.status = 3;
    af.converged = 1;
    focus.StepFocusRun(&af, 0, 0, false, true);
    EXPECT_FALSE(focus.Running());
    EXPECT_EQ(0u, frameKind);
    // The clock never moved, so the focused lens itself must have cleared the pending time-out.
    EXPECT_FALSE(timers.pending[0]);
    EXPECT_EQ((std::vector<uint32_t>{1}), host.captureStates);
}

TEST(FocusRun, AssistLightNeedsATorch)
{
    ManualTimers timers;
    TorchHost host;
    ChangeConfirmation confirmation(&timers);
    FocusRun focus(&host, &timers, &confirmation);
    focus.SetCapabilities(1);  // a flash, no torch
    EXPECT_EQ(E_FAIL, focus.SetFocusAssist(true));
    EXPECT_TRUE(host.assist.empty());

    focus.SetCapabilities(3);
    // A power other than 0 shows that switching off brings back the earlier value: 20, then 50
    // while the light is on, then 20.
    host.power = 20;
    EXPECT_EQ(S_OK, focus.SetFocusAssist(true));
    EXPECT_EQ(50u, host.power);
    EXPECT_EQ(S_OK, focus.SetFocusAssist(true));  // no change: nothing sent
    EXPECT_EQ(S_OK, focus.SetFocusAssist(false));
    EXPECT_EQ(20u, host.power);
    // Three accepted calls but two requests, as the repeated switch-on sent nothing.
    ASSERT_EQ(2u, host.assist.size());
    EXPECT_EQ(3u, host.assist[0].first);
    EXPECT_TRUE(host.assist[0].second);
    EXPECT_FALSE(host.assist[1].second);

    // A refused assist light gives the torch its power back.
    host.answer = E_FAIL;
    EXPECT_EQ(E_FAIL, focus.SetFocusAssist(true));
    EXPECT_EQ(20u, host.power);
}

}  // namespace

TEST(FocusRun, ARegionRunStartsByTheModeTheRegionFoundAndNeedsNoTimerZero)
{
    struct Case {
        uint32_t focusMode;
        bool busy;
        bool starts;
    };
    // Modes 0, 1, 3 and 5 start a run and 2, 4 and 6 do not; the last case shows that busy refuses
    // even mode 0.
    const Case cases[] = {{0, false, true}, {1, false, true},  {3, false, true}, {5, false, true},
                          {2, false, false}, {4, false, false}, {6, false, false}, {0, true, false}};
    for (const Case& c : cases) {
        // Fresh objects for each case, because a single run left over would change the answer, as
        // the second half shows.
        ManualTimers timers;
        TorchHost host;
        ChangeConfirmation confirmation(&timers);
        FocusRun focus(&host, &timers, &confirmation);
        EXPECT_EQ(c.starts, focus.RequestRegionFocusRun(c.focusMode, c.busy)) << c.focusMode;
        EXPECT_EQ(c.starts, focus.Running()) << c.focusMode;
        EXPECT_EQ(c.starts, focus.SingleRun()) << c.focusMode;
        // The region timer bounds a region's run, not the focus timer.
        EXPECT_FALSE(timers.pending[0]) << c.focusMode;
    }

    // A second region while a single run is set ends that run and starts it again, whatever
    // the mode; the focused lens then hands the still on as capture state 7.
    ManualTimers timers;
    TorchHost host;
    ChangeConfirmation confirmation(&timers);
    FocusRun focus(&host, &timers, &confirmation);
    uint32_t frameKind = 0;
    focus.Words().afFrameKind = &frameKind;
    ASSERT_TRUE(focus.RequestRegionFocusRun(0, false));
    qv_oxa_af_results af = {};
    af.status = 2;
    focus.StepFocusRun(&af, 0, 0, false, true);
    EXPECT_TRUE(focus.Started());
    // Mode 2 and busy would each refuse a first request; here both are passed over because a
    // single run is already set.
    ASSERT_TRUE(focus.RequestRegionFocusRun(2, true));
    EXPECT_TRUE(focus.Running());
    EXPECT_FALSE(focus.Started());  // the search starts over
    // The restart also puts the frame kind back to 0, so the frame is no longer marked as a still
    // search.
    EXPECT_EQ(0u, frameKind);
    af.status = 3;
    af.converged = 1;
    focus.StepFocusRun(&af, 0, 0, false, true);
    focus.StepFocusRun(&af, 0, 0, false, true);
    EXPECT_FALSE(focus.Running());
    // A single entry: the run ended by the restart reported no capture state of its own.
    EXPECT_EQ((std::vector<uint32_t>{7}), host.captureStates);
    // This is the flag that the region confirmation waits for before its exposure part when auto
    // focus is on.
    EXPECT_TRUE(confirmation.Region().focusPartDone);
}
