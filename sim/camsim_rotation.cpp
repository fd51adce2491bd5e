/*
 * Prepares the machine for a turned device and then reports gravity for that turn. The constructor
 * makes the registry setting if it is missing and loads the sensor library, Report hands it the
 * acceleration, and the destructor undoes what the constructor did. A negative angle turns all
 * three into no-ops, because neither the setting flag nor the library handle is ever set.
 */
#include "sim/camsim_rotation.h"

#include <cmath>
#include <cstdio>

namespace CamSim {

namespace {

const wchar_t kCameraKey[] = L"SOFTWARE\\Vemor\\Camera";
const wchar_t kSetting[] = L"OrientationSupported";

using SetAcceleration = void (*)(double x, double y, double z, const SYSTEMTIME* time);

}  // namespace

DeviceTurn::DeviceTurn(int32_t degrees) : degrees_(degrees)
{
    if (degrees_ < 0)
        return;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kCameraKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    DWORD value = 0, size = sizeof(value);
    // A value that reads back is left as it is, even 0. Only when the read fails is 1 written, and
    // madeSetting_ records whether that worked.
    if (RegQueryValueExW(key, kSetting, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS) {
        value = 1;
        madeSetting_ =
            RegSetValueExW(key, kSetting, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) ==
            ERROR_SUCCESS;
    }
    RegCloseKey(key);
    // The stand-in the module loads; loaded here it is the same module of the process.
    sensors_ = LoadLibraryW(L"qvsensors64.dll");
}

DeviceTurn::~DeviceTurn()
{
    // Removes just the value this object wrote; the key itself stays, even if the constructor
    // created it.
    if (madeSetting_) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCameraKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, kSetting);
            RegCloseKey(key);
        }
    }
    if (sensors_ != nullptr)
        FreeLibrary(sensors_);
}

HRESULT DeviceTurn::Report()
{
    if (degrees_ < 0)
        return S_FALSE;
    auto set = sensors_ != nullptr ? reinterpret_cast<SetAcceleration>(reinterpret_cast<void*>(
                                         GetProcAddress(sensors_, "QvSensorsSimSetAcceleration")))
                                   : nullptr;
    // Covers both a library that did not load and one without this export.
    if (set == nullptr)
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    // Gravity in the device's axes: -y upright, +x a quarter turn clockwise.
    const double radians = degrees_ * 3.14159265358979323846 / 180.0;
    // Rounding to three decimals removes the residue of an inexact pi: the sine of 180 degrees
    // comes out near 1e-16 and becomes 0. A turn of 90 degrees gives (1, 0), one of 270 gives (-1,
    // 0).
    const double x = std::round(std::sin(radians) * 1000.0) / 1000.0;
    // Subtracting from 0.0 instead of negating keeps a zero positive, so the line below does not
    // print -0.0.
    const double y = 0.0 - std::round(std::cos(radians) * 1000.0) / 1000.0;
    set(x, y, 0.0, nullptr);
    std::printf("camsim: device turned %d degrees clockwise: the accelerometer reads (%.1f, %.1f, 0.0) g\n", degrees_, x,
                y);
    return S_OK;
}

}  // namespace CamSim
