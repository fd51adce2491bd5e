// The exposure module over arbitrary tuning and persisted data. The input is: a u16 length n,
// n bytes read as one copy of private tuning record 261 over the default records, a u32 header
// word, and the rest as the persisted exposure record (any size). When the module accepts the
// tuning, a few frames built from the remaining bytes (grid cells, exposure, flicker mode,
// exposure count, window and point) run through it, with and without a sensor descriptor, and
// every planned exposure and the weight grid it hands out are read in full.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_harness.h"
#include "fuzz_reader.h"
#include "oxa/ae/ae_init.h"
#include "oxa/ae/ae_run.h"
#include "oxa/statistics_input.h"
#include "oxa/tuning_context.h"
#include "tuning/oxa_tuning_records.h"

namespace {

using qv_fuzz::Load16;
using qv_fuzz::Load32;
using qv_fuzz::Touch;

constexpr uint16_t kW = 24, kH = 18;

using Reader = qv_fuzz::Reader;

void CheckResults(const qv_oxa_ae_results* r)
{
    QV_FUZZ_CHECK(r != nullptr);
    QV_FUZZ_CHECK(r->exposure_count >= 1 && r->exposure_count <= 10);
    for (uint32_t i = 0; i < r->exposure_count; ++i) {
        const qv_oxa_ae_exposure_result& e = r->exposures[i];
        QV_FUZZ_CHECK(e.plan_length == 1 || e.plan_length == 4);
        Touch(e.exposure, sizeof(qv_oxa_exposure_parameters) * e.plan_length);
        Touch(e.sensor_exposure, sizeof(qv_oxa_sensor_exposure) * e.plan_length);
        Touch(e.plan_frame_ids, sizeof(uint32_t) * e.plan_length);
    }
    Touch(r->weight_grid->weights, uint64_t{r->weight_grid->width} * r->weight_grid->height);
    QV_FUZZ_CHECK(r->flash_count >= 1 && r->flash_count <= 2);
}

void RunFrames(ae_state* s, oxa_statistics_store* store, Reader& in)
{
    std::vector<uint8_t> cells(kW * kH * QV_OXA_RGBS_CELL_BYTES);
    const qv_exc_sensor_descriptor sensor = {436.18f, 4572, 3180, 60, 0, 256, 4, 8};
    for (uint64_t frame = 1; frame <= 4; ++frame) {
        const uint8_t base = in.u8();
        for (size_t c = 0; c < cells.size(); ++c)
            cells[c] = static_cast<uint8_t>(base + (in.n > 0 ? in.u8() : c * 7));
        qv_oxa_exposure_record exposure{};
        exposure.exposure_time_us = static_cast<int32_t>(in.u32() % 200000);
        exposure.analog_gain = 1.0f + static_cast<float>(in.u8() % 64) / 4.0f;
        exposure.digital_gain = 1.0f;
        qv_oxa_frame_parameter_entry entry{};
        entry.exposure = &exposure;
        qv_oxa_frame_parameters parameters{};
        parameters.entries = &entry;
        parameters.entry_count = 1;
        const qv_oxa_rgbs_grid grid = {cells.data(), kW, kH, 0};
        const qv_oxa_rgbs_grid* grids[1] = {&grid};
        qv_oxa_statistics_input input{};
        input.frame_id = frame;
        input.timestamp = frame * 33333;
        input.frame_parameters = &parameters;
        input.rgbs_grids = grids;
        input.rgbs_grid_count = 1;
        oxa_statistics_slot* slot = nullptr;
        oxa_statistics_take(store, nullptr, &input, &slot);

        const uint8_t mode = in.u8();
        const int32_t point[2] = {static_cast<int32_t>(in.u32() % 9000), static_cast<int32_t>(in.u32() % 9000)};
        const qv_oxa_rect window = {static_cast<int32_t>(in.u32() % 9000), 0, static_cast<int32_t>(in.u32() % 9000),
                                    8192};
        const int32_t features[5] = {2, 2, 2, 2, 2};
        ae_run_input run{};
        run.frame_kind = mode & 1u;
        run.metering_mode = (mode >> 1) & 3u;
        run.priority_mode = (mode >> 3) & 3u;
        run.flicker_mode = 1u + ((mode >> 5) % 3u);
        run.exposure_point = (mode & 0x80u) ? point : nullptr;
        run.exposure_window = (mode & 0x40u) ? &window : nullptr;
        run.features = (mode & 0x20u) ? features : nullptr;
        run.sensor_descriptor = (frame & 1u) ? &sensor : nullptr;
        run.ev_shift = static_cast<float>(static_cast<int8_t>(in.u8())) / 32.0f;
        run.exposure_count = 1u + in.u8() % 10u;
        run.damping_time = -1.0f;
        QV_FUZZ_CHECK(ae_run_internal(slot, s, &run) == 0);
        CheckResults(s->results);
    }
}

}  // namespace

QV_FUZZ_TARGET(ae_inputs)
{
    Reader in{data, size};
    const uint32_t n = uint32_t{in.u8()} | uint32_t{in.u8()} << 8;
    oxa_tuning_context context{};
    context.records = oxa_tuning_records_create();
    QV_FUZZ_CHECK(context.records != nullptr);
    if (n >= 8 && n <= in.n) {
        uint8_t* copy = static_cast<uint8_t*>(std::malloc(n));
        QV_FUZZ_CHECK(copy != nullptr);
        std::memcpy(copy, in.p, n);
        // The walk of a blob only hands over records whose size word fits what it holds.
        const uint32_t word = n & ~3u;
        std::memcpy(copy, &word, 4);
        copy[6] = 0x05;
        copy[7] = 0x01; // id 261
        if (oxa_tuning_record_parse(copy, context.records) != 0)
            std::free(copy);
        in.p += n;
        in.n -= n;
    }
    const uint32_t header = in.u32();
    oxad_module_input persisted{};
    std::memcpy(persisted.header, &header, 4);
    std::vector<uint8_t> rest(in.p, in.p + (in.n < 64 ? in.n : 64));
    persisted.data.data = rest.empty() ? nullptr : rest.data();
    persisted.data.size = static_cast<uint32_t>(rest.size());
    in.p += rest.size();
    in.n -= rest.size();
    oxad_handler oxad{};
    oxad.ae = &persisted;

    oxa_statistics_store* store = oxa_statistics_init(nullptr, kW, kH, 1, nullptr, nullptr);
    QV_FUZZ_CHECK(store != nullptr);
    ae_state* s = ae_init(&context, &oxad, store, nullptr, nullptr);
    if (s != nullptr) {
        RunFrames(s, store, in);
        qv_binary_data out{};
        ae_get_oxad_record(&out, s, 5);
        Touch(out.data, out.size);
        ae_deinit(s);
    }
    oxa_statistics_deinit(store);
    oxa_tuning_records_free(context.records);
    return 0;
}
