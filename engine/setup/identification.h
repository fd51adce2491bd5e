// What Init learns of the sensor, the module and the platform, and what it tells the driver
// from the tuning file: the sensor descriptor and the values derived from it, the NVM, the
// flash capabilities, the pair lists, the sensor settings, the settings block's values, the
// driver's control defaults and, on one platform, the machine's version strings.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/driver_protocol.h"
#include "engine/setup/engine_state.h"

class CpfStore;

namespace Engine {

class SensorNvmHolder;

// {1CB79112-C0D2-4213-9CA6-CD4FDB927972}
inline constexpr GUID KSPROPERTYSETID_ExtendedCameraControl = {
    0x1cb79112, 0xc0d2, 0x4213, {0x9c, 0xa6, 0xcd, 0x4f, 0xdb, 0x92, 0x79, 0x72}};

// The ring depth rule: 4 when the upper half of the driver's word is 4, else 3.
uint32_t RingDepthFromWord(uint32_t word);

// Reads the descriptor (its failure is returned and ends Init), the device kind, the IR
// flags, and the ring depth into *depth.
HRESULT IdentifySensor(IKsControl* driver, EngineConfig* config, uint32_t* depth);

// The NVM with grow and retry into the holder, then brought into the library layout.
HRESULT ReadSensorNvm(IKsControl* driver, SensorNvmHolder* holder, const SensorDescriptor& descriptor);

void ReadFlashCapabilities(IKsControl* driver, EngineConfig* config);
void ReadPrivateWord(IKsControl* driver, EngineConfig* config);

HRESULT SendPairList13(IKsControl* driver, const CpfStore* store);
HRESULT SendPairList17(IKsControl* driver, const CpfStore* store);
// Id 13; always 0.
HRESULT SendPairLists(IKsControl* driver, const CpfStore* store);

// ISO range back to 100..3200, then the settings block's words and ISO range to the driver.
HRESULT SendSensorSettings(IKsControl* driver, const CpfStore* store, EngineConfig* config);

// Face-detection payload of a property record (from record byte 36).
constexpr size_t kFacePayloadOffset = 36;
constexpr size_t kFacePayloadSize = sizeof(Driver::PropertyRecord) - kFacePayloadOffset;
using FaceControlHandler = std::function<void(const uint8_t* payload, size_t size)>;

// The settings block's face detection (applied by the handler, then sent), frame skip,
// settings words, photo mode and five-entry table.
HRESULT ApplyTuningSettings(IKsControl* driver, const CpfStore* store, EngineConfig* config,
                            const FaceControlHandler& applyFaceControl);

// KSPROPSETID_P87967981 id 0.
struct ControlDefaults {
    uint32_t brightness;
    uint32_t contrast;
    uint32_t hue;
    uint32_t powerLineMode;  // 0..3
    uint32_t flashFlags;     // bit 0 on, bit 2 automatic, bit 5 red-eye reduction
    uint32_t reserved;
};
static_assert(sizeof(ControlDefaults) == 24, "driver record");

HRESULT ReadControlDefaults(IKsControl* driver, ControlDefaults* defaults);
// Proc-amp bytes, flicker mode and, with a flash, the flash state.
void ApplyControlDefaults(const ControlDefaults* defaults, uint32_t flashCapabilities, EngineControls* controls);

HRESULT SetSensorControlValue(IKsControl* driver, const GUID& set, uint32_t value);

// The machine's strings, through the installed system information.
HRESULT ReadDisplayDriverVersion(EngineConfig* config);
HRESULT ReadFirmwareVersions(EngineConfig* config);

}  // namespace Engine
