// The driver's statistics through qv_oxa_statistics_set, every array in a heap buffer of exactly
// the size its count or geometry claims, so that the sanitizers see any read past what the
// caller handed over. The input drives the frame-parameter entries (statistics index, exposure,
// sensor exposure), the weight grid, the frame kinds, the RGBS and focus grids, the histograms,
// the ISP parameters with their matrix table and LUT planes, the ROI list, the white point and
// the shading record, over a few frames of one handle made from the default tuning.
#include <memory>
#include <vector>

#include "fuzz_harness.h"
#include "fuzz_oxa_session.h"
#include "fuzz_reader.h"
#include "qv/qv_oxa.h"
#include "qv/qv_oxa_statistics.h"

namespace {

using qv_fuzz::Reader;

// Owns every buffer of one frame's input.
struct Frame {
    std::vector<std::unique_ptr<uint8_t[]>> owned;

    template <typename T>
    T* Make(size_t count)
    {
        // Exactly count elements; a zero count still gets a distinct, empty allocation.
        owned.emplace_back(new uint8_t[count * sizeof(T) + (count == 0)]());
        return reinterpret_cast<T*>(owned.back().get());
    }
    template <typename T>
    T* Fill(Reader& in, size_t count)
    {
        T* out = Make<T>(count);
        std::vector<uint8_t> b = in.bytes(count * sizeof(T));
        if (!b.empty())
            std::memcpy(out, b.data(), b.size());
        return out;
    }
};

void BuildAndSet(qv_oxa_handle* h, Reader& in, uint64_t frame_id)
{
    Frame f;
    qv_oxa_statistics_input input{};
    input.frame_id = frame_id;
    input.timestamp = frame_id * 33333;
    const uint8_t parts = in.u8();

    if (parts & 1) {
        auto* params = f.Make<qv_oxa_frame_parameters>(1);
        params->entry_count = in.u8() % (QV_OXA_STATISTICS_INPUTS_MAX + 2);
        auto* entries = f.Make<qv_oxa_frame_parameter_entry>(params->entry_count);
        for (uint32_t i = 0; i < params->entry_count; ++i) {
            entries[i].statistics_index = in.u8() % (QV_OXA_STATISTICS_INPUTS_MAX + 2);
            const uint8_t has = in.u8();
            if (has & 1)
                entries[i].exposure = f.Fill<qv_oxa_exposure_record>(in, 1);
            if (has & 2)
                entries[i].sensor_exposure = f.Fill<qv_oxa_sensor_exposure>(in, 1);
        }
        params->entries = entries;
        if (in.u8() & 1) {
            auto* w = f.Make<qv_oxa_weight_grid>(1);
            w->width = in.u8() % 64;
            w->height = in.u8() % 64;
            w->weights = f.Fill<uint8_t>(in, size_t{w->width} * w->height);
            params->weight_grid = w;
        }
        params->kind_count = in.u8() % 4;
        params->kinds = f.Fill<qv_oxa_frame_kind>(in, params->kind_count);
        input.frame_parameters = params;
    }
    if (parts & 2)
        input.frame_flags = f.Fill<qv_oxa_frame_flags>(in, 1);

    input.rgbs_grid_count = in.u8() % (QV_OXA_STATISTICS_INPUTS_MAX + 2);
    auto** rgbs = f.Make<const qv_oxa_rgbs_grid*>(input.rgbs_grid_count);
    for (uint32_t i = 0; i < input.rgbs_grid_count; ++i) {
        if ((in.u8() & 7) == 0)
            continue;  // an absent grid
        auto* g = f.Make<qv_oxa_rgbs_grid>(1);
        g->width = in.u8() % 80;
        g->height = in.u8() % 64;
        g->flags = in.u8();
        g->cells = f.Fill<uint8_t>(in, size_t{g->width} * g->height * QV_OXA_RGBS_CELL_BYTES);
        rgbs[i] = g;
    }
    input.rgbs_grids = rgbs;

    input.af_grid_count = in.u8() % (QV_OXA_STATISTICS_INPUTS_MAX + 2);
    auto** af = f.Make<const qv_oxa_af_grid*>(input.af_grid_count);
    for (uint32_t i = 0; i < input.af_grid_count; ++i) {
        if ((in.u8() & 7) == 0)
            continue;
        auto* g = f.Make<qv_oxa_af_grid>(1);
        g->width = in.u8() % 40;
        g->height = in.u8() % 40;
        g->block_width = in.u16();
        g->block_height = in.u16();
        const uint8_t planes = in.u8();
        for (int p = 0; p < 2; ++p)
            if (planes & (1 << p))
                g->planes[p] = f.Fill<int32_t>(in, size_t{g->width} * g->height);
        af[i] = g;
    }
    input.af_grids = af;

    input.histogram_count = in.u8() % (QV_OXA_STATISTICS_INPUTS_MAX + 2);
    auto** hist = f.Make<const qv_oxa_histogram*>(input.histogram_count);
    for (uint32_t i = 0; i < input.histogram_count; ++i) {
        if ((in.u8() & 7) == 0)
            continue;
        auto* g = f.Make<qv_oxa_histogram>(1);
        g->bins = in.u16() % (QV_OXA_HISTOGRAM_BINS_MAX + 64);
        const uint8_t channels = in.u8();
        for (uint32_t c = 0; c < QV_OXA_HISTOGRAM_CHANNELS; ++c) {
            g->totals[c] = in.u32();
            if (channels & (1u << c))
                g->channels[c] = f.Fill<uint32_t>(in, g->bins);
        }
        hist[i] = g;
    }
    input.histograms = hist;

    if (parts & 4) {
        auto* isp = f.Fill<qv_oxa_isp_parameters>(in, 1);
        isp->matrix_set = nullptr;
        isp->lut = nullptr;
        if (in.u8() & 1) {
            auto* t = f.Make<qv_oxa_light_matrix_table>(1);
            t->count = in.u8() % 12;
            t->keys = f.Fill<float>(in, t->count);
            t->matrices = f.Fill<float>(in, size_t{t->count} * 9);
            isp->matrix_set = t;
        }
        if (in.u8() & 1) {
            auto* l = f.Make<qv_oxa_lut_planes>(1);
            l->width = in.u8() % 40;
            l->height = in.u8() % 40;
            for (int p = 0; p < 3; ++p)
                l->planes[p] = f.Fill<uint16_t>(in, size_t{l->width} * l->height);
            isp->lut = l;
        }
        input.isp_parameters = isp;
    }
    if (parts & 8) {
        auto* rois = f.Make<qv_oxa_roi_list>(1);
        rois->count = in.u8() % (QV_OXA_ROI_MAX + 6);
        rois->entries = f.Fill<qv_oxa_roi>(in, rois->count);
        input.roi_list = rois;
        input.roi_orientation = in.u8() % 8;
    }
    if (parts & 16)
        input.white_point = f.Fill<qv_oxa_white_point>(in, 1);
    if (parts & 32) {
        auto* s = f.Fill<qv_oxa_shading_record>(in, 1);
        s->width = in.u8() % 40;
        s->height = in.u8() % 40;
        for (int p = 0; p < 4; ++p)
            s->planes[p] = (in.u8() & 3) ? f.Fill<float>(in, size_t{s->width} * s->height) : nullptr;
        input.shading = s;
    }
    qv_oxa_statistics_set(h, &input);
}

}  // namespace

QV_FUZZ_TARGET(oxa_statistics)
{
    static qv_fuzz::OxaSession session;
    QV_FUZZ_CHECK(session.cmc != nullptr);
    qv_oxa_handle* h = qv_oxa_init(&session.tuning, nullptr, nullptr, 80, 60, QV_OXA_STATISTICS_INPUTS_MAX,
                                   session.cmc, nullptr);
    QV_FUZZ_CHECK(h != nullptr);
    Reader in{data, size};
    // The same id twice adds to a frame; a new id starts the next.
    for (uint64_t frame = 1; frame <= 3 && in.n > 0; ++frame) {
        BuildAndSet(h, in, frame);
        if (in.u8() & 1)
            BuildAndSet(h, in, frame);
    }
    qv_oxa_deinit(h);
    return 0;
}
