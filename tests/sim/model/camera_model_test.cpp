// The model's physics against hand-worked values. The sensor's figures: 600 electrons per lux
// second for a reflectance of 1 (green), 6000 electrons full well = 959 DN above the black
// level of 64, 8-bit statistics = DN x 255 / 959; a line lasts 4572 / 436.18 = 10.4819 us.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/converter/statistics_converter.h"
#include "qv/qv_cmc.h"
#include "qv/qv_emd.h"
#include "sim/model/camera_model.h"
#include "support/tuning_blob_writer.h"

namespace {

using namespace qvsim;
namespace DS = qv::DriverStatistics;

Scene Flat(double reflectance, const char* light, double lux)
{
    Scene s;
    s.illuminant.name = light;
    IlluminantTemperature(light, &s.illuminant.cct);
    s.illuminant.lux = lux;
    s.background.reflectance = Rgb{reflectance, reflectance, reflectance};
    return s;
}

ModelConfig Quiet()
{
    ModelConfig c;
    c.noise = false;
    return c;
}

// Frame after the sensor took the settings (the delay is 2 frames); the model's last frame.
const Frame& Settle(CameraModel& m, const SensorSettings& s)
{
    m.SetSensor(s);
    m.NextFrame();
    m.NextFrame();
    return m.NextFrame();
}

const uint8_t* Cell(const Frame& f, int x, int y)
{
    return &f.statistics[DS::kGridOffset + (size_t(y) * 64 + x) * DS::kRgbsCellBytes];
}

// Coarse 763 lines = 7997.7 us, 1526 lines = 15995.4 us; analog code 768 = gain 4, 896 = 8.
TEST(SensorPhysics, DoublingExposureDoublesTheRawMeanUntilSaturation)
{
    CameraModel m(Flat(0.18, "D65", 300), Quiet());
    // 0.18 x 300 x 600 x 0.0079977 x 4 / 6000 = 0.17275 of full scale: 44.05 -> 44.
    const Frame& a = Settle(m, {763, 0, 768, 256});
    EXPECT_EQ(44, Cell(a, 32, 24)[0]);
    const double mean_a = a.mean_green;
    // Twice the time: 0.34550 -> 88.10 -> 88.
    const Frame& b = Settle(m, {1526, 0, 768, 256});
    EXPECT_EQ(88, Cell(b, 32, 24)[0]);
    EXPECT_EQ(0, Cell(b, 32, 24)[4]);
    EXPECT_NEAR(2.0, b.mean_green / mean_a, 0.002);
    // Gain 8 at 3052 lines (31990.8 us) asks for 1.38 of full scale in green: the green cells
    // clip at 255, red (x 1 / 2.05) and blue (x 1 / 1.5) do not, so half the pixels are
    // saturated (127.5 -> 128).
    const Frame& c = Settle(m, {3052, 0, 896, 256});
    EXPECT_EQ(255, Cell(c, 32, 24)[0]);
    EXPECT_EQ(255, Cell(c, 32, 24)[3]);
    EXPECT_LT(Cell(c, 32, 24)[1], 255);
    EXPECT_EQ(128, Cell(c, 32, 24)[4]);
}

TEST(SensorPhysics, SettingsShowAfterTheSensorDelay)
{
    CameraModel m(Flat(0.18, "D65", 300), Quiet());
    m.NextFrame();
    m.SetSensor({763, 0, 0, 256});
    EXPECT_NE(763, m.NextFrame().applied.coarse);
    EXPECT_EQ(763, m.NextFrame().applied.coarse);
    EXPECT_NEAR(7997.7, m.Last().exposure_us, 0.1);
}

TEST(SensorPhysics, GainsThatInvertTheLightMakeAGreyCardGrey)
{
    // Under A (a calibration light) grey gives R/G = 1 / 1.25 and B/G = 1 / 2.60.
    double rg = 0, bg = 0;
    ChannelRatios(2856, &rg, &bg);
    EXPECT_NEAR(0.8, rg, 1e-12);
    EXPECT_NEAR(1.0 / 2.6, bg, 1e-12);

    CameraModel m(Flat(0.18, "A", 300), Quiet());
    const Frame& f = Settle(m, {1526, 0, 768, 256});
    // Statistics before white balance: G 88.10, R 70.48 -> 70, B 33.88 -> 34.
    EXPECT_EQ(88, Cell(f, 32, 24)[0]);
    EXPECT_EQ(70, Cell(f, 32, 24)[1]);
    EXPECT_EQ(34, Cell(f, 32, 24)[2]);
    EXPECT_NEAR(0.8, f.truth.white_r_per_g, 1e-12);

    std::vector<uint8_t> nv12(64 * 48 * 3 / 2);
    ASSERT_TRUE(m.Render(FourCC('N', 'V', '1', '2'), 64, 48, nv12.data(), 64));
    const uint8_t* uv = &nv12[64 * 48 + 12 * 64 + 32];
    EXPECT_LT(uv[0], 118);  // warm light on this sensor: too little blue

    const float gains[4] = {1.0f, 1.25f, 2.6f, 1.0f};
    std::copy(gains, gains + 4, m.Isp().wb_gains);
    ASSERT_TRUE(m.Render(FourCC('N', 'V', '1', '2'), 64, 48, nv12.data(), 64));
    EXPECT_NEAR(128, uv[0], 1);
    EXPECT_NEAR(128, uv[1], 1);
}

TEST(SensorPhysics, FocusFiltersPeakAtTheInFocusPosition)
{
    Scene s = Flat(0.3, "D50", 500);
    s.background.depth_m = 0.5;  // in focus at 154 + 303 x 0.1 / 0.5 = 214.6 -> 215
    s.background.texture = Texture{150, 0.6};
    EXPECT_EQ(215, InFocusPosition(0.5));
    CameraModel m(s, Quiet());
    m.SetSensor({1526, 0, 0, 256});
    int best[2] = {0, 0};
    double peak[2] = {0, 0};
    for (int lens = 100; lens <= 400; lens += 5) {
        m.SetLensPosition(lens);
        const Frame& f = m.NextFrame();
        double sum[2] = {0, 0};
        for (size_t i = 0; i < 32u * 24u; ++i)
            for (int k = 0; k < 2; ++k) {
                const uint8_t* c = &f.statistics[DS::kAfOffset + i * 4 + 2 * k];
                sum[k] += c[0] | (c[1] << 8);
            }
        for (int k = 0; k < 2; ++k)
            if (sum[k] > peak[k]) {
                peak[k] = sum[k];
                best[k] = lens;
            }
    }
    EXPECT_EQ(215, best[0]);
    EXPECT_EQ(215, best[1]);
}

// Peak-to-peak of the green row means of a flickering frame against the same frame without.
double Banding(double exposure_us)
{
    Scene lit = Flat(0.2, "F2", 250), steady = lit;
    lit.flicker = Flicker{50, 0.6};
    CameraModel a(lit, Quiet()), b(steady, Quiet());
    const SensorSettings s = SettingsFor(exposure_us, 1.0, 1.0);
    const Frame& fa = Settle(a, s);
    const Frame& fb = Settle(b, s);
    double lo = 1e9, hi = -1e9;
    for (int y = 0; y < 48; ++y) {
        double sa = 0, sb = 0;
        for (int x = 0; x < 64; ++x) {
            sa += Cell(fa, x, y)[0];
            sb += Cell(fb, x, y)[0];
        }
        lo = std::min(lo, sa / sb);
        hi = std::max(hi, sa / sb);
    }
    return hi - lo;
}

TEST(SensorPhysics, FlickerBandsRowsUnlessTheExposureIsWholeLightPeriods)
{
    // 50 Hz mains: the light varies at 100 Hz. 10 ms holds one period whole (954 lines =
    // 9999.7 us); 5 ms holds half a period, so the rows swing by up to
    // 2 x 0.6 x sin(pi / 2) / (pi / 2) = 0.76 over the 3.3 periods a frame's rows span.
    EXPECT_LT(Banding(10000), 0.03);
    EXPECT_GT(Banding(5000), 0.5);
}

TEST(Statistics, CellsAverageTheirOwnPixels)
{
    // The grids are centred: 64 x 48 cells of 64 pixels from (56, 24); cell (32, 24) starts at
    // the sensor's centre, (2104, 1560).
    Scene s = Flat(0.0, "D65", 300);
    Region whole;
    whole.x0 = 2104.0 / 4208;
    whole.x1 = 2168.0 / 4208;
    whole.y0 = 1560.0 / 3120;
    whole.y1 = 1624.0 / 3120;
    whole.reflectance = Rgb{0.5, 0.5, 0.5};
    Region half = whole;
    half.y0 -= 64.0 / 3120;  // cell (32, 23), left half only
    half.y1 -= 64.0 / 3120;
    half.x1 = 2136.0 / 4208;
    s.regions = {whole, half};
    CameraModel m(s, Quiet());
    const Frame& f = Settle(m, {1526, 0, 0, 256});
    // 0.5 x 300 x 600 x 0.0159954 / 6000 = 0.23993: G 61.18 -> 61, R (1 / 2.05) 29.84 -> 30,
    // B (1 / 1.5) 40.79 -> 41.
    EXPECT_EQ(61, Cell(f, 32, 24)[0]);
    EXPECT_EQ(30, Cell(f, 32, 24)[1]);
    EXPECT_EQ(41, Cell(f, 32, 24)[2]);
    EXPECT_EQ(61, Cell(f, 32, 24)[3]);
    EXPECT_EQ(0, Cell(f, 31, 24)[0]);
    EXPECT_EQ(0, Cell(f, 33, 24)[0]);
    EXPECT_EQ(0, Cell(f, 32, 25)[0]);
    EXPECT_EQ(31, Cell(f, 32, 23)[0]);  // 30.59
}

TEST(EmbeddedData, DecodesToTheAppliedExposure)
{
    std::vector<uint8_t> blob = qvtest::DefaultTuningBlob();
    const qv_binary_data tuning = qvtest::View(blob);
    qv_cmc_t* cmc = qv_cmc_parser_init(&tuning);
    ASSERT_NE(nullptr, cmc);
    qv_emd_decoder* d = qv_emd_decoder_init(cmc);
    ASSERT_NE(nullptr, d);
    CameraModel m(Flat(0.18, "D65", 300), Quiet());
    const Frame& f = Settle(m, {1526, 0, 768, 512});
    const qv_binary_data data{const_cast<uint8_t*>(f.embedded.data()), static_cast<uint32_t>(f.embedded.size())};
    const qv_emd_line_geometry geometry{0, Sensor::kEmbeddedLineBytes};
    const qv_exc_sensor_descriptor sensor = SensorDescriptor();
    ASSERT_EQ(0, qv_emd_decoder_run(&data, &geometry, &sensor, d));
    EXPECT_EQ(1526, d->sensor_units.coarse_integration);
    EXPECT_EQ(768, d->sensor_units.analog_gain_code);
    EXPECT_EQ(512, d->sensor_units.digital_gain_code);
    EXPECT_EQ(15995, d->exposure.exposure_time_us);  // 1526 x 4572 / 436.18 = 15995.4
    EXPECT_FLOAT_EQ(4.0f, d->exposure.analog_gain);
    EXPECT_FLOAT_EQ(2.0f, d->exposure.digital_gain);
    EXPECT_EQ(static_cast<int32_t>(f.exposure_us), d->exposure.exposure_time_us);
    qv_emd_decoder_deinit(d);
    qv_cmc_parser_deinit(cmc);
}

}  // namespace

namespace {

TEST(Render, BandsOfRowsGiveTheSameBytesAsOneThreadAndKeepToTheirPitch)
{
    Scene s;
    std::string error;
    ASSERT_TRUE(LoadSceneFile(QV_SCENE_DIR "/two_faces.json", &s, &error)) << error;
    ModelConfig one;
    one.render_threads = 1;
    ModelConfig four;
    four.render_threads = 4;
    CameraModel a(s, one), b(s, four);
    a.NextFrame();
    b.NextFrame();
    // 328 x 240 at a pitch of 336: the 8 bytes past each row stay as they were.
    const uint32_t w = 328, h = 240, pitch = 336;
    for (const uint32_t fourcc : {FourCC('N', 'V', '1', '2'), FourCC('Y', 'U', 'Y', '2')}) {
        const uint32_t row = fourcc == FourCC('Y', 'U', 'Y', '2') ? 2 * w : w;
        const uint32_t p = fourcc == FourCC('Y', 'U', 'Y', '2') ? 2 * pitch : pitch;
        const size_t size = size_t(p) * (fourcc == FourCC('Y', 'U', 'Y', '2') ? h : h * 3 / 2);
        std::vector<uint8_t> x(size, 0xA5), y(size, 0x5A);
        ASSERT_TRUE(a.Render(fourcc, w, h, x.data(), int32_t(p)));
        ASSERT_TRUE(b.Render(fourcc, w, h, y.data(), int32_t(p)));
        for (size_t r = 0; r < size / p; ++r) {
            EXPECT_EQ(0, std::memcmp(&x[r * p], &y[r * p], row)) << "row " << r;
            EXPECT_EQ(0xA5, x[r * p + row]);
            EXPECT_EQ(0x5A, y[r * p + p - 1]);
        }
    }
    std::vector<uint8_t> small(64 * 48 * 2);
    EXPECT_FALSE(a.Render(FourCC('N', 'V', '2', '1'), 64, 48, small.data(), 64));
    EXPECT_FALSE(a.Render(FourCC('N', 'V', '1', '2'), 63, 48, small.data(), 64));
    EXPECT_FALSE(a.Render(FourCC('Y', 'U', 'Y', '2'), 64, 48, small.data(), 64));  // pitch below 2 x width
}

}  // namespace
