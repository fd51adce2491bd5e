// A white-balance module over a small hand-written tuning, with the statistics store it reads:
// the module's own functions can be called on its state, and frames go in as the engine hands
// them over.
#ifndef QV_TESTS_OXA_AWB_AWB_FIXTURE_H
#define QV_TESTS_OXA_AWB_AWB_FIXTURE_H

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "oxa/awb/awb.h"
#include "oxa/statistics_context.h"
#include "oxa/statistics_input.h"
#include "oxa/tuning_context.h"
#include "qv/qv_cmc.h"
#include "qv/qv_mkn.h"
#include "support/stats_generator.h"
#include "support/tuning_blob_writer.h"

namespace awbtest {

constexpr uint16_t kGridW = 16, kGridH = 12;

// A straight locus along (-0.6, 0.8), in values the tuning holds exactly (1/1024): 3000 K at
// (820, 410), 4000 K 100 further, 6000 K 300 further. Resampled at 31 entries, entry j lies at
// 3000 + 100 j kelvin and (820 - 6 j, 410 + 8 j) / 1024.
inline std::vector<qvtest::AwbWhite> StraightLocus()
{
    return {{3000, 820 / 1024.0, 410 / 1024.0}, {4000, 760 / 1024.0, 490 / 1024.0}, {6000, 640 / 1024.0, 650 / 1024.0}};
}

inline std::array<float, 2> StraightWhite(float j)
{
    return {(820.0f - 6.0f * j) / 1024.0f, (410.0f + 8.0f * j) / 1024.0f};
}

// Band half-widths of the straight locus, 30, 60 and 100 in 1/1024.
constexpr double kInner = 30 / 1024.0, kMiddle = 60 / 1024.0, kOuter = 100 / 1024.0;

struct Tuning {
    std::vector<qvtest::AwbSubTable> tables;
    std::vector<uint32_t> words = {260};  // block overrides: 260, then {index, bits} pairs
    std::vector<uint64_t> items8;
    std::vector<std::array<uint8_t, 18>> items18;
    std::array<uint8_t, 60> params{};
    bool with_record = true;

    Tuning()
    {
        tables.push_back({0, 0, qvtest::AwbItems(StraightLocus(), kInner, kMiddle, kOuter)});
        Set(AWB_W_TABLE_ENTRIES, 31u);
    }
    void Set(uint32_t word, uint32_t value) { words.insert(words.end(), {word, value}); }
    void SetFloat(uint32_t word, float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        Set(word, bits);
    }
    // One brightness-table entry {brightness, lower, upper kelvin}.
    void Brightness(uint32_t brightness, uint32_t lower, uint32_t upper)
    {
        const uint16_t n = uint16_t(params[2] | params[3] << 8);
        const uint32_t v[3] = {brightness, lower, upper};
        for (int k = 0; k < 3; ++k)
            for (int b = 0; b < 4; ++b)
                params[4 + 12 * n + 4 * k + b] = uint8_t(v[k] >> (8 * b));
        params[2] = uint8_t(n + 1);
    }
};

inline std::vector<uint8_t> Blob(const Tuning& t)
{
    qvtest::TuningBlobWriter w;
    w.Add(2, 100, qvtest::SensorPayload(4208, 3120, 10, 1));
    qvtest::ColourMatrix m{};
    m.x256 = 128;
    m.y256 = 128;
    m.first = {65536, 0, 0, 0, 65536, 0, 0, 0, 65536};
    m.second = m.first;
    w.Add(18, 100, qvtest::ColourMatricesPayload({m}, {}));
    if (t.with_record) {
        qvtest::Awb260 r;
        r.mode = 0;
        r.params = t.params;
        r.tables = t.tables;
        r.words = t.words;
        r.items8 = t.items8;
        r.items18 = t.items18;
        w.Add(260, 100, qvtest::AwbPayload(100, r));
    }
    return w.Blob();
}

class Module {
public:
    explicit Module(const Tuning& t, bool with_cmc = true) : bytes_(Blob(t))
    {
        tuning_ = qvtest::View(bytes_);
        cmc_ = with_cmc ? qv_cmc_parser_init(&tuning_) : nullptr;
        mkn_ = qv_mkn_init(1, 200000, 0);
        context_ = oxa_tuning_context_init(with_cmc ? &tuning_ : nullptr, nullptr, cmc_, nullptr, nullptr);
        stats_context_ = oxa_statistics_context_create(context_);
        store_ = oxa_statistics_init(&stats_context_->calibration, kGridW, kGridH, 2, nullptr, nullptr);
        state_ = static_cast<awb_state*>(
            oxa_awb_module_ops.init(context_, store_, nullptr, kGridW, kGridH, mkn_, nullptr));
    }
    ~Module()
    {
        oxa_awb_module_ops.deinit(state_);
        oxa_tuning_context_deinit(context_);
        oxa_statistics_deinit(store_);
        oxa_statistics_context_free(stats_context_);
        qv_cmc_parser_deinit(cmc_);
        qv_mkn_uninit(mkn_);
    }
    awb_state* s() { return state_; }

    // A new frame of one uniform grid, step_us after the last.
    qvtest::StatsFrame& Frame(qvtest::RgbsCell fill = {0, 0, 0, 0, 0})
    {
        timestamp_ += step_us;
        frames_.push_back(std::make_unique<qvtest::StatsFrame>(++frame_id_, timestamp_));
        qvtest::StatsFrame& f = *frames_.back();
        f.add_entry(0);
        f.add_rgbs(kGridW, kGridH, fill);
        return f;
    }
    // A frame of grey cells at the given ratios and green level.
    qvtest::StatsFrame& Grey(float r_per_g, float b_per_g, uint8_t g = 120)
    {
        return Frame({g, uint8_t(r_per_g * g + 0.5f), uint8_t(b_per_g * g + 0.5f), g, 0});
    }
    oxa_statistics_slot* Take(qvtest::StatsFrame& f) { return Take(*f.input()); }
    oxa_statistics_slot* Take(const qv_oxa_statistics_input& in)
    {
        oxa_statistics_slot* slot = nullptr;
        oxa_statistics_take(store_, nullptr, &in, &slot);
        return slot;
    }
    int32_t Run(qvtest::StatsFrame& f, uint32_t mode = 0, uint32_t frame_kind = 0, const uint32_t* range = nullptr,
                const int32_t* point = nullptr, float damping = -1.0f)
    {
        return oxa_awb_module_ops.run(Take(f), state_, frame_kind, mode, range, point, damping);
    }
    // The values of a makernote record of the given format.
    template <typename T>
    std::vector<T> Record(uint8_t format, uint16_t name)
    {
        qv_binary_data blob = qv_mkn_prepare(mkn_, 0);
        qv_mkn_record_header q{0, format, 0, name};
        if (qv_mkn_get_record(&blob, nullptr, &q, nullptr) != 0)
            return {};
        std::vector<T> v(q.size / sizeof(T));
        if (!v.empty())
            qv_mkn_get_record(&blob, nullptr, &q, v.data());
        return v;
    }

    uint64_t step_us = 33333;

private:
    std::vector<uint8_t> bytes_;
    qv_binary_data tuning_{};
    qv_cmc_t* cmc_ = nullptr;
    qv_mkn* mkn_ = nullptr;
    oxa_tuning_context* context_ = nullptr;
    oxa_statistics_context* stats_context_ = nullptr;
    oxa_statistics_store* store_ = nullptr;
    awb_state* state_ = nullptr;
    std::vector<std::unique_ptr<qvtest::StatsFrame>> frames_;
    uint64_t frame_id_ = 0;
    uint64_t timestamp_ = 1000000;
};

}  // namespace awbtest

#endif
