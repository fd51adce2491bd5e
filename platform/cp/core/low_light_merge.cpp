// Ultra-low-light merge: the frames of a burst, each as noisy as the light makes it, averaged
// after alignment so that the noise falls with the square root of the frames that agree.
//
// Alignment is one global translation per frame (hand shake over a burst is mostly that): a
// full search on an 8 x 8 box-averaged luma, where noise has fallen eightfold, then a refinement
// to the pixel around the coarse answer on a sliding 4 x 4 box sum, which keeps every integer
// shift but has a quarter of the noise (at 5 lux the noise of single pixels would otherwise
// outweigh the cost of a one-pixel error). The motion test then runs per 8 x 8 luma block: a block
// whose mean or whose mean absolute difference from the reference is well beyond what the
// frames' noise gives (measured as the median over all blocks) is something that moved, and is
// taken from the reference alone. Chroma follows the luma block's decision.

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "platform/cp/core/cp_core.h"
#include "platform/cp/core/nv12_checks.h"

namespace qvcp {
namespace {

constexpr uint32_t kCoarse = 8;       // box size of the coarse luma
constexpr int32_t kCoarseRange = kMaxShift / int32_t(kCoarse);
// Full-size pixels around the coarse answer: half a box for its rounding, and two for the
// noise of the coarse cost.
constexpr int32_t kFineRange = int32_t(kCoarse) / 2 + 2;
constexpr uint32_t kFineStep = 4;     // sample spacing of the full-size cost
constexpr uint32_t kSlide = 4;       // box of the fine cost
constexpr uint32_t kBlock = 8;
// A block moved when its mean differs by more than this many noise units, or its mean absolute
// difference exceeds the median one by this factor (plus a code value for quantisation).
constexpr double kMeanNoiseUnits = 4.0;
constexpr double kSadFactor = 2.0;
constexpr double kSadSlack = 2.0;

struct Luma {
    uint32_t width, height;
    std::vector<uint16_t> v;  // box means
};

Luma BoxLuma(const Nv12View& f)
{
    Luma l{f.width / kCoarse, f.height / kCoarse, {}};
    l.v.assign(size_t(l.width) * l.height, 0);
    std::vector<uint32_t> acc(l.width);
    for (uint32_t by = 0; by < l.height; ++by) {
        std::fill(acc.begin(), acc.end(), 0u);
        for (uint32_t y = by * kCoarse; y < (by + 1) * kCoarse; ++y) {
            const uint8_t* r = f.y + size_t(y) * f.y_pitch;
            for (uint32_t bx = 0; bx < l.width; ++bx) {
                uint32_t s = 0;
                for (uint32_t i = 0; i < kCoarse; ++i)
                    s += r[bx * kCoarse + i];
                acc[bx] += s;
            }
        }
        for (uint32_t bx = 0; bx < l.width; ++bx)
            l.v[size_t(by) * l.width + bx] = uint16_t((acc[bx] + kCoarse * kCoarse / 2) / (kCoarse * kCoarse));
    }
    return l;
}

// Sums of the kSlide x kSlide box whose top-left corner is each pixel (the last kSlide - 1 rows
// and columns are left 0 and never read: the fine cost keeps a larger margin).
std::vector<uint16_t> SlidingBox(const Nv12View& f)
{
    const uint32_t w = f.width, h = f.height;
    std::vector<uint16_t> rows(size_t(w) * h, 0), out(size_t(w) * h, 0);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* r = f.y + size_t(y) * f.y_pitch;
        uint16_t* o = rows.data() + size_t(y) * w;
        for (uint32_t x = 0; x + kSlide <= w; ++x) {
            uint16_t s = 0;
            for (uint32_t i = 0; i < kSlide; ++i)
                s = uint16_t(s + r[x + i]);
            o[x] = s;
        }
    }
    for (uint32_t y = 0; y + kSlide <= h; ++y) {
        uint16_t* o = out.data() + size_t(y) * w;
        for (uint32_t i = 0; i < kSlide; ++i) {
            const uint16_t* r = rows.data() + size_t(y + i) * w;
            for (uint32_t x = 0; x < w; ++x)
                o[x] = uint16_t(o[x] + r[x]);
        }
    }
    return out;
}

// Mean absolute difference of ref(x, y) and img(x + dx, y + dy) over the part of ref that keeps
// a margin from every edge; the margin covers every shift tried.
template <typename At>
double Cost(uint32_t w, uint32_t h, int32_t margin, uint32_t step, int32_t dx, int32_t dy, At at)
{
    uint64_t sum = 0, n = 0;
    for (int32_t y = margin; y + margin < int32_t(h); y += int32_t(step))
        for (int32_t x = margin; x + margin < int32_t(w); x += int32_t(step)) {
            sum += uint64_t(std::abs(at(x, y, dx, dy)));
            ++n;
        }
    return n ? double(sum) / double(n) : std::numeric_limits<double>::max();
}

void FindShift(const Nv12View& ref, const Luma& refBox, const std::vector<uint16_t>& refSlide, const Nv12View& f,
               int32_t* sx, int32_t* sy)
{
    const Luma box = BoxLuma(f);
    int32_t bx = 0, by = 0;
    double best = std::numeric_limits<double>::max();
    const int32_t cr = std::min<int32_t>(kCoarseRange, int32_t(std::min(box.width, box.height) / 4));
    for (int32_t dy = -cr; dy <= cr; ++dy)
        for (int32_t dx = -cr; dx <= cr; ++dx) {
            const double c = Cost(refBox.width, refBox.height, cr, 1, dx, dy, [&](int32_t x, int32_t y, int32_t ox, int32_t oy) {
                return int(refBox.v[size_t(y) * refBox.width + x]) -
                       int(box.v[size_t(y + oy) * box.width + size_t(x + ox)]);
            });
            if (c < best || (c == best && std::abs(dx) + std::abs(dy) < std::abs(bx) + std::abs(by))) {
                best = c;
                bx = dx;
                by = dy;
            }
        }
    const int32_t cx = bx * int32_t(kCoarse), cy = by * int32_t(kCoarse);
    const int32_t margin = std::abs(cx) + std::abs(cy) + kFineRange + int32_t(kSlide);
    int32_t fx = cx, fy = cy;
    best = std::numeric_limits<double>::max();
    if (2 * margin < int32_t(std::min(ref.width, ref.height))) {
        const std::vector<uint16_t> slide = SlidingBox(f);
        const size_t w = ref.width;
        for (int32_t dy = cy - kFineRange; dy <= cy + kFineRange; ++dy)
            for (int32_t dx = cx - kFineRange; dx <= cx + kFineRange; ++dx) {
                const double c = Cost(ref.width, ref.height, margin, kFineStep, dx, dy,
                                      [&](int32_t x, int32_t y, int32_t ox, int32_t oy) {
                                          return int(refSlide[size_t(y) * w + x]) -
                                                 int(slide[size_t(y + oy) * w + size_t(x + ox)]);
                                      });
                if (c < best) {
                    best = c;
                    fx = dx;
                    fy = dy;
                }
            }
    }
    *sx = std::clamp(fx, -kMaxShift, kMaxShift);
    *sy = std::clamp(fy, -kMaxShift, kMaxShift);
}

struct BlockStats {
    double meanDiff;
    double sad;
    bool inside;  // the shifted block lies wholly in the frame
};

}  // namespace

Status MergeLowLight(const Nv12View* frames, uint32_t count, uint32_t reference, const Nv12View& out,
                     LowLightReport* report)
{
    if (frames == nullptr || count < 1 || count > kMaxFrames || reference >= count || !ValidView(out))
        return Status::kInvalidArgument;
    for (uint32_t k = 0; k < count; ++k)
        if (!ValidView(frames[k]) || frames[k].width != out.width || frames[k].height != out.height)
            return Status::kInvalidArgument;
    try {
        const uint32_t w = out.width, h = out.height;
        const uint32_t bw = (w + kBlock - 1) / kBlock, bh = (h + kBlock - 1) / kBlock;
        const Nv12View& ref = frames[reference];
        if (report != nullptr) {
            *report = {};
            report->blocks = bw * bh;
        }

        int32_t sx[kMaxFrames] = {}, sy[kMaxFrames] = {};
        // use[k][b]: frame k contributes to block b.
        std::vector<std::vector<uint8_t>> use(count, std::vector<uint8_t>(size_t(bw) * bh, 0));
        std::fill(use[reference].begin(), use[reference].end(), uint8_t(1));
        const bool canAlign = w / kCoarse >= 8 && h / kCoarse >= 8;
        const Luma refBox = canAlign ? BoxLuma(ref) : Luma{0, 0, {}};
        const std::vector<uint16_t> refSlide = canAlign ? SlidingBox(ref) : std::vector<uint16_t>();
        std::vector<BlockStats> stats(size_t(bw) * bh);
        std::vector<double> sads;
        for (uint32_t k = 0; k < count; ++k) {
            if (k == reference)
                continue;
            if (canAlign)
                FindShift(ref, refBox, refSlide, frames[k], &sx[k], &sy[k]);
            const Nv12View& f = frames[k];
            sads.clear();
            for (uint32_t b = 0; b < bw * bh; ++b) {
                const uint32_t x0 = (b % bw) * kBlock, y0 = (b / bw) * kBlock;
                const uint32_t x1 = std::min(x0 + kBlock, w), y1 = std::min(y0 + kBlock, h);
                BlockStats& s = stats[b];
                s.inside = int64_t(x0) + sx[k] >= 0 && int64_t(x1) + sx[k] <= int64_t(w) && int64_t(y0) + sy[k] >= 0 &&
                           int64_t(y1) + sy[k] <= int64_t(h);
                if (!s.inside)
                    continue;
                int64_t diff = 0;
                uint64_t sad = 0;
                for (uint32_t y = y0; y < y1; ++y) {
                    const uint8_t* r = ref.y + size_t(y) * ref.y_pitch;
                    const uint8_t* g = f.y + size_t(int64_t(y) + sy[k]) * f.y_pitch + sx[k];
                    for (uint32_t x = x0; x < x1; ++x) {
                        const int d = int(r[x]) - int(g[x]);
                        diff += d;
                        sad += uint64_t(std::abs(d));
                    }
                }
                const double n = double((x1 - x0) * (y1 - y0));
                s.meanDiff = double(diff) / n;
                s.sad = double(sad) / n;
                sads.push_back(s.sad);
            }
            if (sads.empty())
                continue;
            std::nth_element(sads.begin(), sads.begin() + sads.size() / 2, sads.end());
            const double typical = sads[sads.size() / 2];
            // For Gaussian noise the mean absolute difference is 0.8 of its deviation; the
            // block mean of 64 differences has an eighth of that deviation.
            const double meanLimit = kMeanNoiseUnits * (typical / 0.8) / kBlock + 0.5;
            const double sadLimit = kSadFactor * typical + kSadSlack;
            for (uint32_t b = 0; b < bw * bh; ++b) {
                const BlockStats& s = stats[b];
                const bool ok = s.inside && std::abs(s.meanDiff) <= meanLimit && s.sad <= sadLimit;
                use[k][b] = ok ? 1 : 0;
                if (!ok && report != nullptr)
                    ++report->rejected_blocks[k];
            }
        }
        if (report != nullptr)
            for (uint32_t k = 0; k < count; ++k) {
                report->shift_x[k] = sx[k];
                report->shift_y[k] = sy[k];
            }

        // Luma.
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* o = out.y + size_t(y) * out.y_pitch;
            const size_t brow = size_t(y / kBlock) * bw;
            for (uint32_t x = 0; x < w; ++x) {
                const size_t b = brow + x / kBlock;
                uint32_t sum = 0, n = 0;
                for (uint32_t k = 0; k < count; ++k)
                    if (use[k][b]) {
                        sum += frames[k].y[size_t(int64_t(y) + sy[k]) * frames[k].y_pitch + size_t(int64_t(x) + sx[k])];
                        ++n;
                    }
                o[x] = uint8_t((sum + n / 2) / n);
            }
        }
        // Chroma: half the shift (rounded down), the luma block's decision; a shift that would
        // leave the chroma plane falls back to the reference.
        const uint32_t cw = w / 2, ch = h / 2;
        for (uint32_t y = 0; y < ch; ++y) {
            uint8_t* o = out.uv + size_t(y) * out.uv_pitch;
            const size_t brow = size_t((2 * y) / kBlock) * bw;
            for (uint32_t x = 0; x < cw; ++x) {
                const size_t b = brow + (2 * x) / kBlock;
                uint32_t su = 0, sv = 0, n = 0;
                for (uint32_t k = 0; k < count; ++k) {
                    const int64_t cx = int64_t(x) + (sx[k] >> 1), cy = int64_t(y) + (sy[k] >> 1);
                    if (!use[k][b] || cx < 0 || cy < 0 || cx >= int64_t(cw) || cy >= int64_t(ch))
                        continue;
                    const uint8_t* c = frames[k].uv + size_t(cy) * frames[k].uv_pitch + 2 * size_t(cx);
                    su += c[0];
                    sv += c[1];
                    ++n;
                }
                if (n == 0) {
                    const uint8_t* c = ref.uv + size_t(y) * ref.uv_pitch + 2 * size_t(x);
                    su = c[0];
                    sv = c[1];
                    n = 1;
                }
                o[2 * x] = uint8_t((su + n / 2) / n);
                o[2 * x + 1] = uint8_t((sv + n / 2) / n);
            }
        }
    } catch (const std::bad_alloc&) {
        return Status::kOutOfMemory;
    }
    return Status::kOk;
}

}  // namespace qvcp
