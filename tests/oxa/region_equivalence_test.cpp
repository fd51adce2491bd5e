// The ROI statistics of the store (face-region segmentation, then each region's histogram and
// percentiles) against their earlier form written out here from the earlier kernels
// (histogram_reference.c) and the plane fills, bit for bit, over grids with face-like patches,
// ROIs inside, overlapping, at the borders and below the segmentation's size, in every
// orientation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "oxa/histogram.h"
#include "oxa/maths/plane_fill.h"
#include "oxa/maths/resample_isa.h"
#include "oxa/region_statistics.h"
#include "statistics_test_util.h"

extern "C" {
// Earlier kernels with C linkage. The store's results are compared with theirs, so these must not
// be changed together with the kernels under test.
int32_t ref_oxa_grid_hsv_map_rect(const qv_oxa_rgbs_grid* grid, const oxa_grid_rect* rect, float* out);
void ref_oxa_histogram_rect(const qv_oxa_rgbs_grid* grid, const oxa_roi_mask* gate, const oxa_grid_rect* rect,
                            const float* gains, const float* matrix, const oxa_weight_copy* weights,
                            qv_oxa_histogram* histogram);
void ref_hsv_minmax_rect(const float* hsv, uint16_t width, const oxa_grid_rect* rect, float* minimum, float* maximum);
void ref_oxa_histogram_percentiles(const oxa_percentile_list* list, const uint32_t* bins, uint32_t total,
                                   uint32_t bin_count, uint32_t* positions, float* mean);
}

namespace {

using qvtest::StatsFrame;
using qvtest::StoreHandle;

// A small congruential generator that wraps at 32 bits, so a seed gives the same grid on any
// platform. The low bits of such a generator repeat quickly, and the shift drops eight of them.
struct Rng {
    uint32_t state;
    uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// The earlier segmentation, as it stood.
const float kSubRegion[6][4] = {
    {0.2f, 0.1f, 0.5f, 0.22f}, {0.2f, 0.1f, 0.5f, 0.22f}, {0.1f, 0.2f, 0.22f, 0.5f},
    {0.2f, 0.1f, 0.5f, 0.78f}, {0.1f, 0.2f, 0.78f, 0.5f}, {0.0f, 0.0f, 0.0f, 0.0f},
};

// Each row of the table holds half width, half height and centre as fractions of the ROI. For
// orientation 0 and an ROI of 10 columns from 0: half width 2, centre 4.5, so columns int(2.5) = 2
// up to, not including, int(7.0) + 1 = 8.
oxa_grid_rect SubRegion(const oxa_grid_rect& r, uint32_t orientation)
{
    // Orientations from 5 on take the zero row, which shrinks the sub-region to the ROI's first
    // cell; the index never leaves the table.
    const float* t = kSubRegion[orientation < 5 ? orientation : 5];
    const int32_t w = r.x1 - r.x0, h = r.y1 - r.y0;
    const float hw = float(w) * t[0], hh = float(h) * t[1];
    const float cx = float(r.x0) + float(w - 1) * t[2], cy = float(r.y0) + float(h - 1) * t[3];
    return {std::max(r.x0, int32_t(cx - hw)), std::max(r.y0, int32_t(cy - hh)),
            std::min(r.x1, int32_t(cx + hw + 0.5f) + 1), std::min(r.y1, int32_t(cy + hh + 0.5f) + 1)};
}

// Marks the face in the mask. The whole ROI is set to 255, a fill from the centre marks face cells
// with 1, and 255 cells joined to the ROI's border become 0. Holes enclosed by the face stay 255.
// An ROI under 6 cells on a side is left at 255 throughout.
void RefSegment(const float* hsv, const u8_plane* mask, const oxa_grid_rect& r, const oxa_grid_rect& sub)
{
    const plane_rect rect{r.x0, r.y0, r.x1, r.y1};
    plane_mask_fill(mask, &rect, 255);
    const int32_t w = r.x1 - r.x0, h = r.y1 - r.y0;
    if (w < 6 || h < 6)
        return;
    // The inner box leaves about a quarter of the ROI off each side. For 6 columns the margin is 2
    // and only 2 columns remain, so the box is widened by one on both sides, to 4, which still
    // lies inside the ROI.
    const int32_t mx = (w + 2) / 4, my = (h + 2) / 4;
    oxa_grid_rect inner{r.x0 + mx, r.y0 + my, r.x1 - mx, r.y1 - my};
    if (inner.x1 - inner.x0 < 3) {
        --inner.x0;
        ++inner.x1;
    }
    if (inner.y1 - inner.y0 < 3) {
        --inner.y0;
        ++inner.y1;
    }
    float lo[3], hi[3], sub_lo[3], sub_hi[3];
    ref_hsv_minmax_rect(hsv, mask->width, &inner, lo, hi);
    ref_hsv_minmax_rect(hsv, mask->width, &sub, sub_lo, sub_hi);
    const float value_max = sub_hi[2] > hi[2] ? sub_hi[2] : hi[2];
    // Hue and value bound the fill, while saturation is left open from 0 to 1. The 0.08 lets in
    // cells slightly brighter than the sampled ones.
    const float low[3] = {lo[0], 0.0f, lo[2]};
    const float high[3] = {hi[0], 1.0f, value_max + 0.08f};
    plane_flood_fill_rgb(nullptr, hsv, mask, uint16_t((r.x0 + r.x1) / 2), uint16_t((r.y0 + r.y1) / 2), low, high, 1,
                         &rect);
    // Starts a fill only from a cell still at 255, so face cells of 1 and cells already cleared
    // are passed over; corners, visited twice, are not filled again.
    auto clear = [&](int32_t x, int32_t y) {
        if (mask->cells[size_t(y) * mask->width + x] == 255)
            plane_flood_fill_range(nullptr, mask->cells, mask, 1, uint16_t(x), uint16_t(y), 255, 255, 0, &rect,
                                   nullptr);
    };
    for (int32_t x = r.x0; x < r.x1; ++x) {
        clear(x, r.y0);
        clear(x, r.y1 - 1);
    }
    for (int32_t y = r.y0; y < r.y1; ++y) {
        clear(r.x0, y);
        clear(r.x1 - 1, y);
    }
}

struct RefRoi {
    oxa_grid_rect rect, sub;
    // The histogram's channel pointers point into this vector. Moving a vector keeps its storage,
    // so they stay valid when the list of RefRoi grows.
    std::vector<uint32_t> bins = std::vector<uint32_t>(6 * 256);
    qv_oxa_histogram h{};
    uint32_t positions[3][OXA_PERCENTILES_MAX];
    float mean = 0.0f;
};

// A grid of background texture with a face-coloured patch (noisy, with a brighter spot) in each
// face rectangle, some of them running into background of the same colour.
std::vector<uint8_t> FaceGrid(uint16_t w, uint16_t h, const std::vector<qv_oxa_roi>& faces, uint32_t seed)
{
    std::vector<uint8_t> cells(size_t(w) * h * 5);
    Rng rng{seed};
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const uint8_t v = uint8_t(30 + rng.next() % 40);
        // Five bytes per cell, the last one 0. The background stays under 90 (69 + 19 = 88), well
        // below the patches, whose second byte starts at 170.
        const uint8_t c[5] = {v, uint8_t(v + rng.next() % 20), uint8_t(v / 2), v, 0};
        std::memcpy(&cells[i * 5], c, 5);
    }
    for (size_t k = 0; k < faces.size(); ++k) {
        const int32_t rect[4] = {faces[k].left, faces[k].top, faces[k].right, faces[k].bottom};
        const oxa_grid_rect g = oxa_roi_to_grid(rect, w, h);
        // Every third patch, from the first, fills its rectangle to the edge; the others leave a
        // ring of background one cell wide, so the border clearing has something to remove.
        const int32_t pad = k % 3 == 0 ? 0 : 1;
        for (int32_t y = g.y0 + pad; y < g.y1 - pad; ++y)
            for (int32_t x = g.x0 + pad; x < g.x1 - pad; ++x) {
                uint8_t* c = &cells[(size_t(y) * w + x) * 5];
                const uint8_t n = uint8_t(rng.next() % (k % 2 == 0 ? 6 : 30));
                const bool spot = y < g.y0 + (g.y1 - g.y0) / 3;
                c[0] = c[3] = uint8_t(110 + n);
                c[1] = uint8_t((spot ? 200 : 170) + n);
                c[2] = uint8_t(90 + n);
            }
    }
    return cells;
}

qv_oxa_roi Roi(int32_t l, int32_t t, int32_t r, int32_t b)
{
    qv_oxa_roi roi{};
    roi.left = l;
    roi.top = t;
    roi.right = r;
    roi.bottom = b;
    return roi;
}

}  // namespace

TEST(RegionEquivalenceTest, RoiStatisticsMatchTheEarlierKernels)
{
    // In order: a lone ROI; two that share an edge and a third overlapping the second; ROIs on the
    // borders, two of them overlapping; small and narrow ones. Coordinates run to 8192 for the
    // full side, so the 300 wide ROI covers about 2.9 cells of 80 columns and 7.3 of 200, below
    // and above the limit of 6.
    const std::vector<std::vector<qv_oxa_roi>> lists = {
        {Roi(2000, 2000, 4000, 5000)},
        {Roi(400, 2000, 1100, 4000), Roi(1100, 2000, 1800, 4000), Roi(1500, 2500, 3000, 4500)},
        {Roi(0, 0, 2500, 2500), Roi(6000, 6000, 8192, 8192), Roi(0, 7000, 8192, 8192)},
        {Roi(3000, 3000, 3300, 3300), Roi(100, 100, 900, 8000), Roi(4000, 1000, 4500, 1700)},
    };
    const struct {
        uint16_t w, h;
    } sizes[] = {{80, 60}, {200, 200}, {37, 91}, {150, 150}};
    uint32_t seed = 3;
    for (int baseline : {0, 1}) {
        resample_force_baseline(baseline);
        for (const auto& size : sizes)
            for (size_t li = 0; li < lists.size(); ++li)
                for (uint32_t orientation = 0; orientation < 7; orientation += (li == 1 ? 1 : 3)) {
                    // A new seed for each combination. The second list runs orientations 0 to 6,
                    // including 5 and 6, which use the zero row; the other lists run 0, 3 and 6.
                    ++seed;
                    const std::vector<qv_oxa_roi>& faces = lists[li];
                    StoreHandle store(size.w, size.h, 1);
                    ASSERT_EQ(oxa_statistics_request_percentile(store.s, OXA_PERCENTILE_LIST_ROI, 0.25f), 0);
                    ASSERT_EQ(oxa_statistics_request_percentile(store.s, OXA_PERCENTILE_LIST_ROI, 0.5f), 0);
                    ASSERT_EQ(oxa_statistics_request_percentile(store.s, OXA_PERCENTILE_LIST_ROI, 0.9f), 0);
                    StatsFrame f;
                    f.add_entry(0, 10000);
                    std::vector<uint8_t>& cells = f.add_rgbs(size.w, size.h);
                    cells = FaceGrid(size.w, size.h, faces, seed);
                    qv_oxa_isp_parameters& isp = f.isp();
                    isp.wb_gains[0] = isp.wb_gains[3] = 1.1f;
                    isp.wb_gains[1] = 1.7f;
                    isp.wb_gains[2] = 1.3f;
                    for (const qv_oxa_roi& r : faces)
                        f.add_face(r.left, r.top, r.right, r.bottom, 5);
                    f.input();
                    oxa_statistics_slot* view = store.set(f);
                    ASSERT_NE(view, nullptr);
                    view->roi_orientation = orientation;
                    const oxa_roi_result* result = oxa_statistics_roi_get(view, 0);
                    ASSERT_NE(result, nullptr);

                    const qv_oxa_rgbs_grid grid{cells.data(), size.w, size.h, 0};
                    // One mask serves all the ROIs of a list, so an overlapping ROI rewrites cells
                    // of the one before. The order of the faces therefore matters, and the
                    // histogram must be taken right after its own segmentation.
                    std::vector<uint8_t> mask(size_t(size.w) * size.h, 0);
                    std::vector<float> hsv(mask.size() * 3, 0.0f);
                    const u8_plane plane{mask.data(), size.w, size.h};
                    std::vector<RefRoi> refs;
                    // The store's own list, so both sides work from the same three requests.
                    const oxa_percentile_list* list = &store.s->percentiles[OXA_PERCENTILE_LIST_ROI];
                    const std::string what = std::to_string(size.w) + "x" + std::to_string(size.h) + " list " +
                                             std::to_string(li) + " orientation " + std::to_string(orientation);
                    for (const qv_oxa_roi& roi : faces) {
                        const int32_t rect[4] = {roi.left, roi.top, roi.right, roi.bottom};
                        const oxa_grid_rect r = oxa_roi_to_grid(rect, size.w, size.h);
                        // Empty ROIs get no record, so the index into the results counts the kept
                        // ones, not the faces.
                        if (!(r.x1 > r.x0 && r.y1 > r.y0))
                            continue;
                        refs.emplace_back();
                        RefRoi& ref = refs.back();
                        for (int ch = 0; ch < 6; ++ch)
                            ref.h.channels[ch] = ch >= 3 ? &ref.bins[size_t(ch) * 256] : nullptr;
                        ref.rect = r;
                        ref.sub = SubRegion(r, orientation);
                        ref_oxa_grid_hsv_map_rect(&grid, &r, hsv.data());
                        RefSegment(hsv.data(), &plane, r, ref.sub);
                        const oxa_roi_mask gate{mask.data(), size.w, size.h};
                        ref_oxa_histogram_rect(&grid, &gate, &r, isp.wb_gains, isp.color_matrix, nullptr, &ref.h);
                        ref_oxa_histogram_percentiles(list, ref.h.channels[3], ref.h.totals[3], ref.h.bins,
                                                      ref.positions[0], nullptr);
                        ref_oxa_histogram_percentiles(list, ref.h.channels[4], ref.h.totals[4], ref.h.bins,
                                                      ref.positions[1], nullptr);
                        ref_oxa_histogram_percentiles(list, ref.h.channels[5], ref.h.totals[5], ref.h.bins,
                                                      ref.positions[2], &ref.mean);
                        // Each ROI's histogram reads the mask as it stood after its own segmentation.
                        ASSERT_LT(refs.size() - 1, result->count) << what;
                        const oxa_roi_statistics& got = result->records[refs.size() - 1];
                        ASSERT_EQ(std::memcmp(&got.rect, &ref.rect, sizeof ref.rect), 0) << what;
                        ASSERT_EQ(std::memcmp(&got.sub_region, &ref.sub, sizeof ref.sub), 0) << what;
                        const qv_oxa_histogram& gh = got.region.histogram;
                        ASSERT_EQ(gh.bins, ref.h.bins) << what;
                        for (int ch = 3; ch < 6; ++ch) {
                            ASSERT_EQ(gh.totals[ch], ref.h.totals[ch]) << what;
                            ASSERT_EQ(std::memcmp(gh.channels[ch], ref.h.channels[ch], 256 * sizeof(uint32_t)), 0)
                                << what << " channel " << ch;
                        }
                        ASSERT_EQ(std::memcmp(got.region.positions, ref.positions, sizeof ref.positions), 0) << what;
                        // Bits, not values: even a last-digit difference in the float is a
                        // failure.
                        ASSERT_EQ(std::memcmp(&got.region.mean, &ref.mean, sizeof ref.mean), 0) << what;
                    }
                    ASSERT_EQ(result->count, refs.size()) << what;
                    // The mask as the last ROI left it, compared in full, so a cell touched
                    // outside the ROIs is found too.
                    ASSERT_EQ(std::memcmp(result->records[0].mask.cells, mask.data(), mask.size()), 0) << what;
                }
    }
    resample_force_baseline(0);
}
