/*
 * Drains the driver's property requests and carries each one to the engine. OnPropertyEvent copies
 * a record out of the queue, and Dispatch finds its handler in kRoutes by property set and id,
 * taking the 3A lock where the route asks for it. Handlers typically store the request in state_
 * and then call the bound services, write the frame loop's runtime parameters or send a record
 * back so that the driver's other control for the same setting agrees. Bind supplies the driver,
 * lock, loop and services and has to come before the first event.
 */
#include "engine/queues/property_queue.h"

#include <cmath>
#include <cstring>

#include "base/trace.h"
#include "engine/engine_services.h"
#include "engine/loop/frame_loop.h"
#include "engine/setup/engine_state.h"

namespace Engine {

namespace {

using Driver::DriverPropertyRequest;

constexpr uint32_t kPlatformDVK0 = QvFourCC('D', 'V', 'K', '0');

const uint8_t* Bytes(const DriverPropertyRequest& r)
{
    return reinterpret_cast<const uint8_t*>(&r);
}

template <typename T>
T Read(const DriverPropertyRequest& r, size_t offset)
{
    // The offsets used with Read are byte positions within a record of exactly this size. If the
    // structure changes, the build stops here instead of the handlers reading shifted fields.
    static_assert(sizeof(DriverPropertyRequest) == 808, "request record");
    T value;
    std::memcpy(&value, Bytes(r) + offset, sizeof(value));
    return value;
}

// Signed, because exposure indexes and proc-amp steps can be negative.
int32_t Value(const DriverPropertyRequest& r)
{
    return Read<int32_t>(r, Driver::kStandardValueOffset);
}

uint32_t Flags(const DriverPropertyRequest& r)
{
    return Read<uint32_t>(r, Driver::kStandardFlagsOffset);
}

uint64_t ExtendedFlags(const DriverPropertyRequest& r)
{
    return Read<uint64_t>(r, Driver::kExtendedFlagsOffset);
}

uint32_t ExtendedValue(const DriverPropertyRequest& r)
{
    return Read<uint32_t>(r, Driver::kExtendedValueOffset);
}

// Per-control tables of the DVK1 module for contrast, saturation and sharpness: the byte for
// each driver step 0 to 10.
constexpr uint32_t kDvk1Steps = 11;
// The rows stand in the order contrast, saturation, sharpness, which ProcAmpByte relies on when it
// picks one. The middle step 5 gives 128, 128 and 80.
constexpr uint32_t kDvk1ProcAmp[3][kDvk1Steps] = {
    {64, 80, 96, 112, 120, 128, 136, 144, 160, 176, 192},
    {0, 32, 64, 88, 108, 128, 148, 168, 192, 224, 255},
    {0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160},
};

// Exposure-time tables of the table platforms, 100-ns units, one row per power-line mode.
constexpr uint32_t kTableSteps = 9;
// One row for all power-line modes, unlike kSensorTimes. Both tables have to be in ascending order
// with kTableSteps entries, since step 0 belongs to the lowest exposure index.
constexpr uint32_t kInfraredTimes[kTableSteps] = {2500, 5000, 10000, 18700, 37500, 75000, 100000, 150000, 160000};
constexpr uint32_t kSensorTimes[3][kTableSteps] = {
    {375, 1250, 5000, 12500, 25000, 83333, 166667, 333333, 666667},
    {375, 1250, 5000, 12500, 25000, 100000, 200000, 300000, 600000},
    {375, 1250, 5000, 12500, 25000, 83333, 166667, 333333, 666667},
};

// EV of the DVK1 module per whole step -2..2, by module position (back, front).
constexpr float kDvk1EvBack[5] = {-2.0f, -1.0f, 0.0f, 1.0f, 2.0f};
// The front module gets three quarters of the back module's range, so step 2 means 1.5 EV there
// and 2 EV at the back.
constexpr float kDvk1EvFront[5] = {-1.5f, -0.75f, 0.0f, 0.75f, 1.5f};
constexpr uint8_t kBackCamera = 5;

// Illuminant presets of the extended white-balance request (its u32 at 48): cloudy, daylight,
// flash, fluorescent, tungsten, candle.
constexpr uint32_t kWbPresetCount = 6;

// The same bit carries the lock in the white-balance, exposure, focus and torch requests.
constexpr uint64_t kExtendedLock = 4;
constexpr uint64_t kFocusSingleFlag = 0x200;
constexpr uint64_t kFocusContinuousFlag = 0x400;
constexpr uint64_t kFocusCancelFlag = 1ull << 63;
constexpr uint64_t kFlashOn = 1;
constexpr uint64_t kFlashAuto = 4;
constexpr uint64_t kFlashStillOff = 256;

}  // namespace

// Specific ids before the catch-all of the same set.
const PropertyQueue::Route PropertyQueue::kRoutes[] = {
    {&PROPSETID_VIDCAP_VIDEOPROCAMP, Driver::kProcAmpBrightness, true, &PropertyQueue::ProcAmpBrightness},
    {&PROPSETID_VIDCAP_VIDEOPROCAMP, Driver::kProcAmpContrast, true, &PropertyQueue::ProcAmpByte},
    {&PROPSETID_VIDCAP_VIDEOPROCAMP, Driver::kProcAmpHue, true, &PropertyQueue::ProcAmpHue},
    {&PROPSETID_VIDCAP_VIDEOPROCAMP, Driver::kProcAmpSaturation, true, &PropertyQueue::ProcAmpByte},
    {&PROPSETID_VIDCAP_VIDEOPROCAMP, Driver::kProcAmpSharpness, true, &PropertyQueue::ProcAmpByte},
    {&PROPSETID_VIDCAP_VIDEOPROCAMP, Driver::kProcAmpWhiteBalance, true, &PropertyQueue::ProcAmpWhiteBalance},
    {&PROPSETID_VIDCAP_VIDEOPROCAMP, Driver::kProcAmpBacklight, true, &PropertyQueue::ProcAmpBacklight},
    {&PROPSETID_VIDCAP_VIDEOPROCAMP, Driver::kProcAmpDigitalMultiplier, true, &PropertyQueue::ProcAmpZoom},
    {&PROPSETID_VIDCAP_VIDEOPROCAMP, Driver::kProcAmpPowerLine, true, &PropertyQueue::ProcAmpPowerLine},
    {&PROPSETID_VIDCAP_CAMERACONTROL, Driver::kCameraZoom, true, &PropertyQueue::CameraZoom},
    {&PROPSETID_VIDCAP_CAMERACONTROL, Driver::kCameraExposure, true, &PropertyQueue::CameraExposure},
    {&PROPSETID_VIDCAP_CAMERACONTROL, Driver::kCameraFocus, true, &PropertyQueue::CameraFocus},
    {&PROPSETID_VIDCAP_CAMERACONTROL, Driver::kCameraAutoExposurePriority, true,
     &PropertyQueue::CameraExposurePriority},
    {&PROPSETID_VIDCAP_CAMERACONTROL, Driver::kCameraZoomWithFactor, true, &PropertyQueue::CameraZoomWithFactor},
    {&PROPSETID_VIDCAP_VIDEOCONTROL, Driver::kVideoControlMode, true, &PropertyQueue::VideoControlMode},
    // The scene control takes the lock it needs itself.
    {&KSPROPERTYSETID_ExtendedCameraControl, Driver::kExtendedSceneMode, false, &PropertyQueue::ExtendedScene},
    {&KSPROPERTYSETID_ExtendedCameraControl, Driver::kExtendedTorch, true, &PropertyQueue::ExtendedTorch},
    {&KSPROPERTYSETID_ExtendedCameraControl, Driver::kExtendedFlash, true, &PropertyQueue::ExtendedFlash},
    {&KSPROPERTYSETID_ExtendedCameraControl, Driver::kExtendedWhiteBalance, true, &PropertyQueue::ExtendedWhiteBalance},
    {&KSPROPERTYSETID_ExtendedCameraControl, Driver::kExtendedExposure, true, &PropertyQueue::ExtendedExposure},
    {&KSPROPERTYSETID_ExtendedCameraControl, Driver::kExtendedFocus, true, &PropertyQueue::ExtendedFocus},
    {&KSPROPERTYSETID_ExtendedCameraControl, Driver::kExtendedIso, true, &PropertyQueue::ExtendedIso},
    {&KSPROPERTYSETID_ExtendedCameraControl, Driver::kExtendedEvCompensation, true, &PropertyQueue::ExtendedEv},
    {&KSPROPERTYSETID_ExtendedCameraControl, Driver::kExtendedFocusPriority, true,
     &PropertyQueue::ExtendedFocusPriority},
    {&KSPROPERTYSETID_ExtendedCameraControl, Driver::kExtendedRegionOfInterest, true, &PropertyQueue::ExtendedRegions},
    {&KSPROPERTYSETID_ExtendedCameraControl, Driver::kExtendedIsoAdvanced, true, &PropertyQueue::ExtendedIsoAdvanced},
    {&KSPROPERTYSETID_ExtendedCameraControl, Driver::kExtendedVariableFrameRate, true,
     &PropertyQueue::ExtendedFrameRate},
    {&KSPROPERTYSETID_ExtendedCameraControl, Driver::kExtendedFaceDetection, true, &PropertyQueue::ExtendedFace},
    // The shared control's lock comes before the 3A lock.
    {&Driver::KSPROPSETID_JpegQuality, kAnyId, false, &PropertyQueue::JpegQuality},
    {&Driver::KSPROPSETID_FaceDetection, kAnyId, true, &PropertyQueue::FaceDetection},
    {&Driver::KSPROPSETID_Feature, kAnyId, false, &PropertyQueue::Feature},
    {&Driver::KSPROPSETID_VariablePhotoSequence, Driver::kVariablePhotoSequenceSet, true,
     &PropertyQueue::PhotoSequence},
    {&Driver::KSPROPSETID_P852903F0, kAnyId, true, &PropertyQueue::RuntimeWord},
    {&Driver::KSPROPSETID_P9361CEBA, kAnyId, true, &PropertyQueue::Backlight},
    {&Driver::KSPROPSETID_P5C172D3D, kAnyId, false, &PropertyQueue::FaceDetectorValue},
    {&Driver::KSPROPSETID_PF862BB22, kAnyId, false, &PropertyQueue::FdfbMode},
    {&Driver::KSPROPSETID_P9600FB67, kAnyId, false, &PropertyQueue::StreamMode},
    // The defaults are applied under the 3A lock by the engine itself.
    {&Driver::KSPROPSETID_PD1DB1514, kAnyId, false, &PropertyQueue::ControlDefaults},
    {&Driver::KSPROPSETID_PDE06D635, kAnyId, true, &PropertyQueue::HdrRequest},
    {&Driver::KSPROPSETID_PBC2851D0, kAnyId, true, &PropertyQueue::LowLightRequest},
    {&Driver::KSPROPSETID_P71811F15, kAnyId, true, &PropertyQueue::PrivateRecord},
    {&Driver::KSPROPSETID_PADA62E29, kAnyId, true, &PropertyQueue::ExposurePreset},
    {&Driver::KSPROPSETID_P0266B350, kAnyId, true, &PropertyQueue::WhiteBalancePreset},
    {&Driver::KSPROPSETID_P0AE13303, kAnyId, true, &PropertyQueue::BackToAutomatic},
    // The white-balance point is handed over under the lock the white-balance control takes.
    {&Driver::KSPROPSETID_PD78E145F, kAnyId, true, &PropertyQueue::SpotWhiteBalance},
    // Written under the lock: an unlocked u64 write can tear against its reader.
    {&Driver::KSPROPSETID_P0C2AF61E, Driver::kP0C2AF61ERingId, true, &PropertyQueue::RingEntry},
    {&Driver::KSPROPSETID_PE8DA76A0, kAnyId, true, &PropertyQueue::LockOnly},
};

// Matches the whole flag word, not single bits: 0x4 gives mode 1, while 0x6 matches no entry
// although both of its bits are known. On false the caller's mode is left unwritten.
bool SceneModeFromFlags(uint64_t flags, uint32_t* mode)
{
    struct Scene {
        uint64_t flag;
        uint32_t mode;
    };
    // The extended control's scene bits and the engine's scene modes.
    static constexpr Scene kScenes[] = {
        {0, 0},       // automatic
        {0x2, 7},     // macro
        {0x4, 1},     // portrait
        {0x8, 2},     // sport
        {0x20, 4},    // night
        {0x80, 8},    // sunset
        {0x100, 9},   // candlelight
        {0x200, 3},   // landscape
        {0x400, 6},   // night portrait
        {0x800, 10},  // backlit
    };
    for (const Scene& scene : kScenes) {
        if (scene.flag == flags) {
            *mode = scene.mode;
            return true;
        }
    }
    return false;
}

PropertyQueue::PropertyQueue()
{
    // Services stays usable before Bind: the absent object answers in place of a null pointer, so
    // handlers call it without a check.
    context_.services = &absent_;
}

void PropertyQueue::Bind(const PropertyContext& context)
{
    // Replaces the whole context, so a field the caller leaves empty is lost and not carried over.
    // Null services are turned back into the absent object, while lock, loop, config and controls
    // may stay null and are tested where they are used.
    context_ = context;
    if (context_.services == nullptr)
        context_.services = &absent_;
}

HRESULT PropertyQueue::OnPropertyEvent()
{
    // One buffer, zeroed once; a short read ends the drain before any handler sees it.
    return Driver::DrainQueue(context_.driver, Driver::kQueueReadPropertyRequest, sizeof(Driver::DriverPropertyRequest),
                              false, [this](const uint8_t* record, ULONG) {
                                  // Handlers receive a typed record of their own on the stack, not
                                  // a pointer into the drain's byte buffer.
                                  Driver::DriverPropertyRequest request;
                                  std::memcpy(&request, record, sizeof(request));
                                  // The result is not passed on: a request without a handler
                                  // returns the same true to the drain as a handled one.
                                  Dispatch(request);
                                  return true;
                              });
}

// Walks kRoutes from the top and runs the first entry that matches, which is why a specific id has
// to stand before kAnyId of the same set. Returns false, and counts the request as dropped, when
// nothing matches.
bool PropertyQueue::Dispatch(const Driver::DriverPropertyRequest& request)
{
    for (const Route& route : kRoutes) {
        if (!IsEqualGUID(*route.set, request.id.set) || (route.id != kAnyId && route.id != request.id.id))
            continue;
        // The lock is held for the whole handler, including its service calls and driver records.
        // A handler on such a route must not take the 3A lock itself unless that lock can be
        // entered twice. With no lock bound the handler runs without one.
        if (route.locked && context_.lock3A != nullptr) {
            Sync::ScopedLock guard(*context_.lock3A);
            (this->*route.handler)(request);
            ++dispatched_;
        } else {
            (this->*route.handler)(request);
            ++dispatched_;
        }
        return true;
    }
    ++dropped_;
    Trace::Write(Trace::kInfo, 0, "property request of no handler, id %lu dropped",
                 static_cast<unsigned long>(request.id.id));
    return false;
}

// ---- platform rules

uint32_t PropertyQueue::PlatformTag() const
{
    // Without a configuration the tag is 0, which equals none of the platform tags, so the general
    // rules apply.
    return context_.config != nullptr ? context_.config->PlatformTag() : 0;
}

DeviceKind PropertyQueue::Kind() const
{
    return context_.config != nullptr ? context_.config->deviceKind : DeviceKind::Main;
}

int32_t PropertyQueue::CaptureMode() const
{
    // The value -1 stands for no loop. It equals neither 2 nor 5, the modes the handlers test for.
    return context_.loop != nullptr ? context_.loop->CaptureMode() : -1;
}

bool PropertyQueue::Brn1OrKind6() const
{
    return PlatformTag() == kPlatformBRN1 || Kind() == DeviceKind::Infrared;
}

bool PropertyQueue::TablePlatform() const
{
    // An infrared device uses the tables only if its sensor flag is set. Otherwise its times are
    // computed like those of a main camera, though over a narrower index range.
    const bool monoInfrared =
        Kind() == DeviceKind::Infrared && context_.config != nullptr && context_.config->irSensorFlag != 0;
    return PlatformTag() == kPlatformBRN1 || monoInfrared;
}

// Gives the inclusive range of exposure indexes. The table case is tested first because an
// infrared device can fall under it too. Its range of -13 to -5 has nine values, one for each
// table step, so changing either bound means changing kTableSteps and the tables as well.
void PropertyQueue::IndexBounds(int32_t* lower, int32_t* upper) const
{
    const bool infrared = Kind() == DeviceKind::Infrared;
    if (TablePlatform()) {
        *lower = -13;
        *upper = -5;
    } else if (infrared) {
        *lower = -11;
        *upper = -6;
    } else if (PlatformTag() == kPlatformDVK1) {
        *lower = -11;
        *upper = -2;
    } else {
        *lower = -11;
        *upper = -1;
    }
}

// Turns an exposure index into a time in 100 ns units. On table platforms the index is just a
// position counted from the lower bound; elsewhere it is the power of two of the time in seconds.
uint32_t PropertyQueue::TimeFromIndex(int32_t index) const
{
    int32_t lower = 0;
    int32_t upper = 0;
    IndexBounds(&lower, &upper);
    // Clamped first: 2^index of an outside index is not a time the integer can hold.
    const int32_t i = index < lower ? lower : (index > upper ? upper : index);
    if (TablePlatform()) {
        // Stays within 0 to 8 because of the clamp above. Index -8 is step 5.
        const uint32_t step = static_cast<uint32_t>(i - lower);
        if (context_.config != nullptr && context_.config->irSensorFlag != 0)
            return kInfraredTimes[step];
        // Mode 3, the automatic one, shares row 1 with every other mode above 2. In row 0 step 5
        // is 83333, in row 1 it is 100000.
        const uint32_t row = state_.powerLine == 3 ? 1 : (state_.powerLine > 2 ? 1 : state_.powerLine);
        return kSensorTimes[row][step];
    }
    const double t = std::ldexp(1.0, i) * 10000000.0 + 2500.0;
    // Adding 2500 before dividing rounds to the nearest multiple of 5000, or half a millisecond.
    // Index -5 is 312500, becomes 315000 after the addition and stays there; index -10 is 9765 and
    // becomes 10000.
    return static_cast<uint32_t>(t) / 5000u * 5000u;
}

int32_t PropertyQueue::IndexFromTime(uint32_t time100ns) const
{
    int32_t lower = 0;
    int32_t upper = 0;
    IndexBounds(&lower, &upper);
    if (TablePlatform()) {
        // The nearest step of the sensor's table.
        uint32_t best = 0;
        uint64_t bestDistance = UINT64_MAX;
        for (uint32_t step = 0; step < kTableSteps; ++step) {
            // Goes through TimeFromIndex so that the search sees the same row as the later
            // conversion back, including the current power-line mode.
            const int64_t entry = static_cast<int64_t>(TimeFromIndex(lower + static_cast<int32_t>(step)));
            const int64_t d = entry > time100ns ? entry - time100ns : time100ns - entry;
            // The strict comparison keeps the earlier, shorter step on a tie. In row 0 a time of
            // 100000 is 16667 away from step 5 and 66667 from step 6, so step 5 wins and the index
            // is -8.
            if (static_cast<uint64_t>(d) < bestDistance) {
                bestDistance = static_cast<uint64_t>(d);
                best = step;
            }
        }
        return lower + static_cast<int32_t>(best);
    }
    // log2 of 0 is no number: the shortest time the platform has.
    if (time100ns == 0)
        return lower;
    double v = std::log2(static_cast<double>(time100ns) / 10000000.0) - 0.5;
    // Limited while still a double, so the rounding below can't produce an index outside the
    // platform's range.
    v = v < lower ? lower : (v > upper ? upper : v);
    return static_cast<int32_t>(std::lround(v));
}

// Gives how many request steps make one EV and the largest EV either way. The DVK1 test comes
// first; EvFromSteps then takes that platform's values from its own tables and not from this rule.
PropertyQueue::EvRule PropertyQueue::EvRuleFor() const
{
    if (PlatformTag() == kPlatformDVK1)
        return {1, 2.0f};
    if (Brn1OrKind6())
        return {4, 3.0f};
    return {6, 2.0f};
}

float PropertyQueue::EvFromSteps(int32_t steps) const
{
    const EvRule rule = EvRuleFor();
    if (PlatformTag() == kPlatformDVK1) {
        // Steps -2 to 2 become table positions 0 to 4, and steps beyond that use the end entries.
        const int32_t i = (steps < -2 ? -2 : (steps > 2 ? 2 : steps)) + 2;
        const bool back = context_.config != nullptr && context_.config->descriptor.cameraPosition == kBackCamera;
        return back ? kDvk1EvBack[i] : kDvk1EvFront[i];
    }
    // With six steps per EV, step 3 gives 0.5 EV, while step 18 would give 3 EV and is held at 2.
    // With four steps per EV, step 4 gives 1 EV and the limit is 3.
    float ev = static_cast<float>(steps) / static_cast<float>(rule.stepsPerEv);
    if (ev < -rule.limit)
        ev = -rule.limit;
    if (ev > rule.limit)
        ev = rule.limit;
    return ev;
}

// ---- records to the driver

void PropertyQueue::SendStandard(const GUID& set, uint32_t id, int32_t value, uint32_t flags)
{
    // Zeroed first so that bytes without a field set here do not carry stack contents to the
    // driver.
    Driver::PropertyRecord record;
    std::memset(&record, 0, sizeof(record));
    record.id = Driver::MakeIdentifier(set, id, Driver::kPropertySet);
    // The offsets count from the start of the record, while the value array begins behind the
    // 24-byte identifier, hence the subtraction.
    std::memcpy(record.value + (Driver::kStandardValueOffset - 24), &value, sizeof(value));
    std::memcpy(record.value + (Driver::kStandardFlagsOffset - 24), &flags, sizeof(flags));
    const HRESULT hr = Driver::SubmitPropertyRecord(context_.driver, &record);
    // A failed record is traced and otherwise ignored; the engine keeps the setting it has already
    // applied.
    if (FAILED(hr))
        Trace::Write(Trace::kWarning, 0, "property record %lu: 0x%08lx", static_cast<unsigned long>(id),
                     static_cast<unsigned long>(hr));
}

// Builds a set request for the extended control. Callers use the last two words mainly for white
// balance: the word at 44 says that the value is a temperature, and the word at 48 is an
// illuminant preset.
void PropertyQueue::SendExtended(uint32_t id, uint64_t flags, uint64_t value, uint32_t word44, uint32_t word48)
{
    Driver::ExtendedControlRecord record;
    std::memset(&record, 0, sizeof(record));
    record.id = Driver::MakeIdentifier(KSPROPERTYSETID_ExtendedCameraControl, id, Driver::kPropertySet);
    record.flags = flags;
    record.value = value;
    // This word is placed by offset after the value has been stored. A zero leaves those bytes as
    // the record holds them at this point.
    if (word44 != 0)
        std::memcpy(reinterpret_cast<uint8_t*>(&record) + Driver::kExtendedWord44Offset, &word44, sizeof(word44));
    record.word48 = word48;
    const HRESULT hr =
        Driver::SubmitPropertyRecord(context_.driver, reinterpret_cast<const Driver::PropertyRecord*>(&record));
    if (FAILED(hr))
        Trace::Write(Trace::kWarning, 0, "extended record %lu: 0x%08lx", static_cast<unsigned long>(id),
                     static_cast<unsigned long>(hr));
}

// Reports one exposure to both controls that show it: the extended one takes a time, the standard
// one an index. In automatic mode the time is sent as 0, but the index stays the last stored one.
// Both come from state_, so that has to be up to date before the call.
void PropertyQueue::SendExposureRecords()
{
    const bool manual = state_.exposureManual;
    SendExtended(Driver::kExtendedExposure, manual ? Driver::kControlManual : Driver::kControlAutomatic,
                 manual ? state_.exposureTime100ns : 0);
    SendStandard(PROPSETID_VIDCAP_CAMERACONTROL, Driver::kCameraExposure, state_.exposureIndex,
                 manual ? Driver::kControlManual : Driver::kControlAutomatic);
}

void PropertyQueue::SendIsoRecord()
{
    // A preset of 0 means automatic, so it is sent as a flag and not as an ISO of 0.
    if (state_.isoPreset == 0)
        SendExtended(Driver::kExtendedIso, Driver::kControlAutomatic, 0);
    else
        SendExtended(Driver::kExtendedIso, Driver::kControlManual, state_.isoPreset);
}

// Writes one byte at the given offset into both runtime records, so that they agree whichever one
// the loop uses. The offset is not checked against the record size; callers build it from
// offsetof. Without a loop the byte is not kept here.
void PropertyQueue::SetRuntimeBytes(size_t offset, uint8_t value)
{
    if (context_.loop == nullptr)
        return;
    for (NPX3WEXRuntimeParams* p : {&context_.loop->MutableMainParams(), &context_.loop->MutableSecondParams()})
        reinterpret_cast<uint8_t*>(p)[offset] = value;
}

// Remembers the mode and applies it. For an illuminant the second argument is the stored preset
// and the temperature is ignored, so callers have to set illuminantPreset beforehand and may pass
// 0.
void PropertyQueue::ApplyWhiteBalanceMode(uint32_t mode, uint32_t temperature)
{
    state_.whiteBalanceMode = mode;
    Services().ApplyWhiteBalance(mode, mode == kWbIlluminant ? state_.illuminantPreset : temperature);
}

// Index and time change together and only from a clamped index, so the pair fits the platform. On
// a platform without special rules, index 4 is stored as -1 with a time of 5000000, half a second.
void PropertyQueue::ApplyExposureIndex(int32_t index)
{
    int32_t lower = 0;
    int32_t upper = 0;
    IndexBounds(&lower, &upper);
    state_.exposureIndex = index < lower ? lower : (index > upper ? upper : index);
    state_.exposureTime100ns = TimeFromIndex(state_.exposureIndex);
}

// Keeps the two copies of the mode equal but moves nothing: callers follow it with ApplyFocus.
// Writing focusMode directly would leave the shared control behind.
void PropertyQueue::SetFocusMode(uint32_t mode)
{
    state_.focusMode = mode;
    if (context_.controls != nullptr)
        context_.controls->focusMode = mode;
}

// ---- video proc-amp

void PropertyQueue::ProcAmpBrightness(const DriverPropertyRequest& r)
{
    const uint8_t value = static_cast<uint8_t>(Value(r));
    if (context_.controls != nullptr)
        context_.controls->brightness = value;
    // On BRN1 and on infrared devices the brightness stays in the shared control and doesn't reach
    // the runtime records. Contrast and hue have no such exception.
    if (PlatformTag() != kPlatformBRN1 && Kind() != DeviceKind::Infrared)
        SetRuntimeBytes(offsetof(NPX3WEXRuntimeParams, procamp_bytes), value);
}

void PropertyQueue::ProcAmpByte(const DriverPropertyRequest& r)
{
    const uint32_t id = r.id.id;
    uint8_t value = static_cast<uint8_t>(Value(r));
    // On this platform the request carries a step and not a byte. Contrast step 7 becomes 144 and
    // saturation step 7 becomes 168; negative steps use entry 0 and steps above 10 use the last.
    if (PlatformTag() == kPlatformDVK1) {
        const int32_t step = Value(r);
        const uint32_t i = step < 0 ? 0u : (static_cast<uint32_t>(step) >= kDvk1Steps ? kDvk1Steps - 1 : step);
        const uint32_t table = id == Driver::kProcAmpContrast ? 0 : (id == Driver::kProcAmpSaturation ? 1 : 2);
        value = static_cast<uint8_t>(kDvk1ProcAmp[table][i]);
    }
    if (id == Driver::kProcAmpContrast) {
        if (context_.controls != nullptr)
            context_.controls->contrast = value;
        SetRuntimeBytes(offsetof(NPX3WEXRuntimeParams, procamp_bytes) + 1, value);
    } else if (id == Driver::kProcAmpSaturation) {
        // The runtime records hold no saturation or sharpness byte: kept for the ISP road.
        state_.saturation = value;
    } else {
        // Reached by sharpness, the one other id that kRoutes sends to this handler.
        state_.sharpness = value;
    }
}

void PropertyQueue::ProcAmpHue(const DriverPropertyRequest& r)
{
    const uint8_t value = static_cast<uint8_t>(Value(r));
    if (context_.controls != nullptr)
        context_.controls->hue = value;
    // The proc-amp bytes lie in the order brightness, contrast, hue, so hue goes to the third.
    SetRuntimeBytes(offsetof(NPX3WEXRuntimeParams, procamp_bytes) + 2, value);
}

void PropertyQueue::ProcAmpWhiteBalance(const DriverPropertyRequest& r)
{
    // Anything other than exactly the automatic flag counts as a manual temperature. A negative
    // value is stored as 0 and not as a huge unsigned number.
    if (Flags(r) != Driver::kControlAutomatic) {
        const int32_t value = Value(r);
        const uint32_t kelvin = value > 0 ? static_cast<uint32_t>(value) : 0u;
        state_.requestedTemperature = kelvin;
        state_.appliedTemperature = kelvin;
        ApplyWhiteBalanceMode(kWbManualTemperature, kelvin);
    } else {
        ApplyWhiteBalanceMode(kWbAutomatic, 0);
    }
}

void PropertyQueue::ProcAmpBacklight(const DriverPropertyRequest& r)
{
    state_.backlight = Value(r) > 0 ? 2u : 0u;
}

void PropertyQueue::ProcAmpZoom(const DriverPropertyRequest& r)
{
    Services().DigitalZoom(Value(r));
}

void PropertyQueue::ProcAmpPowerLine(const DriverPropertyRequest& r)
{
    // Mode 3 is the automatic one. It also catches a manual request whose value lies outside 0 to
    // 2, so an unknown value falls back to automatic instead of being dropped.
    uint32_t mode = 3;
    const int32_t value = Value(r);
    if (Flags(r) != Driver::kControlAutomatic && value >= 0 && value <= 2)
        mode = static_cast<uint32_t>(value);
    // This also selects the row TimeFromIndex reads on table platforms, so later exposure
    // conversions depend on it.
    state_.powerLine = mode;
    Services().ApplyAntiFlicker(mode);
}

// ---- camera control

void PropertyQueue::CameraZoom(const DriverPropertyRequest& r)
{
    Services().DigitalZoom(Value(r));
}

void PropertyQueue::CameraExposure(const DriverPropertyRequest& r)
{
    // Only exactly the manual flag sets a time; everything else, a zero flag word included, goes
    // to automatic. The index is clamped, so the service may get another one than the driver asked
    // for.
    if (Flags(r) == Driver::kControlManual) {
        state_.exposureManual = true;
        ApplyExposureIndex(Value(r));
        Services().ApplyManualExposure(state_.exposureIndex, state_.exposureTime100ns);
    } else {
        state_.exposureManual = false;
        Services().ApplyAutoExposure();
    }
    const uint32_t tag = PlatformTag();
    if ((tag == kPlatformBRN1 || tag == kPlatformDVK0 || tag == kPlatformDVK1 || Kind() == DeviceKind::Infrared) &&
        CaptureMode() == 5)
        Services().RefreshPhotoSequence();
    // The request came through the standard control, so the extended control is told.
    // ExtendedExposure does the reverse.
    SendExtended(Driver::kExtendedExposure, state_.exposureManual ? Driver::kControlManual : Driver::kControlAutomatic,
                 state_.exposureTime100ns);
}

void PropertyQueue::CameraFocus(const DriverPropertyRequest& r)
{
    // Automatic means continuous focus here, and it also withdraws an earlier cancel. The stored
    // lens position is passed along unchanged.
    if (Flags(r) == Driver::kControlAutomatic) {
        SetFocusMode(kFocusContinuous);
        state_.focusRunCancelled = false;
        Services().ApplyFocus(kFocusContinuous, state_.lensPosition);
    } else {
        int32_t lens = Value(r);
        int32_t nearEnd = 0;
        int32_t farEnd = 0;
        if (PlatformTag() == kPlatformBRN1 && Services().LensRange(&nearEnd, &farEnd)) {
            // The driver's 0..100 between the range's two ends, in tenths of lens steps.
            const int64_t v = lens < 0 ? 0 : (lens > 100 ? 100 : lens);
            // With range ends of 1000 and 5000 and a request of 50, this is (1000 + 4000 * 50 /
            // 100) / 10 = 300. The difference is taken in 64 bits, and the formula also works if
            // the far end is the smaller number. Without a lens range the request is used as the
            // position itself.
            lens = static_cast<int32_t>((nearEnd + (static_cast<int64_t>(farEnd) - nearEnd) * v / 100) / 10);
        }
        SetFocusMode(kFocusManual);
        state_.lensPosition = lens;
        Services().ApplyFocus(kFocusManual, lens);
    }
    // In capture mode 5 one focus run follows either branch. Its lens position goes to the
    // sequence only if the run reports success.
    if (CaptureMode() == 5) {
        int32_t lens = 0;
        if (Services().RunFocusOnce(&lens))
            Services().HandFocusToSequence(lens);
    }
}

void PropertyQueue::CameraExposurePriority(const DriverPropertyRequest& r)
{
    const int32_t value = Value(r);
    state_.autoExposurePriority = static_cast<uint32_t>(value);
    // Priority 0 asks for a steady frame rate, so the limit is one frame's duration: 33333
    // microseconds at 30 frames a second. A rate of 0 is taken as 30, which also avoids dividing
    // by zero. Other values set the limit to 0.
    if (value == 0) {
        const uint32_t rate = Services().FrameRate();
        state_.frameDurationLimitUs = 1000000u / (rate != 0 ? rate : 30u);
    } else {
        state_.frameDurationLimitUs = 0;
    }
    Services().SetFrameDurationLimit(state_.frameDurationLimitUs);
}

void PropertyQueue::CameraZoomWithFactor(const DriverPropertyRequest& r)
{
    const float factor = Read<float>(r, Driver::kCameraZoomFactorOffset);
    // NaN and infinity become 1, so readers of the state get a finite factor. The zoom itself is
    // driven by the integer value of the request.
    state_.zoomFactor = std::isfinite(factor) ? factor : 1.0f;
    Services().DigitalZoom(Value(r));
}

// ---- video control

void PropertyQueue::VideoControlMode(const DriverPropertyRequest& r)
{
    const uint32_t mode = Read<uint32_t>(r, Driver::kVideoControlFlagsOffset);
    if ((mode & Driver::kVideoModeTrigger) != 0 || (mode & Driver::kVideoModeStartSequence) != 0) {
        // Keeps the leading part of the request, as much as pendingStill holds, for use after this
        // handler has returned.
        std::memcpy(state_.pendingStill, Bytes(r), sizeof(state_.pendingStill));
        // Set before the capture starts. While it is true, ExtendedRegions ignores new region
        // lists, so the regions do not move under a pending still.
        state_.stillPending = true;
        // The trigger wins if both bits are set, and the sequence is then not started.
        if ((mode & Driver::kVideoModeTrigger) != 0)
            Services().StartStillCapture(r);
        else if (Services().PhotoSequencesEnabled())
            Services().StartPhotoSequence();
    } else if ((mode & Driver::kVideoModeStopSequence) != 0 && Services().PhotoSequencesEnabled()) {
        Services().StopPhotoSequence();
        state_.stillPending = false;
    }
}

// ---- extended camera control

void PropertyQueue::ExtendedScene(const DriverPropertyRequest& r)
{
    // The route holds no lock, so the state is written under a short lock of its own. It is
    // released again before ApplySceneMode, which runs without the 3A lock held here.
    const uint64_t scene = ExtendedFlags(r);
    if (context_.lock3A != nullptr) {
        Sync::ScopedLock guard(*context_.lock3A);
        state_.sceneMode = scene;
    } else {
        state_.sceneMode = scene;
    }
    Services().ApplySceneMode(scene);
}

void PropertyQueue::ExtendedTorch(const DriverPropertyRequest& r)
{
    const uint64_t flags = ExtendedFlags(r);
    const bool on = (flags & 3) != 0;
    // Without the lock bit the request is applied. The power changes only with the manual flag;
    // otherwise the torch comes on with the last stored power.
    if ((flags & kExtendedLock) == 0) {
        if ((flags & Driver::kControlManual) != 0)
            state_.torchPower = ExtendedValue(r);
        state_.torchOn = on;
        // With the lock bit set, the other branch turns the torch off, except in capture mode 2,
        // where the request has no effect.
        Services().ApplyTorch(on, state_.torchPower);
    } else if (CaptureMode() != 2) {
        state_.torchOn = false;
        Services().ApplyTorch(false, 0);
    }
}

void PropertyQueue::ExtendedFlash(const DriverPropertyRequest& r)
{
    const uint64_t flags = ExtendedFlags(r);
    uint32_t state = 1;  // off
    // The on bit is tested before the auto bit, so a request with both means on. With neither, the
    // state stays 1, off.
    if ((flags & kFlashOn) != 0)
        state = 2;
    else if ((flags & kFlashAuto) != 0)
        state = 0;
    state_.flashFlags = flags;
    if (context_.controls != nullptr) {
        context_.controls->flashState = state;
        // Bit 5 of the value is the red-eye switch: 0x20 gives 1, 0x1F gives 0.
        context_.controls->redEye = (ExtendedValue(r) >> 5) & 1u;
    }
    // The still flash is cleared only if the request also turned the flash off; the same bit next
    // to on or auto leaves it alone.
    if ((flags & kFlashStillOff) != 0 && state == 1)
        state_.stillFlash = false;
}

void PropertyQueue::ExtendedWhiteBalance(const DriverPropertyRequest& r)
{
    const uint64_t flags = ExtendedFlags(r);
    // Taken anew from each request, so one without the bit unlocks. The lock holds back
    // WhiteBalancePreset but not this handler, which still applies the mode that comes with it.
    state_.whiteBalanceLocked = (flags & kExtendedLock) != 0;
    if ((flags & Driver::kControlAutomatic) != 0) {
        state_.lightSource = 0;
        ApplyWhiteBalanceMode(kWbAutomatic, 0);
    } else if ((flags & Driver::kControlManual) != 0) {
        // A 1 in the word at 44 says that the value is a temperature in kelvin. With any other
        // number the word at 48 is read as an illuminant preset.
        if (Read<uint32_t>(r, Driver::kExtendedWord44Offset) == 1) {
            const uint32_t kelvin = ExtendedValue(r);
            state_.requestedTemperature = kelvin;
            state_.appliedTemperature = kelvin;
            state_.lightSource = 0;
            ApplyWhiteBalanceMode(kWbManualTemperature, kelvin);
        } else {
            const uint32_t preset = Read<uint32_t>(r, Driver::kExtendedWord48Offset);
            // A preset outside 1 to 6 leaves the mode as it was, though the lock above has already
            // changed. The preset is stored before the mode is applied, because
            // ApplyWhiteBalanceMode reads it from the state.
            if (preset >= 1 && preset <= kWbPresetCount) {
                state_.lightSource = preset;
                state_.illuminantPreset = preset;
                ApplyWhiteBalanceMode(kWbIlluminant, 0);
            }
        }
    }
    // Sent on every path, even if no mode was applied, so a requester waiting for the change gets
    // its answer.
    Services().ConfirmChange(kConfirmWhiteBalance);
}

void PropertyQueue::ExtendedExposure(const DriverPropertyRequest& r)
{
    const uint64_t flags = ExtendedFlags(r);
    if ((flags & Driver::kControlAutomatic) != 0) {
        state_.exposureManual = false;
        Services().ApplyAutoExposure();
    } else if ((flags & Driver::kControlManual) != 0) {
        state_.exposureManual = true;
        // The requested time is not used as it stands: it is turned into an index and back, so it
        // lands on a time the platform has. On a platform without tables 100000 (10 ms) becomes
        // index -7 and is applied as 80000.
        ApplyExposureIndex(IndexFromTime(ExtendedValue(r)));
        Services().ApplyManualExposure(state_.exposureIndex, state_.exposureTime100ns);
    }
    // Stored even when neither flag changed the exposure. While it is set, ExposurePreset ignores
    // its requests.
    state_.exposureLocked = (flags & kExtendedLock) != 0;
    // Keeps the standard control in step with what was applied, using the index because that
    // control knows no time.
    SendStandard(PROPSETID_VIDCAP_CAMERACONTROL, Driver::kCameraExposure, state_.exposureIndex,
                 state_.exposureManual ? Driver::kControlManual : Driver::kControlAutomatic);
}

void PropertyQueue::ExtendedFocus(const DriverPropertyRequest& r)
{
    const uint64_t flags = ExtendedFlags(r);
    // A cancel ends the handler at once: other bits in the same request are ignored, and mode and
    // lens stay as they are.
    if ((flags & kFocusCancelFlag) != 0) {
        state_.focusRunCancelled = true;
        return;
    }
    state_.focusRunCancelled = false;
    uint32_t mode = state_.focusMode;
    // The order gives the priority: lock, manual, single, continuous. If none of the bits is set,
    // the current mode is applied again.
    if ((flags & kExtendedLock) != 0)
        mode = kFocusLocked;
    else if ((flags & Driver::kControlManual) != 0)
        mode = kFocusManual;
    else if ((flags & kFocusSingleFlag) != 0)
        mode = kFocusSingle;
    else if ((flags & (kFocusContinuousFlag | Driver::kControlAutomatic)) != 0)
        mode = kFocusContinuous;
    SetFocusMode(mode);
    if (mode == kFocusManual) {
        int32_t lens = static_cast<int32_t>(ExtendedValue(r));
        int32_t nearEnd = 0;
        int32_t farEnd = 0;
        if (PlatformTag() == kPlatformBRN1 && Services().LensRange(&nearEnd, &farEnd)) {
            // On BRN1 the 0 to 100 position comes from the word at 44 and not from the value. It
            // is read unsigned, so only the upper end needs a clamp. The scaling is the one in
            // CameraFocus.
            const int64_t v = Read<uint32_t>(r, Driver::kExtendedWord44Offset);
            const int64_t clamped = v > 100 ? 100 : v;
            lens = static_cast<int32_t>((nearEnd + (static_cast<int64_t>(farEnd) - nearEnd) * clamped / 100) / 10);
        }
        state_.lensPosition = lens;
    }
    Services().ApplyFocus(mode, state_.lensPosition);
    // Only the modes that search for focus by themselves arm the timer; a manual or locked lens
    // has no run to wait for. The context selects which of the two durations is used.
    if (mode == kFocusContinuous || mode == kFocusSingle)
        Services().ArmFocusTimer(context_.longFocus ? kLongFocusTimerMs : kFocusTimerMs);
}

void PropertyQueue::ExtendedIso(const DriverPropertyRequest& r)
{
    // The whole block behind the 24-byte identifier is kept and passed on unread, so the service
    // has to interpret flags and value itself.
    std::memcpy(state_.isoRequest, Bytes(r) + 24, sizeof(state_.isoRequest));
    Services().ApplyIso(state_.isoRequest);
}

void PropertyQueue::ExtendedEv(const DriverPropertyRequest& r)
{
    // The steps are signed although the field is read unsigned: 0xFFFFFFFD is -3 and gives -0.5 EV
    // at six steps per EV.
    state_.evBias = EvFromSteps(static_cast<int32_t>(ExtendedValue(r)));
    Services().ApplyEvBias(state_.evBias);
}

void PropertyQueue::ExtendedFocusPriority(const DriverPropertyRequest& r)
{
    state_.focusPriority = Read<uint32_t>(r, Driver::kExtendedFlagsOffset);
}

void PropertyQueue::ExtendedRegions(const DriverPropertyRequest& r)
{
    // During a pending still the list is dropped and not deferred; the requester has to send it
    // again.
    if (state_.stillPending)
        return;
    // The first word behind the identifier is the byte size of the list. ReadRegions checks it and
    // fetches the list itself from the driver.
    ReadRegions(Read<uint32_t>(r, 24));
}

void PropertyQueue::ExtendedIsoAdvanced(const DriverPropertyRequest& r)
{
    // Keeps the flags of the advanced form and then takes the same path as a plain ISO request, so
    // both store and apply one block.
    state_.isoAdvanced = ExtendedFlags(r);
    ExtendedIso(r);
}

void PropertyQueue::ExtendedFrameRate(const DriverPropertyRequest& r)
{
    // With a fixed frame rate the request leaves no trace, not even in the state.
    if (context_.fixedFrameRate)
        return;
    state_.variableFrameRate = Read<uint32_t>(r, Driver::kExtendedFlagsOffset);
    Services().SetVariableFrameRate(state_.variableFrameRate != 0);
    // The switch is passed on in every capture mode, but the frame-duration limit is touched only
    // in mode 2. There a fixed rate of 25 frames sets 40000 microseconds, and a variable rate sets
    // 0.
    if (CaptureMode() != 2)
        return;
    if (state_.variableFrameRate == 0) {
        const uint32_t rate = Services().FrameRate();
        state_.frameDurationLimitUs = 1000000u / (rate != 0 ? rate : 30u);
    } else {
        state_.frameDurationLimitUs = 0;
    }
    Services().SetFrameDurationLimit(state_.frameDurationLimitUs);
}

void PropertyQueue::ExtendedFace(const DriverPropertyRequest& r)
{
    FaceControl(r, 1);
}

// ---- sets of their own

void PropertyQueue::FaceControl(const DriverPropertyRequest& r, uint32_t variant)
{
    // Shared by the driver's own face set, variant 0, and the extended control, variant 1. Both
    // use the same payload position and differ in how the flags are read below.
    const uint8_t* payload = Bytes(r) + Driver::kFaceDetectionOffset;
    const size_t size = sizeof(r) - Driver::kFaceDetectionOffset;
    uint32_t mode = 0;
    // The payload is handed on only if the detector reports a mode of 0, 1, 2, 6 or 9. The face
    // exposure below is updated regardless.
    if (Services().FaceDetectorMode(&mode) && (mode <= 2 || mode == 6 || mode == 9))
        Services().SetFaceDetectionControl(payload, size, variant);
    uint32_t flags = 0;
    std::memcpy(&flags, payload + Driver::kFaceDetectionFlagsOffset, sizeof(flags));
    // Variant 0 looks at bit 0 alone, while variant 1 is off only if no flag at all is set. A flag
    // word of 2 therefore means off for variant 0 and on for variant 1.
    const bool off = (flags & 1u) == 0 && (variant == 0 || flags == 0);
    state_.faceAe = !off;
    Services().SetFaceAe(!off);
}

void PropertyQueue::JpegQuality(const DriverPropertyRequest& r)
{
    const uint32_t level = Read<uint32_t>(r, Driver::kJpegQualityOffset);
    // Only the levels of the quality enumeration: anything else from the queue keeps the level.
    if (level > 2) {
        Trace::Write(Trace::kWarning, 0, "queued JPEG quality %lu refused", static_cast<unsigned long>(level));
        return;
    }
    Services().StoreJpegQuality(level);
}

void PropertyQueue::FaceDetection(const DriverPropertyRequest& r)
{
    FaceControl(r, 0);
}

// Does nothing, but its route still matters: requests of this set count as dispatched and do not
// end up in the dropped count and the trace.
void PropertyQueue::Feature(const DriverPropertyRequest&) {}

void PropertyQueue::PhotoSequence(const DriverPropertyRequest& r)
{
    // Passes everything behind the identifier, 808 - 24 = 784 bytes, however much of it the
    // request really filled.
    Services().SetPhotoSequence(Bytes(r) + 24, sizeof(r) - 24);
}

}  // namespace Engine
