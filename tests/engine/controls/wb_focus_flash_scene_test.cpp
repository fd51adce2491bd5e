// The white-balance, focus and flash interfaces and the scene and colour-effect operations on
// records of the test's own: what each writes for the next 3A run and tells the driver, and
// the scene's calls in their order.
#include <gtest/gtest.h>

#include "engine/engine_services.h"
#include "tests/engine/controls/control_fixture.h"

namespace ControlTest {
namespace {

// Any tag other than kPlatformBRN1 serves. In the focus table this one gives manual focus source 2
// where that platform, without usable limits, gives 1.
constexpr uint32_t kOther = QvFourCC('X', 'Y', 'Z', '1');

// Make() hands out the controls over the fixture's records (awb, af, ae, controls, config, hooks),
// and the test driver logs what they send. The controls look at those records at call time, so a
// test may change config or hooks after Make() and the next call sees it. U32 and U64 on a logged
// call take an offset into its data.
class WbFocusFlashSceneTest : public ControlFixture {
protected:
    // Runs before any Make(), so every test starts with this platform and both light sources; a
    // test that needs less lowers flashCapabilities itself.
    WbFocusFlashSceneTest()
    {
        config.moduleInfo.platformTag = kOther;
        config.flashCapabilities = 3;  // flash and torch
    }
    // The calls as (set, id, queued) keys, for order checks.
    struct Key {
        GUID set;
        uint32_t id;
        // True for a call that went through the queue, false for one made straight on the driver.
        bool queued;
    };
    // The ASSERT on the size leaves only this helper, not the calling test. A caller that goes on
    // to index the calls has to check the count itself.
    static void ExpectOrder(const std::vector<DriverCall>& calls, const std::vector<Key>& keys)
    {
        ASSERT_EQ(keys.size(), calls.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            EXPECT_TRUE(IsEqualGUID(keys[i].set, calls[i].set)) << "call " << i;
            EXPECT_EQ(keys[i].id, calls[i].id) << "call " << i;
            EXPECT_EQ(keys[i].queued, calls[i].queued) << "call " << i;
        }
    }
};

TEST_F(WbFocusFlashSceneTest, WhiteBalanceModesGiveTheModuleCodeAndTheDriverRecords)
{
    struct Case {
        ADVCI_AWB_MODE mode;
        uint32_t moduleMode;
        // When false, the mode changes the module record and the getter's answer, but the driver
        // hears nothing and the remaining columns are unused.
        bool sent;
        uint64_t flags;
        // Tells how to read value: 1 means a temperature in kelvin, 2 a preset code. The manual
        // row has 1 with 3800, the daylight row 2 with 2.
        uint32_t modeWord;
        uint32_t value;
        // A numbering of its own for the private record: daylight is 1 for the module, 2 in the
        // standard record and 5 here.
        uint32_t privateCode;
    };
    const Case cases[] = {
        {ADVCI_AWB_TUNGSTEN, 5, true, 2, 2, 5, 8},     {ADVCI_AWB_DAYLIGHT, 1, true, 2, 2, 2, 5},
        {ADVCI_AWB_FLUORESCENT, 4, true, 2, 2, 4, 7},  {ADVCI_AWB_CLOUDY, 2, true, 2, 2, 1, 4},
        {ADVCI_AWB_MANUAL, 8, true, 2, 1, 3800, 2},    {ADVCI_AWB_CANDLELIGHT, 11, true, 2, 2, 6, 9},
        {ADVCI_AWB_FLASH, 12, true, 2, 2, 3, 6},       {ADVCI_AWB_SUNSET, 6, true, 0, 0, 0, 10},
        {ADVCI_AWB_MODE_9, 3, true, 2, 2, 1, 4},       {ADVCI_AWB_MODE_10, 7, true, 1, 0, 0, 1},
        {ADVCI_AWB_MODE_11, 10, true, 1, 0, 0, 1},     {ADVCI_AWB_MODE_12, 13, false, 0, 0, 0, 0},
        {ADVCI_AWB_MODE_13, 14, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // Clearing the record and the call log for each row keeps the previous mode from hiding a
        // missing write or adding calls to the count.
        awb = {};
        driver.Clear();
        IAdvCIAWBControl& control = Make().Awb();
        // Outside manual mode the temperature is only stored. The count of two calls below, or
        // none, shows that this line sends nothing, while the manual row shows the stored 3800
        // being used.
        ASSERT_EQ(S_OK, control.SetColorTemperature(3800));
        ASSERT_EQ(S_OK, control.SetAWBMode(c.mode));
        EXPECT_EQ(c.moduleMode, awb.mode);
        EXPECT_EQ(1u, set->State().awbModeChanged);
        const std::vector<DriverCall> calls = driver.Calls();
        if (!c.sent) {
            EXPECT_TRUE(calls.empty());
        } else {
            // The standard record goes first and the private one second; the refusal test relies
            // on the same order.
            ASSERT_EQ(2u, calls.size());
            EXPECT_TRUE(IsEqualGUID(KSPROPERTYSETID_ExtendedCameraControl, calls[0].set));
            EXPECT_EQ(11u, calls[0].id);
            EXPECT_EQ(c.flags, calls[0].U64(32));
            EXPECT_EQ(c.value, calls[0].U32(40));
            EXPECT_EQ(c.modeWord, calls[0].U32(44));
            EXPECT_TRUE(IsEqualGUID(Driver::KSPROPSETID_P0266B350, calls[1].set));
            EXPECT_EQ(c.privateCode, calls[1].U32(692));
            // Only manual mode puts the temperature in the private record; the presets leave that
            // field 0 although 3800 is stored.
            EXPECT_EQ(c.mode == ADVCI_AWB_MANUAL ? 3800u : 0u, calls[1].U32(696));
        }
        // Starts as a mode that is not in the table, so a getter that wrote nothing would fail.
        ADVCI_AWB_MODE mode = ADVCI_AWB_AUTO;
        EXPECT_EQ(S_OK, control.GetAWBMode(&mode));
        EXPECT_EQ(c.mode, mode);
    }
}

TEST_F(WbFocusFlashSceneTest, WhiteBalanceRefusals)
{
    IAdvCIAWBControl& control = Make().Awb();
    // The range check comes before any write: after both refusals the module mode is still 0 and
    // the log is empty.
    EXPECT_EQ(E_INVALIDARG, control.SetAWBMode(static_cast<ADVCI_AWB_MODE>(14)));
    EXPECT_EQ(E_INVALIDARG, control.SetAWBMode(static_cast<ADVCI_AWB_MODE>(-1)));
    EXPECT_EQ(0u, awb.mode);
    EXPECT_TRUE(driver.Calls().empty());
    // The same mode again sends nothing; a refused standard record sends no private one.
    ASSERT_EQ(S_OK, control.SetAWBMode(ADVCI_AWB_DAYLIGHT));
    driver.Clear();
    EXPECT_EQ(S_OK, control.SetAWBMode(ADVCI_AWB_DAYLIGHT));
    EXPECT_TRUE(driver.Calls().empty());
    // The refused call is still logged, hence one call below. The setter answers S_OK all the same
    // and the module record moves on to cloudy (2), so a driver refusal here is not reported to
    // the caller.
    driver.FailNext(1, E_FAIL);
    EXPECT_EQ(S_OK, control.SetAWBMode(ADVCI_AWB_CLOUDY));
    EXPECT_EQ(1u, driver.Calls().size());
    EXPECT_EQ(2u, awb.mode);
    EXPECT_EQ(E_NOTIMPL, control.SetAWBReservedMode(ADVCI_AWB_RESERVED_MODE_0));
    // Written straight into the record, because the setter is not implemented; the getter must
    // read the record as it is now.
    controls.awbReservedMode = 3;
    ADVCI_AWB_RESERVED_MODE reserved = ADVCI_AWB_RESERVED_MODE_0;
    EXPECT_EQ(S_OK, control.GetAWBReservedMode(&reserved));
    EXPECT_EQ(3, static_cast<int>(reserved));
}

// A locked white balance ignores a new mode but answers S_OK, so a caller can learn of it only by
// reading the mode back.
TEST_F(WbFocusFlashSceneTest, WhiteBalanceSetWhileLockedChangesNothing)
{
    IAdvCIAWBControl& control = Make().Awb();
    ASSERT_EQ(S_OK, control.SetAWBMode(ADVCI_AWB_DAYLIGHT));
    driver.Clear();
    ASSERT_EQ(S_OK, control.SetAWBLock(1));
    std::vector<DriverCall> calls = driver.Calls();
    ASSERT_EQ(1u, calls.size());
    // Daylight is set with flags 2, but locking it sends 4 alone. The mode word and the preset
    // code are repeated unchanged in the lock record.
    EXPECT_EQ(4u, calls[0].U64(32));
    EXPECT_EQ(2u, calls[0].U32(44));
    EXPECT_EQ(2u, calls[0].U32(40));
    driver.Clear();
    // Cleared by hand, since setting daylight had raised it; otherwise a change flag raised by the
    // ignored call would not show.
    set->State().awbModeChanged = 0;
    EXPECT_EQ(S_OK, control.SetAWBMode(ADVCI_AWB_TUNGSTEN));
    EXPECT_EQ(1u, awb.mode);
    EXPECT_EQ(0u, set->State().awbModeChanged);
    EXPECT_TRUE(driver.Calls().empty());
    ADVCI_AWB_MODE mode = ADVCI_AWB_AUTO;
    EXPECT_EQ(S_OK, control.GetAWBMode(&mode));
    EXPECT_EQ(ADVCI_AWB_DAYLIGHT, mode);
    LONG locked = 0;
    EXPECT_EQ(S_OK, control.GetAWBLock(&locked));
    EXPECT_EQ(1, locked);
}

// The lock adds 4 to the flags. Automatic keeps its own 1 beside it, giving 5 locked and 1
// unlocked; manual and candlelight give 4 and 0. Sunset cannot be locked: nothing is sent and the
// lock stays off.
TEST_F(WbFocusFlashSceneTest, WhiteBalanceLockFlagsPerMode)
{
    struct Case {
        ADVCI_AWB_MODE mode;
        uint64_t lockFlags, unlockFlags;
        HRESULT result;
    };
    const Case cases[] = {{ADVCI_AWB_AUTO, 5, 1, S_OK},
                          {ADVCI_AWB_MANUAL, 4, 0, S_OK},
                          {ADVCI_AWB_CANDLELIGHT, 4, 0, S_OK},
                          {ADVCI_AWB_SUNSET, 0, 0, E_NOTIMPL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        IAdvCIAWBControl& control = Make().Awb();
        ASSERT_EQ(S_OK, control.SetAWBMode(c.mode));
        // Drops the records of the mode change, so that calls[0] is the lock and calls[1] the
        // unlock.
        driver.Clear();
        EXPECT_EQ(c.result, control.SetAWBLock(1));
        LONG locked = 0;
        control.GetAWBLock(&locked);
        if (FAILED(c.result)) {
            EXPECT_TRUE(driver.Calls().empty());
            EXPECT_EQ(0, locked);
            continue;
        }
        EXPECT_EQ(1, locked);
        EXPECT_EQ(S_OK, control.SetAWBLock(0));
        const std::vector<DriverCall> calls = driver.Calls();
        ASSERT_EQ(2u, calls.size());
        EXPECT_EQ(c.lockFlags, calls[0].U64(32));
        EXPECT_EQ(c.unlockFlags, calls[1].U64(32));
    }
    // A refused submission leaves the lock as it was.
    IAdvCIAWBControl& control = Make().Awb();
    driver.FailNext(1, E_ACCESSDENIED);
    EXPECT_EQ(E_ACCESSDENIED, control.SetAWBLock(1));
    // Starts at 7 so that the 0 below must have been written by the getter.
    LONG locked = 7;
    control.GetAWBLock(&locked);
    EXPECT_EQ(0, locked);
}

// The accepted range is 2500 to 12500 with both ends included, hence the probes at 2499 and 12501.
// A temperature reaches the driver only in manual mode and only when it changes.
TEST_F(WbFocusFlashSceneTest, ColourTemperature)
{
    IAdvCIAWBControl& control = Make().Awb();
    LONG k = 0;
    ASSERT_EQ(S_OK, control.GetColorTemperature(&k));
    EXPECT_EQ(2500, k);  // before any set
    EXPECT_EQ(E_INVALIDARG, control.SetColorTemperature(2499));
    EXPECT_EQ(E_INVALIDARG, control.SetColorTemperature(12501));
    ASSERT_EQ(S_OK, control.SetColorTemperature(12500));
    EXPECT_TRUE(driver.Calls().empty());  // not in the temperature mode
    ASSERT_EQ(S_OK, control.SetAWBMode(ADVCI_AWB_MANUAL));
    // Entering manual mode sent the stored 12500; that is dropped here so that only the two sets
    // of 4000 are counted, of which the second sends nothing.
    driver.Clear();
    ASSERT_EQ(S_OK, control.SetColorTemperature(4000));
    ASSERT_EQ(S_OK, control.SetColorTemperature(4000));
    const std::vector<DriverCall> calls = driver.Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(4000u, calls[0].U32(40));
    EXPECT_EQ(1u, calls[0].U32(44));
    // The module takes a range, so a fixed temperature is given as one with equal ends, 4000 to
    // 4000.
    ASSERT_NE(nullptr, awb.manual_cct_range);
    EXPECT_EQ(4000u, awb.manual_cct_range[0]);
    EXPECT_EQ(4000u, awb.manual_cct_range[1]);
    ASSERT_EQ(S_OK, control.GetColorTemperature(&k));
    EXPECT_EQ(4000, k);
}

// Each row sets one mode and checks three results: the module's focus record, the word sent to the
// driver, and the mode read back. The mode alone does not decide the outcome, as the platform tag
// and the lens limits change some rows.
TEST_F(WbFocusFlashSceneTest, FocusModeApplicationTable)
{
    struct Case {
        uint32_t tag;
        // Limits count only when both are usable: {0, 380} gives the same results as no limits at
        // all.
        bool hasLimits;
        int32_t limits[2];
        ADVCI_FOCUS_MODE mode;
        uint32_t moduleMode, range, trigger;
        // Manual focus gives 2, except on kPlatformBRN1 without usable limits, where it gives 1.
        uint8_t source;
        // Only the nearest mode moves away from 450, and only with usable limits: {120, 380} gives
        // the upper one, 380.
        int32_t lens;
        // Set for the automatic, macro and normal modes; continuous focus and the fixed positions
        // leave it 0.
        uint8_t reset;
        // The modes with reset set combine a range part with 1, such as 0x40000 | 1 for automatic
        // and 0x10000 | 1 for macro. The fixed positions combine their part with 2, and manual is
        // 2 alone.
        uint64_t word;
    };
    const Case cases[] = {
        {kOther, false, {0, 0}, ADVCI_FOCUS_AUTO, 0, 2, 0, 0, 450, 1, 0x40001},
        {kOther, false, {0, 0}, ADVCI_FOCUS_CONTINUOUS, 0, 2, 0, 0, 450, 0, 0x40100},
        {kOther, false, {0, 0}, ADVCI_FOCUS_HYPERFOCAL, 1, 2, 0, 0, 450, 0, 0x1000002},
        {kOther, false, {0, 0}, ADVCI_FOCUS_MACRO, 0, 1, 0, 0, 450, 1, 0x10001},
        {kOther, false, {0, 0}, ADVCI_FOCUS_NORMAL, 0, 0, 0, 0, 450, 1, 0x20001},
        {kOther, false, {0, 0}, ADVCI_FOCUS_INFINITY, 2, 2, 0, 0, 450, 0, 0x2000002},
        {kOther, false, {0, 0}, ADVCI_FOCUS_MANUAL, 3, 2, 0, 2, 450, 0, 2},
        {kPlatformBRN1, false, {0, 0}, ADVCI_FOCUS_MANUAL, 3, 2, 0, 1, 450, 0, 2},
        {kPlatformBRN1, true, {120, 380}, ADVCI_FOCUS_MANUAL, 3, 2, 0, 2, 450, 0, 2},
        {kPlatformBRN1, true, {0, 380}, ADVCI_FOCUS_MANUAL, 3, 2, 0, 1, 450, 0, 2},
        {kOther, false, {0, 0}, ADVCI_FOCUS_NEAREST, 3, 2, 0, 2, 450, 0, 0x4000002},
        {kOther, true, {120, 380}, ADVCI_FOCUS_NEAREST, 3, 2, 0, 2, 380, 0, 0x4000002},
        {kOther, true, {0, 380}, ADVCI_FOCUS_NEAREST, 3, 2, 0, 2, 450, 0, 0x4000002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        Platform(c.tag);
        hooks.hasLimits = c.hasLimits;
        hooks.limits[0] = c.limits[0];
        hooks.limits[1] = c.limits[1];
        af = {};
        // A value no row expects, so the 0 in the trigger column shows that setting the mode
        // overwrites it.
        af.trigger = 9;
        controls.focusMode = 4;  // every case is a change
        driver.Clear();
        IAdvCIAFControl& control = Make().Af();
        ASSERT_EQ(S_OK, control.SetFocusMode(c.mode));
        EXPECT_EQ(c.moduleMode, af.mode);
        EXPECT_EQ(c.range, af.range_word);
        EXPECT_EQ(c.trigger, af.trigger);
        // The manual part hangs off the record by pointer and is expected in every mode, not just
        // manual.
        ASSERT_NE(nullptr, af.manual);
        EXPECT_EQ(c.source, af.manual->kind);
        EXPECT_EQ(c.lens, af.manual->lens_position);
        EXPECT_EQ(c.reset, af.reset);
        const std::vector<DriverCall> sent = Queued(KSPROPERTYSETID_ExtendedCameraControl, 13);
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(c.word, sent[0].U64(32));
        ADVCI_FOCUS_MODE mode = ADVCI_FOCUS_AUTO;
        EXPECT_EQ(S_OK, control.GetFocusMode(&mode));
        EXPECT_EQ(c.mode, mode);
        // Again: nothing sent.
        driver.Clear();
        EXPECT_EQ(S_OK, control.SetFocusMode(c.mode));
        EXPECT_TRUE(driver.Calls().empty());
    }
}

// Three kinds of refusal are kept apart: E_INVALIDARG for bad arguments, E_NOTIMPL for operations
// that are not offered, and E_FAIL for the region mode and for a module without auto focus.
TEST_F(WbFocusFlashSceneTest, FocusRefusals)
{
    IAdvCIAFControl& control = Make().Af();
    EXPECT_EQ(E_FAIL, control.SetFocusMode(ADVCI_FOCUS_REGION));
    EXPECT_EQ(E_INVALIDARG, control.SetFocusMode(static_cast<ADVCI_FOCUS_MODE>(9)));
    EXPECT_EQ(E_INVALIDARG, control.SetFocusMode(static_cast<ADVCI_FOCUS_MODE>(-2)));
    EXPECT_TRUE(driver.Calls().empty());
    EXPECT_EQ(E_NOTIMPL, control.BeginFocus(nullptr, nullptr));
    EXPECT_EQ(E_NOTIMPL, control.EndFocus(nullptr));
    SAFEARRAY* window = MakeWindow(5);
    SAFEARRAY* four = MakeWindow(4);
    // A window of five elements passes the argument check and only then meets E_NOTIMPL; four
    // elements or null fail earlier with their own codes.
    EXPECT_EQ(E_NOTIMPL, control.SetFocusWindow(window));
    EXPECT_EQ(E_INVALIDARG, control.SetFocusWindow(four));
    EXPECT_EQ(E_POINTER, control.SetFocusWindow(nullptr));
    EXPECT_EQ(E_NOTIMPL, control.GetFocusWindow(&window));

    // The capability is checked before the arguments: the four-element window that gave
    // E_INVALIDARG above now gives E_FAIL.
    hooks.autoFocus = false;
    ADVCI_FOCUS_MODE mode = ADVCI_FOCUS_AUTO;
    LONG locked = 0;
    EXPECT_EQ(E_FAIL, control.SetFocusMode(ADVCI_FOCUS_AUTO));
    EXPECT_EQ(E_FAIL, control.GetFocusMode(&mode));
    EXPECT_EQ(E_FAIL, control.GetFocusLock(&locked));
    EXPECT_EQ(E_FAIL, control.SetFocusWindow(four));
    EXPECT_EQ(E_FAIL, control.GetFocusWindow(&window));
    // Both arrays still belong to the test. The refused GetFocusWindow calls were given &window
    // and must not have replaced it, or the wrong array would be freed here.
    SafeArrayDestroy(window);
    SafeArrayDestroy(four);
}

TEST_F(WbFocusFlashSceneTest, FocusLockAddsTheLockBitToAnAutomaticWord)
{
    IAdvCIAFControl& control = Make().Af();
    ASSERT_EQ(S_OK, control.SetFocusLock(1));
    ASSERT_EQ(S_OK, control.SetFocusLock(1));
    ASSERT_EQ(S_OK, control.SetFocusLock(0));
    // Goes to manual from the unlocked state, so the lock below is a real change. It sends one
    // record although its word is the same 2 as before, and the getter still reports the lock.
    ASSERT_EQ(S_OK, control.SetFocusMode(ADVCI_FOCUS_MANUAL));
    driver.Clear();
    ASSERT_EQ(S_OK, control.SetFocusLock(1));
    const std::vector<DriverCall> calls = Queued(KSPROPERTYSETID_ExtendedCameraControl, 13);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(2u, calls[0].U64(32));  // a manual word has no lock bit
    LONG locked = 0;
    EXPECT_EQ(S_OK, control.GetFocusLock(&locked));
    EXPECT_EQ(1, locked);
}

// Three calls give two records, as the repeated lock sends nothing. The lock adds 4 to the
// automatic word: 0x40001 becomes 0x40005 and then goes back.
TEST_F(WbFocusFlashSceneTest, FocusLockSendsOncePerChange)
{
    IAdvCIAFControl& control = Make().Af();
    ASSERT_EQ(S_OK, control.SetFocusLock(1));
    ASSERT_EQ(S_OK, control.SetFocusLock(1));
    ASSERT_EQ(S_OK, control.SetFocusLock(0));
    const std::vector<DriverCall> calls = Queued(KSPROPERTYSETID_ExtendedCameraControl, 13);
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(0x40005u, calls[0].U64(32));
    EXPECT_EQ(0x40001u, calls[1].U64(32));
}

TEST_F(WbFocusFlashSceneTest, FlashModesAndTheirCodes)
{
    struct Case {
        ADVCI_FLASH_MODE mode;
        // The code kept in the records, which differs from the driver's flags: off is code 2 but
        // flags 0, automatic is code 0 but flags 4.
        uint32_t code;
        uint64_t flags;
    };
    const Case cases[] = {{ADVCI_FLASH_AUTO, 0, 4}, {ADVCI_FLASH_ON, 1, 1}, {ADVCI_FLASH_OFF, 2, 0}};
    // One control serves all rows, so each row is a change from the one before. The first set, to
    // automatic, must send as well.
    IAdvCIFlashControl& control = Make().Flash();
    for (const Case& c : cases) {
        driver.Clear();
        ASSERT_EQ(S_OK, control.SetFlashMode(c.mode));
        // The code is kept in three places, two in controls and one in the exposure record, and
        // they must agree after each set.
        EXPECT_EQ(c.code, controls.flashModeCode);
        EXPECT_EQ(c.code, controls.flashModeForAe);
        EXPECT_EQ(static_cast<int32_t>(c.code), ae.flash_mode);
        const std::vector<DriverCall> sent = Queued(KSPROPERTYSETID_ExtendedCameraControl, 9);
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(c.flags, sent[0].U64(32));
        ADVCI_FLASH_MODE mode = ADVCI_FLASH_AUTO;
        ASSERT_EQ(S_OK, control.GetFlashMode(&mode));
        EXPECT_EQ(c.mode, mode);
        driver.Clear();
        ASSERT_EQ(S_OK, control.SetFlashMode(c.mode));
        EXPECT_TRUE(driver.Calls().empty());
    }
    EXPECT_EQ(E_INVALIDARG, control.SetFlashMode(static_cast<ADVCI_FLASH_MODE>(3)));
    // Still the code of the last row, off: a refused mode leaves the records alone.
    EXPECT_EQ(2u, controls.flashModeCode);
    config.flashCapabilities = 0;
    ADVCI_FLASH_MODE mode = ADVCI_FLASH_AUTO;
    EXPECT_EQ(E_FAIL, control.SetFlashMode(ADVCI_FLASH_ON));
    EXPECT_EQ(E_FAIL, control.GetFlashMode(&mode));
}

// Torch power and the torch switch travel differently. The power goes straight to the driver and
// is remembered; the switch is queued and carries the remembered power.
TEST_F(WbFocusFlashSceneTest, TorchAndItsPower)
{
    IAdvCIFlashControl& control = Make().Flash();
    ASSERT_EQ(S_OK, control.SetTorchPower(60));
    std::vector<DriverCall> calls = driver.Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_FALSE(calls[0].queued);  // straight on the driver
    EXPECT_TRUE(IsEqualGUID(Driver::KSPROPSETID_P0C2AF61E, calls[0].set));
    EXPECT_EQ(1u, calls[0].id);
    EXPECT_EQ(60u, calls[0].U32(0));
    // The driver is asked before the new power is stored, so after the refusal the getter still
    // answers 60 and not 80.
    driver.FailNext(1, E_FAIL);
    EXPECT_EQ(E_FAIL, control.SetTorchPower(80));
    LONG power = 0;
    EXPECT_EQ(S_OK, control.GetTorchPower(&power));
    EXPECT_EQ(60, power);

    driver.Clear();
    ASSERT_EQ(S_OK, control.SetTorch(1));
    // Any non-zero value means on, so 5 repeats the 1 before it. The three calls therefore give
    // two records, on with power 60 and then off.
    ASSERT_EQ(S_OK, control.SetTorch(5));
    ASSERT_EQ(S_OK, control.SetTorch(0));
    calls = Queued(KSPROPERTYSETID_ExtendedCameraControl, 8);
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(2u, calls[0].U64(32));
    EXPECT_EQ(60u, calls[0].U32(40));
    EXPECT_EQ(0u, calls[1].U64(32));
    LONG on = 1;
    EXPECT_EQ(S_OK, control.GetTorch(&on));
    EXPECT_EQ(0, on);

    // While the torch is marked busy a request to switch it on fails; the mark is taken off again
    // so that the next failures come from the capability alone.
    set->Flash().SetTorchBusy(true);
    EXPECT_EQ(E_FAIL, control.SetTorch(1));
    set->Flash().SetTorchBusy(false);
    config.flashCapabilities = 1;  // a flash without a torch
    EXPECT_EQ(E_FAIL, control.SetTorch(1));
    EXPECT_EQ(E_FAIL, control.GetTorch(&on));
    EXPECT_EQ(E_FAIL, control.SetTorchPower(10));
    EXPECT_EQ(E_FAIL, control.GetTorchPower(&power));
}

// A refused scene is not free of effects: the scene fields of the exposure and parameter records
// are cleared before the mode is judged. Nothing is sent, and the scene reads back as automatic.
TEST_F(WbFocusFlashSceneTest, SceneFiveAndTwelveAnswerAfterClearing)
{
    Make();
    for (uint32_t mode : {5u, 12u, 0xFFFFFFFFu}) {
        // These three fields are made non-zero on each turn, as otherwise the checks for 0 would
        // pass without any clearing.
        ae.priority_mode = 2;
        mainParams.procamp_bytes[1] = 40;
        secondParams.reserved_95 = 7;
        driver.Clear();
        const HRESULT expected = mode == 5 ? E_NOTIMPL : E_INVALIDARG;
        EXPECT_EQ(expected, set->Scenes().SetSceneMode(static_cast<ADVCI_SCENE_MODE>(mode)));
        EXPECT_EQ(0u, ae.priority_mode);
        EXPECT_EQ(0, mainParams.procamp_bytes[1]);
        EXPECT_EQ(0, secondParams.reserved_95);
        EXPECT_TRUE(driver.Calls().empty());
        ADVCI_SCENE_MODE scene = SCENE_MODE_NIGHT;
        EXPECT_EQ(S_OK, set->Scenes().GetSceneMode(&scene));
        EXPECT_EQ(SCENE_MODE_AUTO, scene);
    }
}

// Checks the whole sequence for one scene, in which each control sends its own records and the
// scene flag comes last, after everything it stands for.
TEST_F(WbFocusFlashSceneTest, SceneCallsTheControlsInOrder)
{
    Make();
    ASSERT_EQ(S_OK, set->Scenes().SetSceneMode(SCENE_MODE_SUNSET));
    const GUID& ext = KSPROPERTYSETID_ExtendedCameraControl;
    const std::vector<DriverCall> calls = driver.Calls();
    ExpectOrder(calls, {
                           {ext, 13, true},                            // focus mode 2
                           {ext, 11, true},                            // white balance 8
                           {Driver::KSPROPSETID_P0266B350, 0, true},   //   and its private record
                           {PROPSETID_VIDCAP_VIDEOPROCAMP, 13, true},  // flicker off
                           {ext, 9, true},                             // flash automatic
                           {Driver::KSPROPSETID_PADA62E29, 0, true},   // the scene's record
                           {Driver::KSPROPSETID_KSPlugin, 8, false},   // night off, straight on
                           {ext, 7, true},                             // the scene
                       });
    // ExpectOrder returns here even when the count is wrong, so this guard keeps the indexing in
    // bounds.
    if (calls.size() == 8) {
        // The words match the tables of the single controls: 0x1000002 is the hyperfocal row, and
        // flags 0 with private code 10 is the sunset row of the white balance.
        EXPECT_EQ(0x1000002u, calls[0].U64(32));
        EXPECT_EQ(0u, calls[1].U64(32));
        EXPECT_EQ(10u, calls[2].U32(692));
        EXPECT_EQ(0u, calls[3].U32(24));
        EXPECT_EQ(4u, calls[4].U64(32));
        EXPECT_EQ(1u, calls[5].U32(656));
        EXPECT_EQ(0u, calls[6].U32(0));
        EXPECT_EQ(64u, calls[7].U64(32));
    }
    EXPECT_EQ(6u, awb.mode);
    EXPECT_EQ(1u, af.mode);
    EXPECT_EQ(0u, ae.flicker_mode);
    ADVCI_SCENE_MODE scene = SCENE_MODE_AUTO;
    EXPECT_EQ(S_OK, set->Scenes().GetSceneMode(&scene));
    EXPECT_EQ(SCENE_MODE_SUNSET, scene);

    // The same scene again: its settings once more, but neither the night setting nor the scene.
    driver.Clear();
    ASSERT_EQ(S_OK, set->Scenes().SetSceneMode(SCENE_MODE_SUNSET));
    ExpectOrder(driver.Calls(), {{ext, 13, true}, {Driver::KSPROPSETID_PADA62E29, 0, true}});
}

// Each row lists what one scene leaves in the records and sends to the driver. Scenes differ in
// few columns; sports, for instance, is the only one here with program 2 and record 5.
TEST_F(WbFocusFlashSceneTest, SceneSettingsTable)
{
    struct Case {
        ADVCI_SCENE_MODE mode;
        // A flicker of 3 is the value planted before each row and means the scene left it alone,
        // while 0 means it was switched off. The flash codes are those of the flash test: 0
        // automatic, 1 on, 2 off.
        uint32_t flicker, flashCode, aeMetering, afMode, awbMode, night, priority, program, record;
        // One separate bit per scene, and 0 for automatic.
        uint64_t word;
    };
    const Case cases[] = {
        {SCENE_MODE_AUTO, 3, 0, 0, 0, 0, 0, 0, 0, 1, 0},
        {SCENE_MODE_PORTRAIT, 3, 0, 1, 0, 0, 0, 0, 0, 1, 2},
        {SCENE_MODE_SPORTS, 0, 2, 0, 0, 0, 0, 0, 2, 5, 4},
        {SCENE_MODE_LANDSCAPE, 0, 2, 0, 1, 0, 0, 0, 0, 1, 256},
        {SCENE_MODE_NIGHT, 0, 2, 0, 2, 0, 1, 0, 0, 1, 16},
        {SCENE_MODE_NIGHT_PORTRAIT, 0, 1, 1, 0, 0, 1, 0, 0, 1, 512},
        {SCENE_MODE_MACRO, 3, 0, 1, 0, 0, 0, 0, 0, 1, 1},
        {SCENE_MODE_CANDLELIGHT, 0, 2, 0, 0, 11, 0, 0, 0, 1, 128},
        {SCENE_MODE_BACKLIT, 3, 0, 0, 0, 0, 0, 2, 0, 1, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        ae = {};
        // Planted after the clearing, so that a scene which switches flicker off can be told from
        // one that does not touch it.
        ae.flicker_mode = 3;
        // Puts the remembered flash and focus settings back to their defaults, so a row does not
        // inherit them from the scene before it.
        controls = Engine::EngineControls();
        Make();
        set->State().sceneMode = 11;  // every case is a change
        driver.Clear();
        ASSERT_EQ(S_OK, set->Scenes().SetSceneMode(c.mode));
        EXPECT_EQ(c.flicker, ae.flicker_mode);
        EXPECT_EQ(c.flashCode, controls.flashModeForAe);
        EXPECT_EQ(c.aeMetering, ae.metering_mode);
        EXPECT_EQ(c.afMode, af.mode);
        EXPECT_EQ(c.awbMode, awb.mode);
        EXPECT_EQ(c.priority, ae.priority_mode);
        EXPECT_EQ(c.program, ae.program_mode);
        const std::vector<DriverCall> record = Queued(Driver::KSPROPSETID_PADA62E29, 0);
        ASSERT_EQ(1u, record.size());
        EXPECT_EQ(c.record, record[0].U32(656));
        const std::vector<DriverCall> scene = Queued(KSPROPERTYSETID_ExtendedCameraControl, 7);
        ASSERT_EQ(1u, scene.size());
        EXPECT_EQ(c.word, scene[0].U64(32));
        // The night setting goes straight to the driver, so the loop looks through all calls for
        // it. The flag is needed because without such a call the value check inside would never
        // run. Scenes without night must send it too, as 0.
        bool nightSeen = false;
        for (const DriverCall& call : driver.Calls()) {
            if (!call.queued && IsEqualGUID(Driver::KSPROPSETID_KSPlugin, call.set) && call.id == 8) {
                nightSeen = true;
                EXPECT_EQ(c.night, call.U32(0));
            }
        }
        EXPECT_TRUE(nightSeen);
    }
}

// The scene's record comes after focus, white balance, flicker and flash but before the night
// setting and the scene flag. A refusal there returns the driver's code and leaves the earlier
// changes in place, with no rollback.
TEST_F(WbFocusFlashSceneTest, ASceneWhoseRecordIsRefusedStopsThere)
{
    Make();
    // Aimed at one property set and id, unlike FailNext, so the controls that send before it still
    // succeed.
    driver.FailSet(Driver::KSPROPSETID_PADA62E29, 0, E_ACCESSDENIED);
    EXPECT_EQ(E_ACCESSDENIED, set->Scenes().SetSceneMode(SCENE_MODE_LANDSCAPE));
    ADVCI_SCENE_MODE scene = SCENE_MODE_NIGHT;
    EXPECT_EQ(S_OK, set->Scenes().GetSceneMode(&scene));
    EXPECT_EQ(SCENE_MODE_AUTO, scene);
    // The controls before it were applied; neither the night setting nor the scene was sent.
    EXPECT_EQ(1u, af.mode);
    EXPECT_TRUE(Queued(KSPROPERTYSETID_ExtendedCameraControl, 7).empty());
    // The night setting is the only call of a scene that is not queued, so finding queued calls
    // alone proves it was not sent.
    for (const DriverCall& call : driver.Calls())
        EXPECT_TRUE(call.queued);
}

// An effect is written as a word into both parameter records, and the getter turns it back into
// the effect's number.
TEST_F(WbFocusFlashSceneTest, ColourEffects)
{
    Make();
    // Indexed by effect number and not in bit order: effect 1 gives 32, effect 3 gives 1024, and
    // effects 4 to 8 give 1 to 16.
    const uint32_t words[] = {0, 32, 128, 1024, 1, 2, 4, 8, 16};
    for (uint32_t e = 0; e < 9; ++e) {
        ASSERT_EQ(S_OK, set->Scenes().SetColorFX(static_cast<ADVCI_COLOR_EFFECT>(e)));
        EXPECT_EQ(words[e], mainParams.reserved_96);
        EXPECT_EQ(words[e], secondParams.reserved_96);
        ADVCI_COLOR_EFFECT effect = COLORFX_None;
        EXPECT_EQ(S_OK, set->Scenes().GetColorFX(&effect));
        EXPECT_EQ(e, static_cast<uint32_t>(effect));
    }
    // Nine is one past the last effect. The word stays at 16, left by effect 8, so the check comes
    // before the write.
    EXPECT_EQ(E_INVALIDARG, set->Scenes().SetColorFX(static_cast<ADVCI_COLOR_EFFECT>(9)));
    EXPECT_EQ(16u, mainParams.reserved_96);
    EXPECT_EQ(E_POINTER, set->Scenes().GetColorFX(nullptr));
}

}  // namespace
}  // namespace ControlTest
