// The engine's small queries on the simulated driver: auto-focus availability, the cached
// flash state, and the infrared test of a frame by device kind, mode and module kind.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "engine/capture/camera_queries.h"
#include "engine/driver_protocol.h"
#include "sim/sim_driver.h"

namespace {

using Engine::InfraredFrameTest;

TEST(CameraQueries, AutoFocusIsAvailableWhenTheFocusControlAnswers)
{
    Sim::SimCameraDriver* driver = new Sim::SimCameraDriver();
    EXPECT_FALSE(Engine::DetectAutoFocus(driver).available);
    // Forty zero bytes are enough: availability depends on the driver answering, not on what the
    // value holds.
    driver->SetPropertyValue(PROPSETID_VIDCAP_CAMERACONTROL, 6, std::vector<uint8_t>(40, 0));
    const Engine::AutoFocusAvailability a = Engine::DetectAutoFocus(driver);
    EXPECT_TRUE(a.available);
    EXPECT_EQ(1u, a.afRunEnable);
    EXPECT_EQ(1u, a.savedAfRunEnable);
    driver->Release();
}

TEST(CameraQueries, TheFlashStateIsAskedOnlyWhileNothingIsCached)
{
    Sim::SimCameraDriver* driver = new Sim::SimCameraDriver();
    Engine::FlashStateCache cache;
    // Starts at 7 so that the zero expected after the failed query shows the output was written.
    uint64_t state = 7;
    EXPECT_NE(S_OK, cache.GetFlashState(driver, &state));  // the driver has none yet
    EXPECT_EQ(0u, state);
    const uint64_t fired = 3;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&fired);
    driver->SetPropertyValue(Driver::KSPROPSETID_P0C2AF61E, Driver::kFlashStateProperty,
                             std::vector<uint8_t>(b, b + sizeof(fired)));
    // The earlier failure was not cached, so this call asks the driver again and gets 3.
    EXPECT_EQ(S_OK, cache.GetFlashState(driver, &state));
    EXPECT_EQ(3u, state);
    // Taken after the successful query and compared with the count after the next one, so earlier
    // requests do not matter; an equal count means the cache answered.
    const size_t asked = driver->CountCalls(Sim::KsKind::Property, Driver::KSPROPSETID_P0C2AF61E, 3);
    EXPECT_EQ(S_OK, cache.GetFlashState(driver, &state));
    EXPECT_EQ(asked, driver->CountCalls(Sim::KsKind::Property, Driver::KSPROPSETID_P0C2AF61E, 3));
    EXPECT_EQ(E_POINTER, cache.GetFlashState(driver, nullptr));
    driver->Release();
}

TEST(CameraQueries, InfraredFramesByKindModeAndStatisticsMark)
{
    struct Case {
        DeviceKind kind;
        bool flag;
        int32_t mode;
        uint8_t mark;
        bool infrared;
    };
    // In mode 2 a mark of 1 means infrared, while in mode 0 the meaning is reversed and 0 does.
    // With the flag off, or for a Main device, the frame is not infrared even where mode 2 and
    // mark 1 would otherwise say so.
    const Case cases[] = {
        {DeviceKind::MainAndInfrared, true, 2, 1, true},  {DeviceKind::MainAndInfrared, true, 2, 0, false},
        {DeviceKind::MainAndInfrared, true, 0, 0, true},  {DeviceKind::MainAndInfrared, true, 0, 1, false},
        {DeviceKind::MainAndInfrared, false, 2, 1, false}, {DeviceKind::Main, true, 2, 1, false},
    };
    std::vector<uint8_t> statistics(Driver::kStatisticsBufferSize, 0);
    for (const Case& c : cases) {
        InfraredFrameTest test;
        statistics[InfraredFrameTest::kInfraredByte] = c.mark;
        // The driver is null because these kinds are decided from the statistics buffer and the
        // arguments alone.
        EXPECT_EQ(c.infrared, test.IsInfraredFrame(nullptr, c.kind, c.flag, c.mode, statistics.data(),
                                                   statistics.size(), false, 0))
            << static_cast<int>(c.kind) << " mode " << c.mode << " mark " << int(c.mark);
    }
    // A buffer too short for the mark holds no infrared frame.
    InfraredFrameTest test;
    EXPECT_FALSE(test.IsInfraredFrame(nullptr, DeviceKind::MainAndInfrared, true, 0, statistics.data(), 100, false, 0));
}

TEST(CameraQueries, AnInfraredModuleIsJudgedByItsKindReadOnce)
{
    struct Case {
        uint32_t moduleKind;
        uint8_t bits;
        bool infrared;
    };
    // The same bits give different answers by module kind: 2 is infrared for 136 and 170 but not
    // for 204, which needs 3. Kind 99 with no bits set is not infrared.
    const Case cases[] = {{136, 1, false}, {136, 2, true}, {170, 1, false}, {170, 2, true},
                          {204, 1, false}, {204, 2, false}, {204, 3, true},  {99, 0, false}};
    for (const Case& c : cases) {
        Sim::SimCameraDriver* driver = new Sim::SimCameraDriver();
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&c.moduleKind);
        driver->SetPropertyValue(Driver::KSPROPSETID_SensorControl, 18, std::vector<uint8_t>(b, b + 4));
        InfraredFrameTest test;
        // Here the flag is off and there are no statistics; the answer comes from the module kind
        // read from the driver and the bits passed in.
        EXPECT_EQ(c.infrared, test.IsInfraredFrame(driver, DeviceKind::Infrared, false, 0, nullptr, 0, true, c.bits))
            << c.moduleKind << " bits " << int(c.bits);
        // A second question to the same object must use the kind it kept, so the driver still
        // counts one read. Each row has a fresh driver and test object, which keeps one row's kind
        // from reaching the next.
        test.IsInfraredFrame(driver, DeviceKind::Infrared, false, 0, nullptr, 0, true, c.bits);
        EXPECT_EQ(1u, driver->CountCalls(Sim::KsKind::Property, Driver::KSPROPSETID_SensorControl, 18));
        driver->Release();
    }
}

}  // namespace
