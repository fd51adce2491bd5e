// A 3A instance on the default tuning with the exposure module, and a small camera for it: a
// scene of per-cell reflectances whose cell values scale with the total exposure and clip at
// 255, with the exposure the module planned applied to the next frame.
#ifndef QV_TESTS_OXA_AE_AE_FIXTURE_H
#define QV_TESTS_OXA_AE_AE_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "qv/qv_exc.h"
#include "qv/qv_oxa.h"
#include "qv/qv_oxa_ae.h"
#include "support/stats_generator.h"
#include "support/tuning_blob_writer.h"

namespace qvtest {

// Cell levels at a total exposure of kReferenceTotal.
constexpr float kReferenceTotal = 10000.0f;

class AeFixture : public ::testing::Test {
protected:
    static constexpr uint16_t kW = 80, kH = 60;

    void SetUp() override
    {
        blob_ = DefaultTuningBlob();
        tuning_ = View(blob_);
        handle_ = qv_oxa_init(&tuning_, nullptr, nullptr, kW, kH, 1, nullptr, nullptr);
        ASSERT_NE(handle_, nullptr);
        scene_.assign(static_cast<size_t>(kW) * kH, 100.0f);
        input_.exposure_count = 1;
        input_.flicker_mode = 1;
        input_.damping_time = -1.0f;
        // A 13 MP sensor binned for video: 16.3 us lines, 2048 lines a frame.
        sensor_ = {280.0f, 4572, 2048, 60, 0, 256, 4, 8};
    }
    void TearDown() override { qv_oxa_deinit(handle_); }

    // Renders the scene at the exposure and feeds it; per-row gains model banding.
    void Feed(const qv_oxa_exposure_parameters& e, const std::vector<float>* row_gain = nullptr)
    {
        StatsFrame f(++frame_id_, timestamp_ += 33333);
        qv_oxa_exposure_record& rec = f.add_entry(0, e.exposure_time_us, e.analog_gain, e.digital_gain);
        rec.total_target_exposure = e.total_target_exposure;
        std::vector<uint8_t>& cells = f.add_rgbs(kW, kH);
        const float scale = static_cast<float>(e.exposure_time_us) * e.analog_gain * e.digital_gain / kReferenceTotal;
        double sum = 0;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const float g = row_gain != nullptr ? (*row_gain)[y] : 1.0f;
                const float v = std::min(255.0f, scene_[y * kW + x] * scale * g);
                const uint8_t b = static_cast<uint8_t>(v);
                uint8_t* c = &cells[(y * kW + x) * QV_OXA_RGBS_CELL_BYTES];
                c[0] = c[1] = c[2] = c[3] = b;
                c[4] = v >= 255.0f ? 255 : 0;
                sum += b;
            }
        mean_ = static_cast<float>(sum / (kW * kH));
        ASSERT_EQ(qv_oxa_statistics_set(handle_, f.input()), 0);
    }

    qv_oxa_ae_results* Run()
    {
        qv_oxa_ae_results* out = nullptr;
        EXPECT_EQ(qv_oxa_ae_run(handle_, &input_, &out), 0);
        return out;
    }

    // The exposure of the first planned step.
    static qv_oxa_exposure_parameters Planned(const qv_oxa_ae_results* r) { return r->exposures[0].exposure[0]; }

    // Runs frames from the exposure until the mean stays within tolerance of target for
    // `settle` frames; the frames it took, or -1. Records the mean of every frame.
    int Settle(qv_oxa_exposure_parameters e, float target, float tolerance, int frames, int settle = 10)
    {
        means_.clear();
        int inside = 0, first = -1;
        for (int i = 0; i < frames; ++i) {
            Feed(e);
            means_.push_back(mean_);
            if (std::abs(mean_ - target) <= tolerance * target) {
                if (inside++ == 0)
                    first = i;
                if (inside >= settle)
                    return first;
            } else {
                inside = 0;
            }
            e = Planned(Run());
        }
        return -1;
    }

    static qv_oxa_exposure_parameters Exposure(int32_t time_us, float gain = 1.0f)
    {
        qv_oxa_exposure_parameters e{};
        e.exposure_time_us = time_us;
        e.analog_gain = gain;
        e.digital_gain = 1.0f;
        e.total_target_exposure = static_cast<int32_t>(static_cast<float>(time_us) * gain);
        return e;
    }

    std::vector<uint8_t> blob_;
    qv_binary_data tuning_{};
    qv_oxa_handle* handle_ = nullptr;
    qv_oxa_ae_input input_{};
    qv_exc_sensor_descriptor sensor_{};
    std::vector<float> scene_;
    std::vector<float> means_;
    float mean_ = 0;
    uint64_t frame_id_ = 0;
    uint64_t timestamp_ = 0;
};

}  // namespace qvtest

#endif
