#include "engine/setup/face_hand_over.h"

#include <cstring>

#include "engine/setup/engine_3a.h"
#include "engine/setup/face_records.h"

namespace Engine {

namespace {

int32_t ToSpace(int32_t v, uint32_t extent)
{
    if (extent == 0)
        return 0;
    const int64_t s = int64_t(v) * QV_OXA_ROI_SPACE / int64_t(extent);
    return int32_t(s < 0 ? 0 : (s > QV_OXA_ROI_SPACE ? QV_OXA_ROI_SPACE : s));
}

class FaceHandOver final : public FaceEngineServices {
public:
    explicit FaceHandOver(CAdvCI3A* engine) : engine_(engine) {}

    void SetFaceResults(const FaceResultView& faces, uint32_t width, uint32_t height, uint32_t) override
    {
        FaceRecordsForThreeA mapped;
        MapFaceResults(faces, width, height, Kind(), &mapped);
        engine_->SetFaceResults(&mapped.list);
    }
    DeviceKind Kind() const override { return engine_->Config().deviceKind; }
    // The engine keeps no marked-frame mode and no overlay veto of its own.
    bool MarkedFramesOnly() const override { return false; }
    bool OverlayVetoed() const override { return false; }
    HRESULT GetSensorDescriptor(uint8_t (&descriptor)[164]) override
    {
        static_assert(sizeof(SensorDescriptor) == sizeof(descriptor), "descriptor");
        std::memcpy(descriptor, &engine_->Config().descriptor, sizeof(descriptor));
        return S_OK;
    }
    int32_t DeviceOrientation() const override { return engine_->DeviceOrientation(); }

private:
    CAdvCI3A* engine_;
};

}  // namespace

std::unique_ptr<FaceEngineServices> MakeFaceHandOver(EngineServices* engine)
{
    auto* main = dynamic_cast<CAdvCI3A*>(engine);
    if (main == nullptr)
        return nullptr;
    return std::make_unique<FaceHandOver>(main);
}

void MapFaceResults(const FaceResultView& faces, uint32_t width, uint32_t height, DeviceKind kind,
                    FaceRecordsForThreeA* out)
{
    std::memset(out, 0, sizeof(*out));
    out->list.entries = out->records;
    uint32_t count = faces.count < kMaxReportedFaces ? faces.count : kMaxReportedFaces;
    // The infrared camera meters one face.
    if (kind == DeviceKind::Infrared && count > 1)
        count = 1;
    static_assert(sizeof(qv_oxa_roi) == 100, "3A face record");
    uint32_t records[kMaxReportedFaces][25] = {};
    FaceRecordList list = {0, count, records};
    const FaceDetectorResults results = {count, faces.faces, faces.eyes, faces.smiles, faces.blinks};
    if (FAILED(ConvertFaceRecords(&results, &list)))
        return;
    for (uint32_t i = 0; i < list.count; ++i) {
        qv_oxa_roi& r = out->records[i];
        std::memcpy(&r, records[i], sizeof(r));
        r.left = ToSpace(int32_t(records[i][0]), width);
        r.top = ToSpace(int32_t(records[i][1]), height);
        r.right = ToSpace(int32_t(records[i][2]), width);
        r.bottom = ToSpace(int32_t(records[i][3]), height);
    }
    out->list.count = list.count;
}

}  // namespace Engine
