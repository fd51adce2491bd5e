/*
 * Collects the parts of a statistics frame in containers the frame owns, then links them into one
 * input structure. The add and set methods store values and sizes but leave the pointers alone;
 * input() fills those in, so it has to be called again after anything is added or resized. The
 * fill methods overwrite buffers in place and need a grid added beforehand. The returned input
 * points into the frame and is valid only as long as the frame lives.
 */
#include "support/stats_generator.h"

#include <cstring>

namespace qvtest {

StatsFrame::StatsFrame(uint64_t frame_id, uint64_t timestamp)
{
    input_.frame_id = frame_id;
    input_.timestamp = timestamp;
}

// entries_ and exposures_ grow together, and input() links them by index. The returned reference
// survives later calls because a deque does not move its elements on push_back.
qv_oxa_exposure_record& StatsFrame::add_entry(uint32_t statistics_index, int32_t exposure_us, float analog_gain,
                                              float digital_gain)
{
    qv_oxa_exposure_record e{};
    e.exposure_time_us = exposure_us;
    e.analog_gain = analog_gain;
    e.digital_gain = digital_gain;
    exposures_.push_back(e);
    qv_oxa_frame_parameter_entry entry{};
    entry.statistics_index = statistics_index;
    entries_.push_back(entry);
    return exposures_.back();
}

std::vector<uint8_t>& StatsFrame::add_rgbs(uint16_t width, uint16_t height, RgbsCell fill)
{
    grids_.emplace_back();
    Grid& g = grids_.back();
    g.grid.width = width;
    g.grid.height = height;
    // The stride of 5 used here and in set_cell has to equal QV_OXA_RGBS_CELL_BYTES, or cell
    // offsets and buffer size no longer match.
    g.cells.resize(static_cast<size_t>(width) * height * QV_OXA_RGBS_CELL_BYTES);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
        std::memcpy(&g.cells[i * 5], &fill, 5);
    return g.cells;
}

qv_oxa_af_grid& StatsFrame::add_af(uint16_t width, uint16_t height, int32_t value, bool first_plane,
                                   bool second_plane)
{
    afs_.emplace_back();
    Af& a = afs_.back();
    a.grid.width = width;
    a.grid.height = height;
    a.grid.block_width = static_cast<uint16_t>(width * 4);
    a.grid.block_height = static_cast<uint16_t>(height * 4);
    // A plane left out stays empty, which input() turns into a null pointer and fill_af_texture
    // skips.
    const bool present[2] = {first_plane, second_plane};
    for (int p = 0; p < 2; ++p)
        if (present[p])
            a.planes[p].assign(static_cast<size_t>(width) * height, value);
    return a.grid;
}

qv_oxa_histogram& StatsFrame::add_histogram(uint32_t bins, uint32_t total)
{
    histograms_.emplace_back();
    Histogram& h = histograms_.back();
    h.h.bins = bins;
    for (int ch = 0; ch < 4; ++ch) {
        h.bins[ch].resize(bins);
        // Bin 5 of channel 2 holds 2005; with up to 1000 bins no two channels share a value. The
        // totals are the caller's number, not the sum of the bins.
        for (uint32_t k = 0; k < bins; ++k)
            h.bins[ch][k] = k + 1000u * ch;
        h.h.totals[ch] = total;
    }
    return h.h;
}

void StatsFrame::set_weight_grid(uint16_t width, uint16_t height, uint8_t value)
{
    weights_.assign(static_cast<size_t>(width) * height, value);
    weight_grid_.width = width;
    weight_grid_.height = height;
    has_weights_ = true;
}

void StatsFrame::set_kind(uint32_t code)
{
    kind_.code = code;
    has_kind_ = true;
}

void StatsFrame::add_face(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t seventh)
{
    qv_oxa_roi roi{};
    roi.left = left;
    roi.top = top;
    roi.right = right;
    roi.bottom = bottom;
    roi.words[2] = seventh;
    rois_.push_back(roi);
}

qv_oxa_isp_parameters& StatsFrame::isp()
{
    // Only the first call writes the defaults, an identity matrix (ones at indices 0, 4 and 8) and
    // unit gains, so later calls keep the caller's edits.
    if (!has_isp_) {
        for (int i = 0; i < 9; ++i)
            isp_.colour_matrix[i] = (i % 4 == 0) ? 1.0f : 0.0f;
        for (float& g : isp_.wb_gains)
            g = 1.0f;
        has_isp_ = true;
    }
    return isp_;
}

void StatsFrame::set_white_point(float x, float y)
{
    white_point_.x = x;
    white_point_.y = y;
    has_white_point_ = true;
}

// Asking for the reference is enough to put the flags, all zero at first, into the frame.
qv_oxa_frame_flags& StatsFrame::flags()
{
    has_flags_ = true;
    return flags_;
}

void StatsFrame::set_shading(uint16_t width, uint16_t height, float value)
{
    for (auto& p : shading_planes_)
        p.assign(static_cast<size_t>(width) * height, value);
    shading_.width = width;
    shading_.height = height;
    shading_.valid = 1;
    has_shading_ = true;
}

void StatsFrame::set_cell(size_t i, uint16_t x, uint16_t y, RgbsCell cell)
{
    Grid& g = grids_[i];
    // i, x and y must lie inside the existing grids, as nothing here checks them. With width 4,
    // the cell at x = 1, y = 2 starts at byte (2 x 4 + 1) x 5 = 45.
    std::memcpy(&g.cells[(static_cast<size_t>(y) * g.grid.width + x) * 5], &cell, 5);
}

void StatsFrame::fill_uniform(size_t i, uint8_t level)
{
    Grid& g = grids_[i];
    for (uint16_t y = 0; y < g.grid.height; ++y)
        for (uint16_t x = 0; x < g.grid.width; ++x)
            set_cell(i, x, y, {level, level, level, level, 0});
}

void StatsFrame::fill_ramp(size_t i)
{
    Grid& g = grids_[i];
    // A one-column grid would divide by zero; span 1 gives it level 0. Five columns get 0, 63,
    // 127, 191 and 255.
    const uint32_t span = g.grid.width > 1 ? g.grid.width - 1u : 1u;
    for (uint16_t y = 0; y < g.grid.height; ++y)
        for (uint16_t x = 0; x < g.grid.width; ++x) {
            const uint8_t v = static_cast<uint8_t>(255u * x / span);
            set_cell(i, x, y, {v, v, v, v, 0});
        }
}

void StatsFrame::fill_patches(size_t i, const std::vector<RgbsCell>& colours)
{
    Grid& g = grids_[i];
    // colours must not be empty. Eight columns and three colours give bands of 3, 3 and 2 columns.
    for (uint16_t y = 0; y < g.grid.height; ++y)
        for (uint16_t x = 0; x < g.grid.width; ++x)
            set_cell(i, x, y, colours[static_cast<size_t>(x) * colours.size() / g.grid.width]);
}

static uint32_t next_random(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat soonest, so they are dropped.
    return state >> 8;
}

void StatsFrame::fill_bright_top(size_t i, uint16_t bright_rows, uint8_t bright, uint8_t texture_level)
{
    Grid& g = grids_[i];
    // The fixed seed makes every call draw the same sequence, and bright cells take nothing from
    // it.
    uint32_t state = 12345;
    for (uint16_t y = 0; y < g.grid.height; ++y)
        for (uint16_t x = 0; x < g.grid.width; ++x) {
            if (y < bright_rows) {
                set_cell(i, x, y, {bright, bright, bright, bright, 0});
            } else {
                // A level of 100 yields 50 to 100. The + 1 keeps the modulus above zero for levels
                // 0 and 1.
                const uint8_t v = static_cast<uint8_t>(texture_level / 2 + next_random(state) % (texture_level / 2 + 1));
                set_cell(i, x, y, {v, v, v, v, 0});
            }
        }
}

// Both planes get the same texture. For motion alone, fill two frames with equal size, base,
// amplitude and seed and let only shift differ.
void StatsFrame::fill_af_texture(size_t i, int32_t base, int32_t amplitude, uint32_t seed, int shift)
{
    Af& a = afs_[i];
    const int w = a.grid.width;
    const int h = a.grid.height;
    std::vector<int32_t> texture(static_cast<size_t>(w) * h);
    uint32_t state = seed;
    for (auto& v : texture)
        v = base + static_cast<int32_t>(next_random(state) % static_cast<uint32_t>(amplitude > 0 ? amplitude : 1));
    for (auto& plane : a.planes) {
        if (plane.empty())
            continue;
        // Adding w before the second modulo keeps the column valid for negative shifts: w = 8, x =
        // 0, shift = -3 reads column 5. A positive shift moves the texture left.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                plane[static_cast<size_t>(y) * w + x] = texture[static_cast<size_t>(y) * w + ((x + shift) % w + w) % w];
    }
}

const qv_oxa_statistics_input* StatsFrame::input()
{
    for (size_t i = 0; i < entries_.size(); ++i)
        entries_[i].exposure = &exposures_[i];
    parameters_.entries = entries_.empty() ? nullptr : entries_.data();
    parameters_.entry_count = static_cast<uint32_t>(entries_.size());
    if (has_weights_) {
        weight_grid_.weights = weights_.data();
        parameters_.weight_grid = &weight_grid_;
    }
    parameters_.kinds = has_kind_ ? &kind_ : nullptr;
    parameters_.kind_count = has_kind_ ? 1 : 0;
    input_.frame_parameters = &parameters_;

    // The pointer lists are rebuilt from empty so that a second call does not repeat grids.
    grid_ptrs_.clear();
    for (Grid& g : grids_) {
        g.grid.cells = g.cells.data();
        grid_ptrs_.push_back(&g.grid);
    }
    input_.rgbs_grids = grid_ptrs_.empty() ? nullptr : grid_ptrs_.data();
    input_.rgbs_grid_count = static_cast<uint32_t>(grid_ptrs_.size());

    af_ptrs_.clear();
    for (Af& a : afs_) {
        for (int p = 0; p < 2; ++p)
            a.grid.planes[p] = a.planes[p].empty() ? nullptr : a.planes[p].data();
        af_ptrs_.push_back(&a.grid);
    }
    input_.af_grids = af_ptrs_.empty() ? nullptr : af_ptrs_.data();
    input_.af_grid_count = static_cast<uint32_t>(af_ptrs_.size());

    histogram_ptrs_.clear();
    for (Histogram& h : histograms_) {
        for (int ch = 0; ch < 4; ++ch)
            h.h.channels[ch] = h.bins[ch].data();
        histogram_ptrs_.push_back(&h.h);
    }
    input_.histograms = histogram_ptrs_.empty() ? nullptr : histogram_ptrs_.data();
    input_.histogram_count = static_cast<uint32_t>(histogram_ptrs_.size());

    // Without faces roi_list keeps its initial null.
    if (!rois_.empty()) {
        roi_list_.count = static_cast<uint32_t>(rois_.size());
        roi_list_.entries = rois_.data();
        input_.roi_list = &roi_list_;
    }
    input_.isp_parameters = has_isp_ ? &isp_ : nullptr;
    input_.white_point = has_white_point_ ? &white_point_ : nullptr;
    input_.frame_flags = has_flags_ ? &flags_ : nullptr;
    if (has_shading_) {
        for (int p = 0; p < 4; ++p)
            shading_.planes[p] = shading_planes_[p].data();
        input_.shading = &shading_;
    }
    return &input_;
}

} // namespace qvtest
