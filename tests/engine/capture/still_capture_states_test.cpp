// The flash-still states frame by frame, on a scripted host: on which frame the kept trigger
// goes back to the driver, and what each frame did meanwhile (3A runs, re-published slots).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/capture/photo_sequence.h"
#include "engine/capture/still_capture_states.h"
#include "engine/engine_services.h"

namespace {

using Engine::StillCaptureStates;

// Per frame: exposure converged, the flash decision after a run, the driver's flash status.
struct ScriptedHost final : Engine::CaptureHost {
    std::vector<bool> converged;
    std::vector<uint32_t> decisions;
    std::vector<uint32_t> statuses;
    size_t frame = 0;
    std::string log;  // per frame: r a 3A run, p a re-published slot, S the trigger sent
    std::vector<Driver::PropertyRecord> sent;

    template <typename T>
    static T At(const std::vector<T>& v, size_t i, T otherwise)
    {
        return v.empty() ? otherwise : (i < v.size() ? v[i] : v.back());
    }
    uint32_t flashFields = 0;
    void Run3A() override
    {
        log += 'r';
        if (flashFields != 0)
            log += std::to_string(flashFields);
    }
    bool ExposureConverged() override { return At(converged, frame, false); }
    uint32_t FlashDecision() override { return At(decisions, frame, 0u); }
    uint32_t DriverFlashStatus() override { return At(statuses, frame, 0u); }
    void RepublishCurrentSlot() override { log += 'p'; }
    HRESULT SubmitTrigger(const Driver::PropertyRecord& record) override
    {
        log += 'S';
        sent.push_back(record);
        return S_OK;
    }
    void MarkParameterBuffer(bool) override {}
    void SetFlashFields(uint32_t fields) override { flashFields = fields; }
};

Driver::PropertyRecord Trigger()
{
    Driver::PropertyRecord record = {};
    record.id = Driver::MakeIdentifier(PROPSETID_VIDCAP_VIDEOCONTROL, 3, 2);
    const uint32_t flags = 8;
    std::memcpy(reinterpret_cast<uint8_t*>(&record) + 28, &flags, sizeof(flags));
    record.value[100] = 0x55;  // beyond the kept 32 bytes
    return record;
}

// Frames until the still leaves, each frame's log separated by '|'; at most `frames`.
std::string RunFrames(StillCaptureStates& states, ScriptedHost& host, size_t frames)
{
    std::string out;
    for (host.frame = 0; host.frame < frames && states.Active(); ++host.frame) {
        host.log.clear();
        states.Step();
        out += host.log + "|";
    }
    return out;
}

struct Fixture {
    ScriptedHost host;
    StillCaptureStates states{&host};
    Fixture(bool flash, uint32_t tag = 0)
    {
        Engine::CaptureConditions& c = states.Conditions();
        c.captureMode = 0;
        c.hasFlash = flash;
        c.flashMode = flash ? 0 : 1;  // automatic, or off
        c.platformTag = tag;
    }
};

TEST(StillCaptureStates, WithoutFlashAConvergedExposureSendsTheTriggerOnTheFirstFrame)
{
    Fixture f(false);
    f.host.converged = {true};
    f.states.OnTrigger(Trigger());
    EXPECT_EQ(0u, f.host.sent.size());
    EXPECT_EQ("S|", RunFrames(f.states, f.host, 20));
    ASSERT_EQ(1u, f.host.sent.size());
    // The identifier and the first value words as they arrived, nothing after them.
    const Driver::PropertyRecord trigger = Trigger();
    EXPECT_EQ(0, std::memcmp(&trigger, &f.host.sent[0], 32));
    EXPECT_EQ(0, f.host.sent[0].value[100]);
    EXPECT_FALSE(f.states.Pending());
}

TEST(StillCaptureStates, AnExposureThatNeverConvergesGoesAfterItsFrameLimit)
{
    struct Case {
        uint32_t tag;
        size_t frames;
    };
    for (const Case& c : {Case{0, 3}, Case{kPlatformBRN2, 15}}) {
        Fixture f(false, c.tag);
        f.host.converged = {false};
        f.states.OnTrigger(Trigger());
        EXPECT_EQ(uint32_t{StillCaptureStates::kExposureWait}, f.states.State());
        std::string expected;
        for (size_t i = 1; i < c.frames; ++i)
            expected += "r|";
        expected += "rS|";
        EXPECT_EQ(expected, RunFrames(f.states, f.host, 30)) << c.frames;
    }
}

TEST(StillCaptureStates, AnExposureThatConvergesOnTheSecondFrameGoesThen)
{
    Fixture f(false);
    f.host.converged = {false, true};
    f.states.OnTrigger(Trigger());
    EXPECT_EQ("r|rS|", RunFrames(f.states, f.host, 30));
}

TEST(StillCaptureStates, PreFlashDecisionsZeroAndThreeCaptureAtOnceOthersWaitForTheFlash)
{
    struct Case {
        uint32_t decision;
        const char* frames;
        uint32_t stateAfter;
        uint32_t flashStateAfter;
        uint32_t fieldsAfter;
    };
    // The pre-flash run is made with the runtime records' pre-flash field ("r1"); a still that
    // went takes it back for the frames after it.
    const Case cases[] = {
        {0, "r1S|", StillCaptureStates::kIdle, 2, 0},
        {3, "r1S|", StillCaptureStates::kIdle, 0, 0},  // the flash state took the mode (automatic)
        {1, "r1|", StillCaptureStates::kFlashWait, 0, StillCaptureStates::kPreFlashField},
    };
    for (const Case& c : cases) {
        Fixture f(true);
        f.host.converged = {true};
        f.host.decisions = {c.decision};
        f.host.statuses = {2};
        f.states.OnTrigger(Trigger());
        ASSERT_EQ(uint32_t{StillCaptureStates::kPreFlash}, f.states.State());
        EXPECT_EQ(c.frames, RunFrames(f.states, f.host, 1)) << c.decision;
        EXPECT_EQ(c.stateAfter, f.states.State()) << c.decision;
        EXPECT_EQ(c.flashStateAfter, f.states.FlashState()) << c.decision;
        EXPECT_EQ(c.fieldsAfter, f.states.FlashFields()) << c.decision;
        EXPECT_EQ(c.fieldsAfter, f.host.flashFields) << c.decision;
    }
}

TEST(StillCaptureStates, FlashWaitRepublishesUntilTheDriverStatusMatchesTheDecision)
{
    Fixture f(true);
    f.host.converged = {true};
    // Decision 2 after the pre-flash; the driver reports 0, 0 (seen before), 3, 2 and then 1.
    f.host.decisions = {2};
    f.host.statuses = {0, 0, 0, 3, 2, 1};
    f.states.OnTrigger(Trigger());
    EXPECT_EQ("r1|p|p|p|r1|S|", RunFrames(f.states, f.host, 10));

    // With decision 3 the agreeing status makes the capture itself.
    Fixture g(true);
    g.host.converged = {true};
    g.host.decisions = {1, 3};
    g.host.statuses = {0, 2, 3};
    g.states.OnTrigger(Trigger());
    EXPECT_EQ("r1|p|r1S|", RunFrames(g.states, g.host, 10));

    // A flash that never answers holds the still a second at most.
    Fixture h(true);
    h.host.converged = {true};
    h.host.decisions = {2};
    h.host.statuses = {0};
    h.states.OnTrigger(Trigger());
    std::string expected = "r1|";
    for (uint32_t i = 0; i < StillCaptureStates::kFlashWaitFrames; ++i)
        expected += "p|";
    EXPECT_EQ(expected + "S|", RunFrames(h.states, h.host, 40));
}

TEST(StillCaptureStates, NoFlashCheckPassesWithTheTorchOnOrTheFlashOffOrOutsideItsModes)
{
    struct Case {
        int32_t mode;
        bool torch;
        uint32_t flashMode;
        bool secondStill;
        bool needed;
    };
    const Case cases[] = {{0, false, 0, false, true},  {4, false, 2, false, true},  {0, true, 0, false, false},
                          {0, false, 1, false, false}, {2, false, 0, false, true},  {2, false, 0, true, false},
                          {3, false, 0, false, false}, {5, false, 0, false, false}};
    for (const Case& c : cases) {
        Fixture f(true);
        Engine::CaptureConditions& k = f.states.Conditions();
        k.captureMode = c.mode;
        k.torchOn = c.torch;
        k.flashMode = c.flashMode;
        k.secondStillFlag = c.secondStill;
        EXPECT_EQ(c.needed, f.states.FlashNeeded()) << "mode " << c.mode;
    }
}

TEST(StillCaptureStates, StillModeCapturesAtOnceAndTheMainFlashEndsOnTheDriversStatus)
{
    Fixture f(true);
    f.states.Conditions().captureMode = 1;
    f.states.OnTrigger(Trigger());
    EXPECT_EQ("S", f.host.log);
    EXPECT_FALSE(f.states.Pending());

    // A burst capture with a main flash waits in state 5 for the flash status 3.
    Fixture g(true);
    g.states.Conditions().captureMode = 3;
    g.states.Conditions().redEye = true;
    g.host.converged = {true};
    g.host.decisions = {3};
    g.host.statuses = {0, 1, 3};
    g.states.OnTrigger(Trigger());
    EXPECT_EQ("r1S|", RunFrames(g.states, g.host, 1));
    EXPECT_EQ(uint32_t{StillCaptureStates::kMainFlash}, g.states.State());
    EXPECT_EQ(2, g.states.Mode3AAfterCapture());
    g.host.frame = 1;
    g.states.Step();
    EXPECT_TRUE(g.states.Pending());
    g.host.frame = 2;
    g.states.Step();
    EXPECT_FALSE(g.states.Pending());
    EXPECT_EQ(2u, g.states.FlashState());
}

TEST(StillCaptureStates, TheBurstFlashDoneStateRunsOnceThenPassesTheSlotOn)
{
    Fixture f(true);
    f.states.Conditions().captureMode = 4;
    f.states.SetState(StillCaptureStates::kFlashDone);
    f.states.SetCountdown(4);
    std::string frames;
    for (int i = 0; i < 5; ++i) {
        f.host.log.clear();
        f.states.StepFlashDone();
        frames += f.host.log + "|";
    }
    EXPECT_EQ("r|p|p|p||", frames);
    EXPECT_EQ(uint32_t{StillCaptureStates::kIdle}, f.states.State());

    // A flash check during the state leaves the pre-flash for its end.
    f.states.SetState(StillCaptureStates::kFlashDone);
    f.states.SetCountdown(1);
    f.host.converged = {true};
    ASSERT_TRUE(f.states.FlashNeeded());
    EXPECT_EQ(uint32_t{StillCaptureStates::kFlashDone}, f.states.State());
    f.states.StepFlashDone();
    f.states.StepFlashDone();
    EXPECT_EQ(uint32_t{StillCaptureStates::kPreFlash}, f.states.State());
}

TEST(StillCaptureStates, ASequenceHoldsTheStatisticsAroundItsMainFlashAndItsFinish)
{
    using S = StillCaptureStates;
    const struct {
        uint32_t sequence, finishSends, capture, countdown;
        bool held;
    } cases[] = {
        {Engine::kSequenceFrame, 0, S::kIdle, 0, false},
        {Engine::kSequenceFinish, 1, S::kIdle, 0, true},
        {Engine::kSequenceFinish, 3, S::kIdle, 0, true},
        {Engine::kSequenceFinish, 4, S::kIdle, 0, false},  // the fourth finish frame takes them again
        {Engine::kSequencePrepare, 0, S::kMainFlash, 2, true},
        {Engine::kSequencePrepare, 0, S::kFlashDone, 4, true},
        {Engine::kSequencePrepare, 0, S::kFlashDone, 3, false},  // the frames that run the 3A again
        {Engine::kSequencePrepare, 0, S::kFlashWait, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.held, S::SequenceHoldsStatistics(c.sequence, c.finishSends, c.capture, c.countdown))
            << c.sequence << " " << c.finishSends << " " << c.capture << " " << c.countdown;
}

}  // namespace
