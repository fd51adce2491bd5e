// White balance and the parameter adaptor over arbitrary tuning: the first byte picks which
// private record the rest of the input is (260 the white-balance record, 263 or 264 the
// parameter adaptor's), given a record header whose size is the input's. Both modules are made
// on a small characterisation and run over a few frames whose cells come from the input too;
// every result must stay finite and the modules must free cleanly.
#include <cmath>
#include <cstring>
#include <vector>

#include "fuzz_harness.h"
#include "oxa/awb/awb.h"
#include "oxa/pa/pa.h"
#include "oxa/statistics_context.h"
#include "oxa/statistics_input.h"
#include "oxa/tuning_context.h"
#include "tuning/oxa_tuning_records.h"

namespace {

constexpr uint16_t kW = 8, kH = 6;

uint8_t* RecordCopy(uint16_t id, const uint8_t* data, size_t size)
{
    const size_t total = (8 + size + 3) / 4 * 4;
    uint8_t* copy = static_cast<uint8_t*>(std::calloc(total, 1));
    QV_FUZZ_CHECK(copy != nullptr);
    const uint32_t s = static_cast<uint32_t>(total);
    std::memcpy(copy, &s, 4);
    copy[4] = 102;
    copy[6] = static_cast<uint8_t>(id);
    copy[7] = static_cast<uint8_t>(id >> 8);
    if (size != 0)
        std::memcpy(copy + 8, data, size);
    return copy;
}

bool Finite(const float* v, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

}  // namespace

QV_FUZZ_TARGET(awb_tuning)
{
    if (size < 1 || size > 1 << 16)
        return 0;
    static const uint16_t ids[3] = {260, 263, 264};
    const uint16_t id = ids[data[0] % 3];
    oxa_tuning_records* records = oxa_tuning_records_create();
    QV_FUZZ_CHECK(records != nullptr);
    uint8_t* copy = RecordCopy(id, data + 1, size - 1);
    if (oxa_tuning_record_parse(copy, records) != 0)
        std::free(copy);

    // A characterisation of the parts the modules read: sensor order, one black level, one
    // colour matrix.
    qv_cmc_t cmc{};
    qv_cmc_sensor sensor{};
    sensor.bayer_order = data[0] >> 2;
    cmc.sensor = &sensor;
    oxa_tuning_context context{};
    context.cmc = &cmc;
    context.records = records;
    oxa_statistics_context* sc = oxa_statistics_context_create(&context);
    oxa_statistics_store* store = oxa_statistics_init(sc != nullptr ? &sc->calibration : nullptr, kW, kH, 1,
                                                      nullptr, nullptr);
    void* awb = oxa_awb_module_ops.init(&context, store, nullptr, kW, kH, nullptr, nullptr);
    void* pa = oxa_pa_module_ops.init(&context, nullptr, nullptr);

    std::vector<uint8_t> cells(kW * kH * QV_OXA_RGBS_CELL_BYTES);
    for (size_t i = 0; i < cells.size(); ++i)
        cells[i] = data[(i * 7 + 1) % size];
    qv_oxa_rgbs_grid grid{cells.data(), kW, kH, 0};
    const qv_oxa_rgbs_grid* grids[1] = {&grid};
    qv_oxa_exposure_record exposure{10000, 1.0f + data[size - 1] / 16.0f, 1.0f, 0.0f, 10000, 0, {}, 100};
    qv_oxa_frame_parameter_entry entry{};
    entry.exposure = &exposure;
    qv_oxa_frame_parameters parameters{};
    parameters.entries = &entry;
    parameters.entry_count = 1;
    qv_oxa_statistics_input in{};
    in.frame_parameters = &parameters;
    in.rgbs_grids = grids;
    in.rgbs_grid_count = 1;
    const uint32_t range[2] = {data[size / 2] * 40u, data[size / 3] * 60u};
    const int32_t point[2] = {static_cast<int32_t>(data[size / 4]) * 40, 8191};
    for (uint32_t frame = 0; frame < 6; ++frame) {
        in.frame_id = frame + 1;
        in.timestamp = 1000000 + 70000ull * frame;
        oxa_statistics_slot* slot = nullptr;
        oxa_statistics_take(store, nullptr, &in, &slot);
        if (awb != nullptr) {
            const uint32_t mode = (data[frame % size] + frame) % 15;
            oxa_awb_module_ops.run(slot, awb, frame % 4, mode, range, point, frame == 3 ? 0.2f : -1.0f);
            const qv_oxa_awb_results* r = static_cast<const qv_oxa_awb_results*>(awb);
            QV_FUZZ_CHECK(Finite(&r->accurate_r_per_g, 4) && std::isfinite(r->distance_from_convergence));
        }
        if (pa != nullptr) {
            const qv_oxa_awb_results* r = awb != nullptr ? static_cast<const qv_oxa_awb_results*>(awb) : nullptr;
            oxa_pa_module_ops.run(store, pa, &context, slot, r, &exposure, nullptr);
            const qv_oxa_pa_results* p = *static_cast<qv_oxa_pa_results* const*>(pa);
            QV_FUZZ_CHECK(Finite(p->color_matrix, 9) && Finite(p->black_level, 4) && Finite(&p->saturation_factor, 1));
            if (p->matrix_set != nullptr && p->matrix_set->count != 0)
                qv_fuzz::Touch(p->matrix_set->matrices, 36ull * p->matrix_set->count);
        }
    }
    oxa_awb_module_ops.deinit(awb);
    oxa_pa_module_ops.deinit(pa);
    oxa_statistics_deinit(store);
    oxa_statistics_context_free(sc);
    oxa_tuning_records_free(records);
    return 0;
}
