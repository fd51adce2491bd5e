// libFuzzer harness of the video stabiliser's outside input: a configuration record, a tuning
// record 706, a distortion grid header, and the driver's corner statistics buffer, run through
// the converter, the stabiliser and the morph table for a few frames. Whatever the bytes say,
// every call answers one of its codes, and a table handed out lies inside its allocation (the
// sanitizers see any read or write past it).
#include <cstring>
#include <vector>

#include "fuzz_harness.h"
#include "fuzz_reader.h"
#include "qv/qv_dvs.h"
#include "qv/qv_log.h"
#include "qv/qv_mkn.h"

namespace {

bool KnownCode(int32_t code)
{
    return code == 0 || code == 4 || code == 8 || code == 32;
}

}  // namespace

QV_FUZZ_TARGET(dvs_inputs)
{
    static const bool quiet = [] {
        const qv_log_env env = {nullptr, nullptr, nullptr};
        return qv_log_init(&env) == 0;
    }();
    QV_FUZZ_CHECK(quiet);
    qv_fuzz::Reader in{data, size};
    const uint8_t frames = static_cast<uint8_t>(in.u8() % 4 + 1);
    const uint16_t lens = in.u16();

    qv_dvs_configuration config;
    const std::vector<uint8_t> config_bytes = in.bytes(sizeof(config));
    std::memcpy(&config, config_bytes.data(), sizeof(config));
    float zoom;
    const uint32_t zoom_bits = in.u32();
    std::memcpy(&zoom, &zoom_bits, sizeof(zoom));

    // Record 706 with a payload of the input's choosing (its size too); the iteration count is
    // kept small so a case stays quick.
    const uint8_t tuning_size = in.u8() % 40;
    std::vector<uint8_t> tuning = in.bytes(tuning_size);
    if (tuning.size() >= 10) {
        tuning[8] %= 32;
        tuning[9] = 0;
    }
    qv_mkn* mkn = qv_mkn_init(1, 128, 0);
    QV_FUZZ_CHECK(mkn != nullptr);
    if (!tuning.empty())
        qv_mkn_add_record(mkn, 2, 706, tuning.data(), static_cast<uint32_t>(tuning.size()), nullptr);
    const qv_binary_data blob = qv_mkn_prepare(mkn, 0);

    // Grids of millions of points are valid but make a case take seconds: keep cells sizeable.
    if (config.chroma_cell_width > 0 && config.chroma_cell_width < 16)
        config.chroma_cell_width += 16;
    if (config.chroma_cell_height > 0 && config.chroma_cell_height < 8)
        config.chroma_cell_height += 8;
    if (config.luma_cell_width > 0 && config.luma_cell_width < 16)
        config.luma_cell_width += 16;
    if (config.luma_cell_height > 0 && config.luma_cell_height < 8)
        config.luma_cell_height += 8;

    qv_dvs_handle* h = nullptr;
    QV_FUZZ_CHECK(qv_dvs_init(&h, &blob, nullptr) == 0 && h != nullptr);
    const int32_t configured = qv_dvs_config(h, &config, zoom);
    QV_FUZZ_CHECK(KnownCode(configured));

    // A distortion grid of the input's header over a buffer as large as the header claims.
    qv_dvs_distortion_config d;
    d.x_offset = static_cast<int16_t>(in.u16());
    d.y_offset = in.u16();
    d.grid_width = static_cast<int16_t>(in.u8() % 40 - 2);
    d.grid_height = static_cast<int16_t>(in.u8() % 40 - 2);
    d.cell_width = in.u16();
    d.cell_height = in.u16();
    d.reserved = 0;
    const size_t points = d.grid_width > 0 && d.grid_height > 0 ? size_t(d.grid_width) * size_t(d.grid_height) : 0;
    std::vector<float> grid(points ? points : 1);
    for (float& g : grid)
        g = static_cast<float>(static_cast<int8_t>(in.u8()));
    d.x_grid = grid.data();
    d.y_grid = grid.data();
    if (in.u8() & 1)
        QV_FUZZ_CHECK(KnownCode(qv_dvs_set_distortion_config(h, &d)));
    qv_dvs_zoom_region region = {static_cast<int16_t>(in.u16()), static_cast<int16_t>(in.u16()),
                                 static_cast<int16_t>(in.u16()), static_cast<int16_t>(in.u16())};
    QV_FUZZ_CHECK(KnownCode(qv_dvs_set_digital_zoom_region(h, &region)));
    qv_dvs_set_digital_zoom_mode(h, in.u8() % 4);

    qv_me_corner* corner = nullptr;
    QV_FUZZ_CHECK(qv_me_corner_init(&corner) == 0);
    const qv_me_corner_resolution resolution = {config.input_width > 0 ? uint32_t(config.input_width) : 0u,
                                                config.input_height > 0 ? uint32_t(config.input_height) : 0u};
    QV_FUZZ_CHECK(KnownCode(qv_me_corner_config(corner, &resolution)));
    qv_me_corner_statistics* buffer = nullptr;
    QV_FUZZ_CHECK(qv_me_corner_allocate_statistics(&buffer) == 0);

    qv_dvs_morph_table* table = nullptr;
    QV_FUZZ_CHECK(KnownCode(qv_dvs_allocate_morph_table(h, &table)));
    for (uint8_t f = 0; f < frames; ++f) {
        const std::vector<uint8_t> raw = in.bytes(sizeof(*buffer));
        std::memcpy(buffer, raw.data(), sizeof(*buffer));
        qv_dvs_statistics* vectors = nullptr;
        const int32_t converted = qv_me_corner_convert_statistics(corner, buffer, &vectors);
        QV_FUZZ_CHECK(KnownCode(converted));
        QV_FUZZ_CHECK((converted == 0) == (vectors != nullptr));
        if (vectors != nullptr)
            QV_FUZZ_CHECK(vectors->vector_count <= QV_ME_CORNER_MAX_VECTORS);
        qv_dvs_statistics empty = {0, nullptr};
        QV_FUZZ_CHECK(KnownCode(qv_dvs_set_statistics(h, vectors ? vectors : &empty, nullptr, nullptr, nullptr)));
        QV_FUZZ_CHECK(KnownCode(qv_dvs_execute(h, lens)));
        if (table != nullptr)
            QV_FUZZ_CHECK(KnownCode(qv_dvs_get_morph_table(h, table)));
    }
    if (table != nullptr)
        qv_dvs_free_morph_table(table);
    qv_me_corner_free_statistics(buffer);
    qv_me_corner_deinit(corner);
    qv_dvs_deinit(h);
    qv_mkn_uninit(mkn);
    return 0;
}
