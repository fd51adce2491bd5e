// The engine's library instances on the simulated driver: what Init makes and from what, a
// failure at each creation step leaving nothing behind, the persisted data the 3A library is
// given, the choice between the primary and infrared instances, and recreation and release
// with the object and handle counts back where they started.
#include <gtest/gtest.h>

#include <windows.h>
#include <mfapi.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/setup/engine_3a.h"
#include "engine/setup/engine_environment.h"
#include "platform/wex/wex_standin.h"
#include "sim/sim_camera_files.h"
#include "support/sim_engine_test.h"
#include "sim/sim_driver.h"

namespace {

// What the 3A library was last made with.
struct Made3A {
    int calls = 0;
    bool hadNvm = false;
    const void* nvmData = nullptr;
    bool hadOxad = false;
    std::vector<uint8_t> oxad;
    uint32_t width = 0, height = 0, inputs = 0;
    const qv_cmc_t* cmc = nullptr;
    qv_mkn* makernote = nullptr;
    int failAtCall = 0;  // 1-based; 0 never
};
Made3A g_made;

qv_oxa_handle* Recording3A(const qv_binary_data* tuning, const qv_binary_data* nvm, const qv_binary_data* oxad,
                           uint32_t width, uint32_t height, uint32_t inputs, const qv_cmc_t* cmc, qv_mkn* makernote)
{
    ++g_made.calls;
    g_made.hadNvm = nvm != nullptr;
    g_made.nvmData = nvm ? nvm->data : nullptr;
    g_made.hadOxad = oxad != nullptr;
    g_made.oxad.clear();
    if (oxad)
        g_made.oxad.assign(static_cast<const uint8_t*>(oxad->data),
                           static_cast<const uint8_t*>(oxad->data) + oxad->size);
    g_made.width = width;
    g_made.height = height;
    g_made.inputs = inputs;
    g_made.cmc = cmc;
    g_made.makernote = makernote;
    if (g_made.calls == g_made.failAtCall)
        return nullptr;
    return qv_oxa_init(tuning, nvm, oxad, width, height, inputs, cmc, makernote);
}

int g_wexCalls = 0;
int g_wexFailAt = 0;
TRN_WEX* CountedWex(ISPPipe** pipes, int32_t count, const qv_cmc_t* cmc, const qv_binary_data* tuning,
                    const NPX3WEXRuntimeParams& params, unsigned dumps)
{
    if (++g_wexCalls == g_wexFailAt)
        return nullptr;
    return Engine::DefaultLibraryFactory().makeWex(pipes, count, cmc, tuning, params, dumps);
}

qv_mkn* NoMakernote(uint32_t, uint32_t, uint32_t)
{
    return nullptr;
}
qv_cmc_t* NoCharacterisation(const qv_binary_data*)
{
    return nullptr;
}
int32_t LogFails(const qv_log_env*)
{
    return 4;
}

class EngineLibrariesTest : public TestSupport::SimEngineTest {
protected:
    static void SetUpTestSuite() { StartSuite(L"qv_engine_libraries"); }

    void SetUp() override
    {
        SimEngineTest::SetUp();
        g_made = Made3A();
        g_wexCalls = 0;
        g_wexFailAt = 0;
        factory = Engine::DefaultLibraryFactory();
        factory.make3A = &Recording3A;
        factory.makeWex = &CountedWex;
        Engine::SetLibraryFactory(factory);
        liveAtStart = WexStandInLiveInstances();
    }
    void TearDown() override
    {
        RemoveInfraredTuning();
        SimEngineTest::TearDown();
    }

    static std::wstring InfraredTuningPath() { return SuiteFolder().wide + Sim::kSimTuningBaseName + L"_IR.cpf"; }
    static void InstallInfraredTuning()
    {
        const std::wstring main = SuiteFolder().wide + Sim::kSimTuningBaseName + L".cpf";
        ASSERT_TRUE(CopyFileW(main.c_str(), InfraredTuningPath().c_str(), FALSE));
    }
    static void RemoveInfraredTuning() { DeleteFileW(InfraredTuningPath().c_str()); }

    // Nothing of the set is left: no instance, pipe, handle, buffer or converter.
    void ExpectNoLibraries(Engine::CAdvCI3A& engine, const char* label)
    {
        Engine::LibrarySet& set = engine.Libraries();
        EXPECT_FALSE(set.Made()) << label;
        EXPECT_EQ(nullptr, engine.Handle3A()) << label;
        EXPECT_EQ(nullptr, engine.Characterisation()) << label;
        EXPECT_EQ(nullptr, engine.Makernote()) << label;
        EXPECT_EQ(nullptr, engine.MainWex()) << label;
        EXPECT_EQ(nullptr, engine.MultiWex()) << label;
        EXPECT_EQ(nullptr, engine.SecondWex()) << label;
        EXPECT_EQ(nullptr, engine.MainPipe()) << label;
        EXPECT_EQ(nullptr, engine.SecondPipe()) << label;
        EXPECT_EQ(nullptr, engine.MultiPipe(2)) << label;
        EXPECT_EQ(nullptr, set.DriverBuffer()) << label;
        EXPECT_EQ(nullptr, set.Infrared3A()) << label;
        EXPECT_EQ(nullptr, set.mainParams.characterisation) << label;
        EXPECT_EQ(liveAtStart, WexStandInLiveInstances()) << label;
    }

    Engine::LibraryFactory factory;
    uint32_t liveAtStart = 0;
};

TEST_F(EngineLibrariesTest, InitMakesTheWholeSetFromTheTuningAndTheNvm)
{
    Engine::CAdvCI3A engine(nullptr);
    ASSERT_EQ(S_OK, engine.Init(driver));
    Engine::LibrarySet& set = engine.Libraries();
    ASSERT_TRUE(set.Made());
    EXPECT_EQ(1, g_made.calls);
    EXPECT_EQ(150u, g_made.width);
    EXPECT_EQ(150u, g_made.height);
    EXPECT_EQ(2u, g_made.inputs);
    EXPECT_TRUE(g_made.hadNvm);
    EXPECT_FALSE(g_made.hadOxad);  // the simulated driver keeps no persisted data
    ASSERT_NE(nullptr, engine.Characterisation());
    EXPECT_EQ(engine.Characterisation(), g_made.cmc);
    ASSERT_NE(nullptr, engine.Makernote());
    EXPECT_EQ(engine.Makernote(), g_made.makernote);
    // Three instances on five pipes, every runtime record pointing at the characterisation.
    EXPECT_EQ(liveAtStart + 3, WexStandInLiveInstances());
    EXPECT_EQ(3, g_wexCalls);
    EXPECT_NE(nullptr, engine.MainWex());
    EXPECT_NE(nullptr, engine.MultiWex());
    EXPECT_NE(nullptr, engine.SecondWex());
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(nullptr, engine.MultiPipe(i)) << i;
    EXPECT_EQ(nullptr, engine.MultiPipe(3));
    EXPECT_NE(engine.MainPipe(), engine.SecondPipe());
    EXPECT_EQ(engine.Characterisation(), set.mainParams.characterisation);
    EXPECT_EQ(engine.Characterisation(), set.secondParams.characterisation);
    EXPECT_EQ(1u, set.mainParams.sensor_mode_word);
    EXPECT_EQ(&engine.SensorFrame(0), set.mainParams.sensor_frame);
    EXPECT_EQ(&engine.SensorFrame(1), set.secondParams.sensor_frame);
    ASSERT_NE(nullptr, set.DriverBuffer());
    EXPECT_EQ(0, set.DriverBuffer()[qv::IspBuffer::kBytes - 1]);
    ASSERT_NE(nullptr, engine.Converter());
    // One accelerometer event, unit value at event byte 20.
    EXPECT_EQ(1u, set.sensorEvents.events.lists[0].count);
    EXPECT_EQ(&set.sensorEvents.event, set.sensorEvents.events.lists[0].events);
    float atByte20 = 0;
    std::memcpy(&atByte20, reinterpret_cast<const uint8_t*>(&set.sensorEvents.event) + 20, 4);
    EXPECT_EQ(1.0f, atByte20);
    // The simulated module is the back camera (position 5) on DVK1.
    EXPECT_EQ(30u, set.platformLensValue);

    // The main instance writes into the main pipe, which sends to the driver.
    NPX3WEXRuntimeParams frame = set.mainParams;
    ASSERT_EQ(0, engine.MainWex()->Run(&frame, 1));
    EXPECT_TRUE(engine.MainPipe()->Pending());
    EXPECT_FALSE(engine.SecondPipe()->Pending());
    engine.MainPipe()->Send(0);
    EXPECT_EQ(1u, driver->CountCalls(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, 1));

    engine.Uninit();
    ExpectNoLibraries(engine, "after Uninit");
    EXPECT_EQ(nullptr, engine.Converter());
}

TEST_F(EngineLibrariesTest, AFailureAtAnyCreationStepLeavesNothingHalfMade)
{
    enum class Step { Characterisation, MainWex, MultiWex, SecondWex, Log, Library3A };
    const struct {
        Step step;
        const char* label;
    } cases[] = {
        {Step::Characterisation, "characterisation"}, {Step::MainWex, "main TRN_WEX"},
        {Step::MultiWex, "multi-exposure TRN_WEX"},   {Step::SecondWex, "second TRN_WEX"},
        {Step::Log, "log"},                           {Step::Library3A, "3A library"},
    };
    for (const auto& c : cases) {
        Engine::LibraryFactory f = factory;
        g_made = Made3A();
        g_wexCalls = 0;
        g_wexFailAt = 0;
        switch (c.step) {
        case Step::Characterisation:
            f.parseCharacterisation = &NoCharacterisation;
            break;
        case Step::MainWex:
            g_wexFailAt = 1;
            break;
        case Step::MultiWex:
            g_wexFailAt = 2;
            break;
        case Step::SecondWex:
            g_wexFailAt = 3;
            break;
        case Step::Log:
            f.initLog = &LogFails;
            break;
        case Step::Library3A:
            g_made.failAtCall = 1;
            break;
        }
        Engine::SetLibraryFactory(f);
        DWORD handlesBefore = 0;
        ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &handlesBefore));
        Sim::SimCameraDriver* d = new Sim::SimCameraDriver();
        {
            Engine::CAdvCI3A engine(nullptr);
            EXPECT_EQ(E_FAIL, engine.Init(d)) << c.label;
            ExpectNoLibraries(engine, c.label);
            EXPECT_FALSE(d->IsEventEnabled(Driver::KSEVENTSETID_PluginStatistics)) << c.label;
            EXPECT_EQ(c.step == Step::Library3A ? 1 : 0, g_made.calls) << c.label;
        }
        d->Release();
        DWORD handlesAfter = 0;
        ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &handlesAfter));
        EXPECT_EQ(handlesBefore, handlesAfter) << c.label;
    }
}

TEST_F(EngineLibrariesTest, WithoutAMakernoteContainerTheSetGoesOn)
{
    factory.makeMakernote = &NoMakernote;
    Engine::SetLibraryFactory(factory);
    Engine::CAdvCI3A engine(nullptr);
    ASSERT_EQ(S_OK, engine.Init(driver));
    EXPECT_NE(nullptr, engine.Handle3A());
    EXPECT_EQ(nullptr, engine.Makernote());
    EXPECT_EQ(nullptr, g_made.makernote);
    qv_binary_data blob = {};
    EXPECT_TRUE(FAILED(engine.BuildRawFrameMakernote(&blob, 64, 48, 9)));
}

TEST_F(EngineLibrariesTest, PersistedDataIsHandedOnOnlyWithItsMark)
{
    const struct {
        std::vector<uint8_t> stored;  // empty: the driver keeps none
        bool handedOn;
    } cases[] = {
        {{}, false},
        {{'M', 'K', 'N'}, false},
        {{'M', 'K', 'N', 'X', 0, 0, 0, 0, 9}, false},
        {{'M', 'K', 'N', 'T'}, true},
        // Longer than the first read: fetched whole with the size the driver gives.
        {{'M', 'K', 'N', 'T', 24, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, true},
    };
    for (const auto& c : cases) {
        Sim::SimCameraDriver* d = new Sim::SimCameraDriver();
        if (!c.stored.empty())
            d->SetPropertyValue(Driver::KSPROPSETID_SensorControl, 16, c.stored);
        g_made = Made3A();
        {
            Engine::CAdvCI3A engine(nullptr);
            ASSERT_EQ(S_OK, engine.Init(d)) << c.stored.size();
            EXPECT_EQ(c.handedOn, g_made.hadOxad) << c.stored.size();
            if (c.handedOn) {
                EXPECT_EQ(c.stored, g_made.oxad);
                EXPECT_EQ(c.stored, engine.Libraries().PersistedData());
            }
        }
        d->Release();
    }
}

TEST_F(EngineLibrariesTest, AnRgbIrCameraSelectsBetweenItsTwoSets)
{
    InstallInfraredTuning();
    driver->SetDeviceKind(9);
    Engine::CAdvCI3A engine(nullptr);
    ASSERT_EQ(S_OK, engine.Init(driver));
    Engine::LibrarySet& set = engine.Libraries();
    EXPECT_EQ(2, g_made.calls);
    EXPECT_EQ(1u, g_made.inputs);  // the infrared handle, made last
    EXPECT_FALSE(g_made.hadOxad);
    EXPECT_FALSE(g_made.hadNvm);   // its own holder, empty
    // Main, multi-exposure, second and infrared, and the infrared engine's own.
    EXPECT_EQ(liveAtStart + 5, WexStandInLiveInstances());
    qv_oxa_handle* primary = set.Handle3A();
    qv_oxa_handle* infrared = set.Infrared3A();
    ASSERT_NE(nullptr, primary);
    ASSERT_NE(nullptr, infrared);
    EXPECT_NE(set.Characterisation(), set.InfraredCharacterisation());
    Engine::ConfigurationPipe* mainPipe = engine.MainPipe();

    const struct {
        int32_t mode;
        qv_oxa_handle* selected;
    } steps[] = {{1, infrared}, {3, infrared}, {-1, infrared}, {2, primary}, {1, infrared}, {0, primary}};
    for (const auto& s : steps) {
        engine.SelectInstance(s.mode);
        EXPECT_EQ(s.selected, engine.Handle3A()) << s.mode;
        EXPECT_EQ(s.selected == infrared ? set.Wex().Infrared() : set.Wex().Main(), engine.MainWex()) << s.mode;
        EXPECT_EQ(s.selected == infrared ? set.Wex().InfraredPipe() : mainPipe, engine.MainPipe()) << s.mode;
    }
    engine.Uninit();
    EXPECT_EQ(liveAtStart, WexStandInLiveInstances());
}

TEST_F(EngineLibrariesTest, WithoutItsInfraredTuningAnRgbIrCameraDoesNotStart)
{
    driver->SetDeviceKind(9);
    Engine::CAdvCI3A engine(nullptr);
    EXPECT_EQ(E_FAIL, engine.Init(driver));
    ExpectNoLibraries(engine, "no infrared tuning");
}

TEST_F(EngineLibrariesTest, AMainCameraHasNoInfraredSetToSelect)
{
    Engine::CAdvCI3A engine(nullptr);
    ASSERT_EQ(S_OK, engine.Init(driver));
    qv_oxa_handle* primary = engine.Handle3A();
    engine.SelectInstance(1);
    EXPECT_EQ(primary, engine.Handle3A());
    EXPECT_EQ(Engine::LibrarySet::Channel::Primary, engine.Libraries().Selected());
}

TEST_F(EngineLibrariesTest, RecreationAndReleaseLeaveNoInstanceOrHandleBehind)
{
    DWORD handlesAtStart = 0;
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &handlesAtStart));
    {
        Engine::CAdvCI3A engine(nullptr);
        ASSERT_EQ(S_OK, engine.Init(driver));
        qv::Hemvo2500_StatisticsConverter* converter = engine.Converter();
        for (int round = 0; round < 3; ++round) {
            ASSERT_EQ(S_OK, engine.RecreateLibraries()) << round;
            EXPECT_EQ(liveAtStart + 3, WexStandInLiveInstances()) << round;
            EXPECT_NE(nullptr, engine.Handle3A()) << round;
        }
        // The converter is made once: grids handed to the 3A library stay valid.
        EXPECT_EQ(converter, engine.Converter());
        EXPECT_EQ(4, g_made.calls);

        // A recreation that fails leaves an engine without instances, which a later one mends.
        g_made.failAtCall = g_made.calls + 1;
        EXPECT_EQ(E_FAIL, engine.RecreateLibraries());
        ExpectNoLibraries(engine, "failed recreation");
        ASSERT_EQ(S_OK, engine.RecreateLibraries());
        EXPECT_NE(nullptr, engine.Handle3A());
        engine.Uninit();
        EXPECT_EQ(liveAtStart, WexStandInLiveInstances());
    }
    DWORD handlesAtEnd = 0;
    ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &handlesAtEnd));
    EXPECT_EQ(handlesAtStart, handlesAtEnd);
}


TEST_F(EngineLibrariesTest, VideoModeIsMadeFromTheVideoHolderAndOtherModesFromTheStillOne)
{
    const auto nvmReads = [this] {
        return driver->CountCalls(Sim::KsKind::Property, Driver::KSPROPSETID_SensorControl, 6);
    };
    Engine::CAdvCI3A engine(nullptr);
    ASSERT_EQ(S_OK, engine.Init(driver));
    const void* still = engine.Nvm()->View().data;
    ASSERT_NE(nullptr, still);
    EXPECT_EQ(still, g_made.nvmData);
    const size_t readsAtInit = nvmReads();

    // Video: the driver's calibration of that mode, read once into a holder of its own.
    engine.Loop().SetCaptureMode(2);
    ASSERT_EQ(S_OK, engine.RecreateLibraries());
    ASSERT_TRUE(g_made.hadNvm);
    const void* video = g_made.nvmData;
    EXPECT_NE(still, video);
    EXPECT_GT(nvmReads(), readsAtInit);
    const size_t readsInVideo = nvmReads();
    ASSERT_EQ(S_OK, engine.RecreateLibraries());
    EXPECT_EQ(video, g_made.nvmData);
    EXPECT_EQ(readsInVideo, nvmReads());

    engine.Loop().SetCaptureMode(3);
    ASSERT_EQ(S_OK, engine.RecreateLibraries());
    EXPECT_EQ(still, g_made.nvmData);
    EXPECT_EQ(readsInVideo, nvmReads());
}

TEST_F(EngineLibrariesTest, WithoutAVideoCalibrationVideoModeTakesTheStillOne)
{
    Engine::CAdvCI3A engine(nullptr);
    ASSERT_EQ(S_OK, engine.Init(driver));
    const void* still = engine.Nvm()->View().data;
    driver->SetSensorNvm({});
    engine.Loop().SetCaptureMode(2);
    ASSERT_EQ(S_OK, engine.RecreateLibraries());
    EXPECT_EQ(still, g_made.nvmData);
}

TEST_F(EngineLibrariesTest, ARecreationKeepsTheLoopOnTheSelectedChannel)
{
    InstallInfraredTuning();
    driver->SetDeviceKind(9);
    Engine::CAdvCI3A engine(nullptr);
    ASSERT_EQ(S_OK, engine.Init(driver));
    engine.SelectInstance(1);
    ASSERT_EQ(S_OK, engine.RecreateLibraries());
    Engine::LibrarySet& set = engine.Libraries();
    ASSERT_NE(nullptr, set.Infrared3A());
    EXPECT_EQ(set.Infrared3A(), engine.Loop().Context().oxa);
    EXPECT_EQ(set.InfraredCharacterisation(), engine.Loop().Context().cmc);
    engine.SelectInstance(0);
    EXPECT_EQ(set.Handle3A(), engine.Loop().Context().oxa);
}

}  // namespace
