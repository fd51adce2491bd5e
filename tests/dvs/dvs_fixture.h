// Shared set-up of the stabiliser tests: configurations, a tuning blob with record 706, and a
// table that frees itself.
#ifndef QV_TESTS_DVS_FIXTURE_H
#define QV_TESTS_DVS_FIXTURE_H

#include <cstring>
#include <vector>

#include "qv/qv_dvs.h"
#include "qv/qv_mkn.h"

namespace dvstest {

// The engine's configuration for a pipe: envelope 4 x 4, luma cells 64 x 32, chroma cells
// 64 x 16, field 68 = 2, 30 frames per second.
inline qv_dvs_configuration EngineConfiguration(int32_t in_w, int32_t in_h, int32_t out_w, int32_t out_h,
                                                uint32_t mode = 0)
{
    qv_dvs_configuration c;
    std::memset(&c, 0, sizeof(c));
    c.mode = mode;
    c.input_width = in_w;
    c.input_height = in_h;
    c.output_width = out_w;
    c.output_height = out_h;
    c.envelope_x = c.envelope_y = 4;
    c.luma_cell_width = 64;
    c.luma_cell_height = 32;
    c.chroma_cell_width = 64;
    c.chroma_cell_height = 16;
    c.warp_check_margin = 2;
    c.frame_rate = 30;
    return c;
}

// A configuration whose crop scale is exactly 1: the margins take what the output leaves.
inline qv_dvs_configuration UnitScaleConfiguration(int32_t in_w, int32_t in_h, int32_t out_w, int32_t out_h,
                                                   uint32_t mode)
{
    qv_dvs_configuration c = EngineConfiguration(in_w, in_h, out_w, out_h, mode);
    c.margin_x = in_w - c.envelope_x - out_w;
    c.margin_y = in_h - c.envelope_y - out_h;
    return c;
}

// A tuning blob holding record 706 with the given payload.
class TuningBlob {
public:
    explicit TuningBlob(const std::vector<uint8_t>& payload) : mkn_(qv_mkn_init(1, 256, 0))
    {
        qv_mkn_add_record(mkn_, 2, 706, payload.data(), static_cast<uint32_t>(payload.size()), nullptr);
        blob_ = qv_mkn_prepare(mkn_, 0);
    }
    ~TuningBlob() { qv_mkn_uninit(mkn_); }
    TuningBlob(const TuningBlob&) = delete;
    TuningBlob& operator=(const TuningBlob&) = delete;
    const qv_binary_data* get() const { return &blob_; }

private:
    qv_mkn* mkn_;
    qv_binary_data blob_{};
};

// The 13 values of record 706 as little-endian bytes.
inline std::vector<uint8_t> Payload(const std::vector<uint16_t>& values)
{
    std::vector<uint8_t> out;
    for (uint16_t v : values) {
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
}

struct Table {
    qv_dvs_morph_table* t = nullptr;
    ~Table()
    {
        if (t)
            qv_dvs_free_morph_table(t);
    }
};

struct Handle {
    qv_dvs_handle* h = nullptr;
    ~Handle() { qv_dvs_deinit(h); }
};

}  // namespace dvstest

#endif
