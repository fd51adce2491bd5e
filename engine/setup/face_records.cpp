#include "engine/setup/face_records.h"

#include <algorithm>

namespace Engine {

HRESULT ConvertFaceRecords(const FaceDetectorResults* results, FaceRecordList* destination)
{
    if (results == nullptr || destination == nullptr || destination->records == nullptr)
        return E_UNEXPECTED;
    const uint32_t count = std::min(results->count, destination->capacity);
    destination->count = count;
    if (count != 0 && (results->faces == nullptr || results->features == nullptr || results->pairs == nullptr ||
                       results->extras == nullptr))
        return E_UNEXPECTED;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t* a = results->faces[i];
        const uint32_t* b = results->features[i];
        const uint32_t* c = results->pairs[i];
        const uint32_t* d = results->extras[i];
        uint32_t* w = destination->records[i];
        w[0] = a[0];
        w[1] = a[1];
        w[2] = a[2];
        w[3] = a[3];
        w[4] = a[5];
        w[5] = a[6];
        w[6] = a[7];
        w[7] = a[4];
        w[12] = c[1];
        w[13] = c[0];
        w[16] = b[0];
        w[17] = b[1];
        w[18] = d[0];
        w[19] = b[2];
        w[20] = b[3];
        w[21] = d[2];
    }
    return S_OK;
}

HRESULT RotateFaceRecords(const FaceRecordList* source, uint32_t frameWidth, FaceRecordList* destination)
{
    if (source == nullptr || destination == nullptr || source->records == nullptr || destination->records == nullptr)
        return E_INVALIDARG;
    const uint32_t count = std::min(source->count, destination->capacity);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t* s = source->records[i];
        uint32_t* t = destination->records[i];
        const uint32_t x0 = s[0], y0 = s[1], x1 = s[2], y1 = s[3];
        t[0] = y0;
        t[1] = frameWidth - x1;
        t[2] = y1;
        t[3] = frameWidth - x0;
        for (int w : {4, 5, 6, 7, 12, 13, 18, 21})
            t[w] = s[w];
        t[16] = s[17];
        t[17] = s[16];
        t[19] = s[20];
        t[20] = s[19];
    }
    destination->count = count;
    return S_OK;
}

}  // namespace Engine
