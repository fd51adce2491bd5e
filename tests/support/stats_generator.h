#ifndef QV_TESTS_SUPPORT_STATS_GENERATOR_H
#define QV_TESTS_SUPPORT_STATS_GENERATOR_H

// Builds statistics frames as the engine hands them to the 3A library: RGBS grids with simple
// scenes (uniform grey, ramps, colour patches, a bright top over texture), AF planes with
// texture and motion, driver histograms, weight grids, face regions, ISP parameters, a white
// point and a shading record. The frame owns every buffer its input points to.

#include <cstdint>
#include <deque>
#include <vector>

#include "qv/qv_oxa_statistics.h"

namespace qvtest {

struct RgbsCell {
    uint8_t gr, r, b, gb, fifth;
};

class StatsFrame {
public:
    explicit StatsFrame(uint64_t frame_id = 1, uint64_t timestamp = 1000);

    // One frame-parameter entry naming a statistics index, with an exposure record.
    qv_oxa_exposure_record& add_entry(uint32_t statistics_index, int32_t exposure_us = 10000,
                                      float analog_gain = 1.0f, float digital_gain = 1.0f);

    // RGBS grids, paired with the entries in order.
    std::vector<uint8_t>& add_rgbs(uint16_t width, uint16_t height, RgbsCell fill = {128, 128, 128, 128, 0});
    // AF grids; planes filled with `value`, either plane may be left out.
    qv_oxa_af_grid& add_af(uint16_t width, uint16_t height, int32_t value = 0, bool first_plane = true,
                           bool second_plane = true);
    // A driver histogram of `bins` bins in channels 0 to 3, with the given totals.
    qv_oxa_histogram& add_histogram(uint32_t bins, uint32_t total);

    void set_weight_grid(uint16_t width, uint16_t height, uint8_t value);
    std::vector<uint8_t>& weights() { return weights_; }
    void set_kind(uint32_t code);
    void add_face(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t seventh = 0);
    qv_oxa_isp_parameters& isp();
    void set_white_point(float x, float y);
    qv_oxa_frame_flags& flags();
    void set_shading(uint16_t width, uint16_t height, float value);

    // Scene patterns on grid i.
    void fill_uniform(size_t i, uint8_t level);
    void fill_ramp(size_t i);                         // horizontal: level = 255 x column / (width - 1)
    void fill_patches(size_t i, const std::vector<RgbsCell>& colours); // vertical bands
    void fill_bright_top(size_t i, uint16_t bright_rows, uint8_t bright, uint8_t texture_level);
    void set_cell(size_t i, uint16_t x, uint16_t y, RgbsCell cell);
    void set_rgbs_flags(size_t i, uint32_t flags) { grids_[i].grid.flags = flags; }
    std::vector<int32_t>& af_plane(size_t i, int plane) { return afs_[i].planes[plane]; }
    // AF texture (deterministic pseudo-random in [base, base + amplitude)) and motion (the
    // texture shifted by `shift` columns).
    void fill_af_texture(size_t i, int32_t base, int32_t amplitude, uint32_t seed, int shift = 0);

    const qv_oxa_statistics_input* input();
    uint64_t& frame_id() { return input_.frame_id; }

private:
    struct Grid {
        qv_oxa_rgbs_grid grid{};
        std::vector<uint8_t> cells;
    };
    struct Af {
        qv_oxa_af_grid grid{};
        std::vector<int32_t> planes[2];
    };
    struct Histogram {
        qv_oxa_histogram h{};
        std::vector<uint32_t> bins[4];
    };
    std::deque<qv_oxa_exposure_record> exposures_;
    std::vector<qv_oxa_frame_parameter_entry> entries_;
    std::deque<Grid> grids_;
    std::deque<Af> afs_;
    std::deque<Histogram> histograms_;
    std::vector<const qv_oxa_rgbs_grid*> grid_ptrs_;
    std::vector<const qv_oxa_af_grid*> af_ptrs_;
    std::vector<const qv_oxa_histogram*> histogram_ptrs_;
    std::vector<uint8_t> weights_;
    qv_oxa_weight_grid weight_grid_{};
    bool has_weights_ = false;
    qv_oxa_frame_kind kind_{};
    bool has_kind_ = false;
    std::vector<qv_oxa_roi> rois_;
    qv_oxa_roi_list roi_list_{};
    qv_oxa_isp_parameters isp_{};
    bool has_isp_ = false;
    qv_oxa_white_point white_point_{};
    bool has_white_point_ = false;
    qv_oxa_frame_flags flags_{};
    bool has_flags_ = false;
    std::vector<float> shading_planes_[4];
    qv_oxa_shading_record shading_{};
    bool has_shading_ = false;
    qv_oxa_frame_parameters parameters_{};
    qv_oxa_statistics_input input_{};
};

} // namespace qvtest

#endif
