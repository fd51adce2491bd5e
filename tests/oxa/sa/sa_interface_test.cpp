// The shading adaptor through the 3A interface: the persisted table written by one instance is
// the one the next instance starts from, and a table of another tuning is not.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qv/qv_mkn.h"
#include "qv/qv_oxa.h"
#include "qv/qv_oxa_awb.h"
#include "qv/qv_oxa_sa.h"
#include "sa_fixture.h"
#include "support/stats_generator.h"

namespace qvtest {
namespace {

std::vector<uint8_t> Record(const qv_binary_data& oxad, uint16_t id)
{
    qv_mkn_record_header q{0, QV_MKN_FORMAT_U8, 0, id};
    if (qv_mkn_get_record(&oxad, nullptr, &q, nullptr) != 0)
        return {};
    std::vector<uint8_t> out(q.size);
    EXPECT_EQ(qv_mkn_get_record(&oxad, nullptr, &q, out.data()), 0);
    return out;
}

struct Instance {
    Instance(SaTuning& t, const qv_binary_data* oxad)
    {
        qv_binary_data blob = t.blob();
        h = qv_oxa_init(&blob, nullptr, oxad, 24, 18, 2, t.cmc(), nullptr);
    }
    ~Instance() { qv_oxa_deinit(h); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    // The persisted data as the engine stores it.
    std::vector<uint8_t> Persisted()
    {
        qv_binary_data out{};
        EXPECT_EQ(qv_oxa_get_oxad_data(h, &out), 0);
        const uint8_t* d = static_cast<const uint8_t*>(out.data);
        return std::vector<uint8_t>(d, d + out.size);
    }
    qv_oxa_handle* h;
};

SaTuningLayout Mode3()
{
    SaTuningLayout s;
    s.lights = {{3, k2800K, Flat(5000)}, {7, k6500K, Flat(6000)}};
    s.with_262 = true;
    s.mode = 3;
    return s;
}

// A payload edited in a persisted blob: the first correction of light 1's red plane.
std::vector<uint8_t> WithCorrection(const std::vector<uint8_t>& payload, uint16_t value)
{
    std::vector<uint8_t> p = payload;
    const size_t at = 296 + 9 * 7 * 8 + 9 * 7 * 2;
    std::memcpy(p.data() + at, &value, 2);
    return p;
}

std::vector<uint8_t> PersistedBlob(const std::vector<uint8_t>& header, const std::vector<uint8_t>& payload)
{
    qv_mkn* m = qv_mkn_init(0, 1u << 20, 0);
    qv_mkn_add_record(m, QV_MKN_FORMAT_U8, 8, header.data(), static_cast<uint32_t>(header.size()), nullptr);
    qv_mkn_add_record(m, QV_MKN_FORMAT_U8, 7, payload.data(), static_cast<uint32_t>(payload.size()), nullptr);
    qv_binary_data b = qv_mkn_prepare(m, 0);
    const uint8_t* d = static_cast<const uint8_t*>(b.data);
    std::vector<uint8_t> out(d, d + b.size);
    qv_mkn_uninit(m);
    return out;
}

TEST(SaInterface, PersistedTableSurvivesARestart)
{
    SaTuning t(Mode3());
    Instance first(t, nullptr);
    ASSERT_NE(first.h, nullptr);
    std::vector<uint8_t> stored = first.Persisted();
    qv_binary_data stored_view{stored.data(), static_cast<uint32_t>(stored.size())};
    const std::vector<uint8_t> header = Record(stored_view, 8);
    const std::vector<uint8_t> payload = Record(stored_view, 7);
    ASSERT_EQ(header.size(), 8u);
    ASSERT_EQ(payload.size(), 1328u);

    // A learnt correction of 1.5 on light 1's red corner comes back, and reaches the planes:
    // 6000 x 1536 / 1024 / 4096 against the plain 6000 / 4096 of the other cells.
    std::vector<uint8_t> learnt = PersistedBlob(header, WithCorrection(payload, 1536));
    qv_binary_data learnt_view{learnt.data(), static_cast<uint32_t>(learnt.size())};
    Instance second(t, &learnt_view);
    ASSERT_NE(second.h, nullptr);
    std::vector<uint8_t> again = second.Persisted();
    qv_binary_data again_view{again.data(), static_cast<uint32_t>(again.size())};
    EXPECT_EQ(Record(again_view, 7), WithCorrection(payload, 1536));

    StatsFrame f(1, 1000);
    f.add_entry(0);
    f.add_rgbs(24, 18, {100, 100, 100, 100, 0});
    ASSERT_EQ(qv_oxa_statistics_set(second.h, f.input()), 0);
    const qv_oxa_awb_results awb{1, 1, 1, 1, 6500, 0};
    qv_oxa_sa_input in{0, nullptr, &awb};
    qv_oxa_sa_results* out = nullptr;
    ASSERT_EQ(qv_oxa_sa_run(second.h, &in, &out), 0);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->updated, 1);
    EXPECT_FLOAT_EQ(out->planes[1][0] / out->planes[1][1], 1.5f);
    EXPECT_FLOAT_EQ(out->planes[0][0], out->planes[0][1]);

    // The same table under a tuning of other kinds starts neutral.
    SaTuningLayout other = Mode3();
    other.lights[1].kind = 8;
    SaTuning t2(other);
    Instance third(t2, &learnt_view);
    std::vector<uint8_t> neutral = third.Persisted();
    qv_binary_data neutral_view{neutral.data(), static_cast<uint32_t>(neutral.size())};
    const std::vector<uint8_t> p3 = Record(neutral_view, 7);
    ASSERT_EQ(p3.size(), 1328u);
    uint16_t v;
    std::memcpy(&v, p3.data() + 296 + 9 * 7 * 8 + 9 * 7 * 2, 2);
    EXPECT_EQ(v, 1024);
}

}  // namespace
}  // namespace qvtest
