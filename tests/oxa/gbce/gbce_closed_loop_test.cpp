// Brightness-contrast on the simulated camera: on a window over a dark room the curve the ISP
// receives lifts the room (its rendered mean rises against the plain tuned curve) without
// clipping more of the frame, and stays monotone; on a grey card it stays near the plain curve.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../closed_loop_exposure.h"
#include "sim/qvsim/closed_loop.h"

namespace {

constexpr uint32_t kWidth = 208, kHeight = 156;

struct Picture {
    double room_mean = 0;        // luma over the lower part of the frame
    double clipped_share = 0;    // of all pixels at 250 or above
};

// The last frame rendered through the ISP as it stands, or with the tone curve given.
Picture Render(qvsim::ClosedLoop& loop, const std::vector<float>* tone)
{
    qvsim::IspSettings kept = loop.Model().Isp();
    if (tone != nullptr)
        loop.Model().Isp().tone = *tone;
    std::vector<uint8_t> nv12(kWidth * kHeight * 3 / 2);
    EXPECT_TRUE(loop.Model().Render(0x3231564E /* NV12 */, kWidth, kHeight, nv12.data(), kWidth));
    loop.Model().Isp() = kept;
    Picture p;
    uint64_t room = 0, rooms = 0, clipped = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint8_t v = nv12[y * kWidth + x];
            clipped += v >= 250;
            if (y >= kHeight * 62 / 100 && y < kHeight * 93 / 100 && x >= kWidth * 17 / 100 && x < kWidth * 83 / 100) {
                room += v;
                ++rooms;
            }
        }
    p.room_mean = static_cast<double>(room) / rooms;
    p.clipped_share = static_cast<double>(clipped) / (kWidth * kHeight);
    return p;
}

std::unique_ptr<qvsim::ClosedLoop> Loop(const char* file)
{
    qvsim::Scene scene;
    std::string error;
    EXPECT_TRUE(qvsim::LoadSceneFile(std::string(QV_SCENE_DIR) + "/" + file, &scene, &error)) << error;
    auto loop = qvsim::ClosedLoop::Create(scene, qvsim::LoopOptions{}, &error);
    EXPECT_TRUE(loop) << error;
    if (loop)
        qvtest::ExposeAtReference(*loop);
    return loop;
}

void ExpectMonotone(const std::vector<float>& tone)
{
    ASSERT_GE(tone.size(), 2u);
    for (size_t i = 1; i < tone.size(); ++i) {
        ASSERT_GE(tone[i], tone[i - 1]) << i;
        ASSERT_LE(tone[i], 1.0f) << i;
    }
    EXPECT_GE(tone[0], 0.0f);
}

TEST(GbceClosedLoop, TheDarkRoomOfABacklitSceneIsLifted)
{
    auto loop = Loop("backlit_window.json");
    ASSERT_TRUE(loop);
    const std::vector<qvsim::FrameRecord> frames = loop->Run(60);
    ASSERT_TRUE(frames.back().results & qvsim::kGbceResult);
    const std::vector<float> tone = loop->Model().Isp().tone;
    ExpectMonotone(tone);
    const std::vector<float> plain;  // the ISP's plain 1/2.2 curve, as tuned
    const Picture with = Render(*loop, nullptr), without = Render(*loop, &plain);
    // The exposure module already exposes for the room: the curve adds a few code values on top.
    EXPECT_GT(with.room_mean, without.room_mean + 2.0) << with.room_mean << " against " << without.room_mean;
    EXPECT_LE(with.clipped_share, without.clipped_share + 0.002);
}

TEST(GbceClosedLoop, AGreyCardKeepsItsLevel)
{
    auto loop = Loop("grey_card.json");
    ASSERT_TRUE(loop);
    loop->Run(60);
    ExpectMonotone(loop->Model().Isp().tone);
    const std::vector<float> plain;
    const Picture with = Render(*loop, nullptr), without = Render(*loop, &plain);
    EXPECT_NEAR(with.room_mean, without.room_mean, 0.25 * without.room_mean);
}

}  // namespace
