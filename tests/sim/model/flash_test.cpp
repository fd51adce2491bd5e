// The flash in the model's scene: its light falls off with the square of the depth and shows
// only in the frame it fires in. A 60 cd flash adds 60 lux at 1 m and 3.75 lux at 4 m.
#include <gtest/gtest.h>

#include "engine/converter/statistics_converter.h"
#include "sim/model/camera_model.h"

namespace {

using namespace qvsim;
namespace DS = qv::DriverStatistics;

// A grey subject at 1 m before a grey wall at 4 m, under 40 lux of tungsten light.
Scene DarkRoom()
{
    Scene s;
    s.illuminant.name = "A";
    IlluminantTemperature("A", &s.illuminant.cct);
    s.illuminant.lux = 40;
    s.background.reflectance = Rgb{0.18, 0.18, 0.18};
    s.background.depth_m = 4.0;
    Region subject;
    subject.x0 = 0.3;
    subject.y0 = 0.3;
    subject.x1 = 0.7;
    subject.y1 = 0.7;
    subject.reflectance = Rgb{0.18, 0.18, 0.18};
    subject.depth_m = 1.0;
    s.regions.push_back(subject);
    return s;
}

double Green(const Frame& f, int x, int y)
{
    const uint8_t* cell = &f.statistics[DS::kGridOffset + (size_t(y) * 64 + x) * DS::kRgbsCellBytes];
    return cell[0];  // Gr
}

TEST(Flash, LightsTheSubjectByTheInverseSquareOfItsDepthForOneFrame)
{
    ModelConfig config;
    config.noise = false;
    CameraModel m(DarkRoom(), config);
    // 16 ms at gain 8: the grey reads about 24 of 255 without the flash.
    m.SetSensor({1526, 0, 896, 256});
    m.NextFrame();
    m.NextFrame();
    const Frame& plain = m.NextFrame();
    const double subject = Green(plain, 32, 24), wall = Green(plain, 8, 24);
    ASSERT_GT(wall, 15.0);
    EXPECT_EQ(0.0, plain.flash_candela);

    m.FireFlash(Flash::kCandela);
    const Frame& lit = m.NextFrame();
    EXPECT_EQ(Flash::kCandela, lit.flash_candela);
    // 1 + 60 / 40 at 1 m; 1 + 3.75 / 40 at 4 m.
    EXPECT_NEAR(2.5, Green(lit, 32, 24) / subject, 0.1);
    EXPECT_NEAR(1.094, Green(lit, 8, 24) / wall, 0.05);

    const Frame& after = m.NextFrame();
    EXPECT_EQ(subject, Green(after, 32, 24));
}

TEST(Flash, LuxFallsOffWithTheSquareOfTheDepth)
{
    EXPECT_DOUBLE_EQ(60.0, FlashLux(60, 1.0));
    EXPECT_DOUBLE_EQ(15.0, FlashLux(60, 2.0));
    EXPECT_DOUBLE_EQ(6000.0, FlashLux(60, 0.0));  // nothing is closer than 10 cm
    EXPECT_DOUBLE_EQ(0.0, FlashLux(0, 1.0));
}

}  // namespace
