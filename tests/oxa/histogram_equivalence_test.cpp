// The histogram kernels against their earlier form (histogram_reference.c), bit for bit, over a
// sweep of grid sizes, cell patterns (random, runs longer than a batch, flat, extremes), gains
// and matrices (saturating, negative, not-a-number), weights, rectangles, gates and ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "oxa/histogram.h"
#include "oxa/maths/resample_isa.h"

extern "C" {
// Declared by hand with C linkage, which carries no parameter types. The linker will not notice if
// a signature here drifts from the C source, so change both together.
void ref_oxa_histogram_reset(qv_oxa_histogram* histogram, uint32_t bins);
int32_t ref_oxa_grid_luma_map(const qv_oxa_rgbs_grid* grid, uint8_t* out);
int32_t ref_oxa_grid_hsv_map(const qv_oxa_rgbs_grid* grid, float* out);
int32_t ref_oxa_grid_hsv_map_rect(const qv_oxa_rgbs_grid* grid, const oxa_grid_rect* rect, float* out);
void ref_oxa_histograms_from_rgbs(const qv_oxa_rgbs_grid* grid, const uint8_t* luma, const float* gains,
                                  const float* matrix, const oxa_weight_copy* weights, qv_oxa_histogram* raw,
                                  qv_oxa_histogram* processed, qv_oxa_histogram* weighted, oxa_statistics_frame* frame);
void ref_oxa_histogram_rect(const qv_oxa_rgbs_grid* grid, const oxa_roi_mask* gate, const oxa_grid_rect* rect,
                            const float* gains, const float* matrix, const oxa_weight_copy* weights,
                            qv_oxa_histogram* histogram);
void ref_oxa_histogram_luma_range(const qv_oxa_rgbs_grid* grid, const uint8_t* luma, uint8_t low, uint8_t high,
                                  const float* gains, const float* matrix, qv_oxa_histogram* histogram);
void ref_oxa_histogram_region_split(const uint8_t* cells, uint32_t width, uint32_t height, const uint32_t* labels,
                                    const oxa_weight_copy* weights, const float* gains, const float* matrix,
                                    qv_oxa_histogram* region, qv_oxa_histogram* rest);
void ref_hsv_minmax_rect(const float* hsv, uint16_t width, const oxa_grid_rect* rect, float* minimum, float* maximum);
void ref_oxa_histogram_percentiles(const oxa_percentile_list* list, const uint32_t* bins, uint32_t total,
                                   uint32_t bin_count, uint32_t* positions, float* mean);
}

namespace {

// A small linear congruential generator with 32-bit wraparound. It gives the same sequence on each
// platform, so a failing case can be repeated from its seed.
struct Rng {
    uint32_t state;
    uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after very few steps, so the lowest eight are
        // dropped. Results therefore stay below 2^24, which the percentile test relies on.
        return state >> 8;
    }
};

// The position of a name is the pattern number printed in case names, so reordering changes what a
// failure message refers to.
enum class Pattern { Random, Runs, LongRuns, Flat, Zero, Full, GreyTexture };

// The buffer is sized with QV_OXA_RGBS_CELL_BYTES but stepped through by 5, so the two must stay
// equal. The same arguments give the same bytes.
std::vector<uint8_t> MakeCells(uint32_t w, uint32_t h, Pattern p, uint32_t seed)
{
    std::vector<uint8_t> cells(size_t(w) * h * QV_OXA_RGBS_CELL_BYTES);
    Rng rng{seed};
    uint32_t left = 0;
    uint8_t run[5] = {};
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        uint8_t* c = &cells[i * 5];
        switch (p) {
        case Pattern::Random:
            for (int k = 0; k < 5; ++k)
                c[k] = uint8_t(rng.next());
            break;
        case Pattern::Runs:
        case Pattern::LongRuns:
            // left counts the cells still to come in the current run. A new run draws 1 to 6
            // cells, or 1 to 700 for LongRuns. Cells are counted through the whole grid, so a run
            // can continue across the end of a row.
            if (left == 0) {
                left = 1 + rng.next() % (p == Pattern::Runs ? 6 : 700);
                for (int k = 0; k < 5; ++k)
                    run[k] = uint8_t(rng.next());
            }
            --left;
            std::memcpy(c, run, 4);
            c[4] = uint8_t(rng.next());  // the fifth byte is no part of a run's key
            break;
        case Pattern::Flat:
            // Bytes 0 and 3 differ by one, so a kernel that reads one in place of the other can be
            // told apart.
            c[0] = 90, c[1] = 140, c[2] = 60, c[3] = 91, c[4] = 7;
            break;
        case Pattern::Zero:
            std::memset(c, 0, 5);
            break;
        case Pattern::Full:
            std::memset(c, 255, 5);
            break;
        case Pattern::GreyTexture: {
            // The first third of the cells is a flat 200 and the rest varies from 30 to 60. On an
            // 80 x 60 grid that is 1600 flat cells followed by 3200 textured ones, so one grid has
            // both a long run and constant changes.
            const uint8_t v = i < size_t(w) * h / 3 ? 200 : uint8_t(30 + rng.next() % 31);
            std::memset(c, v, 4);
            c[4] = 0;
            break;
        }
        }
    }
    return cells;
}

// A histogram with its own six channels of 256 bins, filled with a value that a kernel must
// overwrite or clear.
struct Hist {
    std::vector<uint32_t> store = std::vector<uint32_t>(6 * 256, 0xA5A5A5A5u);
    qv_oxa_histogram h{};
    // With all false, channels below first get a null pointer, as for a caller who does not want
    // them. The pointers lead into this object's own store, so a copy would still write to the
    // original's bins.
    explicit Hist(bool all = true, int first = 0)
    {
        for (int ch = 0; ch < 6; ++ch)
            h.channels[ch] = all || ch >= first ? &store[size_t(ch) * 256] : nullptr;
        // Both sides start from the same filler, so a total that one kernel writes and the other
        // leaves alone shows up as a difference.
        for (uint32_t& t : h.totals)
            t = 0x5A5A5A5Au;
    }
};

// Compares the whole store, including channels whose pointer was null. Those still hold the filler
// on both sides, so a stray write into them is caught as well.
void ExpectSame(const Hist& a, const Hist& b, const std::string& what)
{
    ASSERT_EQ(a.h.bins, b.h.bins) << what;
    for (int ch = 0; ch < 6; ++ch) {
        ASSERT_EQ(a.h.totals[ch], b.h.totals[ch]) << what << " total " << ch;
        ASSERT_EQ(std::memcmp(&a.store[size_t(ch) * 256], &b.store[size_t(ch) * 256], 256 * sizeof(uint32_t)), 0)
            << what << " channel " << ch;
    }
}

// One set of colour inputs for a kernel. In each row of the table below the fourth gain repeats
// the first.
struct Colour {
    float gains[4];
    float matrix[9];
};

std::vector<Colour> Colours()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // From plain to hostile: identity, gains alone, a usual matrix with negative terms, values far
    // beyond 255 and below 0, then not-a-number and infinity. Comparisons with not-a-number are
    // false, so the operand order of a minimum or maximum decides the bin, and vector code easily
    // differs from scalar code there.
    return {
        {{1, 1, 1, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {{1.8f, 1.0f, 1.4f, 1.8f}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {{1.3f, 1.9f, 1.6f, 1.3f}, {1.4f, -0.3f, -0.1f, -0.2f, 1.5f, -0.3f, 0.05f, -0.6f, 1.55f}},
        {{0.0f, 300.0f, 0.37f, 0.0f}, {-2, 3, 0.5f, 0.1f, 0.1f, 0.1f, 9, -9, 1}},
        {{nan, 1.2f, inf, nan}, {1, nan, 0, 0, 1, 0, inf, 0, -inf}},
        {{1e-3f, 7.5f, 2.2f, 1e-3f}, {0.299f, 0.587f, 0.114f, -0.169f, -0.331f, 0.5f, 0.5f, -0.419f, -0.081f}},
    };
}

struct Size {
    uint16_t w, h;
};
// Single cells, rows and columns leave no full batch, 7 and 23 leave a remainder after batches of
// four or eight, and the large grids give long runs room. With seven patterns this makes 70 cases.
const Size kSizes[] = {{1, 1}, {2, 1}, {1, 7}, {7, 3}, {23, 17}, {80, 60}, {300, 1}, {1, 300}, {150, 150}, {200, 200}};
const Pattern kPatterns[] = {Pattern::Random, Pattern::Runs, Pattern::LongRuns,   Pattern::Flat,
                             Pattern::Zero,   Pattern::Full, Pattern::GreyTexture};

struct Case {
    Size size;
    Pattern pattern;
    uint32_t seed;
    std::string name;
};

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    uint32_t seed = 7;
    for (const Size& s : kSizes)
        for (Pattern p : kPatterns) {
            // Each case gets its own seed, 8 for the first, so grids of different sizes do not
            // start with the same bytes.
            ++seed;
            cases.push_back(
                {s, p, seed, std::to_string(s.w) + "x" + std::to_string(s.h) + " pattern " + std::to_string(int(p))});
        }
    return cases;
}

// The luma map the store hands the kernels, or any bytes (a head keeps its first cell's).
std::vector<uint8_t> Luma(const qv_oxa_rgbs_grid& grid, bool arbitrary, uint32_t seed)
{
    std::vector<uint8_t> luma(size_t(grid.width) * grid.height);
    // Arbitrary luma does not fit the cells, which shows whether a kernel uses the map it is given
    // or works the value out again.
    if (arbitrary) {
        Rng rng{seed};
        for (uint8_t& v : luma)
            v = uint8_t(rng.next());
    } else {
        // Taken from the reference and not from the kernel under test, so a fault in the luma map
        // fails its own test and does not spread into the histogram tests.
        ref_oxa_grid_luma_map(&grid, luma.data());
    }
    return luma;
}

// Compares the luma and HSV maps, then, for several rectangles, the partial map, the separate
// planes and the minimum and maximum. Floats are compared as bytes, so even 0 against -0 counts as
// a difference.
void MapsMatchTheEarlierKernels()
{
    for (const Case& c : Cases()) {
        const std::vector<uint8_t> cells = MakeCells(c.size.w, c.size.h, c.pattern, c.seed);
        const qv_oxa_rgbs_grid grid{cells.data(), c.size.w, c.size.h, 0};
        const size_t n = size_t(c.size.w) * c.size.h;
        // Different fillers on purpose: a cell that neither kernel writes is 1 on one side and 2
        // on the other, and fails.
        std::vector<uint8_t> luma(n, 1), ref_luma(n, 2);
        ASSERT_EQ(oxa_grid_luma_map(&grid, luma.data()), ref_oxa_grid_luma_map(&grid, ref_luma.data()));
        ASSERT_EQ(luma, ref_luma) << c.name;
        std::vector<float> hsv(n * 3, -1.0f), ref_hsv(n * 3, -1.0f);
        oxa_grid_hsv_map(&grid, hsv.data());
        ref_oxa_grid_hsv_map(&grid, ref_hsv.data());
        ASSERT_EQ(std::memcmp(hsv.data(), ref_hsv.data(), hsv.size() * sizeof(float)), 0) << c.name;
        // Rectangles include x0 and y0 and exclude x1 and y1. The first begins outside the grid,
        // the second runs past its right edge, the third has no width and the last is the whole
        // grid.
        const oxa_grid_rect rects[] = {
            {-3, -2, 5, 4}, {1, 0, c.size.w + 9, 2}, {2, 1, 2, 9}, {0, 0, c.size.w, c.size.h}};
        for (const oxa_grid_rect& r : rects) {
            // The full map is allocated and compared, not just the rectangle, so a write outside
            // it by one kernel shows up against the -2 filler.
            std::vector<float> a(n * 3, -2.0f), b(n * 3, -2.0f);
            oxa_grid_hsv_map_rect(&grid, &r, a.data());
            ref_oxa_grid_hsv_map_rect(&grid, &r, b.data());
            ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << c.name;
            // Clipped here because the sizes of the planes depend on it, and because
            // hsv_minmax_rect is given a rectangle that lies inside the grid. On a 1 x 1 grid the
            // second rectangle clips to nothing and is skipped.
            const oxa_grid_rect inside{std::max(r.x0, 0), std::max(r.y0, 0), std::min<int32_t>(r.x1, c.size.w),
                                       std::min<int32_t>(r.y1, c.size.h)};
            if (inside.x1 <= inside.x0 || inside.y1 <= inside.y0)
                continue;
            // The planes of the clipped rectangle hold the map's values of its cells.
            const size_t rw = size_t(inside.x1 - inside.x0), cells_in = rw * size_t(inside.y1 - inside.y0);
            std::vector<float> planes(cells_in * 3, -3.0f);
            ASSERT_EQ(oxa_grid_hsv_planes_rect(&grid, &r, planes.data(), planes.data() + cells_in,
                                               planes.data() + 2 * cells_in),
                      0);
            for (size_t k = 0; k < cells_in; ++k) {
                // Turns a position in the tightly packed plane into a cell of the full grid. For
                // the second rectangle on an 80-wide grid rw is 79, so k = 80 is row 1, column 1
                // of the plane and cell 80 + 1 + 1 = 82 of the grid.
                const size_t at = (size_t(inside.y0) + k / rw) * c.size.w + size_t(inside.x0) + k % rw;
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_EQ(std::memcmp(&planes[size_t(ch) * cells_in + k], &b[at * 3 + ch], sizeof(float)), 0)
                        << c.name;
            }
            // These start without a value, so both functions have to write all three channels. The
            // rectangle is known to hold at least one cell here.
            float lo[3], hi[3], ref_lo[3], ref_hi[3];
            hsv_minmax_rect(hsv.data(), c.size.w, &inside, lo, hi);
            ref_hsv_minmax_rect(hsv.data(), c.size.w, &inside, ref_lo, ref_hi);
            ASSERT_EQ(std::memcmp(lo, ref_lo, sizeof lo), 0) << c.name;
            ASSERT_EQ(std::memcmp(hi, ref_hi, sizeof hi), 0) << c.name;
        }
    }
}

// Runs the kernel that fills the raw, processed and weighted histograms in one call. 70 cases by 6
// colours, 3 weightings and 2 luma maps make 2520 comparisons for each kernel choice.
void FrameSetsMatchTheEarlierKernels()
{
    const std::vector<Colour> colours = Colours();
    for (const Case& c : Cases()) {
        const std::vector<uint8_t> cells = MakeCells(c.size.w, c.size.h, c.pattern, c.seed);
        const qv_oxa_rgbs_grid grid{cells.data(), c.size.w, c.size.h, 0};
        const size_t n = size_t(c.size.w) * c.size.h;
        // The second map is 4 x 3, a size that no grid in the sweep has, so it exercises weights
        // that do not match the grid.
        std::vector<uint8_t> weights(n), other(4 * 3, 9);
        Rng rng{c.seed};
        // About a third of the weights are forced to 255, so the top of the range comes up often
        // and not just by chance.
        for (uint8_t& w : weights)
            w = uint8_t(rng.next() % 3 == 0 ? 255 : rng.next());
        const oxa_weight_copy weight_cases[] = {
            {nullptr, 0, 0}, {weights.data(), c.size.w, c.size.h}, {other.data(), 4, 3}};
        for (size_t k = 0; k < colours.size(); ++k)
            for (const oxa_weight_copy& wc : weight_cases)
                for (bool arbitrary : {false, true}) {
                    const std::vector<uint8_t> luma = Luma(grid, arbitrary, c.seed + uint32_t(k));
                    // Built anew for each comparison, so the filler is back in place and no counts
                    // are left from the round before.
                    Hist raw, processed, weighted, ref_raw, ref_processed, ref_weighted;
                    oxa_statistics_frame frame{}, ref_frame{};
                    const Colour& col = colours[k];
                    oxa_histograms_from_rgbs(&grid, luma.data(), col.gains, col.matrix, &wc, &raw.h, &processed.h,
                                             &weighted.h, &frame);
                    ref_oxa_histograms_from_rgbs(&grid, luma.data(), col.gains, col.matrix, &wc, &ref_raw.h,
                                                 &ref_processed.h, &ref_weighted.h, &ref_frame);
                    // Both the full-size and the 4 x 3 weight map are labelled as weighted, so the
                    // message alone does not tell which of them failed.
                    const std::string what = c.name + " colour " + std::to_string(k) +
                                             (wc.cells != nullptr ? " weighted" : "") + (arbitrary ? " any luma" : "");
                    ExpectSame(raw, ref_raw, what + " raw");
                    ExpectSame(processed, ref_processed, what + " processed");
                    ExpectSame(weighted, ref_weighted, what + " weighted");
                    ASSERT_EQ(frame.mean_fifth, ref_frame.mean_fifth) << what;
                    ASSERT_EQ(frame.raw_bins, ref_frame.raw_bins) << what;
                    ASSERT_EQ(frame.processed_bins, ref_frame.processed_bins) << what;
                    ASSERT_EQ(frame.weighted_bins, ref_frame.weighted_bins) << what;
                }
    }
}

// Covers the kernels that count part of a grid: a rectangle with an optional gate, a range of luma
// values, and a split by label into a region and the rest.
void RegionHistogramsMatchTheEarlierKernels()
{
    const std::vector<Colour> colours = Colours();
    for (const Case& c : Cases()) {
        const std::vector<uint8_t> cells = MakeCells(c.size.w, c.size.h, c.pattern, c.seed);
        const qv_oxa_rgbs_grid grid{cells.data(), c.size.w, c.size.h, 0};
        const size_t n = size_t(c.size.w) * c.size.h;
        const std::vector<uint8_t> luma = Luma(grid, false, 0);
        std::vector<uint8_t> weights(n), gate(n), small_gate(4, 1);
        Rng rng{c.seed * 3};
        for (size_t i = 0; i < n; ++i) {
            weights[i] = uint8_t(rng.next());
            // About a quarter of the cells are closed. The open ones hold 1 or 255, so a kernel
            // that tests a single bit or compares with one particular value would differ.
            gate[i] = rng.next() % 4 == 0 ? 0 : (rng.next() % 2 ? 1 : 255);
        }
        const oxa_weight_copy wc{weights.data(), c.size.w, c.size.h};
        // No gate, one that fits the grid, and a 2 x 2 gate, a size that no grid in the sweep has.
        const oxa_roi_mask gates[] = {{nullptr, 0, 0}, {gate.data(), c.size.w, c.size.h}, {small_gate.data(), 2, 2}};
        const int32_t w = c.size.w, h = c.size.h;
        // The whole grid, one that overhangs by 4 on all sides, an inner part, one without width
        // and one with its corners swapped. On 80 x 60 the inner part runs from 20, 20 to 64, 60.
        const oxa_grid_rect rects[] = {
            {0, 0, w, h}, {-4, -4, w + 4, h + 4}, {w / 4, h / 3, w - w / 5, h}, {3, 2, 3, 8}, {w, h, 0, 0}};
        for (size_t k = 0; k < colours.size(); ++k) {
            const Colour& col = colours[k];
            for (const oxa_grid_rect& r : rects)
                for (const oxa_roi_mask& g : gates)
                    for (const oxa_weight_copy* weighting : {static_cast<const oxa_weight_copy*>(nullptr), &wc}) {
                        // Channels 0 to 2 are null here, so both kernels must cope with having
                        // just the last three to fill.
                        Hist a(false, 3), b(false, 3);
                        // The entry without cells is passed as a null gate pointer, not as an
                        // empty mask.
                        oxa_histogram_rect(&grid, g.cells != nullptr ? &g : nullptr, &r, col.gains, col.matrix,
                                           weighting, &a.h);
                        ref_oxa_histogram_rect(&grid, g.cells != nullptr ? &g : nullptr, &r, col.gains, col.matrix,
                                               weighting, &b.h);
                        ExpectSame(a, b, c.name + " rect colour " + std::to_string(k));
                    }
            // The full range, an upper part, a narrow band within GreyTexture's 30 to 60, a single
            // value equal to its flat third, and a range whose low end is above its high end.
            const uint8_t ranges[][2] = {{0, 255}, {100, 255}, {40, 60}, {200, 200}, {9, 3}};
            for (const auto& range : ranges) {
                Hist a(false, 3), b(false, 3);
                oxa_histogram_luma_range(&grid, luma.data(), range[0], range[1], col.gains, col.matrix, &a.h);
                ref_oxa_histogram_luma_range(&grid, luma.data(), range[0], range[1], col.gains, col.matrix, &b.h);
                ExpectSame(a, b, c.name + " luma range colour " + std::to_string(k));
            }
            // The reduced grid of scene detection: four bytes a cell.
            std::vector<uint8_t> reduced(n * 4);
            std::vector<uint32_t> labels(n);
            // Moves the cells from a five-byte to a four-byte step by leaving out the fifth byte.
            // The generator is not restarted, so the labels 0 to 2 are drawn afresh for each
            // colour.
            for (size_t i = 0; i < n; ++i) {
                std::memcpy(&reduced[i * 4], &cells[i * 5], 4);
                labels[i] = rng.next() % 3;
            }
            for (const oxa_weight_copy* weighting : {static_cast<const oxa_weight_copy*>(nullptr), &wc}) {
                // All six channels are present in both outputs, unlike for the rectangle and range
                // kernels above.
                Hist region, rest, ref_region, ref_rest;
                oxa_histogram_region_split(reduced.data(), w, h, labels.data(), weighting, col.gains, col.matrix,
                                           &region.h, &rest.h);
                ref_oxa_histogram_region_split(reduced.data(), w, h, labels.data(), weighting, col.gains, col.matrix,
                                               &ref_region.h, &ref_rest.h);
                ExpectSame(region, ref_region, c.name + " region split");
                ExpectSame(rest, ref_rest, c.name + " rest split");
            }
        }
    }
}

}  // namespace

// Each with the wide kernels and with the baseline ones.
class HistogramEquivalenceTest : public testing::TestWithParam<int> {
protected:
    // The parameter goes straight to the switch: 0 leaves the normal choice of kernels, 1 forces
    // the baseline ones.
    void SetUp() override { resample_force_baseline(GetParam()); }
    // The switch outlives a single test, so it is put back to 0. Otherwise the tests that follow
    // would run on the baseline kernels too. GoogleTest calls this after a failed assertion as
    // well.
    void TearDown() override { resample_force_baseline(0); }
};

TEST_P(HistogramEquivalenceTest, Maps)
{
    MapsMatchTheEarlierKernels();
}
TEST_P(HistogramEquivalenceTest, FrameSets)
{
    FrameSetsMatchTheEarlierKernels();
}
TEST_P(HistogramEquivalenceTest, RegionHistograms)
{
    RegionHistogramsMatchTheEarlierKernels();
}
INSTANTIATE_TEST_SUITE_P(Isa, HistogramEquivalenceTest, testing::Values(0, 1));

TEST(HistogramPercentileEquivalenceTest, PercentilesMatchTheEarlierKernels)
{
    Rng rng{5};
    for (int round = 0; round < 400; ++round) {
        std::vector<uint32_t> bins(256);
        // Each fourth round has sparse bins, about one in nine filled with up to 49. The others
        // draw below a power of two. In round 62 that power is 1, so all bins and the total are 0.
        const uint32_t spread = round % 4 == 0 ? 0 : 1u << (round % 31);
        uint32_t total = 0;
        for (uint32_t& b : bins) {
            b = spread == 0 ? (rng.next() % 9 == 0 ? rng.next() % 50 : 0) : rng.next() % spread;
            // Cannot overflow: a bin stays below 2^24, and 256 of them add up to at most 2^32 -
            // 256.
            total += b;
        }
        // In each fifth round the total no longer agrees with the bins, so the search for a
        // percentile can run out of bins or stop early.
        if (round % 5 == 1)
            total = rng.next();
        oxa_percentile_list list{};
        // Goes from 0 to 22. The loop below stops at the array's size, but count itself is not
        // reduced, so a count above OXA_PERCENTILES_MAX would reach the kernels as it is.
        list.count = round % 23;
        // Evenly spaced fractions inside 0 to 1: a count of 4 gives 0.2, 0.4, 0.6 and 0.8. In some
        // rounds the first is -0.5 or 1.5 instead, to try values outside the range and out of
        // order.
        for (uint32_t j = 0; j < list.count && j < OXA_PERCENTILES_MAX; ++j)
            list.fractions[j] = j == 0 && round % 7 == 0 ? -0.5f : float(j + 1) / float(list.count + 1);
        if (round % 11 == 3)
            list.fractions[0] = 1.5f;
        // 300 is more than the 256 bins that exist, 0 is none at all, and 17 leaves a remainder
        // after batches of a power of two.
        for (uint32_t bin_count : {256u, 300u, 1u, 0u, 17u}) {
            // Neither array is given a value, yet they are compared in full, so both kernels are
            // held to writing each slot, including those past count.
            uint32_t pos[OXA_PERCENTILES_MAX], ref_pos[OXA_PERCENTILES_MAX];
            // The same filler on both sides: if neither kernel sets the mean they agree, and if
            // just one does the comparison fails.
            float mean = -3.0f, ref_mean = -3.0f;
            oxa_histogram_percentiles(&list, bins.data(), total, bin_count, pos, &mean);
            ref_oxa_histogram_percentiles(&list, bins.data(), total, bin_count, ref_pos, &ref_mean);
            ASSERT_EQ(std::memcmp(pos, ref_pos, sizeof pos), 0) << round << " " << bin_count;
            ASSERT_EQ(std::memcmp(&mean, &ref_mean, sizeof mean), 0) << round << " " << bin_count;
        }
    }
}
