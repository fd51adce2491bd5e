// The engine on the simulated driver: Init in its order and with a failure at each step, the
// callbacks running the engine's handlers, and Uninit stopping them before the driver's events
// are disabled.
#include <gtest/gtest.h>

#include <windows.h>
#include <mfapi.h>

#include <atomic>
#include <string>
#include <thread>

#include "engine/setup/engine_3a.h"
#include "engine/variants/engine_own_isp.h"
#include "engine/setup/engine_environment.h"
#include "engine/setup/engine_files.h"
#include "sim/sim_camera_files.h"
#include "support/sim_engine_test.h"
#include "sim/sim_driver.h"

namespace {

using Sim::KsKind;

// Has the signature of the factory's make3A entry and yields no handle. Init gets that far with
// the other libraries made as usual and then has to give up.
qv_oxa_handle* No3A(const qv_binary_data*, const qv_binary_data*, const qv_binary_data*, uint32_t, uint32_t, uint32_t,
                    const qv_cmc_t*, qv_mkn*)
{
    return nullptr;
}

// Tests use the driver inherited from the base fixture. The step-by-step failure test makes its
// own drivers instead, since each round needs one without an earlier round's settings.
class EngineLifecycleTest : public TestSupport::SimEngineTest {
protected:
    static void SetUpTestSuite() { StartSuite(L"qv_engine_lifecycle"); }

    // True as soon as one of the three event sets is enabled, so expecting false here proves that
    // all three are off. A test that wants them all on has to ask for each one.
    bool AnyEventEnabled() const
    {
        return driver->IsEventEnabled(Driver::KSEVENTSETID_PluginNotify) ||
               driver->IsEventEnabled(Driver::KSEVENTSETID_PluginProperty) ||
               driver->IsEventEnabled(Driver::KSEVENTSETID_PluginStatistics);
    }
};

TEST_F(EngineLifecycleTest, InitOnTheSimulatedModule)
{
    Engine::CAdvCI3A engine(nullptr);
    // An ASSERT, because the checks below read what Init has filled in and would be meaningless
    // after a failure.
    ASSERT_EQ(S_OK, engine.Init(driver));
    EXPECT_EQ(DeviceKind::Main, engine.Config().deviceKind);
    EXPECT_STREQ("VSIM1080", engine.Config().descriptor.sensorName);
    EXPECT_EQ(kPlatformDVK1, engine.PlatformTag());
    ASSERT_NE(nullptr, engine.Tuning());
    EXPECT_FALSE(engine.TuningCopy().empty());
    EXPECT_EQ(Sim::SimSensorNvm().size(), engine.Nvm()->Size());
    EXPECT_EQ(1u, engine.Config().flashCapabilities);
    EXPECT_EQ(1600u, engine.Config().isoMax);
    EXPECT_EQ(3u, engine.GetRingDepth());
    EXPECT_NE(nullptr, engine.Handle3A());
    EXPECT_TRUE(driver->IsEventEnabled(Driver::KSEVENTSETID_PluginNotify));
    EXPECT_TRUE(driver->IsEventEnabled(Driver::KSEVENTSETID_PluginProperty));
    EXPECT_TRUE(driver->IsEventEnabled(Driver::KSEVENTSETID_PluginStatistics));
    // The pair list before the separator and the settings record went to the driver.
    EXPECT_TRUE(driver->GetPropertyValue(Driver::KSPROPSETID_SensorControl, 13, nullptr));
    EXPECT_TRUE(driver->GetPropertyValue(Driver::KSPROPSETID_SensorControl, 11, nullptr));
    // The depth is cached: asking again does not reach the driver.
    const size_t depthReads = driver->CountCalls(KsKind::Property, Driver::KSPROPSETID_SensorControl, 8);
    // Compared with a count taken just before, so reads made by Init or by the depth check above
    // do not matter.
    engine.GetRingDepth();
    EXPECT_EQ(depthReads, driver->CountCalls(KsKind::Property, Driver::KSPROPSETID_SensorControl, 8));
    // Called explicitly so that the next check sees the effect of Uninit itself and not of the
    // destructor.
    engine.Uninit();
    EXPECT_FALSE(AnyEventEnabled());
}

// Each round breaks one step of Init and expects the matching error. The events are checked while
// the engine still exists, so it is Init that must have undone them, not the destructor.
TEST_F(EngineLifecycleTest, AFailureAtAnyStepLeavesTheEventsDisabled)
{
    enum class Step { Descriptor, Tuning, EnableProperty, EnableStatistics, Libraries };
    for (Step step : {Step::Descriptor, Step::Tuning, Step::EnableProperty, Step::EnableStatistics, Step::Libraries}) {
        // A fresh driver starts with one reference, held by this round and given back by Release
        // at the end. An armed failure or a changed descriptor therefore cannot reach the next
        // round.
        Sim::SimCameraDriver* d = new Sim::SimCameraDriver();
        // Stays E_FAIL for the tuning and library steps. The three rounds with a failing driver
        // call replace it with E_ACCESSDENIED, which shows that Init hands the driver's own code
        // on unchanged.
        HRESULT expected = E_FAIL;
        switch (step) {
        case Step::Descriptor:
            d->FailNext(KsKind::Property, Driver::KSPROPSETID_SensorControl, 4, E_ACCESSDENIED);
            expected = E_ACCESSDENIED;
            break;
        case Step::Tuning:
            d->SetSensorDescriptor(Sim::SimSensorDescriptor(0));
            d->SetDeviceKind(0);
            {
                // The block limits the vector's scope: without it the later case labels would jump
                // past its initialisation, which does not compile. The library case has braces for
                // the same reason.
                std::vector<uint8_t> descriptor = Sim::SimSensorDescriptor(0);
                descriptor[16] = 'W';  // a sensor without a tuning file
                d->SetSensorDescriptor(descriptor);
            }
            break;
        case Step::EnableProperty:
            d->FailNext(KsKind::Event, Driver::KSEVENTSETID_PluginProperty, 1, E_ACCESSDENIED);
            expected = E_ACCESSDENIED;
            break;
        case Step::EnableStatistics:
            d->FailNext(KsKind::Event, Driver::KSEVENTSETID_PluginStatistics, 1, E_ACCESSDENIED);
            expected = E_ACCESSDENIED;
            break;
        case Step::Libraries: {
            // Starts from the default factory and replaces one entry, so that the round fails at
            // the 3A handle and nowhere else.
            Engine::LibraryFactory factory = Engine::DefaultLibraryFactory();
            factory.make3A = &No3A;
            Engine::SetLibraryFactory(factory);
            break;
        }
        }
        {
            // The inner scope destroys the engine before the driver is released below.
            Engine::CAdvCI3A engine(nullptr);
            EXPECT_EQ(expected, engine.Init(d)) << static_cast<int>(step);
            EXPECT_FALSE(d->IsEventEnabled(Driver::KSEVENTSETID_PluginNotify)) << static_cast<int>(step);
            EXPECT_FALSE(d->IsEventEnabled(Driver::KSEVENTSETID_PluginProperty)) << static_cast<int>(step);
            EXPECT_FALSE(d->IsEventEnabled(Driver::KSEVENTSETID_PluginStatistics)) << static_cast<int>(step);
        }
        // The factory is shared by all engines, so it is put back after each round. Otherwise No3A
        // would also serve the engines made after this loop.
        Engine::SetLibraryFactory(Engine::DefaultLibraryFactory());
        d->Release();
    }
}

TEST_F(EngineLifecycleTest, StartedEngineDrainsTheQueuesOnItsEvents)
{
    Engine::CAdvCI3A engine(nullptr);
    ASSERT_EQ(S_OK, engine.Init(driver));
    ASSERT_EQ(S_OK, engine.Start(MFASYNC_CALLBACK_QUEUE_STANDARD, 0));
    EXPECT_TRUE(engine.Started());
    Driver::DriverPropertyRequest request = {};
    // Two requests but a single signal: the handler has to read until the queue is empty, because
    // one request per event would leave the second behind.
    driver->PushPropertyRequest(request);
    driver->PushPropertyRequest(request);
    ASSERT_EQ(S_OK, driver->SignalEvent(Driver::KSEVENTSETID_PluginProperty));
    // The handler runs on a work queue thread, so the test polls: at most 200 waits of 10 ms,
    // about two seconds, ending early once the queue is empty. The check after the loop decides
    // the result either way.
    for (int i = 0; i < 200 && driver->QueuedPropertyRequests() != 0; ++i)
        Sleep(10);
    EXPECT_EQ(0u, driver->QueuedPropertyRequests());
    engine.Uninit();
    EXPECT_FALSE(engine.Started());
}

TEST_F(EngineLifecycleTest, UninitStopsTheCallbacksBeforeTheEventsAreDisabled)
{
    Engine::CAdvCI3A engine(nullptr);
    ASSERT_EQ(S_OK, engine.Init(driver));
    // On the multithreaded queue callbacks can run on several threads at once, which makes
    // stopping them harder than on the standard queue.
    ASSERT_EQ(S_OK, engine.Start(MFASYNC_CALLBACK_QUEUE_MULTITHREADED, 0));
    std::atomic<bool> stop{false};
    // Captures the local flag by reference, so it has to be joined before this function ends. It
    // keeps signalling while Uninit runs, which is the overlap under test.
    std::thread signaller([&] {
        Driver::DriverPropertyRequest request = {};
        while (!stop) {
            driver->PushPropertyRequest(request);
            driver->SignalEvent(Driver::KSEVENTSETID_PluginProperty);
            Sleep(1);
        }
    });
    // Gives the callbacks time to read the queue. Without any read before Uninit the order check
    // would have nothing to compare.
    Sleep(100);
    engine.Uninit();
    stop = true;
    // Joined before the call log is copied, so the signaller can add no further entries.
    signaller.join();
    // No queue read after the first disable call.
    const std::vector<Sim::KsCallRecord> calls = driver->Calls();
    // The size of the log means "no disable seen yet", so reads before the first disable pass.
    // With read, read, disable the index becomes 2 and the reads at 0 and 1 pass; a read at 3
    // would fail.
    size_t firstDisable = calls.size();
    size_t reads = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        const Sim::KsCallRecord& c = calls[i];
        // A disable call shows up as an event request with a null set. The last condition keeps
        // the first one found.
        if (c.kind == KsKind::Event && IsEqualGUID(c.set, GUID_NULL) && firstDisable == calls.size())
            firstDisable = i;
        if (c.kind == KsKind::Method && IsEqualGUID(c.set, Driver::KSMETHODSETID_DriverQueue) && c.id == 1) {
            ++reads;
            EXPECT_LT(i, firstDisable);
        }
    }
    // These two checks keep the loop from passing on a log without reads or without a disable
    // call.
    EXPECT_GT(reads, 0u);
    EXPECT_LT(firstDisable, calls.size());
}

TEST_F(EngineLifecycleTest, FactoryMakesTheEngineKindsOnly)
{
    // Kinds 3 and -56 have no engine: Create still answers S_OK but leaves the pointer null. -56
    // is the byte 200 read as a signed value.
    for (int32_t kind : {0, 6, 9, 1, 2, 3, -56}) {
        EngineServices* engine = nullptr;
        ASSERT_EQ(S_OK, Engine::CAdvCI3A::Create(static_cast<DeviceKind>(kind), nullptr, &engine));
        EXPECT_EQ(kind == 0 || kind == 6 || kind == 9 || kind == 1 || kind == 2, engine != nullptr) << kind;
        // Kinds 1 and 2 get the engine of a module with its own ISP.
        EXPECT_EQ(kind == 1 || kind == 2, dynamic_cast<Engine::CAdvCI3AEISP*>(engine) != nullptr) << kind;
        // The caller owns what Create returns; deleting null does nothing.
        delete engine;
    }
}

TEST_F(EngineLifecycleTest, NormalizedRegionsBecomePixels)
{
    const RECT all = {0, 0, 0x7FFFFFFF, 0x7FFFFFFF};
    // Coordinates are fractions of about 2^31. The largest value, 0x7FFFFFFF, must land on the
    // last pixel, 1919 and not 1920, so the result stays inside the frame.
    const RECT pixels = Engine::CAdvCI3A::NormalizedRoiToPixels(all, 1920, 1080);
    EXPECT_EQ(1919, pixels.right);
    EXPECT_EQ(1079, pixels.bottom);
    // 0x40000000 is one half and 0x60000000 three quarters, so 1920 by 1080 gives 960 and 540,
    // then 1440 and 810.
    const RECT middle = {0x40000000, 0x40000000, 0x60000000, 0x60000000};
    const RECT m = Engine::CAdvCI3A::NormalizedRoiToPixels(middle, 1920, 1080);
    EXPECT_EQ(960, m.left);
    EXPECT_EQ(540, m.top);
    EXPECT_EQ(1440, m.right);
    EXPECT_EQ(810, m.bottom);
    const RECT negative = {-5, -5, 0, 0};
    EXPECT_EQ(0, Engine::CAdvCI3A::NormalizedRoiToPixels(negative, 1920, 1080).left);
}

}  // namespace

namespace {

// Global because the environment takes plain function pointers, which can carry no state of their
// own.
std::wstring g_dumpFolder;

// The pointer stays valid until g_dumpFolder is next changed, so the folder is set before the
// engine runs.
const wchar_t* DumpFolder()
{
    return g_dumpFolder.c_str();
}

uint32_t AllDumps()
{
    return Engine::kDumpRawFrames | Engine::kDumpMakernote;
}

TEST_F(EngineLifecycleTest, DumpsGoIntoAFolderMadeOnDemand)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps test processes running at the same time apart. The path ends in a
    // backslash because file names are appended to it directly.
    g_dumpFolder = std::wstring(temp) + L"qv_engine_dumps\\" + std::to_wstring(GetCurrentProcessId()) + L"\\MFT0\\";
    // Reads the current environment and changes two entries, so the other hooks stay as they were.
    Engine::EngineEnvironment environment = Engine::GetEngineEnvironment();
    environment.dumpFolder = &DumpFolder;
    environment.dumpFlags = &AllDumps;
    Engine::SetEngineEnvironment(environment);

    Engine::CAdvCI3A engine(nullptr);
    ASSERT_EQ(S_OK, engine.Init(driver));
    qv_binary_data makernote = {};
    // Builds a makernote for the same frame size first, to have a length to compare the dumped one
    // with.
    ASSERT_EQ(S_OK, engine.BuildRawFrameMakernote(&makernote, 64, 48, 9));
    const uint8_t frame[16] = {1, 2, 3};
    // The last argument, 3, comes first in the raw file's name, followed by the size and then 7
    // and 99. The makernote's name carries just 7 and 99.
    engine.DumpFrame(frame, sizeof(frame), 64, 48, 7, 99, 3);
    const std::wstring raw = g_dumpFolder + L"VSIM1080_3_64x48_7_99.raw";
    const std::wstring note = g_dumpFolder + L"VSIM1080_7_99_makernote.bin";
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ASSERT_TRUE(GetFileAttributesExW(raw.c_str(), GetFileExInfoStandard, &data));
    // The file holds the 16 bytes passed in: its length follows the size argument and not the 64
    // by 48 dimensions.
    EXPECT_EQ(sizeof(frame), data.nFileSizeLow);
    ASSERT_TRUE(GetFileAttributesExW(note.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(makernote.size, data.nFileSizeLow);
    DeleteFileW(raw.c_str());
    DeleteFileW(note.c_str());
    engine.Uninit();
}

}  // namespace
