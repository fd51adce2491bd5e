// A test of the engine on the simulated driver: the platform started once for the suite, the
// simulated camera's files in a folder of the suite's own, the engine's environment pointing at
// that folder with no camera settings, and a fresh driver for each test.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <mfapi.h>

#include "base/critical_section.h"
#include "engine/isp/library_factory.h"
#include "engine/setup/engine_environment.h"
#include "sim/sim_driver.h"
#include "support/sim_camera_folder.h"

namespace TestSupport {

class SimEngineTest : public ::testing::Test {
protected:
    // Called from the suite's SetUpTestSuite, with a folder name no other suite uses.
    static void StartSuite(const wchar_t* folderName)
    {
        ASSERT_EQ(S_OK, MFStartup(MF_VERSION, MFSTARTUP_LITE));
        ASSERT_TRUE(SUCCEEDED(MakeSimCameraFolder(folderName, &SuiteFolder())));
    }
    static void TearDownTestSuite() { MFShutdown(); }

    static SimCameraFolder& SuiteFolder()
    {
        static SimCameraFolder folder;
        return folder;
    }
    static const char* Folder() { return SuiteFolder().narrow.c_str(); }
    static bool NoSetting(const wchar_t*, uint32_t*) { return false; }

    void SetUp() override
    {
        Engine::EngineEnvironment environment;
        environment.moduleFolder = &Folder;
        environment.readCameraSetting = &NoSetting;
        Engine::SetEngineEnvironment(environment);
    }
    void TearDown() override
    {
        Engine::SetEngineEnvironment({});
        Engine::SetLibraryFactory(Engine::DefaultLibraryFactory());
        driver->Release();
    }

    // The driver's queued notices, handed to the engine as its notification event would.
    template <class Engine3A>
    static void DeliverNotices(Engine3A& engine)
    {
        Sync::CriticalSection callbackLock;
        callbackLock.Enter();
        engine.OnDriverNotifyEvent(callbackLock);
        callbackLock.Leave();
    }
    // One frame of the driver's statistics, through the engine's statistics event.
    template <class Engine3A>
    void StatisticsFrame(Engine3A& engine)
    {
        ASSERT_EQ(S_OK, driver->NextStatisticsFrame());
        engine.OnStatisticsEvent();
    }

    Sim::SimCameraDriver* driver = new Sim::SimCameraDriver();
};

}  // namespace TestSupport
