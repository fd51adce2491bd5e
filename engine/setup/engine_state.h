// The engine's state, by lifetime:
//   EngineConfig   what Init learns of the sensor, module, platform and tuning; fixed until
//                  the next Init (or a tuning reload for the settings-block values);
//   EngineControls the running control values that drivers' defaults and application
//                  controls change, read by the 3A run.
// The per-frame context belongs to the 3A iteration.
#pragma once

#include <cstdint>

#include "base/device_kind.h"
#include "engine/setup/engine_defs.h"
#include "engine/setup/engine_environment.h"

namespace Engine {

// KSPROPSETID_SensorControl id 11.
struct SensorSettingsRecord {
    uint32_t validFlags;  // 1: the words at 8 and 12; 4: the ISO fields
    uint32_t reserved4;
    uint32_t settingsWord1;
    uint32_t settingsWord2;
    uint8_t reserved16[8];
    uint32_t isoMinimum;
    uint32_t isoMaximum;
    uint64_t isoFlags;  // automatic always, plus every standard value in the range
    uint8_t reserved40[8];
};
static_assert(sizeof(SensorSettingsRecord) == 48, "driver record");
static_assert(offsetof(SensorSettingsRecord, isoMinimum) == 24, "driver record");
static_assert(offsetof(SensorSettingsRecord, isoFlags) == 32, "driver record");
constexpr uint32_t kSettingsWordsValid = 1;
constexpr uint32_t kSettingsIsoValid = 4;

struct EngineConfig {
    SensorDescriptor descriptor = {};
    ModuleInfo moduleInfo = {};
    DeviceKind deviceKind = kDeviceKindUnread;
    uint32_t irSensorFlag = 0;
    uint32_t infraredFlag = 0;
    bool moduleIdentityFlag = false;  // the camera module with the two known ACPI ids
    uint32_t flashCapabilities = 0;   // bit 0 flash, bit 1 torch
    uint32_t flashCapabilitiesNext = 0;
    uint32_t privateWord = 0;
    SensorSettingsRecord sensorSettings = {};
    uint32_t isoMin = 100;
    uint32_t isoMax = 3200;
    uint32_t skipInterval = 0;  // 3A on one frame in this many; 0 every frame
    uint32_t settingsWordA = 0;
    uint32_t settingsWordB = 0;
    uint32_t settingsWordC = 0;
    uint32_t fiveEntryTable[5][5] = {};
    char firmwareVersion[kVersionChars] = {};
    char biosProductName[kVersionChars] = {};
    char displayDriverVersion[kVersionChars] = {};
    // Registry settings read at Init.
    uint32_t orientationSupported = 0;
    uint32_t dvsNumAxis = 0;
    uint32_t dvsOnBackCamera = 0;
    uint32_t coldStart = 0;
    uint32_t rgbirAeSolution = 0;
    uint8_t stabilisationFeature[8] = {};

    uint32_t PlatformTag() const { return moduleInfo.platformTag; }
};

struct EngineControls {
    // Proc-amp bytes of both ISP runtime records.
    uint8_t brightness = 0;
    uint8_t contrast = 0;
    uint8_t hue = 0;
    uint32_t flickerMode = 3;  // AE input: 1 50 Hz, 2 60 Hz, 3 automatic
    uint32_t flashModeCode = 2;
    uint32_t flashState = 1;  // 0 automatic, 1 off, 2 on
    uint32_t redEye = 0;
    uint32_t flashModeForAe = 2;
    uint32_t awbReservedMode = 0;
    uint32_t focusMode = 0;
};

}  // namespace Engine
