// What the simulated camera module ships: its identity as the driver reports it, the
// calibration data (NVM) in its EEPROM, and the default camera parameter file that the
// engine finds beside the module under the sensor's tuning name.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Sim {

// {6A1E33C0-5B2D-4C4E-9E61-2F0B8C5D7A11}
inline constexpr GUID kSimSensorGuid = {0x6a1e33c0, 0x5b2d, 0x4c4e, {0x9e, 0x61, 0x2f, 0x0b, 0x8c, 0x5d, 0x7a, 0x11}};
constexpr char kSimSensorName[] = "VSIM1080";
constexpr char kSimAcpiId[] = "VMRC0001";
constexpr char kSimModuleName[] = "DEFAULT";
constexpr uint8_t kSimCameraPosition = 5;  // the main camera
// The tuning base name the engine builds from the three names above.
constexpr wchar_t kSimTuningBaseName[] = L"VSIM1080_VMRC0001";

// The 164-byte sensor descriptor of a camera of the given device kind.
std::vector<uint8_t> SimSensorDescriptor(int8_t deviceKind);
// The module's NVM, in the library layout.
std::vector<uint8_t> SimSensorNvm();
// The camera parameter file: a tuning blob, the settings tree (ISO range) and driver pairs.
std::vector<uint8_t> SimCameraParameterFile();
// Writes "<base>.cpf" into folder (ending with a separator) unless it is there already with
// these bytes (S_FALSE).
HRESULT InstallSimCameraFiles(const std::wstring& folder);

}  // namespace Sim
