// The engine side of face detection: the detector's faces turned into the 3A library's face
// records on the engine's frame, and the engine facts the detector tests.
#pragma once

#include <memory>

#include "engine/engine_services.h"
#include "engine/face_services.h"
#include "qv/qv_oxa_statistics.h"

namespace Engine {

class CAdvCI3A;

// Null when the engine is not the 3A engine (the detector then reports to nobody).
std::unique_ptr<FaceEngineServices> MakeFaceHandOver(EngineServices* engine);

// The faces as 3A records: converted, one kept on the infrared kind, and the boxes mapped from
// the analysed frame (width x height) into the library's 0..8192 space. Count 0 clears.
struct FaceRecordsForThreeA {
    qv_oxa_roi records[kMaxReportedFaces];
    qv_oxa_roi_list list;
};
void MapFaceResults(const FaceResultView& faces, uint32_t width, uint32_t height, DeviceKind kind,
                    FaceRecordsForThreeA* out);

}  // namespace Engine
