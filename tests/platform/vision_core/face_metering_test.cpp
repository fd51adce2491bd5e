// The exposure meters the faces the face search finds in the pixels: on the camera model's
// closed loop, a face before a bright wall comes out brighter when the search's boxes go to
// the 3A library as regions of interest, each weighed by the search's confidence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/vision/core/face_finder.h"
#include "qv/qv_oxa_statistics.h"
#include "sim/qvsim/closed_loop.h"

namespace {

constexpr uint32_t kW = 640, kH = 480;
constexpr uint32_t kFrames = 90;
// The face in 0..1 of the frame (the scene file's box).
constexpr double kFace[4] = {0.38, 0.22, 0.62, 0.72};

qvsim::Scene Load(const std::string& name)
{
    qvsim::Scene scene;
    std::string error;
    EXPECT_TRUE(qvsim::LoadSceneFile(std::string(QV_SCENE_DIR) + "/" + name + ".json", &scene, &error)) << error;
    return scene;
}

enum class Faces { kNone, kSearch };

struct Outcome {
    double exposure = 0;      // final total exposure, microseconds x gains
    double face_luma = 0;     // mean luma of the face's middle on the last frame, 0..255
    uint32_t searches = 0;    // frames the search ran on
    uint32_t found = 0;       // of those, frames it found the face on
};

double MeanLuma(const std::vector<uint8_t>& frame, const double (&box)[4])
{
    // The middle half of the box: skin, not the wall around the ellipse.
    const uint32_t x0 = uint32_t((box[0] * 0.75 + box[2] * 0.25) * kW), x1 = uint32_t((box[0] * 0.25 + box[2] * 0.75) * kW);
    const uint32_t y0 = uint32_t((box[1] * 0.75 + box[3] * 0.25) * kH), y1 = uint32_t((box[1] * 0.25 + box[3] * 0.75) * kH);
    double sum = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
            sum += frame[size_t(y) * kW + x];
    return sum / double((x1 - x0) * (y1 - y0));
}

Outcome RunLoop(Faces faces)
{
    qvsim::LoopOptions options;
    options.faces_as_rois = false;
    std::unique_ptr<qvsim::ClosedLoop> loop;
    std::vector<uint8_t> frame(size_t(kW) * kH * 3 / 2);
    std::vector<qv_oxa_roi> rois;
    qv_oxa_roi_list list = {};
    Outcome out;
    uint32_t index = 0;
    if (faces == Faces::kSearch) {
        // Every fifth frame the search looks at the frame as the camera shows it; the boxes it
        // found stay the regions until the next search, as the detector's results do.
        options.after_stage = [&](qvsim::LoopStage stage, qv_oxa_statistics_input* input) {
            if (stage != qvsim::kStageInput || input == nullptr)
                return;
            if (index++ % 5 == 4) {
                ASSERT_TRUE(loop->Model().Render(qvsim::FourCC('N', 'V', '1', '2'), kW, kH, frame.data(), int32_t(kW)));
                const qvvision::Image image = {frame.data(), frame.size(), kW, kH, qvvision::Layout::kNv12, kW, 0};
                std::vector<qvvision::Face> found;
                ASSERT_TRUE(qvvision::FindFaces(image, {}, &found));
                ++out.searches;
                out.found += found.empty() ? 0 : 1;
                rois.clear();
                for (const qvvision::Face& f : found) {
                    qv_oxa_roi roi = {};
                    roi.left = f.left * QV_OXA_ROI_SPACE / int32_t(kW);
                    roi.top = f.top * QV_OXA_ROI_SPACE / int32_t(kH);
                    roi.right = f.right * QV_OXA_ROI_SPACE / int32_t(kW);
                    roi.bottom = f.bottom * QV_OXA_ROI_SPACE / int32_t(kH);
                    // The engine's record carries the detector's confidence in the seventh field.
                    roi.words[2] = uint32_t(f.confidence);
                    rois.push_back(roi);
                }
                list = {uint32_t(rois.size()), 0, rois.data()};
            }
            input->roi_list = rois.empty() ? nullptr : &list;
        };
    }
    std::string error;
    loop = qvsim::ClosedLoop::Create(Load("backlit_face"), options, &error);
    EXPECT_TRUE(loop) << error;
    if (!loop)
        return out;
    const std::vector<qvsim::FrameRecord> frames = loop->Run(kFrames);
    out.exposure = frames.back().total_exposure;
    EXPECT_TRUE(loop->Model().Render(qvsim::FourCC('N', 'V', '1', '2'), kW, kH, frame.data(), int32_t(kW)));
    out.face_luma = MeanLuma(frame, kFace);
    return out;
}

TEST(FaceMetering, TheExposureOpensUpForTheFacesTheSearchFinds)
{
    const Outcome none = RunLoop(Faces::kNone);
    const Outcome search = RunLoop(Faces::kSearch);
    std::printf("face luma: without faces %.1f (exposure %.0f), with the searched faces %.1f (%.0f), "
                "found on %u of %u searches\n",
                none.face_luma, none.exposure, search.face_luma, search.exposure, search.found, search.searches);
    ASSERT_GT(search.searches, 0u);
    EXPECT_EQ(search.found, search.searches);
    EXPECT_GT(search.exposure, none.exposure * 1.2);
    EXPECT_GT(search.face_luma, none.face_luma + 5);
}

}  // namespace
