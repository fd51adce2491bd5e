// The face search on the two-face scene as the camera model renders it, upright and turned by
// each quarter turn, in NV12 and YUY2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/vision/core/face_finder.h"
#include "sim/model/camera_model.h"
#include "sim/model/scene.h"
#include "support/face_frames.h"

namespace {

using namespace qvsim;
using qvvision::Face;
using qvvision::Image;
using qvvision::Layout;

constexpr uint32_t kW = 640, kH = 480;
constexpr int kTolerance = 4;  // pixels

struct Box {
    int l, t, r, b;
};

// The scene's face rectangles on a 640 x 480 frame, which shows the sensor's middle 98.86 %
// across (the sensor is 4208 x 3120): x = (fx - 0.0057) / 0.98859 * 640, y = fy * 480.
// Left face [0.20, 0.25, 0.38, 0.60], right face [0.60, 0.30, 0.76, 0.62]; largest first.
constexpr Box kLeftFace = {126, 120, 242, 288};
constexpr Box kRightFace = {385, 144, 488, 298};

CameraModel& Model()
{
    static const std::shared_ptr<CameraModel> model = qv_test::SettledTwoFaceModel();
    return *model;
}

// The frame turned clockwise by a quarter turns, as bytes of one plane of 1 (luma), 2 (NV12
// chroma pairs) or 4 (YUY2 pixel pairs are turned as luma and chroma planes) bytes per sample.
using qv_test::TurnNv12;

Box Turn(const Box& b, uint32_t turns)
{
    switch (turns) {
    case 1: return {int(kH) - b.b, b.l, int(kH) - b.t, b.r};
    case 2: return {int(kW) - b.r, int(kH) - b.b, int(kW) - b.l, int(kH) - b.t};
    case 3: return {b.t, int(kW) - b.r, b.b, int(kW) - b.l};
    default: return b;
    }
}

void ExpectNear(const Face& f, const Box& want, const char* what)
{
    EXPECT_LE(std::abs(f.left - want.l), kTolerance) << what << " left " << f.left;
    EXPECT_LE(std::abs(f.top - want.t), kTolerance) << what << " top " << f.top;
    EXPECT_LE(std::abs(f.right - want.r), kTolerance) << what << " right " << f.right;
    EXPECT_LE(std::abs(f.bottom - want.b), kTolerance) << what << " bottom " << f.bottom;
}

TEST(VisionCore, FindsBothFacesAtEveryQuarterTurn)
{
    std::vector<uint8_t> frame(size_t(kW) * kH * 3 / 2);
    ASSERT_TRUE(Model().Render(FourCC('N', 'V', '1', '2'), kW, kH, frame.data(), int32_t(kW)));
    for (uint32_t turns = 0; turns < 4; ++turns) {
        SCOPED_TRACE(turns * 90);
        const std::vector<uint8_t> turned = TurnNv12(frame, kW, kH, turns);
        const uint32_t w = (turns & 1) ? kH : kW, h = (turns & 1) ? kW : kH;
        const Image image{turned.data(), turned.size(), w, h, Layout::kNv12, w, turns * 90};
        std::vector<Face> faces;
        ASSERT_TRUE(qvvision::FindFaces(image, {}, &faces));
        ASSERT_EQ(faces.size(), 2u);
        ExpectNear(faces[0], Turn(kLeftFace, turns), "left face");
        ExpectNear(faces[1], Turn(kRightFace, turns), "right face");
        for (const Face& f : faces) {
            EXPECT_GT(f.eyes.openness, 50);
            EXPECT_GT(f.mouth_width, 15);
        }
    }
}

TEST(VisionCore, YuyFramesAndTheLimitOnFaces)
{
    std::vector<uint8_t> frame(size_t(kW) * kH * 2);
    ASSERT_TRUE(Model().Render(FourCC('Y', 'U', 'Y', '2'), kW, kH, frame.data(), int32_t(kW * 2)));
    const Image image{frame.data(), frame.size(), kW, kH, Layout::kYuy2, kW * 2, 0};
    std::vector<Face> faces;
    ASSERT_TRUE(qvvision::FindFaces(image, {}, &faces));
    ASSERT_EQ(faces.size(), 2u);
    ExpectNear(faces[0], kLeftFace, "left face");
    ExpectNear(faces[1], kRightFace, "right face");
    // Upright eyes lie in the upper half, left of right.
    EXPECT_LT(faces[0].eyes.left_x, faces[0].eyes.right_x);
    EXPECT_LT(faces[0].eyes.left_y, (kLeftFace.t + kLeftFace.b) / 2);

    qvvision::SearchParams one;
    one.max_faces = 1;
    ASSERT_TRUE(qvvision::FindFaces(image, one, &faces));
    ASSERT_EQ(faces.size(), 1u);
    ExpectNear(faces[0], kLeftFace, "largest face");
}

TEST(VisionCore, RefusesFramesItCannotRead)
{
    std::vector<uint8_t> frame(size_t(kW) * kH * 3 / 2, 128);
    std::vector<Face> faces;
    const Image ok{frame.data(), frame.size(), kW, kH, Layout::kNv12, kW, 0};
    EXPECT_TRUE(qvvision::FindFaces(ok, {}, &faces));
    EXPECT_TRUE(faces.empty());
    Image shortBuffer = ok;
    shortBuffer.size -= 1;
    Image badRotation = ok;
    badRotation.rotation = 45;
    Image shortPitch = ok;
    shortPitch.pitch = kW - 2;
    for (const Image& bad : {shortBuffer, badRotation, shortPitch})
        EXPECT_FALSE(qvvision::FindFaces(bad, {}, &faces));
}

}  // namespace
