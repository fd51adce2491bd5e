// Inputs of the engine's library set read from files and the driver: the default tuning file,
// whole-file blobs, and the check on persisted 3A data.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/driver_protocol.h"
#include "qv/qv_binary_data.h"

namespace Engine {

constexpr size_t kMaxPathChars = 259;

// A tuning blob as the engine holds it: a u32 size followed by the data.
qv_binary_data BlobData(const std::vector<uint8_t>& blob);

// The persisted 3A data is handed to the 3A library only when it starts with "MKNT" (and so
// holds at least 4 bytes).
bool IsUsablePersistedData(const uint8_t* data, size_t size);

// The whole file as a new blob (size word and data). E_POINTER for a null blob, the open or
// read failure, or E_FAIL for a file too large for the size word; the blob is left as it was
// on failure.
HRESULT ReadFileToBlob(const wchar_t* path, std::vector<uint8_t>* blob);

// The persisted 3A data the driver keeps for the camera (KSPROPSETID_SensorControl id 16):
// a short read first, then once more with the size the driver gives (at most
// kMaxPersistedBytes). On failure *data is empty and the driver's answer is returned.
constexpr uint32_t kMaxPersistedBytes = 1u << 20;
HRESULT ReadPersistedData(IKsControl* driver, std::vector<uint8_t>* data);

// "defaultCpff.oxab" in the module folder; E_FAIL when the path exceeds kMaxPathChars or there
// is no folder.
HRESULT LoadDefaultTuning(std::vector<uint8_t>* blob);

}  // namespace Engine
