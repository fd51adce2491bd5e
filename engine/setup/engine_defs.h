// Records and identifiers the engine set-up reads from the driver and the tuning files: the
// sensor descriptor, the module information, the sensors and platforms with their own roads,
// and the mapping of the imaging libraries' codes to HRESULTs.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace Engine {

// KSPROPSETID_SensorControl id 4, copied whole.
struct SensorDescriptor {
    GUID sensorGuid;
    char sensorName[16];
    char acpiId[64];
    char moduleName[64];  // "DEFAULT": no module-specific tuning
    int8_t deviceKind;
    uint8_t cameraPosition;
    uint8_t reserved[2];
};
static_assert(sizeof(SensorDescriptor) == 164, "driver record");
static_assert(offsetof(SensorDescriptor, sensorName) == 16, "driver record");
static_assert(offsetof(SensorDescriptor, acpiId) == 32, "driver record");
static_assert(offsetof(SensorDescriptor, moduleName) == 96, "driver record");
static_assert(offsetof(SensorDescriptor, deviceKind) == 160, "driver record");
static_assert(offsetof(SensorDescriptor, cameraPosition) == 161, "driver record");

// The driver writes the descriptor's strings: each ends inside its field before any use.
void TerminateDescriptorStrings(SensorDescriptor* descriptor);

// KSPROPSETID_KSPlugin id 12.
struct ModuleInfo {
    uint32_t pair[2];
    uint32_t ispMajor;
    uint32_t ispMinor;
    uint32_t reserved16;
    uint32_t reserved20;
    uint32_t platformTag;  // four characters, first in the low byte
    uint8_t reserved28[8];
};
static_assert(sizeof(ModuleInfo) == 36, "driver record");
static_assert(offsetof(ModuleInfo, ispMajor) == 8, "driver record");
static_assert(offsetof(ModuleInfo, platformTag) == 24, "driver record");

// Sensors with roads of their own.
// {012395E3-6D6D-43EB-BEAA-7AE5EC4BC9D8}: NVM in the 432-byte record layout.
inline constexpr GUID kSensorZnrtNvm = {0x012395e3, 0x6d6d, 0x43eb, {0xbe, 0xaa, 0x7a, 0xe5, 0xec, 0x4b, 0xc9, 0xd8}};
// {D5B24B01-FF44-4F5D-92EA-622A44C3566A}: flash and torch even when the driver does not say.
inline constexpr GUID kSensorAssumedFlash = {
    0xd5b24b01, 0xff44, 0x4f5d, {0x92, 0xea, 0x62, 0x2a, 0x44, 0xc3, 0x56, 0x6a}};
// {713E22A4-E6FB-4549-BF3D-0902A9068B06}
inline constexpr GUID kSensorEmbeddedC = {0x713e22a4, 0xe6fb, 0x4549, {0xbf, 0x3d, 0x09, 0x02, 0xa9, 0x06, 0x8b, 0x06}};
// {3FE0F1ED-D0D7-AA01-D929-F78EAD789280}
inline constexpr GUID kSensorEmbeddedD = {0x3fe0f1ed, 0xd0d7, 0xaa01, {0xd9, 0x29, 0xf7, 0x8e, 0xad, 0x78, 0x92, 0x80}};
// {FA3737C9-F5F8-4C9A-8CBA-0ED7EA934826}: four frames between request and exposure.
inline constexpr GUID kSensorDepthFour = {0xfa3737c9, 0xf5f8, 0x4c9a, {0x8c, 0xba, 0x0e, 0xd7, 0xea, 0x93, 0x48, 0x26}};
// {CD59E198-F241-4ACD-BB6D-16CB977E5DDC}: the IR channel is not binned.
inline constexpr GUID kSensorUnbinnedIr = {0xcd59e198, 0xf241, 0x4acd, {0xbb, 0x6d, 0x16, 0xcb, 0x97, 0x7e, 0x5d, 0xdc}};

// Ids of KSPROPSETID_SensorControl the set-up uses.
constexpr uint32_t kSensorControlExposure = 0;
constexpr uint32_t kSensorControlValue = 3;
constexpr uint32_t kSensorControlNvm = 6;
constexpr uint32_t kSensorControlRingDepth = 8;
constexpr uint32_t kSensorControlSettings = 11;
constexpr uint32_t kSensorControlPairsHead = 13;
constexpr uint32_t kSensorControlPairsTail = 17;
constexpr uint32_t kSensorControlIndexed = 18;
// Ids of KSPROPSETID_KSPlugin and KSMETHODSETID_3AData.
constexpr uint32_t kPluginModuleInfo = 12;
constexpr uint32_t k3ADataEmbedded = 6;
constexpr uint32_t k3ADataTable = 9;

// Imaging library codes as HRESULTs: 0 S_OK, 2 E_FAIL, 4 E_OUTOFMEMORY, 8 and 16 the two
// data and code errors, 32 E_INVALIDARG, any other E_UNEXPECTED.
HRESULT MapOxaError(int32_t status);

}  // namespace Engine
