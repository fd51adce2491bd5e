// The exposure control interface on records of the test's own: (platform, value) tables of the
// exposure index, AE mode, EV compensation, lock and window, and what each tells the driver.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/engine_services.h"
#include "tests/engine/controls/control_fixture.h"

namespace ControlTest {
namespace {

// Drives the exposure interface and compares three things after a call: the returned HRESULT, the
// engine-side records (the AE inputs, the power-line word, the control state) and the calls the
// driver received. Platform picks tag, device kind and sensor before Make builds the controls that
// depend on them. The records belong to the fixture and carry over between table rows, so rows
// reset what they check, and driver.Clear drops the calls of the preparation. A manual input of -1
// means automatic. The tag here matches no named platform and so selects the ordinary behaviour.
constexpr uint32_t kOther = QvFourCC('X', 'Y', 'Z', '1');

class AeControlTest : public ControlFixture {};

// An index is roughly a power of two in seconds, turned into a time by the platform's own rule. On
// the ordinary path -7 is 7.8125 ms, rounded to 8 ms, or 80000 units of 100 ns. The AE input takes
// whole microseconds and drops the rest: 375 units become 37. On BRN1 the times follow the mains:
// -5 gives 60 ms at 50 Hz, six periods of 10 ms, and 66.6667 ms at 60 Hz, eight of 8.3333 ms.
TEST_F(AeControlTest, ExposureIndexGivesThePlatformsTime)
{
    struct Case {
        const char* what;
        uint32_t tag;
        DeviceKind kind;
        uint32_t irSensor;
        uint32_t powerLine;
        LONG index;
        HRESULT result;
        uint32_t time100ns;
        int32_t manualUs;
        uint32_t powerLineAfter;
    };
    const Case cases[] = {
        {"below the ordinary bound", kOther, DeviceKind::Main, 0, 1, -13, E_INVALIDARG, 0, -1, 1},
        {"BRN1 50 Hz shortest", kPlatformBRN1, DeviceKind::Main, 0, 1, -13, S_OK, 375, 37, 1},
        {"BRN1 automatic is rewritten to 50 Hz", kPlatformBRN1, DeviceKind::Main, 0, 3, -8, S_OK, 100000, 10000, 1},
        {"BRN1 off", kPlatformBRN1, DeviceKind::Main, 0, 0, -8, S_OK, 83333, 8333, 0},
        {"BRN1 60 Hz longest", kPlatformBRN1, DeviceKind::Main, 0, 2, -5, S_OK, 666667, 66666, 2},
        {"BRN1 power-line word outside 0..3 read as 50 Hz", kPlatformBRN1, DeviceKind::Main, 0, 9, -5, S_OK, 600000,
         60000, 9},
        {"BRN1 above its bound", kPlatformBRN1, DeviceKind::Main, 0, 1, -4, E_INVALIDARG, 0, -1, 1},
        {"infrared sensor table", kOther, DeviceKind::Infrared, 1, 2, -13, S_OK, 2500, 250, 2},
        {"infrared kind without the sensor", kOther, DeviceKind::Infrared, 0, 1, -6, S_OK, 155000, 15500, 1},
        {"infrared kind without the sensor, above", kOther, DeviceKind::Infrared, 0, 1, -5, E_INVALIDARG, 0, -1, 1},
        {"ordinary -7 rounds to half milliseconds", kOther, DeviceKind::Main, 0, 1, -7, S_OK, 80000, 8000, 1},
        {"ordinary longest", kOther, DeviceKind::Main, 0, 1, -1, S_OK, 5000000, 500000, 1},
        {"ordinary shortest", kOther, DeviceKind::Main, 0, 1, -11, S_OK, 5000, 500, 1},
        {"DVK1 longest", kPlatformDVK1, DeviceKind::Main, 0, 1, -2, S_OK, 2500000, 250000, 1},
        {"DVK1 above", kPlatformDVK1, DeviceKind::Main, 0, 1, -1, E_INVALIDARG, 0, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Platform(c.tag, c.kind, c.irSensor);
        ae.manual_exposure_time_us = -1;
        powerLine = c.powerLine;
        IAdvCIAEControl& control = Make().Ae();
        // Only with a manual time does SetExposure reach the AE input; in automatic it would just
        // keep the index.
        ASSERT_EQ(S_OK, control.SetAEMode(ADVCI_AE_MANUAL_TIME));
        // The mode change has already written a time for the index kept so far. Putting -1 back
        // shows whether the call below wrote anything, and a rejected index must leave it.
        ae.manual_exposure_time_us = -1;
        EXPECT_EQ(c.result, control.SetExposure(ADVCI_EXPOSURE_PARAM_TIME, c.index));
        EXPECT_EQ(c.time100ns, set->State().exposureTime100ns);
        EXPECT_EQ(c.manualUs, ae.manual_exposure_time_us);
        EXPECT_EQ(c.powerLineAfter, powerLine);
        // 99 is no index of the table, so the getter has to write. After a rejection it reports
        // the starting index 0.
        LONG index = 99;
        EXPECT_EQ(S_OK, control.GetExposure(ADVCI_EXPOSURE_PARAM_TIME, &index));
        EXPECT_EQ(SUCCEEDED(c.result) ? c.index : 0, index);
    }
}

// The extended upper bound is the last index SetExposure takes on that platform: on BRN1 -5 is
// accepted and -4 refused, on DVK1 -2 and -1. Changing one without the other would offer callers
// an index that is then rejected.
TEST_F(AeControlTest, ExposureRangeFollowsThePlatform)
{
    struct Case {
        uint32_t tag;
        DeviceKind kind;
        uint32_t irSensor;
        LONG lower, upper0, upper1;
    };
    const Case cases[] = {
        {kPlatformBRN1, DeviceKind::Main, 0, -13, -6, -5},  {kOther, DeviceKind::Infrared, 1, -13, -6, -5},
        {kOther, DeviceKind::Infrared, 0, -11, -6, -6},     {kPlatformDVK1, DeviceKind::Main, 0, -11, -5, -2},
        {kOther, DeviceKind::Main, 0, -11, -5, -1},
    };
    for (const Case& c : cases) {
        Platform(c.tag, c.kind, c.irSensor);
        IAdvCIAEControl& control = Make().Ae();
        LONG lo = 0, hi = 0;
        ASSERT_EQ(S_OK, control.GetExposureRange(ADVCI_EXPOSURE_PARAM_TIME, ADVCI_EXPOSURE_RANGE_NORMAL, &lo, &hi));
        EXPECT_EQ(c.lower, lo);
        EXPECT_EQ(c.upper0, hi);
        ASSERT_EQ(S_OK, control.GetExposureRange(ADVCI_EXPOSURE_PARAM_TIME, ADVCI_EXPOSURE_RANGE_EXTENDED, &lo, &hi));
        EXPECT_EQ(c.upper1, hi);
    }
    // The platform is still the last row's, the ordinary one.
    IAdvCIAEControl& control = Make().Ae();
    LONG lo = 7, hi = 7;
    EXPECT_EQ(S_OK, control.GetExposureRange(ADVCI_EXPOSURE_PARAM_ISO, ADVCI_EXPOSURE_RANGE_EXTENDED, &lo, &hi));
    EXPECT_EQ(100, lo);
    EXPECT_EQ(1600, hi);
    // The 7 is a marker: a refused parameter or range must leave both outputs as they were.
    lo = hi = 7;
    EXPECT_EQ(E_INVALIDARG, control.GetExposureRange(static_cast<ADVCI_EXPOSURE_PARAM>(2), ADVCI_EXPOSURE_RANGE_NORMAL,
                                                      &lo, &hi));
    EXPECT_EQ(E_INVALIDARG, control.GetExposureRange(ADVCI_EXPOSURE_PARAM_TIME, static_cast<ADVCI_EXPOSURE_RANGE>(2),
                                                      &lo, &hi));
    EXPECT_EQ(7, lo);
    EXPECT_EQ(E_POINTER, control.GetExposureRange(ADVCI_EXPOSURE_PARAM_TIME, ADVCI_EXPOSURE_RANGE_NORMAL, &lo, nullptr));
}

TEST_F(AeControlTest, ManualExposureTellsTheDriverOncePerChange)
{
    Platform(kOther);
    IAdvCIAEControl& control = Make().Ae();
    // Automatic: the index is kept, nothing is sent and the AE input stays automatic.
    ASSERT_EQ(S_OK, control.SetExposure(ADVCI_EXPOSURE_PARAM_TIME, -7));
    EXPECT_TRUE(driver.Calls().empty());
    EXPECT_EQ(-1, ae.manual_exposure_time_us);

    // Entering the manual mode applies the index kept while automatic, so -7 turns up here as 8000
    // microseconds.
    ASSERT_EQ(S_OK, control.SetAEMode(ADVCI_AE_MANUAL_TIME));
    EXPECT_EQ(8000, ae.manual_exposure_time_us);
    driver.Clear();
    ASSERT_EQ(S_OK, control.SetExposure(ADVCI_EXPOSURE_PARAM_TIME, -5));
    std::vector<DriverCall> calls = driver.Calls();
    // One change makes two submissions: the extended property with the exact time, then the camera
    // control property with the index itself.
    ASSERT_EQ(2u, calls.size());
    EXPECT_TRUE(IsEqualGUID(KSPROPERTYSETID_ExtendedCameraControl, calls[0].set));
    EXPECT_EQ(12u, calls[0].id);
    EXPECT_EQ(2u, calls[0].U32(20));  // SET
    EXPECT_EQ(2u, calls[0].U64(32));
    // -5 is 31.25 ms, which rounds up to 31.5 ms, or 315000 units of 100 ns.
    EXPECT_EQ(315000u, calls[0].U64(40));
    EXPECT_TRUE(IsEqualGUID(PROPSETID_VIDCAP_CAMERACONTROL, calls[1].set));
    EXPECT_EQ(4u, calls[1].id);
    // The value follows the 24-byte KSPROPERTY and the flags follow the value. The index is signed
    // and travels as its 32-bit two's complement, hence the cast.
    EXPECT_EQ(static_cast<uint32_t>(-5), calls[1].U32(24));
    EXPECT_EQ(2u, calls[1].U32(28));
    driver.Clear();
    ASSERT_EQ(S_OK, control.SetExposure(ADVCI_EXPOSURE_PARAM_TIME, -5));
    EXPECT_TRUE(driver.Calls().empty());
    // A failed submission is not the caller's failure.
    driver.FailNext(2, E_FAIL);
    EXPECT_EQ(S_OK, control.SetExposure(ADVCI_EXPOSURE_PARAM_TIME, -6));
    // The index is stored whatever the driver answered.
    EXPECT_EQ(-6, set->State().exposureIndex);
}

TEST_F(AeControlTest, IsoIsRangeCheckedAndSentInTheIsoModes)
{
    Platform(kOther);
    IAdvCIAEControl& control = Make().Ae();
    // 99 and 1601 lie one step outside the range of 100 to 1600 that GetExposureRange reports.
    EXPECT_EQ(E_INVALIDARG, control.SetExposure(ADVCI_EXPOSURE_PARAM_ISO, 99));
    EXPECT_EQ(E_INVALIDARG, control.SetExposure(ADVCI_EXPOSURE_PARAM_ISO, 1601));
    EXPECT_EQ(E_INVALIDARG, control.SetExposure(ADVCI_EXPOSURE_PARAM_ISO, -400));
    EXPECT_EQ(E_INVALIDARG, control.SetExposure(static_cast<ADVCI_EXPOSURE_PARAM>(5), 400));
    ASSERT_EQ(S_OK, control.SetExposure(ADVCI_EXPOSURE_PARAM_ISO, 400));
    // In automatic the ISO is only kept, as the exposure index is; the mode change below applies
    // it to the AE input.
    EXPECT_EQ(-1, ae.manual_iso);
    EXPECT_TRUE(driver.Calls().empty());
    ASSERT_EQ(S_OK, control.SetAEMode(ADVCI_AE_MANUAL_ISO));
    EXPECT_EQ(400, ae.manual_iso);
    driver.Clear();
    ASSERT_EQ(S_OK, control.SetExposure(ADVCI_EXPOSURE_PARAM_ISO, 800));
    EXPECT_EQ(800, ae.manual_iso);
    std::vector<DriverCall> iso = Queued(KSPROPERTYSETID_ExtendedCameraControl, 26);
    ASSERT_EQ(1u, iso.size());
    EXPECT_EQ(800u, iso[0].U64(40));
    LONG value = 0;
    EXPECT_EQ(S_OK, control.GetExposure(ADVCI_EXPOSURE_PARAM_ISO, &value));
    EXPECT_EQ(800, value);
    EXPECT_EQ(E_INVALIDARG, control.GetExposure(static_cast<ADVCI_EXPOSURE_PARAM>(2), &value));
    EXPECT_EQ(E_POINTER, control.GetExposure(ADVCI_EXPOSURE_PARAM_ISO, nullptr));
}

// Each mode decides which kept values become manual inputs. The exposure flags and the camera
// control flags are separate columns because they don't follow each other: a program mode sends 1
// in the first and 2 in the second.
TEST_F(AeControlTest, AeModeTable)
{
    struct Case {
        ADVCI_AE_MODE mode;
        uint32_t program;
        bool manualTime;
        bool manualIso;
        uint64_t exposureFlags;
        uint32_t cameraControlFlags;
        uint64_t isoValue;
    };
    const Case cases[] = {
        {ADVCI_AE_MANUAL, 0, true, true, 2, 2, 400},     {ADVCI_AE_MANUAL_TIME, 0, true, false, 2, 2, 0},
        {ADVCI_AE_MANUAL_ISO, 0, false, true, 1, 1, 400}, {ADVCI_AE_PROGRAM_1, 1, false, false, 1, 2, 0},
        {ADVCI_AE_PROGRAM_4, 4, false, false, 1, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        Platform(kOther);
        // Clears the inputs the previous row's mode left behind.
        ae = {};
        IAdvCIAEControl& control = Make().Ae();
        // ISO and time are set while the mode is still automatic, so they are merely stored, and
        // the mode change alone has to bring them into the inputs.
        ASSERT_EQ(S_OK, control.SetExposure(ADVCI_EXPOSURE_PARAM_ISO, 400));
        ASSERT_EQ(S_OK, control.SetExposure(ADVCI_EXPOSURE_PARAM_TIME, -7));
        driver.Clear();
        ASSERT_EQ(S_OK, control.SetAEMode(c.mode));
        EXPECT_EQ(c.program, ae.program_mode);
        EXPECT_EQ(c.manualTime ? 8000 : -1, ae.manual_exposure_time_us);
        EXPECT_EQ(c.manualIso ? 400 : -1, ae.manual_iso);
        const std::vector<DriverCall> calls = driver.Calls();
        // Three submissions in a fixed order for every mode of the table: exposure time, camera
        // control, ISO. A time or ISO that is not manual goes out as 0, whereas the camera control
        // record carries the index -7 even when the time is automatic.
        ASSERT_EQ(3u, calls.size());
        EXPECT_EQ(12u, calls[0].id);
        EXPECT_EQ(c.exposureFlags, calls[0].U64(32));
        EXPECT_EQ(c.manualTime ? 80000u : 0u, calls[0].U64(40));
        EXPECT_TRUE(IsEqualGUID(PROPSETID_VIDCAP_CAMERACONTROL, calls[1].set));
        EXPECT_EQ(c.cameraControlFlags, calls[1].U32(28));
        EXPECT_EQ(static_cast<uint32_t>(-7), calls[1].U32(24));
        EXPECT_EQ(26u, calls[2].id);
        EXPECT_EQ(1u, calls[2].U64(32));  // the ISO flag word starts automatic
        EXPECT_EQ(c.isoValue, calls[2].U64(40));
        // Starts from a mode that is not in the table, so a getter that wrote nothing would fail
        // the comparison.
        ADVCI_AE_MODE mode = ADVCI_AE_AUTO;
        EXPECT_EQ(S_OK, control.GetAEMode(&mode));
        EXPECT_EQ(c.mode, mode);

        // The same mode again, or one outside 0..7, sends nothing.
        driver.Clear();
        EXPECT_EQ(S_OK, control.SetAEMode(c.mode));
        EXPECT_EQ(E_INVALIDARG, control.SetAEMode(static_cast<ADVCI_AE_MODE>(8)));
        EXPECT_EQ(E_INVALIDARG, control.SetAEMode(static_cast<ADVCI_AE_MODE>(-1)));
        EXPECT_TRUE(driver.Calls().empty());
        EXPECT_EQ(c.program, ae.program_mode);
    }
}

// The step size depends on the platform: six steps per EV ordinarily, four on BRN1 and the
// infrared kind, one on DVK1. The product is cut toward zero, so 0.4 gives 2.4 and then 2, and
// -1.7 on DVK1 gives -1. A refused finite value still leaves its steps in the state, 15 for 2.5,
// but is neither sent nor reported by the getter. Values that are not finite give 0 steps, since
// converting them to an integer is undefined in C++.
TEST_F(AeControlTest, EvCompensationPerPlatform)
{
    struct Case {
        const char* what;
        uint32_t tag;
        DeviceKind kind;
        float ev;
        HRESULT result;
        int32_t steps;
        uint64_t stepFlag;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"ordinary 2.5", kOther, DeviceKind::Main, 2.5f, E_INVALIDARG, 15, 1},
        {"ordinary -2", kOther, DeviceKind::Main, -2.0f, S_OK, -12, 1},
        {"ordinary 0.4 truncates", kOther, DeviceKind::Main, 0.4f, S_OK, 2, 1},
        {"BRN1 2.5", kPlatformBRN1, DeviceKind::Main, 2.5f, S_OK, 10, 2},
        {"BRN1 -3.1", kPlatformBRN1, DeviceKind::Main, -3.1f, E_INVALIDARG, -12, 2},
        {"infrared kind 3", kOther, DeviceKind::Infrared, 3.0f, S_OK, 12, 2},
        {"DVK1 2.5", kPlatformDVK1, DeviceKind::Main, 2.5f, E_INVALIDARG, 2, 16},
        {"DVK1 -1.7", kPlatformDVK1, DeviceKind::Main, -1.7f, S_OK, -1, 16},
        {"not a number", kOther, DeviceKind::Main, nan, E_INVALIDARG, 0, 1},
        {"infinite", kPlatformBRN1, DeviceKind::Main, std::numeric_limits<float>::infinity(), E_INVALIDARG, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Platform(c.tag, c.kind);
        ae.ev_shift = 0.0f;
        // Cleared before the controls are made, so a call sent while making them would also break
        // the check for an empty log.
        driver.Clear();
        IAdvCIAEControl& control = Make().Ae();
        EXPECT_EQ(c.result, control.SetEVCompensation(c.ev));
        EXPECT_EQ(c.steps, set->State().evCompensationSteps);
        EXPECT_EQ(c.stepFlag, set->State().evCompensationStepFlags);
        float ev = 99.0f;
        EXPECT_EQ(S_OK, control.GetEVCompensation(&ev));
        if (SUCCEEDED(c.result)) {
            // The getter gives back the requested value, not one rebuilt from the steps: 0.4 stays
            // 0.4, although two steps of a sixth are about 0.33.
            EXPECT_EQ(c.ev, ev);
            const std::vector<DriverCall> sent = Queued(KSPROPERTYSETID_ExtendedCameraControl, 16);
            ASSERT_EQ(1u, sent.size());
            EXPECT_EQ(static_cast<uint32_t>(c.steps), sent[0].U32(40));
            EXPECT_EQ(c.stepFlag, sent[0].U64(32));
        } else {
            EXPECT_EQ(0.0f, ev);
            EXPECT_TRUE(driver.Calls().empty());
        }
    }
}

TEST_F(AeControlTest, TheSameEvTwiceSendsOnce)
{
    Platform(kOther);
    IAdvCIAEControl& control = Make().Ae();
    ASSERT_EQ(S_OK, control.SetEVCompensation(1.0f));
    ASSERT_EQ(S_OK, control.SetEVCompensation(1.0f));
    // This would come to the same six steps as 1.0, and it sends nothing.
    ASSERT_EQ(S_OK, control.SetEVCompensation(1.0005f));
    EXPECT_EQ(1u, Queued(KSPROPERTYSETID_ExtendedCameraControl, 16).size());
    ASSERT_EQ(S_OK, control.SetEVCompensation(0.0f));
    EXPECT_EQ(2u, Queued(KSPROPERTYSETID_ExtendedCameraControl, 16).size());
    EXPECT_EQ(0.0f, ae.ev_shift);
}

TEST_F(AeControlTest, LockFreezesTheAppliedExposureAndGatesTheSetters)
{
    Platform(kOther);
    // The hooks supply the exposure in effect, which the lock copies into the manual inputs.
    hooks.appliedTimeUs = 12345;
    hooks.appliedIso = 250;
    IAdvCIAEControl& control = Make().Ae();
    // A refused submission leaves the exposure unlocked and is returned.
    driver.FailNext(1, E_ACCESSDENIED);
    EXPECT_EQ(E_ACCESSDENIED, control.SetAELock(1));
    LONG locked = 7;
    EXPECT_EQ(S_OK, control.GetAELock(&locked));
    EXPECT_EQ(0, locked);
    // The inputs are still automatic: the freeze takes place only after the driver has accepted
    // the lock.
    EXPECT_EQ(-1, ae.manual_exposure_time_us);

    driver.Clear();
    ASSERT_EQ(S_OK, control.SetAELock(1));
    std::vector<DriverCall> sent = Queued(KSPROPERTYSETID_ExtendedCameraControl, 12);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(5u, sent[0].U64(32));  // automatic and locked
    // Locked, the AE runs on two manual inputs with program 0, the same inputs as in the full
    // manual mode.
    EXPECT_EQ(0u, ae.program_mode);
    EXPECT_EQ(12345, ae.manual_exposure_time_us);
    EXPECT_EQ(250, ae.manual_iso);
    // While locked, both setters fail before their value counts; -7 is a valid index on this
    // platform.
    EXPECT_EQ(E_FAIL, control.SetExposure(ADVCI_EXPOSURE_PARAM_TIME, -7));
    EXPECT_EQ(E_FAIL, control.SetAEMode(ADVCI_AE_MANUAL));
    // Locking again sends nothing but freezes at the newest values.
    hooks.appliedTimeUs = 20000;
    driver.Clear();
    EXPECT_EQ(S_OK, control.SetAELock(1));
    EXPECT_TRUE(driver.Calls().empty());
    EXPECT_EQ(20000, ae.manual_exposure_time_us);

    ASSERT_EQ(S_OK, control.SetAELock(0));
    sent = Queued(KSPROPERTYSETID_ExtendedCameraControl, 12);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(1u, sent[0].U64(32));
    EXPECT_EQ(1u, driver.Calls().size());  // the mode is applied again without being sent
    // Releasing the lock puts back what the mode asks for, here automatic, instead of keeping the
    // frozen values.
    EXPECT_EQ(-1, ae.manual_exposure_time_us);
    EXPECT_EQ(-1, ae.manual_iso);
}

TEST_F(AeControlTest, LockInAManualModeSendsTheManualTime)
{
    Platform(kOther);
    IAdvCIAEControl& control = Make().Ae();
    ASSERT_EQ(S_OK, control.SetAEMode(ADVCI_AE_MANUAL_TIME));
    ASSERT_EQ(S_OK, control.SetExposure(ADVCI_EXPOSURE_PARAM_TIME, -7));
    driver.Clear();
    ASSERT_EQ(S_OK, control.SetAELock(1));
    const std::vector<DriverCall> sent = Queued(KSPROPERTYSETID_ExtendedCameraControl, 12);
    ASSERT_EQ(1u, sent.size());
    // With a manual time the record carries flag 2 and the time, unlike the 5 that goes out when
    // locking in automatic.
    EXPECT_EQ(2u, sent[0].U64(32));
    EXPECT_EQ(80000u, sent[0].U64(40));
    ASSERT_EQ(S_OK, control.SetAELock(0));
    // The time comes back from the kept index -7, not from the value the lock had frozen.
    EXPECT_EQ(8000, ae.manual_exposure_time_us);
}

TEST_F(AeControlTest, MeteringFlickerAndBacklight)
{
    Platform(kOther);
    IAdvCIAEControl& control = Make().Ae();
    EXPECT_EQ(E_INVALIDARG, control.SetMeteringMode(static_cast<ADVCI_METERING_MODE>(3)));
    ASSERT_EQ(S_OK, control.SetMeteringMode(ADVCI_METERING_SPOT));
    EXPECT_EQ(0u, ae.metering_mode);
    // The AE input borrows a pointer into the control state, so the control set has to outlive its
    // use. Any metering but spot sets it to null.
    EXPECT_EQ(set->State().spotPoint, ae.exposure_point);
    ASSERT_EQ(S_OK, control.SetMeteringMode(ADVCI_METERING_CENTER_WEIGHTED));
    EXPECT_EQ(1u, ae.metering_mode);
    EXPECT_EQ(nullptr, ae.exposure_point);
    ADVCI_METERING_MODE metering = ADVCI_METERING_AVERAGE;
    EXPECT_EQ(S_OK, control.GetMeteringMode(&metering));
    EXPECT_EQ(ADVCI_METERING_CENTER_WEIGHTED, metering);

    EXPECT_EQ(E_INVALIDARG, control.SetFlickerMode(static_cast<ADVCI_FLICKER_MODE>(4)));
    EXPECT_EQ(E_INVALIDARG, control.SetFlickerMode(static_cast<ADVCI_FLICKER_MODE>(-1)));
    EXPECT_EQ(S_OK, control.SetFlickerMode(ADVCI_FLICKER_AUTO));  // unchanged: nothing sent
    EXPECT_TRUE(driver.Calls().empty());
    // Automatic is the starting mode, so the test has to leave it first for the return to count as
    // a change.
    ASSERT_EQ(S_OK, control.SetFlickerMode(ADVCI_FLICKER_60HZ));
    ASSERT_EQ(S_OK, control.SetFlickerMode(ADVCI_FLICKER_AUTO));
    std::vector<DriverCall> sent = Queued(PROPSETID_VIDCAP_VIDEOPROCAMP, 13);
    ASSERT_EQ(2u, sent.size());
    // For 60 Hz both the value and the flags are 2. Automatic sends value 3 with flags 1, the
    // automatic flag of this property set.
    EXPECT_EQ(2u, sent[0].U32(24));
    EXPECT_EQ(2u, sent[0].U32(28));
    EXPECT_EQ(3u, sent[1].U32(24));
    EXPECT_EQ(1u, sent[1].U32(28));
    EXPECT_EQ(3u, controls.flickerMode);
    // A refused submission still stores the mode.
    driver.FailNext(1, E_FAIL);
    EXPECT_EQ(S_OK, control.SetFlickerMode(ADVCI_FLICKER_OFF));
    ADVCI_FLICKER_MODE flicker = ADVCI_FLICKER_AUTO;
    EXPECT_EQ(S_OK, control.GetFlickerMode(&flicker));
    EXPECT_EQ(ADVCI_FLICKER_OFF, flicker);

    driver.Clear();
    // Any non-zero value is stored as 1, so the second call changes nothing. Only the first call
    // and the later switch to 0 are sent.
    EXPECT_EQ(S_OK, control.SetBacklightCompensation(5));
    EXPECT_EQ(S_OK, control.SetBacklightCompensation(1));
    EXPECT_EQ(2u, ae.priority_mode);
    LONG on = 0;
    EXPECT_EQ(S_OK, control.GetBacklightCompensation(&on));
    EXPECT_EQ(1, on);
    EXPECT_EQ(S_OK, control.SetBacklightCompensation(0));
    sent = Queued(PROPSETID_VIDCAP_VIDEOPROCAMP, 8);
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(1u, sent[0].U32(24));
    EXPECT_EQ(0u, sent[1].U32(24));
    EXPECT_EQ(0u, ae.priority_mode);
}

TEST_F(AeControlTest, WindowChecksAndZoomAwareCentre)
{
    Platform(kOther);
    IAdvCIAEControl& control = Make().Ae();
    // A window is five LONGs in the order left, right, top, bottom, and a fifth the control does
    // not write.
    SAFEARRAY* window = MakeWindow(5);
    FillWindow(window, 100, 300, 200, 400);
    EXPECT_EQ(E_FAIL, control.SetExposureWindow(window));  // metering is not spot
    ASSERT_EQ(S_OK, control.SetMeteringMode(ADVCI_METERING_SPOT));

    SAFEARRAY* four = MakeWindow(4);
    SAFEARRAY* wide = MakeWindow(5, 0, VT_R8);
    // A lower bound of 3 is valid: the elements count by their position in the array, not by index
    // 0. The cases below use this array to prove it.
    SAFEARRAY* shifted = MakeWindow(5, 3);
    EXPECT_EQ(E_POINTER, control.SetExposureWindow(nullptr));
    EXPECT_EQ(E_INVALIDARG, control.SetExposureWindow(four));
    EXPECT_EQ(E_INVALIDARG, control.SetExposureWindow(wide));
    struct Bad {
        LONG left, right, top, bottom;
    };
    // Two windows have swapped edges, two end one pixel beyond the 1920 x 1080 frame, and two
    // start at a negative edge. Ends of exactly 1920 and 1080 are accepted further down.
    const Bad bad[] = {{300, 100, 200, 400}, {100, 300, 400, 200}, {100, 1921, 200, 400},
                       {100, 300, 200, 1081}, {-10, 300, 200, 400}, {100, 300, -1, 400}};
    for (const Bad& b : bad) {
        FillWindow(window, b.left, b.right, b.top, b.bottom);
        EXPECT_EQ(E_INVALIDARG, control.SetExposureWindow(window)) << b.left << " " << b.right;
    }
    // Element 2 is the top edge, which is non-zero in every refused window, so 0 shows that none
    // of them was stored.
    EXPECT_EQ(0u, set->State().exposureWindow[2]);

    struct Case {
        float zoom;
        LONG left, right, top, bottom;
        int32_t x, y;
    };
    // The centre is mapped to a scale of 8192 across the frame and cut to a whole number: 200 *
    // 8192 / 1920 gives 853 and 300 * 8192 / 1080 gives 2275. At zoom 0.5 the visible part is 960
    // x 540 and begins at (480, 270), so the centre is halved and shifted to (580, 420) before
    // mapping, which gives 2474 and 3185.
    const Case cases[] = {
        {1.0f, 100, 300, 200, 400, 853, 2275},    // centre (200, 300)
        {0.5f, 100, 300, 200, 400, 2474, 3185},   // (480 + 100, 270 + 150)
        {1.0f, 0, 1920, 0, 1080, 4096, 4096},
        {1.0f, 101, 102, 0, 0, 430, 0},           // centre 101 (halves down)
    };
    for (const Case& c : cases) {
        hooks.zoom = c.zoom;
        FillWindow(shifted, c.left, c.right, c.top, c.bottom);
        ASSERT_EQ(S_OK, control.SetExposureWindow(shifted));
        EXPECT_EQ(c.x, set->State().spotPoint[0]);
        EXPECT_EQ(c.y, set->State().spotPoint[1]);
    }
    // As the input points at the stored centre, a new window reaches the AE without setting the
    // metering mode again.
    EXPECT_EQ(set->State().spotPoint, ae.exposure_point);

    SAFEARRAY* out = MakeWindow(5);
    FillWindow(out, 0, 0, 0, 0);
    // The getter fills the array the caller passes in and makes none itself, so an array of four
    // elements is refused as in the setter.
    ASSERT_EQ(S_OK, control.GetExposureWindow(&out));
    LONG* data = nullptr;
    ASSERT_EQ(S_OK, SafeArrayAccessData(out, reinterpret_cast<void**>(&data)));
    EXPECT_EQ(101, data[0]);
    EXPECT_EQ(102, data[1]);
    EXPECT_EQ(0, data[2]);
    EXPECT_EQ(0, data[3]);
    EXPECT_EQ(0x5A5A, data[4]);  // never written
    // The access holds a lock on the array, and SafeArrayDestroy fails on a locked one.
    SafeArrayUnaccessData(out);
    EXPECT_EQ(E_INVALIDARG, control.GetExposureWindow(&four));
    EXPECT_EQ(E_POINTER, control.GetExposureWindow(nullptr));
    for (SAFEARRAY* a : {window, four, wide, shifted, out})
        SafeArrayDestroy(a);
}

TEST_F(AeControlTest, WindowOfAnUnknownFrameMapsOnTheDefaultSize)
{
    Platform(kOther);
    IAdvCIAEControl& control = Make().Ae();
    ASSERT_EQ(S_OK, control.SetMeteringMode(ADVCI_METERING_SPOT));
    Engine::AeControl& ae0 = set->Ae();
    int32_t x = 0, y = 0;
    hooks.width = 0;
    // With a width of 0 the point is mapped on 448 x 252: 224 is half the width and gives 4096, 63
    // is a quarter of the height and gives 2048.
    ae0.MapPoint(224, 63, &x, &y);  // 448 x 252
    EXPECT_EQ(4096, x);
    EXPECT_EQ(2048, y);
    SAFEARRAY* window = MakeWindow(5);
    FillWindow(window, 0, 10, 0, 10);
    // The setter checks against the reported frame, not the default size, so even this small
    // window is refused.
    EXPECT_EQ(E_INVALIDARG, control.SetExposureWindow(window));
    SafeArrayDestroy(window);
}

TEST_F(AeControlTest, RegionsAreNotSupported)
{
    IAdvCIAEControl& control = Make().Ae();
    SAFEARRAY* regions = MakeWindow(5);
    EXPECT_EQ(E_INVALIDARG, control.SetExposureRegions(1, 0, regions));
    LONG count = 0, flags = 0;
    SAFEARRAY* out = nullptr;
    // The null check comes before the answer that the call is not implemented.
    EXPECT_EQ(E_POINTER, control.GetExposureRegions(&count, nullptr, &out));
    EXPECT_EQ(E_NOTIMPL, control.GetExposureRegions(&count, &flags, &out));
    SafeArrayDestroy(regions);
}

TEST_F(AeControlTest, FullManualWordOnDvk1)
{
    Platform(kPlatformDVK1);
    IAdvCIAEControl& control = Make().Ae();
    ASSERT_EQ(S_OK, control.SetExposure(ADVCI_EXPOSURE_PARAM_ISO, 200));
    ASSERT_EQ(S_OK, control.SetExposure(ADVCI_EXPOSURE_PARAM_TIME, -7));
    ASSERT_EQ(S_OK, control.SetAEMode(ADVCI_AE_MANUAL_TIME));
    // The word stays at -1 with only the time manual, and becomes 0 once time and ISO are both
    // manual.
    EXPECT_EQ(-1, set->State().fullManualExposure);
    ASSERT_EQ(S_OK, control.SetAEMode(ADVCI_AE_MANUAL));
    EXPECT_EQ(0, set->State().fullManualExposure);
    // The word is already 0, so a planted 5 is needed to make the refresh visible.
    set->State().fullManualExposure = 5;
    EXPECT_EQ(E_INVALIDARG, control.SetExposure(ADVCI_EXPOSURE_PARAM_TIME, 3));  // refreshed anyway
    EXPECT_EQ(0, set->State().fullManualExposure);
}

// A request arrives as a flag word with a value, and the mode it leaves depends on the one before:
// a manual ISO turns mode 2 into 1 and mode 0 into 3. A preset carries its ISO in the flag, so 64
// stores 800 although the value is 0. An unknown flag is refused and the mode stays.
TEST_F(AeControlTest, QueuedIsoRequestRule)
{
    Platform(kOther);
    Make();
    Engine::AeControl& control = set->Ae();
    Engine::ControlState& s = set->State();
    // The mode is written straight into the state, so no mode change runs and the results come
    // from the request alone.
    s.aeMode = 2;
    EXPECT_EQ(S_OK, control.ApplyIsoRequest(1, 0));  // automatic from a manual time
    EXPECT_EQ(2u, s.aeMode);
    EXPECT_EQ(S_OK, control.ApplyIsoRequest(1ull << 55, 640));  // a manual value
    EXPECT_EQ(1u, s.aeMode);
    EXPECT_EQ(640u, s.isoValue);
    EXPECT_EQ(640, ae.manual_iso);
    s.aeMode = 0;
    EXPECT_EQ(S_OK, control.ApplyIsoRequest(64, 0));  // a preset
    EXPECT_EQ(3u, s.aeMode);
    EXPECT_EQ(800u, s.isoValue);
    EXPECT_EQ(E_INVALIDARG, control.ApplyIsoRequest(4, 0));
    EXPECT_EQ(3u, s.aeMode);
}

}  // namespace
}  // namespace ControlTest
