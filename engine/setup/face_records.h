// Face detector results turned into the 3A library's 100-byte face records, and the records
// turned by 90 degrees for a rotated frame.
#pragma once

#include <windows.h>

#include <cstdint>

namespace Engine {

// The detector's result: a count and four parallel arrays of records.
struct FaceDetectorResults {
    uint32_t count;
    const uint32_t (*faces)[8];    // 32 bytes each
    const uint32_t (*features)[5];  // 20 bytes each
    const uint32_t (*pairs)[2];    // 8 bytes each
    const uint32_t (*extras)[4];   // 16 bytes each
};

struct FaceRecordList {
    uint32_t count;
    uint32_t capacity;     // records the array holds
    uint32_t (*records)[25];  // 100 bytes each
};

// E_UNEXPECTED without either list or the destination array. More faces than the destination
// holds are cut to its capacity.
HRESULT ConvertFaceRecords(const FaceDetectorResults* results, FaceRecordList* destination);
// E_INVALIDARG without a list or an array.
HRESULT RotateFaceRecords(const FaceRecordList* source, uint32_t frameWidth, FaceRecordList* destination);

}  // namespace Engine
