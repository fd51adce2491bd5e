// The variable photo sequence on the simulated driver, with a scripted engine: the list the
// driver hands over, what each statistics frame sends back (the 64-byte SETs), how long each
// frame's settings are held, the retries of a failed SET, the finish SETs, and lists whose
// sizes do not add up.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/capture/photo_sequence.h"
#include "engine/capture/photo_sequence_engine.h"
#include "engine/capture/still_capture_states.h"
#include "engine/driver_protocol.h"
#include "engine/frame_metadata_ring.h"
#include "sim/sim_driver.h"

namespace {

using Engine::PhotoSequenceController;
using Engine::PhotoSequencePayload;

struct Item {
    uint32_t type;
    uint64_t flags = Engine::kSequenceFlagManual;
    uint64_t value = 0;
    uint32_t size = 24;
};

struct Frame {
    std::vector<Item> items;
    uint32_t size = 0;                 // 0: the items' sizes plus the header
    uint32_t itemCount = 0xFFFFFFFFu;  // else the items given
};

void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v)
{
    std::memcpy(b->data() + at, &v, 4);
}
void Put64(std::vector<uint8_t>* b, size_t at, uint64_t v)
{
    std::memcpy(b->data() + at, &v, 8);
}

// A list as the driver holds it: a 40-byte header, then the frame records with their items.
std::vector<uint8_t> BuildList(const std::vector<Frame>& frames, uint32_t totalOverride = 0)
{
    std::vector<uint8_t> list(Engine::kSequenceListStart, 0);
    for (const Frame& f : frames) {
        const size_t start = list.size();
        list.resize(start + Engine::kSequenceFrameHeader, 0);
        for (const Item& item : f.items) {
            const size_t at = list.size();
            list.resize(at + (item.size >= 24 ? item.size : 24), 0);
            Put32(&list, at, item.size);
            Put32(&list, at + 4, item.type);
            Put64(&list, at + 8, item.flags);
            Put64(&list, at + 16, item.value);
        }
        const uint32_t natural = static_cast<uint32_t>(list.size() - start);
        Put32(&list, start, f.size != 0 ? f.size : natural);
        Put32(&list, start + 8, f.itemCount != 0xFFFFFFFFu ? f.itemCount : static_cast<uint32_t>(f.items.size()));
    }
    Put32(&list, 0, totalOverride != 0 ? totalOverride : static_cast<uint32_t>(list.size()));
    Put32(&list, 4, static_cast<uint32_t>(frames.size()));
    return list;
}

// An engine that records what the controller asked of it; its frame settings are the real
// mapping of the items, so that the SETs carry what the items said.
struct ScriptedEngine : Engine::PhotoSequenceEngine {
    int runs = 0;
    int frameRuns = 0;
    int keeps = 0;
    int handOvers = 0;
    std::vector<bool> focusMarks, exposureMarks;
    HRESULT settingsResult = S_OK;
    FrameMetadataSlot* slot = nullptr;  // the metadata slot being filled, if any

    void Run3AAndWex() override { ++runs; }
    HRESULT FrameSettings(const Engine::SequenceSettingsBlock& block, PhotoSequencePayload* payload,
                          Engine::SequenceFrameOverride* override, Engine::SequenceCaptureRecord* capture,
                          Engine::SequenceExposureRecord* record, bool first, bool focus, bool exposure) override
    {
        if (FAILED(settingsResult))
            return settingsResult;
        payload->settings = Engine::SettingsFromBlock(block);
        override->settings = payload->settings;
        record->still.exposureTime = payload->settings.exposureTimeUs;
        if (first)
            capture->payload = *payload;
        focusMarks.push_back(focus);
        exposureMarks.push_back(exposure);
        return S_OK;
    }
    void KeepStatistics() override { ++keeps; }
    void HandOverStatistics() override { ++handOvers; }
    void SaveAndApply(const Engine::SequenceSettingsBlock&, Engine::SequenceSavedExposure*) override {}
    void Restore(const Engine::SequenceSavedExposure&) override {}
    bool BlockingTest() override { return false; }
    bool ImmediateTest(const Engine::SequenceSettingsBlock&) override { return true; }
    bool PreparationTest(const Engine::SequenceSettingsBlock&) override { return false; }
    bool FocusNotReady() override { return false; }
    bool FlashNotReady() override { return false; }
    void PrepareStep(uint32_t) override {}
    void RunFrame(const Engine::SequenceFrameOverride&) override { ++frameRuns; }
    FrameMetadataSlot* CurrentMetadataSlot() override { return slot; }
    void FinishHandOver(const qv_oxa_ae_results*) override {}
};

Item Exposure(uint64_t time100ns) { return {Engine::kSequenceItemExposureTime, Engine::kSequenceFlagManual, time100ns}; }
Item Focus(uint64_t lens) { return {Engine::kSequenceItemFocus, Engine::kSequenceFlagManual, lens}; }
Item Flash() { return {Engine::kSequenceItemFlash, 1, 0}; }
Item Iso(uint64_t iso) { return {Engine::kSequenceItemIso, Engine::kSequenceFlagManual, iso}; }

class PhotoSequenceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(S_OK, controller.Init(&engine, driver)); }
    void TearDown() override
    {
        controller.Reset();
        driver->Release();
    }

    HRESULT SetList(const std::vector<uint8_t>& list, uint32_t frames)
    {
        Sim::KsReply reply;
        reply.payload = list;
        driver->ScriptNext(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, Driver::k3ADataPhotoSequenceList, reply);
        const uint32_t value[2] = {static_cast<uint32_t>(list.size()), frames};
        return controller.Set(reinterpret_cast<const uint8_t*>(value), sizeof(value));
    }

    // The SETs sent so far, in order.
    std::vector<PhotoSequencePayload> Sent() const
    {
        std::vector<PhotoSequencePayload> sent;
        for (const Sim::KsCallRecord& call : driver->Calls()) {
            if (call.kind != Sim::KsKind::Property || !IsEqualGUID(call.set, Driver::KSPROPSETID_PhotoSequence))
                continue;
            EXPECT_EQ(call.id, 0u);
            EXPECT_EQ(call.dataLength, sizeof(PhotoSequencePayload));
            PhotoSequencePayload p = {};
            if (call.data.size() == sizeof(p))
                std::memcpy(&p, call.data.data(), sizeof(p));
            sent.push_back(p);
        }
        return sent;
    }

    // Steps frames f0, f0 + 1, ... until the sequence is idle again (or the limit).
    void RunUntilIdle(uint32_t f0, int limit = 80)
    {
        for (int i = 0; i < limit; ++i) {
            controller.Step(f0 + i);
            if (controller.State() == Engine::kSequenceIdle)
                return;
        }
        ADD_FAILURE() << "sequence did not finish";
    }

    Sim::SimCameraDriver* driver = new Sim::SimCameraDriver();
    ScriptedEngine engine;
    PhotoSequenceController controller;
};

TEST_F(PhotoSequenceTest, SetRefusesEmptyAndOverlongListsBeforeReadingThem)
{
    const struct {
        uint32_t size, frames;
        HRESULT expected;
    } cases[] = {
        {0, 3, E_INVALIDARG},
        {200, 0, E_INVALIDARG},
        {2000, 19, E_INVALIDARG},  // the per-frame table holds 18
    };
    for (const auto& c : cases) {
        const uint32_t value[2] = {c.size, c.frames};
        EXPECT_EQ(c.expected, controller.Set(reinterpret_cast<const uint8_t*>(value), sizeof(value))) << c.frames;
    }
    EXPECT_EQ(E_POINTER, controller.Set(nullptr, 8));
    EXPECT_EQ(0u, driver->CountCalls(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData,
                                     Driver::k3ADataPhotoSequenceList));
    EXPECT_FALSE(controller.Active());

    std::vector<Frame> eighteen(18, Frame{{Exposure(10000)}});
    EXPECT_EQ(S_OK, SetList(BuildList(eighteen), 18));
    EXPECT_TRUE(controller.Active());
}

TEST_F(PhotoSequenceTest, FailedListReadKeepsNothing)
{
    driver->FailNext(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, Driver::k3ADataPhotoSequenceList, E_FAIL);
    const uint32_t value[2] = {120, 2};
    EXPECT_EQ(E_FAIL, controller.Set(reinterpret_cast<const uint8_t*>(value), sizeof(value)));
    EXPECT_FALSE(controller.Active());
}

TEST_F(PhotoSequenceTest, HoldsFollowTheItemsWithExposureCarriedOneFrame)
{
    // Frame 0 has six items: the sixth (an ISO) is past the five a frame may use, so the
    // frame counts as focus only. Frame 2 follows an exposure frame, frame 3 does not; frame 4
    // has no items but takes the focus that ended frame 3.
    const std::vector<Frame> frames = {
        {{Flash(), Focus(300), Flash(), Flash(), Flash(), Iso(800)}},
        {{Exposure(50000)}},
        {{Focus(120)}},
        {{Focus(140)}},
        {{}},
    };
    const std::vector<uint8_t> list = BuildList(frames);
    ASSERT_EQ(S_OK, SetList(list, 5));
    controller.Start();
    ASSERT_EQ(S_OK, controller.Step(1000));

    const uint32_t holds[] = {2, 5, 5, 2, 2};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(holds[i], controller.RepeatCount(i)) << "frame " << i;
    EXPECT_EQ((std::vector<bool>{true, false, true, true, true}), engine.focusMarks);
    EXPECT_EQ((std::vector<bool>{false, true, true, false, false}), engine.exposureMarks);
    EXPECT_EQ(0u, controller.FirstFrameSettings().iso.present);
    EXPECT_EQ(1u, controller.FirstFrameSettings().focus.present);
    EXPECT_EQ(-1, controller.Payload(0)->settings.iso);

    // Each frame goes out as often as it is held, then the next one.
    RunUntilIdle(1001);
    std::vector<uint32_t> perFrame(5, 0);
    for (const PhotoSequencePayload& p : Sent()) {
        if (p.mainFlashOrFirstFinish != 0)
            break;  // the finish SETs carry the capture record
        ++perFrame[p.frameIndex < 5 ? p.frameIndex : 0];
    }
    EXPECT_EQ(2u, perFrame[0]);
    EXPECT_EQ(5u, perFrame[1]);
    EXPECT_EQ(5u, perFrame[2]);
    EXPECT_EQ(2u, perFrame[3]);
    EXPECT_EQ(2u, perFrame[4]);
}

TEST_F(PhotoSequenceTest, TwoFrameSequenceSendsEachFrameThenReloadsAndFinishesWithFourSets)
{
    const std::vector<Frame> frames = {{{Focus(200)}}, {{Exposure(100000)}}};
    ASSERT_EQ(S_OK, SetList(BuildList(frames), 2));
    // Before the start request the sequence is idle: a 3A run and a frame-number-only SET.
    ASSERT_EQ(S_OK, controller.Step(7));
    controller.Start();
    RunUntilIdle(10);
    controller.Step(30);

    struct Expected {
        uint32_t frameNumber, frameIndex, lastRepeat, unsent, w52, w56;
        int32_t exposureUs;
    };
    const Expected expected[] = {
        {7, 0, 0, 0, 0, 0, 0},  // idle
        {10, 0, 0, 1, 0, 0, -1},  {11, 0, 1, 0, 0, 0, -1},  // frame 0 held 2
        {12, 1, 0, 1, 0, 0, 10000}, {13, 1, 0, 0, 0, 0, 10000}, {14, 1, 0, 0, 0, 0, 10000},
        {15, 1, 0, 0, 0, 0, 10000}, {16, 1, 1, 0, 0, 0, 10000},  // frame 1 held 5
        // the reload finds the list done: four finish SETs of the capture record (frame 0's
        // settings), the first marked
        {17, 0, 0, 0, 1, 1, -1}, {18, 0, 0, 0, 0, 0, -1}, {19, 0, 0, 0, 0, 0, -1}, {20, 0, 0, 0, 0, 0, -1},
        // the step that ends the finish sends nothing; then idle again
        {30, 0, 0, 0, 0, 0, 0},
    };
    const std::vector<PhotoSequencePayload> sent = Sent();
    ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].frameNumber, sent[i].frameNumber);
        EXPECT_EQ(expected[i].frameIndex, sent[i].frameIndex);
        EXPECT_EQ(expected[i].lastRepeat, sent[i].lastRepeat);
        EXPECT_EQ(expected[i].unsent, sent[i].unsent);
        EXPECT_EQ(expected[i].w52, sent[i].mainFlashOrFirstFinish);
        EXPECT_EQ(expected[i].w56, sent[i].mainFlashOrFirstFinish2);
        EXPECT_EQ(expected[i].exposureUs, sent[i].settings.exposureTimeUs);
    }
    EXPECT_EQ(1, engine.keeps);
    EXPECT_EQ(1, engine.handOvers);
    EXPECT_EQ(7, engine.frameRuns);
    EXPECT_EQ(2, engine.runs);  // the two idle steps
}

TEST_F(PhotoSequenceTest, FailedSetRepeatsTheFrameAndTheFifthFailureMovesOn)
{
    ASSERT_EQ(S_OK, SetList(BuildList({{{Focus(200)}}, {{Focus(210)}}}), 2));
    controller.Start();
    for (int i = 0; i < 5; ++i)
        driver->FailNext(Sim::KsKind::Property, Driver::KSPROPSETID_PhotoSequence, 0, E_FAIL);
    std::vector<HRESULT> results;
    for (uint32_t f = 0; f < 7; ++f)
        results.push_back(controller.Step(f));

    EXPECT_EQ((std::vector<HRESULT>{E_FAIL, E_FAIL, E_FAIL, E_FAIL, E_FAIL, S_OK, S_OK}), results);
    const std::vector<PhotoSequencePayload> sent = Sent();
    ASSERT_EQ(7u, sent.size());
    // Four failures repeat the first showing of frame 0; the fifth counts as sent, so the
    // next SET is frame 0's last, then frame 1 follows.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(0u, sent[i].frameIndex) << i;
        EXPECT_EQ(0u, sent[i].lastRepeat) << i;
    }
    EXPECT_EQ(0u, sent[5].frameIndex);
    EXPECT_EQ(1u, sent[5].lastRepeat);
    EXPECT_EQ(1u, sent[6].frameIndex);
}

TEST_F(PhotoSequenceTest, FailedFrameSettingsKeepTheLoadForTheNextFrame)
{
    ASSERT_EQ(S_OK, SetList(BuildList({{{Exposure(1000)}}}), 1));
    controller.Start();
    engine.settingsResult = E_OUTOFMEMORY;
    EXPECT_EQ(E_OUTOFMEMORY, controller.Step(1));
    EXPECT_EQ(static_cast<uint32_t>(Engine::kSequenceLoad), controller.State());
    engine.settingsResult = S_OK;
    EXPECT_EQ(S_OK, controller.Step(2));
    EXPECT_EQ(static_cast<uint32_t>(Engine::kSequenceFrame), controller.State());
    ASSERT_EQ(1u, Sent().size());
    EXPECT_EQ(100, Sent()[0].settings.exposureTimeUs);
}

TEST_F(PhotoSequenceTest, ListsWhoseSizesDoNotAddUpAreRefusedAndTheSequenceFinishes)
{
    Item shortItem = Iso(400);
    shortItem.size = 8;  // less than an item header
    Item headerOnlyIso = Iso(400);
    headerOnlyIso.size = 16;  // an ISO item needs its value
    std::vector<uint8_t> zeroSize = BuildList({Frame{{Exposure(1)}}});
    Put32(&zeroSize, Engine::kSequenceListStart, 0);  // would read the same record for ever
    const struct {
        const char* name;
        std::vector<uint8_t> list;
        uint32_t frames;
    } cases[] = {
        {"record of size 0", zeroSize, 1},
        {"record shorter than its header", BuildList({Frame{{}, 8}}), 1},
        {"record past the list", BuildList({Frame{{Exposure(1)}, 4000}}), 1},
        {"items past the record", BuildList({Frame{{Exposure(1)}, 0, 3}}), 1},
        {"item shorter than its header", BuildList({Frame{{shortItem}}}), 1},
        {"value item without its value", BuildList({Frame{{headerOnlyIso}}}), 1},
        {"list total shorter than its record", BuildList({Frame{{Exposure(1)}}}, 48), 1},
        {"fewer records than frames", BuildList({Frame{{Exposure(1)}}}), 3},
        {"list shorter than its header", std::vector<uint8_t>(20, 0), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver->ClearCalls();
        ASSERT_EQ(S_OK, SetList(c.list, c.frames));
        controller.Start();
        EXPECT_EQ(E_POINTER, controller.Step(1));
        EXPECT_TRUE(Sent().empty());
        // The list that cannot be walked is dropped: the next frame finishes the sequence.
        EXPECT_EQ(S_OK, controller.Step(2));
        ASSERT_EQ(1u, Sent().size());
        EXPECT_EQ(1u, Sent()[0].mainFlashOrFirstFinish);
        RunUntilIdle(3);
    }
}

TEST_F(PhotoSequenceTest, EachSentFrameCarriesItsExposureIntoTheMetadataSlot)
{
    ASSERT_EQ(S_OK, SetList(BuildList({{{Focus(100)}}, {{Exposure(250000)}}}), 2));
    FrameMetadataSlot slot = {};
    engine.slot = &slot;
    controller.Start();
    controller.Step(1);
    controller.Step(2);
    EXPECT_EQ(-1, slot.exposureTime);  // frame 0 leaves the exposure to the loop
    controller.Step(3);
    EXPECT_EQ(25000, slot.exposureTime);
    EXPECT_EQ(250000u, slot.exposureTime100ns);
    EXPECT_EQ(nullptr, slot.makernote);  // nothing outside the still-exposure fields
}

TEST_F(PhotoSequenceTest, StopClearsTheSequenceAndEndsItsSteps)
{
    ASSERT_EQ(S_OK, SetList(BuildList({{{Exposure(1000)}}}), 1));
    controller.Start();
    controller.Step(1);
    controller.Stop();
    EXPECT_FALSE(controller.Active());
    EXPECT_EQ(static_cast<uint32_t>(Engine::kSequenceIdle), controller.State());
    EXPECT_EQ(0u, controller.FrameIndex());

    // After a reset (the engine's Uninit) a stray step answers without touching the engine.
    controller.Reset();
    const int runs = engine.runs;
    EXPECT_EQ(E_POINTER, controller.Step(2));
    EXPECT_EQ(runs, engine.runs);
}

// The still-capture states as the side loop of a sequence whose first frame asks for the
// flash: a capture host with a scripted flash decision, and an engine whose readiness test is
// the states' flash check and whose prepare step is their step.
struct FlashHost final : Engine::CaptureHost {
    uint32_t decision = 0;
    uint32_t fields = 0;
    std::string log;  // r<fields> a 3A run, p a re-published slot, S a trigger sent
    void Run3A() override { log += "r" + std::to_string(fields); }
    bool ExposureConverged() override { return true; }
    uint32_t FlashDecision() override { return decision; }
    uint32_t DriverFlashStatus() override { return 0; }
    void RepublishCurrentSlot() override { log += 'p'; }
    HRESULT SubmitTrigger(const Driver::PropertyRecord&) override
    {
        log += 'S';
        return S_OK;
    }
    void MarkParameterBuffer(bool) override {}
    void SetFlashFields(uint32_t f) override { fields = f; }
};

struct FlashEngine final : ScriptedEngine {
    Engine::StillCaptureStates* states = nullptr;
    Engine::PhotoSequenceController* controller = nullptr;
    int restores = 0;
    int settingsRuns = 0;
    bool PreparationTest(const Engine::SequenceSettingsBlock&) override { return true; }
    bool ImmediateTest(const Engine::SequenceSettingsBlock&) override { return false; }
    bool FlashNotReady() override { return states->FlashNeeded(); }
    void PrepareStep(uint32_t f) override
    {
        if (!states->StepSequence(f))
            controller->SendNextFrame(f);  // the exposure side of the loop: ready at once
    }
    void Restore(const Engine::SequenceSavedExposure&) override { ++restores; }
    HRESULT FrameSettings(const Engine::SequenceSettingsBlock& block, PhotoSequencePayload* payload,
                          Engine::SequenceFrameOverride* override, Engine::SequenceCaptureRecord* capture,
                          Engine::SequenceExposureRecord* record, bool first, bool focus, bool exposure) override
    {
        ++settingsRuns;
        return ScriptedEngine::FrameSettings(block, payload, override, capture, record, first, focus, exposure);
    }
};

class PhotoSequenceFlashTest : public PhotoSequenceTest {
protected:
    void SetUp() override
    {
        flash.states = &states;
        flash.controller = &controller;
        states.LinkSequence(&controller);
        Engine::CaptureConditions& c = states.Conditions();
        c.hasFlash = true;
        c.flashMode = 2;  // on, as the frame's flash item asks
        c.photoSequences = true;
        ASSERT_EQ(S_OK, controller.Init(&flash, driver));
        ASSERT_EQ(S_OK, SetList(BuildList({{{Flash()}}, {{Exposure(100000)}}}), 2));
        controller.Start();
    }

    // Steps frames from f0 until idle; per frame the capture host's log and flash fields.
    std::vector<std::string> Run(uint32_t f0)
    {
        std::vector<std::string> frames;
        for (uint32_t f = f0; f < f0 + 60; ++f) {
            host.log.clear();
            controller.Step(f);
            frames.push_back(host.log + "/" + std::to_string(host.fields));
            if (controller.State() == Engine::kSequenceIdle)
                return frames;
        }
        ADD_FAILURE() << "sequence did not finish";
        return frames;
    }

    FlashHost host;
    Engine::StillCaptureStates states{&host};
    FlashEngine flash;
};

TEST_F(PhotoSequenceFlashTest, AMainFlashFrameGoesOutWithTheMainFlashFieldsThenTheSequenceMovesOn)
{
    host.decision = 3;  // the exposure module plans the main flash
    const std::vector<std::string> frames = Run(100);
    // Frame 100: load, begin, the pre-flash run, and the capture counts down the main flash.
    ASSERT_GE(frames.size(), 13u);
    EXPECT_EQ("r1/1", frames[0]);
    EXPECT_EQ("/1", frames[3]);

    const std::vector<PhotoSequencePayload> sent = Sent();
    // 100..103 prepare the first frame; 104 is the main-flash frame; 105..110 the frames after
    // it prepare again; 111 moves the sequence on with the first frame's settings.
    size_t mainFlash = sent.size();
    for (size_t i = 0; i < sent.size(); ++i) {
        if (sent[i].mainFlashOrFirstFinish != 0 && sent[i].lastRepeat != 0) {
            mainFlash = i;
            break;
        }
    }
    ASSERT_LT(mainFlash, sent.size());
    EXPECT_EQ(104u, sent[mainFlash].frameNumber);
    EXPECT_EQ(1u, sent[mainFlash].mainFlashOrFirstFinish2);
    EXPECT_EQ(0u, sent[mainFlash].unsent);
    EXPECT_EQ(1u << Engine::kSequenceItemFlash, sent[mainFlash].settings.presentMask);  // the flash frame
    EXPECT_EQ("/2", frames[104 - 100]);                   // the ISP takes the main flash
    EXPECT_EQ(1, flash.restores);
    for (size_t i = 0; i < mainFlash; ++i) {
        EXPECT_EQ(100u + i, sent[i].frameNumber);
        EXPECT_EQ(0u, sent[i].lastRepeat);
    }
    // The frames after the flash: three of them run the 3A on the slot passed on.
    EXPECT_EQ("/2", frames[105 - 100]);
    EXPECT_EQ("pr2/2", frames[108 - 100]);
    EXPECT_EQ("pr2/2", frames[110 - 100]);
    // 111: the flash is done and the first frame goes out once more as the sequence moves on.
    EXPECT_EQ("/0", frames[111 - 100]);
    size_t next = mainFlash + 1;
    while (next < sent.size() && sent[next].frameNumber < 111)
        ++next;
    ASSERT_LT(next + 1, sent.size());
    EXPECT_EQ(111u, sent[next].frameNumber);
    EXPECT_EQ(0u, sent[next].frameIndex);
    EXPECT_EQ(112u, sent[next + 1].frameNumber);
    EXPECT_EQ(1u, sent[next + 1].frameIndex);
    EXPECT_EQ(10000, sent[next + 1].settings.exposureTimeUs);
    EXPECT_EQ(std::string::npos, host.log.find('S'));  // no trigger ever goes to the driver
}

TEST_F(PhotoSequenceFlashTest, APreFlashThatFindsNoFlashNeededPlaysTheFramesAtOnce)
{
    host.decision = 0;
    const std::vector<std::string> frames = Run(200);
    EXPECT_EQ("r1/0", frames[0]);
    // The capture ended the preparation in that frame: the first frame's settings worked out
    // again and the engine's exposure values back; the frames play from the next one.
    EXPECT_EQ(3, flash.settingsRuns);
    EXPECT_EQ(1, flash.restores);
    const std::vector<PhotoSequencePayload> sent = Sent();
    ASSERT_GE(sent.size(), 11u);
    for (uint32_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(201u + i, sent[i].frameNumber);
        EXPECT_EQ(i < 5 ? 0u : 1u, sent[i].frameIndex);
        EXPECT_EQ(0u, sent[i].mainFlashOrFirstFinish);  // no main-flash frame
    }
    EXPECT_EQ(1u, sent[0].unsent);
    EXPECT_EQ(1u, sent[10].mainFlashOrFirstFinish);  // the first finish SET
    EXPECT_EQ(uint32_t{Engine::StillCaptureStates::kIdle}, states.State());
}

TEST(PhotoSequenceSettings, ItemsMapToTheFrameSettings)
{
    Engine::SequenceSettingsBlock block = {};
    block.exposureTime = {Engine::kSequenceFlagManual, 333330, 1};
    block.evCompensation = {2 /* quarter steps */, static_cast<uint64_t>(static_cast<uint32_t>(-6)), 1};
    block.iso = {64 /* preset 800 */, 0, 1};
    block.flash = {4 /* automatic */, 0, 1};
    block.focus = {Engine::kSequenceFlagAutomatic, 77, 1};
    const Engine::SequenceFrameSettings s = Engine::SettingsFromBlock(block);
    EXPECT_EQ(33333, s.exposureTimeUs);
    EXPECT_FLOAT_EQ(-1.5f, s.evCompensation);
    EXPECT_EQ(800, s.iso);
    EXPECT_EQ(0, s.flashMode);
    EXPECT_EQ(-1, s.lensPosition);  // automatic focus keeps the search
    EXPECT_EQ((1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5), s.presentMask);

    block = {};
    block.iso = {Engine::kSequenceFlagManual, 100000, 1};
    block.flash = {0, 0, 1};
    EXPECT_EQ(32767, Engine::SettingsFromBlock(block).iso);  // the AE input's ISO is 16 bits
    EXPECT_EQ(2, Engine::SettingsFromBlock(block).flashMode);
}

}  // namespace
