// The focus module's construction over arbitrary tuning and persisted data, then a few runs.
// Input: a switch byte (bit 0 the private AF record, bit 1 the lens calibration, bits 2 and 3
// hand the stored blocks A and B back, bit 4 spoils their version), the record's 32 payload
// bytes, the calibration's 62 bytes, then bytes that fill the stored blocks and the frames
// (repeated as needed). Checks: the state always comes up or is switched off by its record,
// every position it reports stays within the driver's range, and a state restored from its own
// blocks stores the same bytes again.
#include <cstring>
#include <vector>

#include "fuzz_harness.h"
#include "oxa/af/af_internal.h"
#include "oxa/statistics_input.h"
#include "oxa/statistics_store.h"
#include "oxa/tuning_context.h"
#include "support/stats_generator.h"
#include "tuning/oxad_handler.h"

namespace {

struct Source {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t next()
    {
        if (size == 0)
            return 0;
        const uint8_t v = data[at % size];
        ++at;
        return v;
    }
};

std::vector<uint8_t> Stored(const oxa_af_state* s, uint32_t name)
{
    qv_binary_data r;
    af_get_oxad_record(&r, s, name);
    const uint8_t* p = static_cast<const uint8_t*>(r.data);
    return p != nullptr ? std::vector<uint8_t>(p, p + r.size) : std::vector<uint8_t>();
}

struct Persisted {
    std::vector<uint8_t> a, b;
    oxad_af_input input{};
    oxad_handler handler{};
    oxad_handler* Make(uint32_t version)
    {
        std::memcpy(input.header, &version, 4);
        std::memcpy(input.header + 4, &version, 4);
        input.block1 = {a.empty() ? nullptr : a.data(), uint32_t(a.size())};
        input.block2 = {b.empty() ? nullptr : b.data(), uint32_t(b.size())};
        handler.af = &input;
        return &handler;
    }
};

void RunFrames(oxa_af_state* s, Source& src)
{
    oxa_statistics_store* store = oxa_statistics_init(nullptr, 16, 12, 1, nullptr, nullptr);
    QV_FUZZ_CHECK(store != nullptr);
    for (uint64_t id = 1; id <= 4; ++id) {
        qvtest::StatsFrame f(id, 40000 * id);
        f.add_entry(0, 1000 + src.next() * 100);
        std::vector<uint8_t>& cells = f.add_rgbs(16, 12);
        for (uint8_t& c : cells)
            c = src.next();
        qv_oxa_af_grid& g = f.add_af(16, 12, 0, true, (src.next() & 1) != 0);
        for (int p = 0; p < 2; ++p)
            if (g.planes[p] != nullptr)
                for (int i = 0; i < 16 * 12; ++i)
                    g.planes[p][i] = int32_t(src.next()) << (src.next() % 24);
        oxa_statistics_slot* slot = nullptr;
        if (oxa_statistics_take(store, nullptr, f.input(), &slot) != 0 || slot == nullptr)
            continue;
        const qv_oxa_af_manual manual = {int32_t(src.next()) * 997 - 20000, int32_t(src.next()) * 13 - 500,
                                         int32_t(src.next()) * 331, uint8_t(src.next() % 5)};
        const int32_t region[4] = {src.next() * 40 - 500, src.next() * 40, src.next() * 64, src.next() * 64};
        const uint8_t sw = src.next();
        const int32_t lens = int32_t(src.next()) * 5 - 100;
        af_run_internal(slot, s, sw % 4, (sw >> 2) % 6, 2, (sw >> 5) & 1, 2, (sw & 0x80) ? region : nullptr, lens,
                        40000 * id - src.next() * 300, &manual, 0);
        QV_FUZZ_CHECK(s->results->lens_position >= 0);
        QV_FUZZ_CHECK(s->results->object_distance <= 10000);
    }
    oxa_statistics_deinit(store);
}

}  // namespace

QV_FUZZ_TARGET(af_init)
{
    Source src{data, size};
    const uint8_t sw = src.next();
    std::vector<uint8_t> record(40, 0);
    record[0] = 40;
    record[4] = 101;
    record[6] = 259 & 0xFF;
    record[7] = 259 >> 8;
    for (int i = 8; i < 40; ++i)
        record[i] = src.next();
    std::vector<uint8_t> optics(72, 0);
    optics[0] = 72;
    optics[4] = 100;
    optics[6] = 13;
    for (int i = 8; i < 70; ++i)
        optics[i] = src.next();
    uint16_t circle = 200;

    qv_cmc_t cmc{};
    if (sw & 2) {
        cmc.optics = reinterpret_cast<qv_cmc_optics*>(optics.data());
        cmc.optics_f_numbers = &circle;
    }
    oxa_tuning_context ctx{};
    ctx.cmc = &cmc;
    ctx.records = oxa_tuning_records_create();
    QV_FUZZ_CHECK(ctx.records != nullptr);
    if (sw & 1) {
        uint8_t* copy = static_cast<uint8_t*>(std::malloc(record.size()));
        std::memcpy(copy, record.data(), record.size());
        if (oxa_tuning_record_parse(copy, ctx.records) != 0)
            std::free(copy);
    }
    ctx.lens_table = oxa_lens_table_create(nullptr, &cmc, ctx.records);

    oxa_af_state* first = af_init(&ctx, nullptr, nullptr, nullptr);
    if (first != nullptr) {
        Persisted p;
        p.a = Stored(first, 2);
        p.b = Stored(first, 3);
        for (uint8_t& v : p.a)
            if (sw & 4)
                v = src.next();
        for (uint8_t& v : p.b)
            if (sw & 8)
                v = src.next();
        oxa_af_state* s = af_init(&ctx, p.Make((sw & 16) ? 0x150600u : AF_PERSIST_VERSION), nullptr, nullptr);
        QV_FUZZ_CHECK(s != nullptr);
        // Whatever was handed back, the blocks now stored restore to themselves.
        Persisted again;
        again.a = Stored(s, 2);
        again.b = Stored(s, 3);
        oxa_af_state* t = af_init(&ctx, again.Make(AF_PERSIST_VERSION), nullptr, nullptr);
        QV_FUZZ_CHECK(t != nullptr);
        QV_FUZZ_CHECK(Stored(t, 2) == again.a && Stored(t, 3) == again.b);
        af_deinit(t);

        af_bracket_internal(s, src.next() % 14, int32_t(src.next()) * 4, src.next() % 4);
        RunFrames(s, src);
        af_deinit(s);
    }
    af_deinit(first);
    std::free(ctx.lens_table);
    oxa_tuning_records_free(ctx.records);
    return 0;
}
