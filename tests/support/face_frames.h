// The two-face scene as the face tests see it: a camera model settled on it (exposed for an
// 18 % mean and white balanced for its light, as the loop would leave it), its NV12 frames, and
// frames turned by quarter turns. QV_SCENE_DIR names the scene folder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/model/camera_model.h"
#include "sim/model/scene.h"

namespace qv_test {

inline std::shared_ptr<qvsim::CameraModel> SettledTwoFaceModel(int framesAfter = 4)
{
    qvsim::Scene s;
    std::string error;
    EXPECT_TRUE(qvsim::LoadSceneFile(std::string(QV_SCENE_DIR) + "/two_faces.json", &s, &error)) << error;
    auto m = std::make_shared<qvsim::CameraModel>(s);
    m->NextFrame();
    const qvsim::GroundTruth truth = m->Last().truth;
    const double t = std::min(truth.exposure_reference, 30000.0);
    m->SetSensor(qvsim::SettingsFor(t, std::max(1.0, truth.exposure_reference / t), 1.0));
    m->Isp().wb_gains[0] = m->Isp().wb_gains[3] = 1.0f;
    m->Isp().wb_gains[1] = float(1.0 / truth.white_r_per_g);
    m->Isp().wb_gains[2] = float(1.0 / truth.white_b_per_g);
    for (int i = 0; i < framesAfter; ++i)
        m->NextFrame();
    return m;
}

inline std::vector<uint8_t> TwoFaceFrame(uint32_t w, uint32_t h)
{
    const std::shared_ptr<qvsim::CameraModel> m = SettledTwoFaceModel();
    std::vector<uint8_t> frame(size_t(w) * h * 3 / 2);
    EXPECT_TRUE(m->Render(qvsim::FourCC('N', 'V', '1', '2'), w, h, frame.data(), int32_t(w)));
    return frame;
}

// An NV12 frame turned clockwise by quarter turns.
inline std::vector<uint8_t> TurnNv12(const std::vector<uint8_t>& in, uint32_t w, uint32_t h, uint32_t turns)
{
    std::vector<uint8_t> out(in.size());
    const uint32_t ow = (turns & 1) ? h : w;
    auto plane = [&](const uint8_t* src, uint8_t* dst, uint32_t pw, uint32_t ph, uint32_t bytes) {
        const uint32_t opw = (turns & 1) ? ph : pw;
        for (uint32_t y = 0; y < ph; ++y)
            for (uint32_t x = 0; x < pw; ++x) {
                uint32_t nx = x, ny = y;
                if (turns == 1) {
                    nx = ph - 1 - y;
                    ny = x;
                }
                if (turns == 2) {
                    nx = pw - 1 - x;
                    ny = ph - 1 - y;
                }
                if (turns == 3) {
                    nx = y;
                    ny = pw - 1 - x;
                }
                std::copy_n(src + (size_t(y) * pw + x) * bytes, bytes, dst + (size_t(ny) * opw + nx) * bytes);
            }
    };
    plane(in.data(), out.data(), w, h, 1);
    plane(in.data() + size_t(w) * h, out.data() + size_t(ow) * ((turns & 1) ? w : h), w / 2, h / 2, 2);
    return out;
}

}  // namespace qv_test
