/*
 * Answers three separate questions about the camera by reading driver properties, the registry and
 * the frame's own statistics. The autofocus query keeps nothing between calls, while the flash
 * state and the module kind are remembered in their objects to spare the driver repeated requests.
 */
#include "engine/capture/camera_queries.h"

#include <cstring>

#include "engine/driver_protocol.h"
#include "engine/setup/engine_environment.h"

namespace Engine {

namespace {

// PROPSETID_VIDCAP_CAMERACONTROL id 6: focus.
constexpr uint32_t kCameraControlFocus = 6;

}  // namespace

AutoFocusAvailability DetectAutoFocus(IKsControl* driver)
{
    AutoFocusAvailability a;
    Driver::StandardControlRecord record = {};
    ULONG bytes = 0;
    // Only the success of the read counts; the value in the record is not looked at.
    a.available = SUCCEEDED(Driver::GetProperty(driver, PROPSETID_VIDCAP_CAMERACONTROL, kCameraControlFocus,
                                                &record, sizeof(record), &bytes));
    a.afRunEnable = a.available ? 1u : 0u;
    a.savedAfRunEnable = a.afRunEnable;
    uint32_t enable = 0;
    // A missing setting and a setting of zero both give false.
    a.registryOverride = ReadCameraSetting(L"EnableAutoFocus", &enable) && enable != 0;
    return a;
}

HRESULT FlashStateCache::GetFlashState(IKsControl* driver, uint64_t* out)
{
    if (out == nullptr)
        return E_POINTER;
    HRESULT hr = S_OK;
    // Zero stands for nothing cached, so a driver state of 0 is asked for again on the next call.
    if (allowed_ && cached_ == 0) {
        uint64_t state = 0;
        ULONG bytes = 0;
        hr = Driver::GetProperty(driver, Driver::KSPROPSETID_P0C2AF61E, Driver::kFlashStateProperty, &state,
                                 sizeof(state), &bytes);
        // A short answer is not cached, yet hr still reports success and the caller gets the old
        // value.
        if (SUCCEEDED(hr) && bytes >= sizeof(state))
            cached_ = state;
    }
    *out = cached_;
    return hr;
}

bool InfraredFrameTest::IsInfraredFrame(IKsControl* driver, DeviceKind kind, bool infraredFlag, int32_t captureMode,
                                        const uint8_t* statistics, size_t size, bool descriptorPresent,
                                        uint8_t descriptorBits)
{
    if ((kind == DeviceKind::Infrared || kind == DeviceKind::MainAndInfrared) && infraredFlag) {
        if (statistics == nullptr || size <= kInfraredByte)
            return false;
        const uint8_t mark = statistics[kInfraredByte];
        // The mark reads the opposite way in capture mode 2 of a combined camera: there nonzero
        // means infrared, elsewhere zero does.
        if (kind == DeviceKind::MainAndInfrared && captureMode == 2)
            return mark != 0;
        return mark == 0;
    }
    if (kind != DeviceKind::Infrared || !descriptorPresent)
        return false;
    // Asked once per object. If the request fails, the kind stays 0 and the switch answers false.
    if (!moduleKindRead_) {
        // A 32-byte identifier: the set, id 18, GET, and the module-kind selector 39.
        uint8_t request[32] = {};
        const Driver::KsIdentifier id =
            Driver::MakeIdentifier(Driver::KSPROPSETID_SensorControl, 18, Driver::kPropertyGet);
        std::memcpy(request, &id, sizeof(id));
        const uint32_t selector = 39;
        std::memcpy(request + 24, &selector, sizeof(selector));
        uint32_t value = 0;
        ULONG bytes = 0;
        if (driver != nullptr &&
            SUCCEEDED(driver->KsProperty(reinterpret_cast<PKSPROPERTY>(request), sizeof(request), &value,
                                         sizeof(value), &bytes)))
            moduleKind_ = value;
        moduleKindRead_ = true;
    }
    // Of the low values 0 to 3, kind 136 accepts 0, 2 and 3, kind 170 accepts 0 and 2, and kind
    // 204 accepts 0 and 3.
    const uint32_t low = descriptorBits & 3u;
    switch (moduleKind_) {
    case 136:
        return low != 1;
    case 170:
        return (descriptorBits & 1u) == 0;
    case 204:
        return low != 1 && low != 2;
    default:
        return false;
    }
}

}  // namespace Engine
