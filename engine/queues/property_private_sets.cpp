// The driver's private request sets, the exposure and white-balance presets, spot white
// balance and the region-of-interest list.
#include <cmath>
#include <cstring>
#include <new>

#include "base/trace.h"
#include "engine/loop/frame_loop.h"
#include "engine/queues/property_queue.h"
#include "engine/setup/engine_3a.h"
#include "engine/setup/engine_state.h"

namespace Engine {

namespace {

using Driver::DriverPropertyRequest;

// Copies a T out of the request at a byte offset from the record's start. The memcpy is what
// permits offsets that are not aligned for T. Nothing checks the range here, so the offset plus
// sizeof(T) has to stay inside the request record.
template <typename T>
T Read(const DriverPropertyRequest& r, size_t offset)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&r) + offset, sizeof(value));
    return value;
}

// The length comes from the array type of the out parameter, so source and target can't disagree
// on it. The offset is counted from the start of the whole request, identifier included, as in
// Read.
void Copy16(const DriverPropertyRequest& r, size_t offset, uint8_t (&out)[Driver::kPrivateRequestBytes])
{
    std::memcpy(out, reinterpret_cast<const uint8_t*>(&r) + offset, sizeof(out));
}

// ISO of the exposure preset's third word (0 and 1 automatic).
constexpr uint32_t kIsoPresets[] = {0, 0, 100, 200, 400, 800, 1600, 3200};
// Derived from the table, so a preset appended there is accepted by ExposurePreset without another
// change.
constexpr uint32_t kIsoPresetCount = sizeof(kIsoPresets) / sizeof(kIsoPresets[0]);

// The fourteen white-balance presets: mode, light source, and the extended record they send
// (flags, the u32 at 48 as the illuminant preset; 0 flags: nothing is sent).
struct WbPreset {
    // False marks an index with no preset; WhiteBalancePreset refuses it before touching any
    // state.
    bool valid;
    uint32_t mode;
    uint32_t lightSource;
    uint64_t flags;
    uint32_t presetCode;
};
// Indexed directly by the request's word, so the position of a row is its meaning and rows can't
// be moved. Light source and preset code differ on purpose in the last two rows: index 13 stores
// light source 7 but sends illuminant preset 4, because the extended record knows the codes 1 to 6
// alone.
constexpr WbPreset kWbPresets[15] = {
    {false, 0, 0, 0, 0},
    {true, kWbAutomatic, 0, Driver::kControlAutomatic, 0},
    {true, kWbManualTemperature, 0, Driver::kControlManual, 0},
    {false, 0, 0, 0, 0},
    {true, kWbIlluminant, 1, Driver::kControlManual, 1},  // cloudy
    {true, kWbIlluminant, 2, Driver::kControlManual, 2},  // daylight
    {true, kWbIlluminant, 3, Driver::kControlManual, 3},  // flash
    {true, kWbIlluminant, 4, Driver::kControlManual, 4},  // fluorescent
    {true, kWbIlluminant, 5, Driver::kControlManual, 5},  // tungsten
    {true, kWbIlluminant, 6, Driver::kControlManual, 6},  // candle
    {true, 10, 0, 0, 0},
    {true, 11, 0, 0, 0},
    {true, 12, 0, 0, 0},
    {true, kWbIlluminant, 7, Driver::kControlManual, 4},  // cool fluorescent
    {true, kWbIlluminant, 8, Driver::kControlManual, 2},  // shade
};

// The 3A coordinate frame of the white-balance point.
constexpr double k3AFrame = 8192.0;
constexpr double kNormalisedOne = 2147483648.0;  // 2^31

// A rectangle of the normalised 31-bit space in pixels of a frame, clamped to it.
RECT ToPixels(const Driver::RegionEntry& region, uint32_t width, uint32_t height)
{
    const RECT normalised = {region.left, region.top, region.right, region.bottom};
    return CAdvCI3A::NormalizedRoiToPixels(normalised, width, height);
}

}  // namespace

void PropertyQueue::RuntimeWord(const DriverPropertyRequest& r)
{
    // The word is kept in the state even when no frame loop is bound. With a loop, both parameter
    // records get the same word, so main and second never differ in it.
    state_.runtimeWord = Read<uint32_t>(r, Driver::kP852903F0Offset);
    if (context_.loop == nullptr)
        return;
    for (NPX3WEXRuntimeParams* p : {&context_.loop->MutableMainParams(), &context_.loop->MutableSecondParams()})
        p->reserved_96 = state_.runtimeWord;
}

void PropertyQueue::Backlight(const DriverPropertyRequest& r)
{
    // Takes 0, 1 and 2 and keeps the old value for anything else. ProcAmpBacklight writes the same
    // field but produces just 0 or 2.
    const uint32_t value = Read<uint32_t>(r, Driver::kP9361CEBAOffset);
    if (value <= 2)
        state_.backlight = value;
}

void PropertyQueue::FaceDetectorValue(const DriverPropertyRequest& r)
{
    Services().SetFaceDetectorValue(Read<uint32_t>(r, Driver::kP5C172D3DOffset));
}

void PropertyQueue::FdfbMode(const DriverPropertyRequest& r)
{
    Services().SetFdfbMode(Read<uint32_t>(r, Driver::kPF862BB22Offset));
}

void PropertyQueue::StreamMode(const DriverPropertyRequest& r)
{
    // The request is a switch while the service wants a mode number: 0 becomes mode 1 and any
    // other word becomes mode 2.
    Services().SetStreamMode(Read<uint32_t>(r, Driver::kP9600FB67Offset) != 0 ? 2u : 1u);
}

void PropertyQueue::ControlDefaults(const DriverPropertyRequest& r)
{
    // Acts on bit 2 alone: a word of 4 or 6 syncs the defaults, a word of 3 does nothing. The
    // route takes no 3A lock, since the engine takes it within this call.
    if ((Read<uint32_t>(r, Driver::kPD1DB1514Offset) & 4u) != 0)
        Services().SyncControlDefaults();
}

void PropertyQueue::HdrRequest(const DriverPropertyRequest& r)
{
    uint8_t bytes[Driver::kPrivateRequestBytes];
    Copy16(r, Driver::kPDE06D635Offset, bytes);
    // A request the service does not store ends here, so the 3A results stay as they were.
    if (!Services().StoreHdrRequest(bytes))
        return;
    // Bit 0 of the first word decides, whatever the other bits hold. The old 3A results are reset
    // before the flash is prepared.
    if ((Read<uint32_t>(r, Driver::kPDE06D635Offset) & 1u) != 0) {
        Services().ResetResults3A();
        Services().PrepareFlash();
    }
}

void PropertyQueue::LowLightRequest(const DriverPropertyRequest& r)
{
    uint8_t bytes[Driver::kPrivateRequestBytes];
    Copy16(r, Driver::kPBC2851D0Offset, bytes);
    // The first word is kept as the mode and also travels to the service as the start of the
    // copied bytes.
    state_.lowLightMode = Read<uint32_t>(r, Driver::kPBC2851D0Offset);
    Services().SetLowLightConfig(bytes);
}

void PropertyQueue::PrivateRecord(const DriverPropertyRequest& r)
{
    Copy16(r, Driver::kP71811F15Offset, state_.privateRecord);
    state_.privateDouble = Read<double>(r, Driver::kP71811F15DoubleOffset);
    state_.privateFloat = Read<float>(r, Driver::kP71811F15FloatOffset);
    uint32_t mode = 0;
    // The mode is the first word of the record just stored. It is compared as a whole, unlike the
    // bit test in HdrRequest: 1 resets the results and prepares the flash, 3 does not.
    std::memcpy(&mode, state_.privateRecord, sizeof(mode));
    if (mode == 1) {
        Services().ResetResults3A();
        Services().PrepareFlash();
    }
}

// Sets exposure and ISO from three consecutive words: mode, exposure index and ISO preset. A lock
// set by ExtendedExposure makes the whole request void, and an unknown mode returns before the ISO
// is looked at. The state is complete before the records go out, because SendExposureRecords and
// SendIsoRecord read it rather than take arguments.
void PropertyQueue::ExposurePreset(const DriverPropertyRequest& r)
{
    if (state_.exposureLocked)
        return;
    const uint32_t mode = Read<uint32_t>(r, Driver::kPADA62E29Offset);
    const uint32_t evIndex = Read<uint32_t>(r, Driver::kPADA62E29Offset + 4);
    const uint32_t iso = Read<uint32_t>(r, Driver::kPADA62E29Offset + 8);
    switch (mode) {
    case 1:
        state_.exposureManual = false;
        state_.shutterPriority = 0;
        Services().ApplyAutoExposure();
        break;
    case 2:
        // The index is a signed word; it is clamped to the platform's range before 2^index.
        state_.exposureManual = true;
        state_.shutterPriority = 0;
        // Stores the clamped index together with its time, which the next call passes on. The word
        // 0xFFFFFFFB is index -5, which gives 315000 units of 100 ns (31.5 ms) on a platform
        // without tables.
        ApplyExposureIndex(static_cast<int32_t>(evIndex));
        Services().ApplyManualExposure(state_.exposureIndex, state_.exposureTime100ns);
        break;
    case 3:
    case 4:
    case 5:
        state_.exposureManual = false;
        // Modes 3, 4 and 5 become shutter priority 1, 2 and 3; 0 stands for none. Exposure itself
        // stays automatic in all three.
        state_.shutterPriority = mode - 2;
        Services().ApplyAutoExposure();
        break;
    default:
        return;
    }
    // Words 0 and 1 and words past the table all end as 0, which SendIsoRecord reports as
    // automatic. Word 4 gives ISO 400 and word 7 gives ISO 3200.
    if (iso != 1)
        state_.isoPreset = iso < kIsoPresetCount ? kIsoPresets[iso] : 0;
    else
        state_.isoPreset = 0;
    SendExposureRecords();
    SendIsoRecord();
}

// Looks the index up in kWbPresets, applies the mode and reports it to the driver as an extended
// record. It does nothing while ExtendedWhiteBalance has the control locked, or for an index
// outside the table or marked invalid.
void PropertyQueue::WhiteBalancePreset(const DriverPropertyRequest& r)
{
    if (state_.whiteBalanceLocked)
        return;
    const uint32_t index = Read<uint32_t>(r, Driver::kP0266B350Offset);
    if (index >= sizeof(kWbPresets) / sizeof(kWbPresets[0]) || !kWbPresets[index].valid)
        return;
    const WbPreset& preset = kWbPresets[index];
    uint32_t kelvin = 0;
    if (preset.mode == kWbManualTemperature) {
        // The temperature is the word after the index and is read for this mode alone. Both
        // temperatures are stored because a later end of spot white balance restores the applied
        // one.
        kelvin = Read<uint32_t>(r, Driver::kP0266B350Offset + 4);
        state_.requestedTemperature = kelvin;
        state_.appliedTemperature = kelvin;
    }
    state_.lightSource = preset.lightSource;
    // Has to be stored before ApplyWhiteBalanceMode, which takes the illuminant from the state and
    // ignores its temperature argument in this mode.
    if (preset.mode == kWbIlluminant)
        state_.illuminantPreset = preset.presetCode;
    ApplyWhiteBalanceMode(preset.mode, kelvin);
    // Presets 10 to 12 have no counterpart in the extended control: the mode is applied, but no
    // record goes to the driver.
    if (preset.flags == 0)
        return;
    // The 1 in the word at 44 marks the value as a temperature, the same test ExtendedWhiteBalance
    // makes when it reads such a record. The other presets leave it 0 and put their code in the
    // word at 48.
    if (preset.mode == kWbManualTemperature)
        SendExtended(Driver::kExtendedWhiteBalance, preset.flags, kelvin, 1, 0);
    else
        SendExtended(Driver::kExtendedWhiteBalance, preset.flags, 0, 0, preset.presetCode);
}

void PropertyQueue::BackToAutomatic(const DriverPropertyRequest& r)
{
    // Word 0 returns exposure and ISO to automatic, word 1 the white balance; any other word
    // changes nothing.
    const uint32_t what = Read<uint32_t>(r, Driver::kP0AE13303Offset);
    if (what == 0) {
        state_.exposureManual = false;
        state_.shutterPriority = 0;
        state_.isoPreset = 0;
        Services().ApplyAutoExposure();
        SendExtended(Driver::kExtendedExposure, Driver::kControlAutomatic, 0);
        SendIsoRecord();
        // The standard record repeats the last stored index, since that control carries a value
        // even when its flag says automatic.
        SendStandard(PROPSETID_VIDCAP_CAMERACONTROL, Driver::kCameraExposure, state_.exposureIndex,
                     Driver::kControlAutomatic);
    } else if (what == 1) {
        state_.lightSource = 0;
        ApplyWhiteBalanceMode(kWbDriverDefault, 0);
        SendExtended(Driver::kExtendedWhiteBalance, Driver::kControlAutomatic, 0);
    }
}

// Starts, moves or ends spot white balance from a rectangle given as left, top, width and height.
// A left and top of 0 is the signal to end it, whatever the size says. The spot runs for
// kSpotRounds white-balance rounds, counted down by OnWhiteBalanceRound.
void PropertyQueue::SpotWhiteBalance(const DriverPropertyRequest& r)
{
    const uint32_t x = Read<uint32_t>(r, Driver::kPD78E145FOffset);
    const uint32_t y = Read<uint32_t>(r, Driver::kPD78E145FOffset + 4);
    const uint32_t width = Read<uint32_t>(r, Driver::kPD78E145FOffset + 8);
    const uint32_t height = Read<uint32_t>(r, Driver::kPD78E145FOffset + 12);
    if (x == 0 && y == 0) {
        if (state_.spotActive) {
            state_.spotActive = false;
            state_.spotRoundsLeft = 0;
            // Restores the mode held before the spot. The temperature matters if that mode is a
            // manual temperature; for an illuminant the stored preset is used instead.
            ApplyWhiteBalanceMode(state_.spotSavedMode, state_.appliedTemperature);
        }
        return;
    }
    // Saved when a spot begins, not when it moves. A second point during an active spot would
    // otherwise save kWbSpot itself, and the end of the spot would then return to the spot mode.
    if (!state_.spotActive)
        state_.spotSavedMode = state_.whiteBalanceMode;
    // The point (or the rectangle's centre) in normalised 31-bit units, then moved as the zoom
    // moved the frame around its centre, in 3A coordinates.
    const double cx = (static_cast<double>(x) + width / 2.0) / kNormalisedOne;
    const double cy = (static_cast<double>(y) + height / 2.0) / kNormalisedOne;
    float zoom = Services().CurrentZoom();
    // The negated comparison also catches NaN. Zooms below 1 and infinity fall back to 1 too, so
    // the division below has a finite divisor of at least 1.
    if (!(zoom >= 1.0f) || !std::isfinite(zoom))
        zoom = 1.0f;
    auto toFrame = [zoom](double c) {
        // With zoom 2, a point at 0.75 of the visible picture lies at 0.5 + 0.25 / 2 = 0.625 of
        // the full frame, so 5120 of 8192. The clamp to 8191 keeps a point on the far edge inside
        // the frame.
        double v = (0.5 + (c - 0.5) / zoom) * k3AFrame;
        v = v < 0.0 ? 0.0 : (v > k3AFrame - 1.0 ? k3AFrame - 1.0 : v);
        return static_cast<int32_t>(std::lround(v));
    };
    state_.spotPoint[0] = toFrame(cx);
    state_.spotPoint[1] = toFrame(cy);
    state_.spotActive = true;
    state_.spotRoundsLeft = kSpotRounds;
    ApplyWhiteBalanceMode(kWbSpot, 0);
    Services().ApplyWhiteBalancePoint(state_.spotPoint[0], state_.spotPoint[1]);
}

void PropertyQueue::OnWhiteBalanceRound()
{
    // Rounds outside a spot don't count. The zero test also stops the unsigned counter from
    // wrapping in the decrement below.
    if (!state_.spotActive || state_.spotRoundsLeft == 0)
        return;
    if (--state_.spotRoundsLeft == 0) {
        state_.spotActive = false;
        ApplyWhiteBalanceMode(state_.spotSavedMode, state_.appliedTemperature);
    }
}

void PropertyQueue::RingEntry(const DriverPropertyRequest& r)
{
    // A ring of three 64-bit entries, taken from the first bytes after the 24-byte property
    // identifier. With ringNext at 2 the entry goes to slot 2 and the next one to slot 0, over the
    // oldest.
    state_.ring[state_.ringNext % 3] = Read<uint64_t>(r, 24);
    state_.ringNext = (state_.ringNext + 1) % 3;
}

// The empty body is the whole effect: the route is marked locked, so Dispatch takes and releases
// the 3A lock around it when one is bound.
void PropertyQueue::LockOnly(const DriverPropertyRequest&) {}

// ---- regions of interest

void PropertyQueue::EndRegions()
{
    // Timers and results are cleared even if no region was active. The old active flag is read
    // before it is reset, because it decides whether the focus has to be given back.
    Services().StopRegionTimers();
    Services().ClearRegionResults();
    const bool wasActive = state_.regionActive;
    state_.regionActive = false;
    state_.regionExposureLock = false;
    state_.hasExposurePoint = false;
    state_.hasFocusWindow = false;
    if (!wasActive)
        return;
    // The focus the region took over comes back with its end.
    if (state_.focusMode == kFocusRegion) {
        // Done only while the mode is still the region's. A focus request that arrived in the
        // meantime has set another mode, and that one is kept.
        SetFocusMode(state_.focusModeBeforeRegion);
        Services().ApplyFocus(state_.focusMode, state_.lensPosition);
    }
    Services().RestoreFocusState();
}

// Fetches the region list from the driver, applies each control in turn and then starts one
// request for the combined result. The event carries just the size of the list, so the content has
// to be read back with a method call. Any refusal before the walk leaves the current regions as
// they are; a list with no controls ends them.
void PropertyQueue::ReadRegions(uint32_t listSize)
{
    if (listSize < sizeof(Driver::RegionListHeader)) {
        Trace::Write(Trace::kWarning, 0, "region list of %lu bytes refused", static_cast<unsigned long>(listSize));
        return;
    }
    // The buffer only grows and is reused between requests. After a shorter list it still holds
    // older bytes, which is why the walk is bounded by what this answer returned.
    if (regions_.size() < listSize) {
        try {
            regions_.assign(listSize, 0);
        } catch (const std::bad_alloc&) {
            return;
        }
    }
    ULONG bytes = 0;
    const HRESULT hr = Driver::SendMethod(context_.driver, Driver::KSMETHODSETID_3AData, Driver::k3ADataRegionList,
                                          regions_.data(), listSize, &bytes);
    if (FAILED(hr)) {
        Trace::Write(Trace::kWarning, 0, "region list read 0x%08lx", static_cast<unsigned long>(hr));
        return;
    }
    // The walk stays inside what both the request and the driver's answer hold.
    Driver::RegionListHeader header;
    std::memcpy(&header, regions_.data(), sizeof(header));
    // The smallest of three sizes counts: the one asked for, the one the driver returned and the
    // one the header claims. The sum is done in 64 bits so that a large control count can't wrap
    // around and pass the check.
    uint64_t size = listSize;
    if (bytes < size)
        size = bytes;
    if (header.size < size)
        size = header.size;
    if (size < sizeof(header) ||
        sizeof(header) + static_cast<uint64_t>(header.controlCount) * sizeof(Driver::RegionControl) > size) {
        Trace::Write(Trace::kWarning, 0, "region list: %lu controls do not fit %lu bytes",
                     static_cast<unsigned long>(header.controlCount), static_cast<unsigned long>(size));
        return;
    }
    if (header.controlCount == 0) {
        EndRegions();
        return;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    if (!Services().FrameSize(&width, &height) || width == 0 || height == 0) {
        // Without a known frame size the regions are scaled to the 8192 by 8192 frame of the 3A
        // coordinates.
        width = static_cast<uint32_t>(k3AFrame);
        height = static_cast<uint32_t>(k3AFrame);
    }
    state_.regionActive = true;
    for (uint32_t i = 0; i < header.controlCount; ++i) {
        Driver::RegionControl control;
        std::memcpy(&control, regions_.data() + sizeof(header) + i * sizeof(control), sizeof(control));
        // A control that can't be walked ends the loop, but the controls before it stay applied
        // and the request below still starts with them.
        if (!ApplyRegionControl(control, width, height))
            break;
    }
    Services().BeginRegionRequest(state_.hasExposurePoint, state_.regionExposureLock, state_.hasFocusWindow);
}

bool PropertyQueue::ApplyRegionControl(const Driver::RegionControl& control, uint32_t width, uint32_t height)
{
    // The walk steps by one RegionControl, which holds a single region. More regions would shift
    // the controls behind this one, so false stops the walk. A control with no region is skipped
    // instead.
    if (control.header.regionCount > 1)
        return false;
    if (control.header.regionCount == 0)
        return true;
    const Driver::RegionEntry& region = control.region;
    const RECT pixels = ToPixels(region, width, height);
    const bool empty = pixels.right <= pixels.left || pixels.bottom <= pixels.top;
    if (control.header.controlId == Driver::kRegionControlExposure) {
        // The lock flag counts even if the rectangle is empty; only the metering point needs an
        // area. A rectangle from 100 to 300 puts the point at 200.
        if ((region.flags & Driver::kRegionLockFlag) != 0)
            state_.regionExposureLock = true;
        if (!empty) {
            state_.hasExposurePoint = true;
            state_.exposurePoint[0] = (pixels.left + pixels.right) / 2;
            state_.exposurePoint[1] = (pixels.top + pixels.bottom) / 2;
        }
    } else if (control.header.controlId == Driver::kRegionControlFocus) {
        if (!Services().HasAutoFocus() || region.flags != 0)
            return true;
        if (!empty) {
            state_.hasFocusWindow = true;
            state_.focusWindow = pixels;
        }
        if (state_.focusMode == kFocusContinuous || state_.focusMode == kFocusSingle) {
            // The mode to return to is saved only from continuous or single focus. A further list
            // arriving in region mode therefore can't overwrite it, and manual or locked focus is
            // not taken over.
            state_.focusModeBeforeRegion = state_.focusMode;
            SetFocusMode(kFocusRegion);
            Services().ApplyFocus(kFocusRegion, state_.lensPosition);
            Services().StartRegionFocusRun();
        }
    }
    return true;
}

}  // namespace Engine
