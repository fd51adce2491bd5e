// The camera module's calibration data (NVM) as the driver gives it, kept as a
// length-prefixed blob and brought into the library NVM layout for the 3A library.
#pragma once

#include <windows.h>

#include <cstdint>

#include "qv/qv_binary_data.h"

namespace Engine {

class SensorNvmHolder {
public:
    // The module layout with three 48-byte calibration records.
    static constexpr uint32_t kZnrtSize = 432;
    static constexpr uint32_t kZnrtRecords[3] = {320, 368, 416};
    static constexpr uint32_t kZnrtRecordSize = 48;
    static constexpr uint32_t kZnrtHeadSize = 16;
    static constexpr uint32_t kCalibrationSize = 32;

    SensorNvmHolder() = default;
    ~SensorNvmHolder();
    SensorNvmHolder(const SensorNvmHolder&) = delete;
    SensorNvmHolder& operator=(const SensorNvmHolder&) = delete;

    // A zeroed blob of n bytes behind its u32 length, replacing the old one; null when it
    // could not be made (the old one is gone either way).
    uint8_t* AllocNvmBlob(uint32_t n);
    // 1 after copying n bytes into a new blob; 0 for no data, n 0 or a failed allocation.
    int StoreNvmBlob(const void* data, uint32_t n);
    void Free();

    // Brings the blob read from the driver into the library layout (see the .cpp for the
    // rules). E_POINTER without a blob.
    HRESULT LoadSensorNvm(const GUID& sensor, const char* acpiId);
    // The 432-byte record layout; any other length keeps the blob and answers S_OK.
    HRESULT ConvertZnrtNvm();
    // A library-layout blob from one 32-byte calibration record.
    HRESULT BuildNvmFromRecord(const uint8_t* record);

    // Length and bytes of the blob; 0 and null without one.
    uint32_t Size() const;
    const uint8_t* Data() const;
    qv_binary_data View() const;
    const uint16_t* LensValues() const { return lens_; }
    char SideLetter() const { return side_; }

private:
    uint8_t* blob_ = nullptr;  // u32 length, then the bytes
    uint16_t lens_[4] = {};
    char side_ = 0;
};

}  // namespace Engine
