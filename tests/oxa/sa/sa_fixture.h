// Tuning for the shading adaptor's tests: a sensor record and a lens-shading record with a few
// lights on a small grid, and optionally the adaptor's private record, parsed into a tuning
// context as the 3A library makes it.
#ifndef QV_TESTS_OXA_SA_SA_FIXTURE_H
#define QV_TESTS_OXA_SA_SA_FIXTURE_H

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "oxa/sa/sa_internal.h"
#include "oxa/tuning_context.h"
#include "qv/qv_cmc.h"
#include "support/tuning_blob_writer.h"

namespace qvtest {

// Chromaticities (1/65536) whose McCamy temperature is the named one, to the kelvin.
struct Chromaticity {
    uint16_t x, y;
};
constexpr Chromaticity k2800K{29650, 26850};
constexpr Chromaticity k3000K{28654, 26483};
constexpr Chromaticity k4000K{24955, 24694};
constexpr Chromaticity k5000K{22658, 23495};
constexpr Chromaticity k5500K{21790, 22767};
constexpr Chromaticity k6500K{20499, 21561};

// A grid value of plane p at cell (x, y), 4096 = 1.0.
using GridFn = std::function<uint16_t(int plane, int x, int y)>;

inline GridFn Flat(uint16_t v = 4096)
{
    return [v](int, int, int) { return v; };
}

struct SaLight {
    uint16_t kind;
    Chromaticity c;
    GridFn grid = Flat();
    uint16_t scalar = 0;
};

struct SaTuningLayout {
    uint16_t width = 9, height = 7;
    std::vector<SaLight> lights;
    uint16_t bayer_order = 0;
    uint16_t sensor_width = 4000, sensor_height = 3000;
    bool with_262 = false;
    uint8_t version_262 = 101;
    uint16_t mode = 2, tolerance = 6553, period_ms = 1000, second_ms = 300;
    std::vector<std::pair<uint16_t, uint16_t>> falloff;
};

class SaTuning {
public:
    explicit SaTuning(const SaTuningLayout& layout)
    {
        TuningBlobWriter w;
        w.Add(2, 100, SensorPayload(layout.sensor_width, layout.sensor_height, 10, layout.bayer_order));
        std::vector<ActiveTable> tables;
        for (const SaLight& l : layout.lights) {
            ActiveTable t{l.kind, l.scalar, static_cast<uint32_t>(l.c.x) | (static_cast<uint32_t>(l.c.y) << 16), {}};
            for (int p = 0; p < 4; ++p)
                for (int y = 0; y < layout.height; ++y)
                    for (int x = 0; x < layout.width; ++x)
                        t.cells.push_back(l.grid(p, x, y));
            tables.push_back(t);
        }
        if (!tables.empty())
            w.Add(10, 100, ActiveShadingPayload(1, layout.width, layout.height, tables, {}));
        if (layout.with_262) {
            Bytes params;
            params.u16(layout.mode).u16(layout.tolerance).u16(layout.period_ms).u16(layout.second_ms);
            std::array<uint8_t, 8> p{};
            for (size_t i = 0; i < 8; ++i)
                p[i] = params.data()[i];
            w.Add(262, layout.version_262, ShadingAdaptorPayload(layout.version_262, p, 1, layout.falloff));
        }
        blob_ = w.Blob();
        qv_binary_data view = View(blob_);
        cmc_ = qv_cmc_parser_init(&view);
        context_ = oxa_tuning_context_init(&view, nullptr, cmc_, nullptr, nullptr);
    }
    ~SaTuning()
    {
        oxa_tuning_context_deinit(context_);
        qv_cmc_parser_deinit(cmc_);
    }
    SaTuning(const SaTuning&) = delete;
    SaTuning& operator=(const SaTuning&) = delete;

    oxa_tuning_context* context() { return context_; }
    const qv_cmc_t* cmc() const { return cmc_; }
    qv_binary_data blob() { return View(blob_); }

private:
    std::vector<uint8_t> blob_;
    qv_cmc_t* cmc_ = nullptr;
    oxa_tuning_context* context_ = nullptr;
};

// The block made by the module's init, freed with it.
struct SaModule {
    SaModule(oxa_tuning_context* c, struct oxad_handler* oxad = nullptr, uint32_t w = 24, uint32_t h = 18,
             qv_mkn* mkn = nullptr)
        : block(static_cast<sa_block*>(sa_init(c, oxad, w, h, mkn, nullptr)))
    {
    }
    ~SaModule() { sa_deinit(block); }
    SaModule(const SaModule&) = delete;
    SaModule& operator=(const SaModule&) = delete;
    sa_block* block;
};

}  // namespace qvtest

#endif
