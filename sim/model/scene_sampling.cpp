#include "sim/model/scene_sampling.h"

#include <algorithm>
#include <cmath>

namespace qvsim {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// An ellipse's test a * a + b * b <= 1 split into its row term b * b and its column term, so
// that a row's span can be searched with the very same arithmetic as a point's test.
double EllipseRowTerm(const Region& r, double y)
{
    const double cy = (r.y0 + r.y1) / 2, ay = (r.y1 - r.y0) / 2;
    const double v = (y - cy) / ay;
    return v * v;
}

double EllipseColumn(const Region& r, double x)
{
    const double cx = (r.x0 + r.x1) / 2, ax = (r.x1 - r.x0) / 2;
    return (x - cx) / ax;
}

bool Inside(const Region& r, double x, double y)
{
    if (x < r.x0 || x >= r.x1 || y < r.y0 || y >= r.y1)
        return false;
    if (r.shape == Shape::kRect)
        return true;
    const double u = EllipseColumn(r, x);
    return u * u + EllipseRowTerm(r, y) <= 1.0;
}

// Eyes and mouth of a face: centre and half sizes, as fractions of the face's rectangle.
constexpr double kFeatures[3][4] = {{0.33, 0.40, 0.08, 0.05}, {0.67, 0.40, 0.08, 0.05}, {0.50, 0.72, 0.16, 0.05}};

// A feature's row term, above 1 on rows the feature misses.
double FeatureRowTerm(const Region& r, const double* f, double y)
{
    const double v = (y - r.y0) / (r.y1 - r.y0);
    const double b = (v - f[1]) / f[3];
    return b * b;
}

double FeatureColumn(const Region& r, const double* f, double x)
{
    const double u = (x - r.x0) / (r.x1 - r.x0);
    return (u - f[0]) / f[2];
}

bool FaceFeature(const Region& r, double x, double y)
{
    // Most of a face lies in no feature's rows: the row test comes first and the column only
    // when needed (a * a + b * b <= 1 needs b * b <= 1, in floating point too).
    for (const auto& f : kFeatures) {
        const double b2 = FeatureRowTerm(r, f, y);
        if (b2 > 1.0)
            continue;
        const double a = FeatureColumn(r, f, x);
        if (a * a + b2 <= 1.0)
            return true;
    }
    return false;
}

// The columns [a, b) where an ellipse's test holds along a row. Rounding keeps the order of
// each operation, so the column term rises with the column and its square falls then rises:
// the test holds on one run of columns, found by two binary searches.
template <class Column>
void EllipseSpan(size_t* a, size_t* b, double row_term, Column column)
{
    const auto first = [](size_t lo, size_t hi, auto pred) {
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (pred(mid))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    const auto holds = [&](size_t j) {
        const double u = column(j);
        return u * u + row_term <= 1.0;
    };
    const size_t split = first(*a, *b, [&](size_t j) { return column(j) >= 0.0; });
    *a = first(*a, split, holds);
    *b = first(split, *b, [&](size_t j) { return !holds(j); });
}

}  // namespace

double TexturePattern(double frequency, double x, double y)
{
    return 0.5 * (std::cos(kTwoPi * frequency * x) + std::cos(kTwoPi * frequency * y));
}

SceneSampler::Hit SceneSampler::RegionHit(int region, bool feature) const
{
    if (region < 0) {
        const Region& b = scene_.background;
        return Hit{{b.reflectance.r, b.reflectance.g, b.reflectance.b}, b.texture.contrast, b.texture.frequency,
                   b.depth_m, -1, false};
    }
    const size_t i = static_cast<size_t>(region);
    const Region& r = scene_.regions[i];
    Hit h{{r.reflectance.r, r.reflectance.g, r.reflectance.b}, r.texture.contrast, r.texture.frequency,
          state_.depths[i], region, r.face};
    if (feature) {
        h.reflectance[0] = 0.06;
        h.reflectance[1] = 0.04;
        h.reflectance[2] = 0.04;
    }
    return h;
}

SceneSampler::Hit SceneSampler::At(double fx, double fy) const
{
    const double x = fx + state_.offset_x, y = fy + state_.offset_y;
    for (size_t i = scene_.regions.size(); i-- > 0;) {
        const Region& r = scene_.regions[i];
        if (Inside(r, x, y))
            return RegionHit(static_cast<int>(i), r.face && FaceFeature(r, x, y));
    }
    return RegionHit(-1, false);
}

RowLabeller::RowLabeller(const SceneSampler& sampler, const std::vector<double>& xs) : sampler_(sampler)
{
    const double ox = sampler.State().offset_x;
    x_.reserve(xs.size());
    for (const double fx : xs)
        x_.push_back(fx + ox);
    const size_t n = sampler.GetScene().regions.size();
    hits_.reserve(1 + 2 * n);
    hits_.push_back(sampler.RegionHit(-1, false));
    for (size_t i = 0; i < n; ++i) {
        hits_.push_back(sampler.RegionHit(static_cast<int>(i), false));
        hits_.push_back(sampler.RegionHit(static_cast<int>(i), true));
    }
}

void RowLabeller::Label(double fy, uint32_t* labels) const
{
    const std::vector<Region>& regions = sampler_.GetScene().regions;
    const double y = fy + sampler_.State().offset_y;
    const double* x = x_.data();
    std::fill(labels, labels + x_.size(), 0u);
    // Back to front, each region over what lies behind it.
    for (size_t i = 0; i < regions.size(); ++i) {
        const Region& r = regions[i];
        if (y < r.y0 || y >= r.y1)
            continue;
        size_t a = static_cast<size_t>(std::lower_bound(x, x + x_.size(), r.x0) - x);
        size_t b = static_cast<size_t>(std::lower_bound(x + a, x + x_.size(), r.x1) - x);
        if (r.shape == Shape::kEllipse)
            EllipseSpan(&a, &b, EllipseRowTerm(r, y), [&](size_t j) { return EllipseColumn(r, x[j]); });
        const uint32_t label = static_cast<uint32_t>(1 + 2 * i);
        std::fill(labels + a, labels + b, label);
        if (!r.face)
            continue;
        for (const auto& f : kFeatures) {
            const double b2 = FeatureRowTerm(r, f, y);
            if (b2 > 1.0)
                continue;
            size_t fa = a, fb = b;
            EllipseSpan(&fa, &fb, b2, [&](size_t j) { return FeatureColumn(r, f, x[j]); });
            std::fill(labels + fa, labels + fb, label + 1);
        }
    }
}

bool SceneSampler::FeatureNear(const Hit& hit, double fx0, double fy0, double fx1, double fy1) const
{
    if (!hit.face || hit.region < 0)
        return false;
    const Region& r = scene_.regions[static_cast<size_t>(hit.region)];
    // A margin far above rounding: the feature test itself works in the face's own fractions.
    constexpr double kMargin = 1e-9;
    const double x0 = fx0 + state_.offset_x - kMargin, x1 = fx1 + state_.offset_x + kMargin;
    const double y0 = fy0 + state_.offset_y - kMargin, y1 = fy1 + state_.offset_y + kMargin;
    const double w = r.x1 - r.x0, h = r.y1 - r.y0;
    for (const auto& f : kFeatures)
        if (x1 >= r.x0 + (f[0] - f[2]) * w && x0 <= r.x0 + (f[0] + f[2]) * w && y1 >= r.y0 + (f[1] - f[3]) * h &&
            y0 <= r.y0 + (f[1] + f[3]) * h)
            return true;
    return false;
}

double SceneSampler::MeanGreen() const
{
    constexpr int kW = 32, kH = 24;
    double sum = 0;
    for (int j = 0; j < kH; ++j)
        for (int i = 0; i < kW; ++i)
            sum += At((i + 0.5) / kW, (j + 0.5) / kH).reflectance[1];
    return sum / (kW * kH);
}

double SceneSampler::DominantDepth(double x0, double y0, double x1, double y1) const
{
    constexpr int kN = 16;
    std::vector<int> count(scene_.regions.size() + 1, 0);
    for (int j = 0; j < kN; ++j)
        for (int i = 0; i < kN; ++i) {
            const Hit h = At(x0 + (x1 - x0) * (i + 0.5) / kN, y0 + (y1 - y0) * (j + 0.5) / kN);
            ++count[static_cast<size_t>(h.region + 1)];
        }
    const size_t best = static_cast<size_t>(std::max_element(count.begin(), count.end()) - count.begin());
    return best == 0 ? scene_.background.depth_m : state_.depths[best - 1];
}

FlickerModel::FlickerModel(const Flicker& flicker, uint32_t frame, double frame_time_us, double line_time_us,
                           double exposure_us)
    : depth_(flicker.mains_hz > 0 ? flicker.depth : 0),
      omega_(kTwoPi * 2.0 * flicker.mains_hz * 1e-6),
      start_us_(frame * frame_time_us),
      line_us_(line_time_us),
      exposure_us_(exposure_us)
{
}

double FlickerModel::Factor(double row) const
{
    if (depth_ <= 0 || exposure_us_ <= 0)
        return 1.0;
    // The row's exposure ends when it is read out.
    const double end = start_us_ + row * line_us_;
    const double begin = end - exposure_us_;
    return 1.0 + depth_ * (std::sin(omega_ * end) - std::sin(omega_ * begin)) / (omega_ * exposure_us_);
}

double IspShading(const IspSettings& isp, int plane, double fx, double fy)
{
    const uint32_t w = isp.shading_width, h = isp.shading_height;
    const std::vector<float>& p = isp.shading[plane];
    if (w == 0 || h == 0 || p.size() < size_t{w} * h)
        return 1.0;
    const double gx = std::clamp(fx, 0.0, 1.0) * (w - 1), gy = std::clamp(fy, 0.0, 1.0) * (h - 1);
    const uint32_t x0 = std::min(static_cast<uint32_t>(gx), w - 1), y0 = std::min(static_cast<uint32_t>(gy), h - 1);
    const uint32_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const double ax = gx - x0, ay = gy - y0;
    const double top = p[y0 * w + x0] * (1 - ax) + p[y0 * w + x1] * ax;
    const double bottom = p[y1 * w + x0] * (1 - ax) + p[y1 * w + x1] * ax;
    return top * (1 - ay) + bottom * ay;
}

}  // namespace qvsim
