/*
 * Sets the stabilisation mode in the registry and in the simulated driver, connects the video pin
 * to the driver's morph tables, and judges the result by comparing jitter before and after the
 * warp. For VideoStabilisation the order is Attach, the run, Detach, then Print, because Print
 * uses the counts that Detach collects.
 */
#include "sim/camsim_stabilisation.h"

#include <cstdio>
#include <vector>

#include "engine/driver_protocol.h"

namespace CamSim {

namespace {

const wchar_t kCameraKey[] = L"SOFTWARE\\Vemor\\Camera";
const wchar_t kSetting[] = L"DvsNumAxis";

}  // namespace

// Zero gives false here too, so a caller has to treat "off" separately.
bool IsStabilisationMode(uint32_t mode)
{
    return mode == 2 || mode == 4 || mode == 6;
}

StabilisationSetting::StabilisationSetting(uint32_t mode)
{
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kCameraKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY,
                              nullptr, &key, nullptr);
    if (rc == ERROR_SUCCESS) {
        DWORD type = 0, size = sizeof(previous_);
        // The old value must be read before the write below replaces it. Only a REG_DWORD counts
        // as a value to put back.
        hadValue_ = RegQueryValueExW(key, kSetting, nullptr, &type, reinterpret_cast<BYTE*>(&previous_), &size) ==
                        ERROR_SUCCESS &&
                    type == REG_DWORD;
        const DWORD value = mode;
        rc = RegSetValueExW(key, kSetting, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
        written_ = rc == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    // rc holds the failure of either the key or the write; ERROR_SUCCESS becomes S_OK.
    result_ = HRESULT_FROM_WIN32(rc);
}

StabilisationSetting::~StabilisationSetting()
{
    HKEY key = nullptr;
    // Nothing is touched when the constructor's write failed; the test comes first, so the key is
    // not even opened.
    if (!written_ ||
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCameraKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return;
    if (hadValue_)
        RegSetValueExW(key, kSetting, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&previous_), sizeof(previous_));
    else
        RegDeleteValueW(key, kSetting);
    RegCloseKey(key);
}

void SetDriverStabilisation(Sim::SimCameraDriver* driver, bool on)
{
    // Eight bytes with the flag in the lowest, the rest zero. The driver is used unchecked and
    // must not be null.
    std::vector<uint8_t> word(8, 0);
    word[0] = on ? 1 : 0;
    driver->SetPropertyValue(Driver::KSPROPSETID_Feature, 0, word);
}

void VideoStabilisation::Attach(Sim::FrameSource* source, Sim::SimCameraDriver* driver)
{
    // The lambda keeps the bare driver pointer, so the driver must live for as long as the source
    // asks for tables.
    if (warp && driver != nullptr)
        source->UseWarp([driver](uint32_t* frame, qvsim::MorphGrids* grids) {
            return driver->LatestMorphTable(frame, grids);
        });
    // The source is given the addresses of this object's two meters, so the object must neither
    // move nor go away while frames are made.
    source->MeasureJitter(&before, &after);
}

// Without warping there is nothing to fail, so the result is true. Otherwise the jitter must drop
// strictly: 1.2 px before and 0.3 px after prints "4.0x steadier", while equal figures return
// false.
bool VideoStabilisation::Print() const
{
    const double b = before.Jitter(), a = after.Jitter();
    if (!warp) {
        std::printf("camsim: video: residual jitter %.3f px over %u frames (stabilisation off)\n", a, after.Samples());
        return true;
    }
    if (framesWarped == 0) {
        std::printf("camsim: video stabilisation: NO frame warped (no morph table reached the video pin)\n");
        return false;
    }
    const bool steadier = a < b;
    std::printf("camsim: video stabilisation: residual jitter %.3f px before, %.3f px after over %u frames, "
                "%.1fx %s; %llu frames warped, %llu tables from the engine\n",
                b, a, after.Samples(), a > 0 ? b / a : 0.0, steadier ? "steadier" : "NOT steadier",
                static_cast<unsigned long long>(framesWarped), static_cast<unsigned long long>(tablesSent));
    return steadier;
}

}  // namespace CamSim
