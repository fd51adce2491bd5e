// The stabiliser's motion path: its maths kit, the rotation model, the classes and the sample
// consensus, and end to end the simulated camera's shaky pan, whose jitter it must reduce.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "corner_generator.h"
#include "dvs/dvs_internal.h"
#include "dvs/dvs_maths.h"
#include "dvs/dvs_random.h"
#include "dvs_fixture.h"
#include "qv/qv_log.h"
#include "sim/model/scene.h"

namespace {

using dvstest::Handle;
using dvstest::Table;

constexpr float kDegree = 3.1415927f / 180.0f;

float Angle(dvs_quat q)
{
    return 2.0f * std::atan2(std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z), q.w);
}

TEST(DvsMaths, SoftAngleLimit)
{
    const float r[3] = {0, 0, 10 * kDegree};
    const dvs_quat limited = dvs_quat_soft_limit(dvs_quat_from_rotation(r), 1.75f * kDegree);
    // 10 / (10 / 1.75 + 1) = 1.489 degrees.
    EXPECT_NEAR(Angle(limited) / kDegree, 1.489, 1e-3);
    const float zero[3] = {0, 0, 0};
    const dvs_quat id = dvs_quat_from_rotation(zero);
    EXPECT_EQ(id.x, 0.0f);
    EXPECT_EQ(id.w, 1.0f);
    EXPECT_EQ(dvs_quat_soft_limit(id, 1.0f).w, 1.0f);
    EXPECT_EQ(Angle(dvs_quat_soft_limit(dvs_quat_from_rotation(r), 0.0f)), 0.0f);
}

TEST(DvsMaths, QuaternionProductConjugateAndMatrix)
{
    const float r[3] = {0.1f, -0.2f, 0.3f};
    const dvs_quat q = dvs_quat_from_rotation(r);
    const dvs_quat e = dvs_quat_mul(q, dvs_quat_conj(q));
    EXPECT_NEAR(e.x, 0, 1e-6);
    EXPECT_NEAR(e.y, 0, 1e-6);
    EXPECT_NEAR(e.z, 0, 1e-6);
    EXPECT_NEAR(e.w, 1, 1e-6);
    float m[9], mt[9], p[9];
    dvs_quat_to_matrix(q, m);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            mt[3 * i + j] = m[3 * j + i];
    dvs_mat_mul(m, mt, p);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(p[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-6) << i;
    // Rotation about z by 90 degrees takes x to y.
    const float quarter[3] = {0, 0, 90 * kDegree};
    dvs_quat_to_matrix(dvs_quat_from_rotation(quarter), m);
    EXPECT_NEAR(m[3], 1.0f, 1e-6);
    EXPECT_NEAR(m[1], -1.0f, 1e-6);
}

TEST(DvsMaths, GivensAgreesWithTheNormalEquationsAndFlagsSingular)
{
    // y = 1 + 2 t - 0.5 t^2 at t = 0 ... 5, exactly.
    float a[18], y[6];
    for (int t = 0; t < 6; ++t) {
        a[3 * t] = 1;
        a[3 * t + 1] = float(t);
        a[3 * t + 2] = float(t * t);
        y[t] = 1 + 2.0f * t - 0.5f * t * t;
    }
    float x[3];
    EXPECT_EQ(dvs_least_squares(a, y, 6, 3, x), 0);
    EXPECT_NEAR(x[0], 1.0, 1e-4);
    EXPECT_NEAR(x[1], 2.0, 1e-4);
    EXPECT_NEAR(x[2], -0.5, 1e-4);
    // Two equal columns.
    float s[6] = {1, 1, 2, 2, 3, 3}, ys[3] = {1, 2, 3}, xs[2];
    EXPECT_EQ(dvs_least_squares(s, ys, 3, 2, xs), 8);
    float singular[9] = {1, 2, 3, 2, 4, 6, 0, 1, 0}, inv[9];
    EXPECT_EQ(dvs_mat_inverse(singular, inv), 32);
    EXPECT_EQ(dvs_soft_limit(1.0f, 0.0f), 0.0f);
    EXPECT_NEAR(dvs_soft_limit(0.001f, 1.0f), 0.001f, 1e-9);
    struct DeadZone {
        float x;
        int expected;
    } zones[] = {{0.5f, 0}, {-0.5f, 0}, {0.51f, 1}, {-0.51f, -1}};
    for (const DeadZone& z : zones)
        EXPECT_EQ(dvs_dead_zone(z.x, 0.5f), z.expected) << z.x;
}

qv_dvs_motion_vector Rotated(float x0, float y0, const float r[3], float a, float b)
{
    // The second ray parallel to (I + [r]x) (x0, y0, b), at depth a.
    const float vx = x0 - r[2] * y0 + r[1] * b, vy = r[2] * x0 + y0 - r[0] * b, vz = -r[1] * x0 + r[0] * y0 + b;
    return {x0, y0, a * vx / vz, a * vy / vz, 1.0f};
}

TEST(DvsRotationModel, TwoVectorsRecoverTheRotationAndTheScoreIsTheMeanSquaredDisplacement)
{
    const float r[3] = {0.004f, -0.01f, 0.02f};
    const qv_dvs_motion_vector v0 = Rotated(0.3f, -0.2f, r, 1.02f, 1.0f), v1 = Rotated(-0.4f, 0.25f, r, 1.02f, 1.0f);
    const qv_dvs_motion_vector* sample[2] = {&v0, &v1};
    float fit[3];
    ASSERT_TRUE(dvs_rotation_fit(sample, 2, 1.02f, 1.0f, fit));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(fit[i], r[i], 1e-5) << i;
    // Two unmoved vectors at the centre say nothing of the roll: singular.
    const qv_dvs_motion_vector centre = {0, 0, 0, 0, 1.0f};
    const qv_dvs_motion_vector* same[2] = {&centre, &centre};
    EXPECT_FALSE(dvs_rotation_fit(same, 2, 1.0f, 1.0f, fit));

    Handle h;
    ASSERT_EQ(qv_dvs_init(&h.h, nullptr, nullptr), 0);
    const float xs0[3] = {0.1f, -0.2f, 0.3f}, ys0[3] = {0.0f, 0.1f, -0.3f};
    const float dx[3] = {0.01f, -0.02f, 0.0f}, dy[3] = {0.0f, 0.01f, 0.03f};
    for (int k = 0; k < 3; ++k) {
        h.h->cand_x0[k] = xs0[k];
        h.h->cand_y0[k] = ys0[k];
        h.h->cand_x1[k] = xs0[k] + dx[k];
        h.h->cand_y1[k] = ys0[k] + dy[k];
    }
    h.h->motion.candidates = 3;
    const float zero[3] = {0, 0, 0};
    // (0.0001 + 0.0005 + 0.0009) / 3
    EXPECT_NEAR(dvs_rotation_score(h.h, zero, 1.0f, 1.0f), 0.0005, 1e-7);
}

// A stabiliser configured as the engine does for a 1920 x 1080 stream (960 x 540 in), with
// margins that leave a 768 x 416 output at crop scale 1.
class DvsRun : public ::testing::Test {
public:
    void Start(uint32_t mode)
    {
        // The converter traces every call; these runs convert hundreds of frames.
        const qv_log_env quiet = {nullptr, nullptr, nullptr};
        ASSERT_EQ(qv_log_init(&quiet), 0);
        ASSERT_EQ(qv_dvs_init(&h_.h, nullptr, nullptr), 0);
        const qv_dvs_configuration c = dvstest::UnitScaleConfiguration(960, 540, 768, 416, mode);
        ASSERT_EQ(qv_dvs_config(h_.h, &c, 1.0f), 0);
        ASSERT_EQ(qv_dvs_set_non_blank_ratio(h_.h, 1.0f), 0);
        ASSERT_EQ(qv_dvs_allocate_morph_table(h_.h, &t_.t), 0);
        ASSERT_EQ(qv_me_corner_init(&corner_), 0);
        const qv_me_corner_resolution r = {960, 540};
        ASSERT_EQ(qv_me_corner_config(corner_, &r), 0);
        qv_me_corner_statistics_config* cfg = nullptr;
        ASSERT_EQ(qv_me_corner_get_statistics_config(corner_, &cfg), 0);
        layout_ = *cfg;
        ASSERT_EQ(qv_me_corner_allocate_statistics(&buffer_), 0);
    }
    void Stop()
    {
        if (buffer_)
            qv_me_corner_free_statistics(buffer_);
        qv_me_corner_deinit(corner_);
        if (t_.t)
            qv_dvs_free_morph_table(t_.t);
        qv_dvs_deinit(h_.h);
        buffer_ = nullptr;
        corner_ = nullptr;
        t_.t = nullptr;
        h_.h = nullptr;
        rng_ = dvstest::Lcg(7);
        qv_log_deinit();
    }
    void TearDown() override { Stop(); }
    // One frame of the given global motion through converter, stabiliser and table.
    void Frame(const dvstest::Motion& m, const qv_dvs_frame_record* record = nullptr)
    {
        dvstest::FillCorners(layout_, 960, 540, m, rng_, buffer_);
        qv_dvs_statistics* s = nullptr;
        ASSERT_EQ(qv_me_corner_convert_statistics(corner_, buffer_, &s), 0);
        ASSERT_EQ(qv_dvs_set_statistics(h_.h, s, record, nullptr, nullptr), 0);
        ASSERT_EQ(qv_dvs_execute(h_.h, 0), 0);
        ASSERT_EQ(qv_dvs_get_morph_table(h_.h, t_.t), 0);
    }
    // The fetch offset at the output centre (chroma point 6, 13 sits on the input centre).
    double OffsetX() const { return t_.t->chroma_x[13 * t_.t->chroma_width + 6] / 256.0 - 480.0; }
    double OffsetY() const { return t_.t->chroma_y[13 * t_.t->chroma_width + 6] / 256.0 - 270.0; }

    Handle h_;
    Table t_;
    qv_me_corner* corner_ = nullptr;
    qv_me_corner_statistics* buffer_ = nullptr;
    qv_me_corner_statistics_config layout_{};
    dvstest::Lcg rng_{7};
};

TEST_F(DvsRun, WarmUpFramesEndWithNoCorrection)
{
    Start(4);
    for (int f = 1; f <= 15; ++f) {
        Frame({3.0 * (f % 2 ? 1 : -1), 1.0, 0.5, 10});
        EXPECT_EQ(OffsetX(), 0.0) << f;
        EXPECT_EQ(OffsetY(), 0.0) << f;
    }
}

TEST_F(DvsRun, TheConsensusDrawsOnlyWithTwentyCandidates)
{
    Start(4);
    for (int f = 1; f <= 16; ++f)
        Frame({2.0, 0.0, 0.5, 10});
    ASSERT_GE(h_.h->motion.candidates, 20u);
    const uint64_t before = dvs_random_draws();
    Frame({2.0, 0.0, 0.5, 10});
    EXPECT_EQ(dvs_random_draws() - before, 2000u);  // 1000 iterations of two draws

    // Twelve vectors: no draws.
    std::vector<qv_dvs_motion_vector> few(12);
    for (int i = 0; i < 12; ++i)
        few[i] = {-0.5f + 0.08f * i, 0.1f * (i % 4) - 0.2f, -0.49f + 0.08f * i, 0.1f * (i % 4) - 0.2f, 1.0f};
    qv_dvs_statistics s = {12, few.data()};
    ASSERT_EQ(qv_dvs_set_statistics(h_.h, &s, nullptr, nullptr, nullptr), 0);
    const uint64_t at = dvs_random_draws();
    ASSERT_EQ(qv_dvs_execute(h_.h, 0), 0);
    EXPECT_LT(h_.h->motion.candidates, 20u);
    EXPECT_EQ(dvs_random_draws(), at);
}

TEST_F(DvsRun, DirectionClassesCoverTheAxesAndEachOctant)
{
    Start(4);
    struct Case {
        float dx, dy;
        uint8_t expected;
    } cases[] = {{0.01f, 0, 0},      {0.01f, 0.01f, 1},   {0, 0.01f, 2},  {-0.01f, 0.01f, 3},
                 {-0.01f, 0, 4},     {-0.01f, -0.01f, 5}, {0, -0.01f, 6}, {0.01f, -0.01f, 7},
                 {0.01f, 0.002f, 0}, {0.002f, 0.01f, 2},  {0, 0, 8}};
    std::vector<qv_dvs_motion_vector> v;
    for (const Case& c : cases)
        v.push_back({0.1f, 0.1f, 0.1f + c.dx, 0.1f + c.dy, 1.0f});
    qv_dvs_statistics s = {static_cast<uint32_t>(v.size()), v.data()};
    ASSERT_EQ(qv_dvs_set_statistics(h_.h, &s, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(qv_dvs_execute(h_.h, 0), 0);
    for (size_t i = 0; i < v.size(); ++i)
        EXPECT_EQ(h_.h->dir_class[i], cases[i].expected) << cases[i].dx << "," << cases[i].dy;
}

TEST_F(DvsRun, AnEmptySetLeavesBothLimitsAtTheTunedEnds)
{
    Start(4);
    qv_dvs_statistics none = {0, nullptr};
    ASSERT_EQ(qv_dvs_set_statistics(h_.h, &none, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(qv_dvs_execute(h_.h, 0), 0);
    EXPECT_EQ(h_.h->dir_limit, 80.0f);
    EXPECT_EQ(h_.h->len_limit, 80.0f);
    EXPECT_EQ(h_.h->motion.candidates, 0u);
}

TEST_F(DvsRun, StillVectorsVoteOnlyWhenTheySpreadOverTheShare)
{
    struct Case {
        float spread;  // share of the output width and height the still points cover
        uint8_t vote;
    } cases[] = {{0.59f, 0}, {0.61f, 1}};
    for (const Case& c : cases) {
        Handle h;
        ASSERT_EQ(qv_dvs_init(&h.h, nullptr, nullptr), 0);
        const qv_dvs_configuration cfg = dvstest::UnitScaleConfiguration(960, 540, 768, 416, 4);
        ASSERT_EQ(qv_dvs_config(h.h, &cfg, 1.0f), 0);
        // The first base point, normalised: x_left = -384 / U, y_top = -208 / U.
        const float u = h.h->unit, x_left = -384.0f / u, y_top = -208.0f / u;
        std::vector<qv_dvs_motion_vector> v;
        for (int i = 0; i < 20; ++i) {
            const float x = x_left * c.spread * (1.0f - i / 9.5f), y = y_top * c.spread * (1.0f - i / 9.5f);
            v.push_back({x, y, x, y, 1.0f});
        }
        qv_dvs_statistics s = {static_cast<uint32_t>(v.size()), v.data()};
        ASSERT_EQ(qv_dvs_set_statistics(h.h, &s, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(qv_dvs_execute(h.h, 0), 0);
        EXPECT_EQ(h.h->motion.still_ring[0], c.vote) << c.spread;
    }
}

// F16: the axis filters (model 1) fit lines over row bands; vectors below every band leave no
// band, and the fit then gives no correction instead of dividing by zero.
TEST_F(DvsRun, AxisFitsWithoutABandGiveNoCorrection)
{
    Start(2);
    std::vector<qv_dvs_motion_vector> v;
    for (int i = 0; i < 30; ++i) {
        const float x = -0.6f + 0.04f * i;
        v.push_back({x, 0.45f, x + 0.01f, 0.452f, 1.0f});  // the rows end at 208 / U = 0.378
    }
    qv_dvs_statistics s = {static_cast<uint32_t>(v.size()), v.data()};
    for (int f = 0; f < 20; ++f) {
        ASSERT_EQ(qv_dvs_set_statistics(h_.h, &s, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(qv_dvs_execute(h_.h, 0), 0);
    }
    ASSERT_EQ(h_.h->motion.candidates, 30u);
    EXPECT_EQ(h_.h->motion.tx, 0.0f);
    EXPECT_EQ(h_.h->motion.ty, 0.0f);
    ASSERT_EQ(qv_dvs_get_morph_table(h_.h, t_.t), 0);
    EXPECT_EQ(OffsetX(), 0.0);
}

TEST_F(DvsRun, EveryModeKeepsTheTableFiniteAndInsideThePlacement)
{
    for (uint32_t mode : {2u, 3u, 4u, 5u, 6u, 10u, 100u, 200u}) {
        SCOPED_TRACE(mode);
        Stop();
        Start(mode);
        for (int f = 0; f < 80; ++f) {
            Frame({4.0 * std::sin(f * 1.3), 2.5 * std::cos(f * 0.9), 0.5, 8});
            for (uint32_t i = 0; i < t_.t->chroma_width * t_.t->chroma_height; ++i) {
                ASSERT_GE(t_.t->chroma_x[i], 0);
                ASSERT_LE(t_.t->chroma_x[i], 960 * 256);
                ASSERT_GE(t_.t->chroma_y[i], 0);
                ASSERT_LE(t_.t->chroma_y[i], 540 * 256);
            }
        }
    }
}

// The gain term of the final blend: the same vectors at other sensor gains give the same
// motion path, and the correction's departure from identity keeps its size up to a gain
// product of 8, two thirds of it at 16 (analogue 4 x digital 4), none from 32; a gain below 1
// on either side leaves the term out.
TEST_F(DvsRun, TheGainProductScalesTheCorrectionTowardIdentity)
{
    const auto run = [&](float analogue, float digital) {
        Stop();
        Start(4);
        qv_dvs_exposure_record exposure{};
        exposure.analogue_gain = analogue;
        exposure.digital_gain = digital;
        const qv_dvs_frame_list list = {nullptr, &exposure};
        qv_dvs_frame_record record{};
        record.list = &list;
        std::vector<float> departures;
        for (int f = 0; f < 80; ++f) {
            Frame({4.0 * std::sin(f * 1.3), 2.5 * std::cos(f * 0.9), 0.5, 8}, &record);
            for (int i = 0; i < 9; ++i)
                departures.push_back(h_.h->motion.final_m[i] - (i % 4 == 0 ? 1.0f : 0.0f));
        }
        return departures;
    };
    const std::vector<float> full = run(1.0f, 1.0f);
    float largest = 0;
    for (float v : full)
        largest = std::max(largest, std::fabs(v));
    ASSERT_GT(largest, 1e-3f);  // the path corrects something
    const struct {
        float analogue, digital;
        double share;
    } cases[] = {{2, 4, 1.0}, {4, 4, 1.0 - 8.0 / 24.0}, {4, 8, 0.0}, {0.5f, 64, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.analogue << " x " << c.digital);
        const std::vector<float> got = run(c.analogue, c.digital);
        ASSERT_EQ(got.size(), full.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], c.share * full[i], 2e-6 + 1e-4 * std::fabs(full[i])) << i;
    }
}

// The simulated camera's handheld pan: per frame the scene's camera offset (fractions of the
// field of view) moves every corner; the content's position on screen, accumulated motion less
// the table's fetch offset, should shake less than the camera does.
struct Jitter {
    double before = 0, after = 0;
};

Jitter RunShakyPan(DvsRun* run, std::vector<int32_t>* tables)
{
    qvsim::Scene scene;
    std::string error;
    EXPECT_TRUE(qvsim::LoadSceneFile(std::string(QV_SCENE_DIR) + "/handheld_pan.json", &scene, &error)) << error;
    const double dt = 1.0 / 30.0;
    double content_x = 0, content_y = 0;
    std::vector<double> raw_x, raw_y, out_x, out_y;
    qvsim::SceneState previous = qvsim::SceneAt(scene, 0, dt);
    for (uint32_t f = 1; f <= 240; ++f) {
        const qvsim::SceneState now = qvsim::SceneAt(scene, f, dt);
        // The camera turning right moves the content left.
        dvstest::Motion m;
        m.dx = -(now.offset_x - previous.offset_x) * 960.0;
        m.dy = -(now.offset_y - previous.offset_y) * 540.0;
        previous = now;
        content_x += m.dx;
        content_y += m.dy;
        run->Frame(m);
        if (tables)
            tables->insert(tables->end(), run->t_.t->chroma_x, run->t_.t->chroma_x + 13 * 27);
        if (f > 60) {
            raw_x.push_back(content_x);
            raw_y.push_back(content_y);
            out_x.push_back(content_x - run->OffsetX());
            out_y.push_back(content_y - run->OffsetY());
        }
    }
    // The second difference: zero for a steady pan, the shake's acceleration otherwise.
    const auto rms = [](const std::vector<double>& x, const std::vector<double>& y) {
        double sum = 0;
        for (size_t k = 1; k + 1 < x.size(); ++k) {
            const double ax = x[k] - 0.5 * (x[k - 1] + x[k + 1]), ay = y[k] - 0.5 * (y[k - 1] + y[k + 1]);
            sum += ax * ax + ay * ay;
        }
        return std::sqrt(sum / static_cast<double>(x.size() - 2));
    };
    return {rms(raw_x, raw_y), rms(out_x, out_y)};
}

TEST_F(DvsRun, TheShakyPanShakesLessAfterStabilisation)
{
    Start(4);
    const Jitter j = RunShakyPan(this, nullptr);
    std::printf("handheld pan: residual jitter %.3f px before, %.3f px after, reduced %.1fx\n", j.before, j.after,
                j.before / j.after);
    EXPECT_GT(j.before, 1.0);
    EXPECT_LT(j.after * 2.0, j.before);
}

TEST_F(DvsRun, RunsRepeatAfterInit)
{
    std::vector<int32_t> first, second;
    Start(4);
    RunShakyPan(this, &first);
    Stop();
    Start(4);
    RunShakyPan(this, &second);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second);
}

}  // namespace
