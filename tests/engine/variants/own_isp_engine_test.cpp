// The engine of a sensor with its own ISP on a simulated module that answers each GET in the
// submitted record with the value last set: every control becomes GET and SET records of the
// standard camera controls, and the engine keeps no control state of its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <vector>

#include "AdvCI.h"
#include "engine/controls/ks_conversions.h"
#include "engine/variants/engine_own_isp.h"
#include "sim/sim_driver.h"

namespace {

using Engine::CAdvCI3AEISP;
namespace OwnIsp = Engine::OwnIsp;

constexpr HRESULT kNotSupported = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);

class OwnIspEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        driver->SetDeviceKind(1);
        driver->SetOwnIspControls(true);
        ASSERT_EQ(S_OK, engine.Init(driver));
        ASSERT_EQ(S_OK, engine.QueryControlInterface(IID_IAdvCIAEControl, reinterpret_cast<void**>(&ae)));
        ASSERT_EQ(S_OK, engine.QueryControlInterface(IID_IAdvCIAWBControl, reinterpret_cast<void**>(&awb)));
    }
    void TearDown() override
    {
        ae->Release();
        awb->Release();
        engine.Uninit();
        driver->Release();
    }
    // The module's current value of an extended control: flag word, value, mode word.
    void SetExtended(uint32_t id, uint64_t flags, uint64_t value = 0, uint32_t mode = 0)
    {
        Driver::PropertyRecord r = {};
        r.id.set = KSPROPERTYSETID_ExtendedCameraControl;
        r.id.id = id;
        std::memcpy(reinterpret_cast<uint8_t*>(&r) + OwnIsp::kExtendedFlags, &flags, 8);
        std::memcpy(reinterpret_cast<uint8_t*>(&r) + OwnIsp::kExtendedValue, &value, 8);
        if (mode != 0)
            std::memcpy(reinterpret_cast<uint8_t*>(&r) + OwnIsp::kExtendedMode, &mode, 4);
        driver->SetOwnIspControl(r.id.set, id, r);
    }
    std::vector<Driver::PropertyRecord> Sets() const
    {
        std::vector<Driver::PropertyRecord> out;
        for (const Driver::PropertyRecord& r : driver->SubmittedRecords())
            if (r.id.flags == Driver::kPropertySet)
                out.push_back(r);
        return out;
    }
    static uint64_t Flags(const Driver::PropertyRecord& r)
    {
        uint64_t v;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + OwnIsp::kExtendedFlags, 8);
        return v;
    }
    static int32_t Word(const Driver::PropertyRecord& r, size_t offset)
    {
        int32_t v;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + offset, 4);
        return v;
    }

    Sim::SimCameraDriver* driver = new Sim::SimCameraDriver();
    CAdvCI3AEISP engine{nullptr};
    IAdvCIAEControl* ae = nullptr;
    IAdvCIAWBControl* awb = nullptr;
};

TEST_F(OwnIspEngine, TheAeLockIsReportedAsItsFlagBit)
{
    LONG locked = -1;
    ASSERT_EQ(S_OK, ae->GetAELock(&locked));
    EXPECT_EQ(locked, 0);
    // Unlocking what is not locked sends nothing.
    ASSERT_EQ(S_OK, ae->SetAELock(0));
    EXPECT_TRUE(Sets().empty());
    SetExtended(OwnIsp::kExtendedExposure, 1);
    ASSERT_EQ(S_OK, ae->SetAELock(1));
    ASSERT_EQ(Sets().size(), 1u);
    EXPECT_EQ(Flags(Sets()[0]), 5u);  // automatic, locked
    ASSERT_EQ(S_OK, ae->GetAELock(&locked));
    EXPECT_EQ(locked, 4);
    // Locked: the exposure and its mode cannot be set.
    EXPECT_EQ(E_FAIL, ae->SetExposure(ADVCI_EXPOSURE_PARAM_ISO, 400));
    EXPECT_EQ(E_FAIL, ae->SetAEMode(ADVCI_AE_MANUAL));
    ASSERT_EQ(S_OK, ae->SetAELock(0));
    ASSERT_EQ(S_OK, ae->GetAELock(&locked));
    EXPECT_EQ(locked, 0);
    EXPECT_EQ(Flags(Sets().back()), 1u);
}

TEST_F(OwnIspEngine, EvCompensationIsSixStepsAnEv)
{
    struct Case {
        int32_t steps;
        float ev;
    };
    for (const Case& c : {Case{3, 0.5f}, Case{-12, -2.0f}, Case{0, 0.0f}, Case{1, 1.0f / 6.0f}}) {
        SetExtended(OwnIsp::kExtendedEv, 0, static_cast<uint32_t>(c.steps));
        float ev = 99.0f;
        ASSERT_EQ(S_OK, ae->GetEVCompensation(&ev));
        EXPECT_FLOAT_EQ(ev, c.ev) << c.steps;
    }
    SetExtended(OwnIsp::kExtendedEv, 0, 0);
    ASSERT_EQ(S_OK, ae->SetEVCompensation(1.0f));
    ASSERT_EQ(Sets().size(), 1u);
    EXPECT_EQ(Word(Sets()[0], OwnIsp::kExtendedValue), 6);
    // The same value again, and values outside two EV, send nothing more.
    ASSERT_EQ(S_OK, ae->SetEVCompensation(1.0005f));
    EXPECT_EQ(E_INVALIDARG, ae->SetEVCompensation(2.5f));
    EXPECT_EQ(E_INVALIDARG, ae->SetEVCompensation(-2.01f));
    EXPECT_EQ(Sets().size(), 1u);
}

TEST_F(OwnIspEngine, AnIsoOutsideTheSixStepsGoesOutAsFlagWordZeroInManualMode)
{
    uint32_t iso200 = 0;
    ASSERT_EQ(S_OK, Engine::IsoToKs(200, &iso200, Engine::kToDriver));
    // Mode 1: manual time (exposure flag 2) and a manual ISO.
    SetExtended(OwnIsp::kExtendedExposure, 2, 1000000);
    SetExtended(OwnIsp::kExtendedIso, iso200);
    ADVCI_AE_MODE mode = ADVCI_AE_AUTO;
    ASSERT_EQ(S_OK, ae->GetAEMode(&mode));
    ASSERT_EQ(mode, ADVCI_AE_MANUAL);
    LONG iso = 0;
    ASSERT_EQ(S_OK, ae->GetExposure(ADVCI_EXPOSURE_PARAM_ISO, &iso));
    EXPECT_EQ(iso, 200);

    EXPECT_EQ(S_OK, ae->SetExposure(ADVCI_EXPOSURE_PARAM_ISO, 150));
    ASSERT_EQ(Sets().size(), 1u);
    EXPECT_EQ(Sets()[0].id.id, OwnIsp::kExtendedIso);
    EXPECT_EQ(Flags(Sets()[0]), 0u);
    EXPECT_EQ(E_INVALIDARG, ae->SetExposure(ADVCI_EXPOSURE_PARAM_ISO, 99));
    EXPECT_EQ(E_INVALIDARG, ae->SetExposure(ADVCI_EXPOSURE_PARAM_ISO, 3201));

    // A time index in manual mode: the time on the 500-us grid, then the camera control.
    ASSERT_EQ(S_OK, ae->SetExposure(ADVCI_EXPOSURE_PARAM_TIME, -5));
    const std::vector<Driver::PropertyRecord> sets = Sets();
    ASSERT_EQ(sets.size(), 3u);
    uint64_t time = 0;
    std::memcpy(&time, reinterpret_cast<const uint8_t*>(&sets[1]) + OwnIsp::kExtendedValue, 8);
    EXPECT_EQ(time, 315000u);  // 2^-5 s is 312,500 in 100-ns units, + 2500, on the 5000 grid
    EXPECT_TRUE(IsEqualGUID(sets[2].id.set, PROPSETID_VIDCAP_CAMERACONTROL));
    EXPECT_EQ(Word(sets[2], OwnIsp::kStandardValue), -5);
    EXPECT_EQ(Word(sets[2], OwnIsp::kStandardFlags), 2);
    EXPECT_EQ(E_INVALIDARG, ae->SetExposure(ADVCI_EXPOSURE_PARAM_TIME, 0));
}

TEST_F(OwnIspEngine, AnUnchangedAeModeSendsNothingAndANewOneThreeRecords)
{
    SetExtended(OwnIsp::kExtendedExposure, 1);
    SetExtended(OwnIsp::kExtendedIso, 1);
    ASSERT_EQ(S_OK, ae->SetAEMode(ADVCI_AE_AUTO));
    EXPECT_TRUE(Sets().empty());
    EXPECT_EQ(E_INVALIDARG, ae->SetAEMode(static_cast<ADVCI_AE_MODE>(8)));
    EXPECT_TRUE(Sets().empty());

    ASSERT_EQ(S_OK, ae->SetAEMode(ADVCI_AE_MANUAL));
    const std::vector<Driver::PropertyRecord> sets = Sets();
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0].id.id, OwnIsp::kExtendedExposure);
    EXPECT_EQ(Flags(sets[0]), 2u);
    EXPECT_TRUE(IsEqualGUID(sets[1].id.set, PROPSETID_VIDCAP_CAMERACONTROL));
    EXPECT_EQ(Word(sets[1], OwnIsp::kStandardFlags), 2);
    EXPECT_EQ(sets[2].id.id, OwnIsp::kExtendedIso);  // the ISO id, not 26
    EXPECT_EQ(Flags(sets[2]), 1u);                   // the current word kept
    ADVCI_AE_MODE mode = ADVCI_AE_AUTO;
    ASSERT_EQ(S_OK, ae->GetAEMode(&mode));
    EXPECT_EQ(mode, static_cast<ADVCI_AE_MODE>(2));  // manual time, automatic ISO
}

TEST_F(OwnIspEngine, WhatTheModuleDoesItselfIsNotSupported)
{
    ADVCI_COLOR_EFFECT effect = COLORFX_None;
    SetLastError(0);
    EXPECT_EQ(kNotSupported, engine.GetColorFX(&effect));
    EXPECT_EQ(GetLastError(), 50u);
    SetLastError(0);
    EXPECT_EQ(kNotSupported, engine.SetColorFX(COLORFX_1));
    EXPECT_EQ(GetLastError(), 50u);
    ADVCI_METERING_MODE metering = ADVCI_METERING_AVERAGE;
    EXPECT_EQ(kNotSupported, ae->GetMeteringMode(&metering));

    IAdvCIAFControl* af = nullptr;
    IAdvCIFlashControl* flash = nullptr;
    IAdvCITuningControl* tuning = nullptr;
    ASSERT_EQ(S_OK, engine.QueryControlInterface(IID_IAdvCIAFControl, reinterpret_cast<void**>(&af)));
    ASSERT_EQ(S_OK, engine.QueryControlInterface(IID_IAdvCIFlashControl, reinterpret_cast<void**>(&flash)));
    ASSERT_EQ(S_OK, engine.QueryControlInterface(IID_IAdvCITuningControl, reinterpret_cast<void**>(&tuning)));
    LONG value = 0;
    EXPECT_EQ(kNotSupported, af->GetFocusLock(&value));
    EXPECT_EQ(E_NOTIMPL, af->EndFocus(nullptr));
    EXPECT_EQ(kNotSupported, flash->GetTorch(&value));
    EXPECT_EQ(kNotSupported, tuning->GetParameter(&GUID_NULL, &value));
    af->Release();
    flash->Release();
    tuning->Release();
    EXPECT_TRUE(Sets().empty());
}

TEST_F(OwnIspEngine, ASceneSetsItsModesThenTheSceneRecord)
{
    EXPECT_EQ(E_NOTIMPL, engine.SetSceneMode(SCENE_MODE_5));
    EXPECT_EQ(E_INVALIDARG, engine.SetSceneMode(static_cast<ADVCI_SCENE_MODE>(12)));
    EXPECT_TRUE(Sets().empty());
    SetExtended(OwnIsp::kExtendedExposure, 1);
    SetExtended(OwnIsp::kExtendedIso, 1);
    ASSERT_EQ(S_OK, engine.SetSceneMode(SCENE_MODE_CANDLELIGHT));  // white balance 6, flicker off
    const std::vector<Driver::PropertyRecord> sets = Sets();
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0].id.id, OwnIsp::kExtendedWhiteBalance);
    EXPECT_TRUE(IsEqualGUID(sets[1].id.set, PROPSETID_VIDCAP_VIDEOPROCAMP));
    EXPECT_EQ(sets[1].id.id, OwnIsp::kProcAmpPowerLine);
    EXPECT_EQ(Word(sets[1], OwnIsp::kStandardValue), 0);
    EXPECT_EQ(sets[2].id.id, OwnIsp::kExtendedScene);
    uint32_t flags = 0;
    ASSERT_EQ(S_OK, Engine::SceneModeToKs(SCENE_MODE_CANDLELIGHT, &flags, Engine::kToDriver));
    EXPECT_EQ(Flags(sets[2]), flags);
    ADVCI_SCENE_MODE scene = SCENE_MODE_AUTO;
    ASSERT_EQ(S_OK, engine.GetSceneMode(&scene));
    EXPECT_EQ(scene, SCENE_MODE_CANDLELIGHT);
}

TEST_F(OwnIspEngine, AModuleThatAnswersNoGetReportsWhatZeroGives)
{
    driver->SetOwnIspControls(false);
    LONG locked = -1, kelvin = 0, iso = -1;
    ADVCI_AE_MODE mode = ADVCI_AE_MANUAL;
    ASSERT_EQ(S_OK, ae->GetAELock(&locked));
    ASSERT_EQ(S_OK, ae->GetAEMode(&mode));
    ASSERT_EQ(S_OK, awb->GetColorTemperature(&kelvin));
    ASSERT_EQ(S_OK, ae->GetExposure(ADVCI_EXPOSURE_PARAM_ISO, &iso));
    EXPECT_EQ(locked, 0);
    EXPECT_EQ(mode, ADVCI_AE_AUTO);
    EXPECT_EQ(kelvin, 2500);
    EXPECT_EQ(iso, 0);
}

}  // namespace
