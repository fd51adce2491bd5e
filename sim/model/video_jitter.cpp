#include "sim/model/video_jitter.h"

#include <cmath>

namespace qvsim {

namespace {

// A running box mean of `width` samples, the ends taking the part of the box inside.
std::vector<double> Smoothed(const std::vector<double>& v, uint32_t width)
{
    if (width < 2 || v.empty())
        return v;
    const int64_t n = static_cast<int64_t>(v.size()), half = width / 2;
    std::vector<double> prefix(v.size() + 1, 0.0), out(v.size());
    for (int64_t i = 0; i < n; ++i)
        prefix[i + 1] = prefix[i] + v[i];
    for (int64_t i = 0; i < n; ++i) {
        const int64_t a = i - half < 0 ? 0 : i - half, b = i + half + 1 > n ? n : i + half + 1;
        out[i] = (prefix[b] - prefix[a]) / static_cast<double>(b - a);
    }
    return out;
}

// What moves with the picture: fine periodic texture, which would alias the search, smoothed
// away (a box of a 32nd of the length), and what stays with the sensor, the lens shading's slow
// fall-off, taken out (the mean over a sixth of the length).
std::vector<double> BandPassed(const std::vector<double>& v)
{
    const uint32_t n = static_cast<uint32_t>(v.size());
    std::vector<double> fine = Smoothed(v, n / 32);
    const std::vector<double> slow = Smoothed(v, n / 6);
    for (size_t i = 0; i < fine.size(); ++i)
        fine[i] -= slow[i];
    return fine;
}

// Mean absolute difference of after[x] and before[x - s] over the part both cover, the search
// margin left out on each side so that every shift compares the same number of samples.
double Cost(const std::vector<double>& before, const std::vector<double>& after, int32_t s, uint32_t reach)
{
    const int64_t n = static_cast<int64_t>(after.size());
    double sum = 0;
    for (int64_t x = reach; x < n - reach; ++x)
        sum += std::fabs(after[x] - before[x - s]);
    return sum / static_cast<double>(n - 2 * int64_t{reach});
}

}  // namespace

double ProfileShift(const std::vector<double>& before, const std::vector<double>& after, uint32_t reach)
{
    if (before.size() != after.size() || reach == 0 || after.size() < 4 * size_t{reach})
        return 0.0;
    const int32_t r = static_cast<int32_t>(reach);
    std::vector<double> cost(2 * reach + 1);
    int32_t best = -r;
    for (int32_t s = -r; s <= r; ++s) {
        cost[s + r] = Cost(before, after, s, reach);
        if (cost[s + r] < cost[best + r])
            best = s;
    }
    if (best == -r || best == r)
        return best;
    // The parabola through the best cost and its neighbours.
    const double a = cost[best + r - 1], b = cost[best + r], c = cost[best + r + 1];
    // A flat valley leaves the integer shift; the vertex never leaves the best shift's cell.
    const double d = a - 2 * b + c;
    if (!(d > 1e-12))
        return best;
    const double t = 0.5 * (a - c) / d;
    return best + (t < -0.5 ? -0.5 : t > 0.5 ? 0.5 : t);
}

std::vector<double> ColumnProfile(const uint8_t* luma, int32_t pitch, uint32_t width, uint32_t height)
{
    std::vector<double> p(width, 0.0);
    if (luma == nullptr || height == 0)
        return p;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = luma + static_cast<int64_t>(pitch) * y;
        for (uint32_t x = 0; x < width; ++x)
            p[x] += row[x];
    }
    for (double& v : p)
        v /= height;
    return BandPassed(p);
}

std::vector<double> RowProfile(const uint8_t* luma, int32_t pitch, uint32_t width, uint32_t height)
{
    std::vector<double> p(height, 0.0);
    if (luma == nullptr || width == 0)
        return p;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = luma + static_cast<int64_t>(pitch) * y;
        uint64_t sum = 0;
        for (uint32_t x = 0; x < width; ++x)
            sum += row[x];
        p[y] = static_cast<double>(sum) / width;
    }
    return BandPassed(p);
}

void JitterMeter::Add(uint32_t frame, const uint8_t* luma, int32_t pitch, uint32_t width, uint32_t height,
                      double scale)
{
    if (luma == nullptr || width < 64 || height < 64 || (hasLast_ && frame == last_))
        return;
    std::vector<double> columns = ColumnProfile(luma, pitch, width, height);
    std::vector<double> rows = RowProfile(luma, pitch, width, height);
    const bool follows = hasLast_ && frame == last_ + 1 && columns.size() == columns_.size() &&
                         rows.size() == rows_.size();
    if (follows) {
        const double dx = scale * ProfileShift(columns_, columns, width / 16);
        const double dy = scale * ProfileShift(rows_, rows, height / 16);
        if (hasShift_ && seen_ > settle_) {
            const double ax = 0.5 * (shiftX_ - dx), ay = 0.5 * (shiftY_ - dy);
            sum_ += ax * ax + ay * ay;
            ++samples_;
        }
        shiftX_ = dx;
        shiftY_ = dy;
    }
    hasShift_ = follows;
    hasLast_ = true;
    last_ = frame;
    ++seen_;
    columns_ = std::move(columns);
    rows_ = std::move(rows);
}

double JitterMeter::Jitter() const
{
    return samples_ != 0 ? std::sqrt(sum_ / samples_) : 0.0;
}

}  // namespace qvsim
