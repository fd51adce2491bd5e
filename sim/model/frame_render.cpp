// The processed image of the last frame: the scene through the lens blur, the sensor (exposure,
// gains, shading, flicker by row, noise, clipping) and the ISP (black level, shading
// correction, white balance, colour matrix, tone curve), in BT.601 limited-range YUV.
//
// The image is made at the output size directly, a demosaiced sensor as the pins deliver it,
// one row at a time in passes over row arrays: the scene's regions are painted as spans (their
// texture from per-column and per-row tables), the sensor's gains and shading come from
// per-row factors, and the ISP runs last, per pixel. Chroma is taken from the first pixel of
// each pair (and, for NV12, of each row pair).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sim/model/camera_model.h"
#include "sim/model/scene_sampling.h"
#include "sim/model/worker_pool.h"

namespace qvsim {

namespace {

constexpr uint32_t kNV12 = FourCC('N', 'V', '1', '2');
constexpr uint32_t kQVNV = FourCC('Q', 'V', 'N', 'V');
constexpr uint32_t kYUY2 = FourCC('Y', 'U', 'Y', '2');
constexpr double kTwoPi = 6.283185307179586;
constexpr int kToneSize = 4096;

// Noise of unit variance (sums of four uniforms), read along each row from an offset that the
// row and the frame pick.
constexpr uint32_t kNoiseSize = 1u << 14;
constexpr uint32_t kNoiseRowMax = 8192;  // rows read whole from any offset below kNoiseSize
const float* NoiseTable()
{
    static const std::vector<float> table = [] {
        std::vector<float> t(kNoiseSize + kNoiseRowMax);
        uint32_t h = 0x12345678u;
        for (float& v : t) {
            h ^= h << 13;
            h ^= h >> 17;
            h ^= h << 5;
            const float s = float(h & 0xFF) + float((h >> 8) & 0xFF) + float((h >> 16) & 0xFF) + float(h >> 24);
            v = (s - 510.0f) * (1.0f / 147.8f);
        }
        return t;
    }();
    return table.data();
}

inline uint32_t RowNoiseOffset(uint32_t y, uint32_t frame)
{
    uint32_t h = y * 0x9E3779B1u ^ (frame * 0x85EBCA77u + 0xC2B2AE3Du);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// The tone curve sampled at kToneSize points over 0..1.
void ToneTable(const std::vector<float>& tone, float* v)
{
    for (int i = 0; i < kToneSize; ++i) {
        const double x = (i + 0.5) / kToneSize;
        if (tone.size() >= 2) {
            const double p = x * (tone.size() - 1);
            const size_t k = std::min(static_cast<size_t>(p), tone.size() - 2);
            v[i] = static_cast<float>(tone[k] + (tone[k + 1] - tone[k]) * (p - k));
        } else {
            v[i] = static_cast<float>(std::pow(x, 1.0 / 2.2));
        }
    }
}

// The tone table's entry for a value: the same entry as clamping x to [0, 0.99999] first (the
// scaling by a power of two is exact). Not a number takes entry 0.
inline int32_t ToneIndex(float x)
{
    const float v = x * kToneSize;
    return static_cast<int32_t>(v > 0.0f ? (v < float(kToneSize - 1) ? v : float(kToneSize - 1)) : 0.0f);
}

// Rounded to the nearest and limited to 0..255; not a number gives 0.
inline uint8_t Clamp8(float v)
{
    const float t = v + 0.5f;
    return static_cast<uint8_t>(t > 0.0f ? (t < 255.0f ? t : 255.0f) : 0.0f);
}

#if defined(__SSE2__)
// Four lanes at once, operation for operation as the scalar steps: _mm_max_ps(b, a) is
// std::max(a, b) and _mm_min_ps(b, a) is std::min(a, b), signed zeros included, and
// _mm_max_ps(v, 0) then _mm_min_ps(v, k) is the limit of ToneIndex and Clamp8.
inline __m128 Limit(__m128 v, __m128 high)
{
    return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), high);
}

inline __m128i ToneIndex4(__m128 x)
{
    return _mm_cvttps_epi32(Limit(_mm_mul_ps(x, _mm_set1_ps(float(kToneSize))), _mm_set1_ps(float(kToneSize - 1))));
}

// Clamp8 of four values, as 32-bit lanes.
inline __m128i Clamp8x4(__m128 v)
{
    return _mm_cvttps_epi32(Limit(_mm_add_ps(v, _mm_set1_ps(0.5f)), _mm_set1_ps(255.0f)));
}

// Sixteen 32-bit lanes of 0..255 into sixteen bytes.
inline void StoreBytes16(uint8_t* out, __m128i a, __m128i b, __m128i c, __m128i d)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d)));
}
#endif

// Columns taken through the passes after the painting at once: the run's values stay in the
// first-level cache from one pass to the next.
constexpr uint32_t kRun = 256;

// One colour channel of a row through the sensor and the ISP's first steps: the light level
// over the lens shading, shot and read noise, the ADC's and the digital gain's clipping, then the
// black level and the ISP's gain (shading correction and white balance, over full scale).
struct SensorRow {
    float level, plane, row_base;
    const float* rise;   // the lens shading's rise along the row, per column
    const float* noise;  // unit noise per column, or null for none
    float dn_per_e, read_var, clip, dg, offset;
    float isp_gain;           // without shading correction
    const float* isp_gains;   // per column with it, or null

    template <bool kNoise, bool kShading>
    void Run(float* v, uint32_t x0, uint32_t n) const
    {
        // Members held locally: the stores through o could alias them and keep the loop from
        // vectorising.
        const float* r = rise + x0;
        const float* u = kNoise ? noise + x0 : nullptr;
        const float* k = kShading ? isp_gains + x0 : nullptr;
        float* o = v + x0;
        const float lv = level, pl = plane, rb = row_base, de = dn_per_e, rv = read_var, cl = clip, g = dg,
                    off = offset, ig = isp_gain;
        uint32_t x = 0;
#if defined(__SSE2__)
        const __m128 vrb = _mm_set1_ps(rb), vlv = _mm_set1_ps(lv), vpl = _mm_set1_ps(pl), vde = _mm_set1_ps(de),
                     vrv = _mm_set1_ps(rv), vcl = _mm_set1_ps(cl), vg = _mm_set1_ps(g), voff = _mm_set1_ps(off),
                     vig = _mm_set1_ps(ig), zero = _mm_setzero_ps();
        for (; x + 4 <= n; x += 4) {
            const __m128 base = _mm_add_ps(vrb, _mm_loadu_ps(r + x));
            __m128 dn = _mm_mul_ps(_mm_loadu_ps(o + x), _mm_div_ps(vlv, _mm_add_ps(base, vpl)));
            if (kNoise) {
                const __m128 shot = _mm_add_ps(_mm_mul_ps(_mm_max_ps(zero, dn), vde), vrv);
                dn = _mm_add_ps(dn, _mm_mul_ps(_mm_loadu_ps(u + x), _mm_sqrt_ps(shot)));
            }
            const __m128 clipped = _mm_min_ps(vcl, _mm_max_ps(zero, dn));
            _mm_storeu_ps(o + x, _mm_mul_ps(_mm_add_ps(_mm_mul_ps(clipped, vg), voff), kShading ? _mm_loadu_ps(k + x) : vig));
        }
#endif
        for (; x < n; ++x) {
            const float base = rb + r[x];
            float dn = o[x] * (lv / (base + pl));
            if (kNoise)
                dn = dn + u[x] * std::sqrt(std::max(dn, 0.0f) * de + rv);
            o[x] = (std::min(std::max(dn, 0.0f), cl) * g + off) * (kShading ? k[x] : ig);
        }
    }
    void Apply(float* v, uint32_t x0, uint32_t n) const
    {
        if (noise)
            isp_gains ? Run<true, true>(v, x0, n) : Run<true, false>(v, x0, n);
        else
            isp_gains ? Run<false, true>(v, x0, n) : Run<false, false>(v, x0, n);
    }
};

// One thing painted on the image: a region, or a face's eye or mouth.
struct Paint {
    Shape shape;
    double x0, y0, x1, y1;  // scene coordinates
    float reflectance[3];
    float texture;          // contrast after the lens blur, 0 for none
    double frequency;
    std::vector<float> column;  // half the texture's column cosine at each output column
};

}  // namespace

bool CameraModel::Render(uint32_t fourcc, uint32_t width, uint32_t height, uint8_t* dst, int32_t pitch) const
{
    const bool planar = fourcc == kNV12 || fourcc == kQVNV;
    if (!planar && fourcc != kYUY2)
        return false;
    if (!dst || width == 0 || height == 0 || (width & 1) || (height & 1))
        return false;
    if (pitch < 0 || static_cast<uint64_t>(pitch) < (planar ? uint64_t{width} : uint64_t{width} * 2))
        return false;
    if (width > kNoiseRowMax)
        return false;

    // The output shows the middle of the sensor at the output's aspect ratio.
    const double sensor_aspect = double(Sensor::kWidth) / Sensor::kHeight, aspect = double(width) / height;
    double fw = 1, fh = 1;
    if (aspect > sensor_aspect)
        fh = sensor_aspect / aspect;
    else
        fw = aspect / sensor_aspect;
    const double fx0 = (1 - fw) / 2, fy0 = (1 - fh) / 2;
    const double ox = state_.offset_x, oy = state_.offset_y;

    // What is painted, back to front, with its texture after the blur.
    const double pixel_sigma = 0.5 * fw / width;  // the output's own sampling softens the texture
    std::vector<Paint> paints;
    const auto add = [&](const Region& r, double depth) {
        Paint p{r.shape, r.x0, r.y0, r.x1, r.y1,
                {float(r.reflectance.r), float(r.reflectance.g), float(r.reflectance.b)}, 0.0f, r.texture.frequency, {}};
        if (r.texture.contrast > 0 && r.texture.frequency > 0) {
            const double sigma = Lens::kBlurPerStep * std::abs(lens_ - InFocusPosition(depth));
            const double s2 = sigma * sigma + pixel_sigma * pixel_sigma;
            p.texture = float(r.texture.contrast * std::exp(-2.0 * 9.869604401089358 * s2 * p.frequency * p.frequency));
            p.column.resize(width);
            for (uint32_t x = 0; x < width; ++x)
                p.column[x] = float(0.5 * std::cos(kTwoPi * p.frequency * (fx0 + fw * (x + 0.5) / width + ox)));
        }
        paints.push_back(std::move(p));
        if (r.face) {
            // Eyes and mouth, as the statistics see them.
            static const double kFeatures[3][4] = {{0.33, 0.40, 0.08, 0.05}, {0.67, 0.40, 0.08, 0.05},
                                                   {0.50, 0.72, 0.16, 0.05}};
            const double w = r.x1 - r.x0, h = r.y1 - r.y0;
            for (const auto& f : kFeatures)
                paints.push_back(Paint{Shape::kEllipse, r.x0 + (f[0] - f[2]) * w, r.y0 + (f[1] - f[3]) * h,
                                       r.x0 + (f[0] + f[2]) * w, r.y0 + (f[1] + f[3]) * h, {0.06f, 0.04f, 0.04f}, 0.0f,
                                       0.0, {}});
        }
    };
    const Scene& shown = Shown();
    Region background = shown.background;
    background.x0 = -1e9;
    background.y0 = -1e9;
    background.x1 = 1e9;
    background.y1 = 1e9;
    background.shape = Shape::kRect;
    add(background, background.depth_m);
    for (size_t i = 0; i < shown.regions.size(); ++i)
        add(shown.regions[i], state_.depths[i]);

    // Sensor and ISP constants of the frame.
    const double cct = state_.illuminant.cct;
    const double corner = ShadingCorner(cct);
    double ratio[3];
    ChannelRatios(cct, &ratio[0], &ratio[2]);
    ratio[1] = 1;
    const float full = float(Sensor::kWhiteLevel - Sensor::kBlackLevel);
    const double e_per_refl = state_.illuminant.lux * Sensor::kElectronsPerLuxSecond * frame_.exposure_us * 1e-6;
    const float dn_per_e = float(full / Sensor::kFullWell * frame_.analog_gain);
    const float dg = float(frame_.digital_gain);
    const float clip = std::min(full, full / dg);
    const float read_var = float(Sensor::kReadNoise * Sensor::kReadNoise) * dn_per_e * dn_per_e;
    const FlickerModel flicker(scene_.flicker, frame_.index, FrameTimeUs(), LineTimeUs() * (config_.binned ? 2 : 1),
                               frame_.exposure_us);
    std::vector<float> tone(kToneSize);
    ToneTable(isp_.tone, tone.data());
    const float* m = isp_.color_matrix;
    const float wb[3] = {isp_.wb_gains[1], 0.5f * (isp_.wb_gains[0] + isp_.wb_gains[3]), isp_.wb_gains[2]};
    const float black[3] = {isp_.black_level[0], 0.5f * (isp_.black_level[1] + isp_.black_level[2]),
                            isp_.black_level[3]};
    static const int kPlane[3] = {0, 1, 3};  // R, Gr, B
    const bool noise = config_.noise;

    // Per-column values: the field position and the ISP shading grid's column and weight.
    std::vector<float> field_x(width), column_rise(width);
    for (uint32_t x = 0; x < width; ++x) {
        field_x[x] = float(fx0 + fw * (x + 0.5) / width);
        // The shading's rise along a row, over its value at the row's middle.
        column_rise[x] = float(ShadingModel::Row(corner, 0.5).Base(field_x[x]) - 1.0);
    }
    const uint32_t sw = isp_.shading_width, sh = isp_.shading_height;
    const bool isp_shading = sw > 0 && sh > 0 && isp_.shading[0].size() >= size_t{sw} * sh &&
                             isp_.shading[1].size() >= size_t{sw} * sh && isp_.shading[3].size() >= size_t{sw} * sh;
    // The columns of the grid's steps: grid_start[i] is the first column interpolated between
    // grid columns i and i + 1 (the column's grid position rises with the column).
    std::vector<uint32_t> grid_start(isp_shading ? sw : 0, 0);
    std::vector<float> grid_w(width);
    if (isp_shading && sw > 1) {
        for (uint32_t x = 0; x < width; ++x) {
            const double g = std::clamp(double(field_x[x]), 0.0, 1.0) * (sw - 1);
            const uint32_t col = std::min(static_cast<uint32_t>(g), sw - 2);
            grid_w[x] = float(g - col);
            grid_start[col + 1] = x + 1;
        }
        for (uint32_t i = 1; i < sw; ++i)
            grid_start[i] = std::max(grid_start[i], grid_start[i - 1]);
    }
    // Rows are independent (their noise too), so bands of rows render in parallel and give the
    // same bytes whatever the number of threads. The threads take small bands in turn: one held
    // up by the machine does not hold up the frame. A band is whole row pairs, so that an NV12
    // chroma row belongs to the band of its first luma row.
    constexpr uint32_t kBandRows = 32;
    std::atomic<uint32_t> next_band{0};
    const auto render_rows = [&] {
        // The width held locally: integer and byte stores could alias the captured one and keep
        // the loops from vectorising.
        const uint32_t w = width;
        std::vector<float> shading_row(sw);

        std::vector<float> lin[3], post[3];
        for (int c = 0; c < 3; ++c) {
            lin[c].resize(width);
            post[c].resize(isp_shading ? width : 0);
        }
        alignas(16) int32_t run_index[3][kRun];
        alignas(16) float run_tone[3][kRun];
        alignas(16) uint8_t run_luma[kRun], run_u[kRun / 2], run_v[kRun / 2];
        const float m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3], m4 = m[4], m5 = m[5], m6 = m[6], m7 = m[7], m8 = m[8];

        for (;;) {
            const uint32_t y_begin = next_band.fetch_add(1) * kBandRows;
            if (y_begin >= height)
                break;
            const uint32_t y_end = std::min(height, y_begin + kBandRows);
            for (uint32_t y = y_begin; y < y_end; ++y) {
                const double fy = fy0 + fh * (y + 0.5) / height;
                const double sy = fy + oy;

                // Paint the row, back to front.
                for (const Paint& p : paints) {
                    if (sy < p.y0 || sy >= p.y1)
                        continue;
                    double xa = p.x0, xb = p.x1;
                    if (p.shape == Shape::kEllipse) {
                        const double cy = (p.y0 + p.y1) / 2, ay = (p.y1 - p.y0) / 2, v = (sy - cy) / ay;
                        const double half = (p.x1 - p.x0) / 2 * std::sqrt(std::max(0.0, 1 - v * v));
                        xa = (p.x0 + p.x1) / 2 - half;
                        xb = (p.x0 + p.x1) / 2 + half;
                    }
                    // Columns whose centres lie inside [xa, xb).
                    const double ca = ((xa - ox - fx0) / fw) * width - 0.5, cb = ((xb - ox - fx0) / fw) * width - 0.5;
                    const int64_t a = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(std::max(ca, -1.0))));
                    const int64_t b = std::min<int64_t>(width, static_cast<int64_t>(std::ceil(std::min(cb, double(width)))));
                    if (a >= b)
                        continue;
                    const float r = p.reflectance[0], g = p.reflectance[1], bl = p.reflectance[2];
                    if (p.texture > 0) {
                        const float k = p.texture, row = float(0.5 * std::cos(kTwoPi * p.frequency * sy));
                        const float* col = p.column.data();
                        for (int64_t x = a; x < b; ++x) {
                            const float t = 1.0f + k * (col[x] + row);
                            lin[0][x] = r * t;
                            lin[1][x] = g * t;
                            lin[2][x] = bl * t;
                        }
                    } else {
                        for (int64_t x = a; x < b; ++x) {
                            lin[0][x] = r;
                            lin[1][x] = g;
                            lin[2][x] = bl;
                        }
                    }
                }

                // The sensor's gain per column: light level, colour, flicker of the row, lens shading.
                const double fl = flicker.Factor(fy * ModeHeight());
                const float row_base = float(ShadingModel::Row(corner, fy).Base(0.5));
                SensorRow sensor[3];
                for (int c = 0; c < 3; ++c) {
                    SensorRow& sr = sensor[c];
                    sr.level = float(e_per_refl * ratio[c] * fl) * dn_per_e;
                    sr.plane = float(kPlane[c]) / 4096.0f;
                    sr.row_base = row_base;
                    sr.rise = column_rise.data();
                    sr.noise = noise ? NoiseTable() + (RowNoiseOffset(y * 3 + uint32_t(c), frame_.index) & (kNoiseSize - 1))
                                     : nullptr;
                    sr.dn_per_e = dn_per_e;
                    sr.read_var = read_var;
                    sr.clip = clip;
                    sr.dg = dg;
                    sr.offset = float(Sensor::kBlackLevel) - black[c];
                    sr.isp_gain = wb[c] / full;
                    sr.isp_gains = nullptr;
                }
                // The ISP's shading correction and white balance, over full scale, per column.
                if (isp_shading) {
                    const double gy = std::clamp(fy, 0.0, 1.0) * (sh - 1);
                    const uint32_t r0 = std::min(static_cast<uint32_t>(gy), sh > 1 ? sh - 2 : 0);
                    const float wy = sh > 1 ? float(gy - r0) : 0.0f;
                    for (int c = 0; c < 3; ++c) {
                        float* out = post[c].data();
                        const float k = sensor[c].isp_gain;
                        const float* p0 = &isp_.shading[kPlane[c]][size_t{r0} * sw];
                        const float* p1 = sh > 1 ? p0 + sw : p0;
                        for (uint32_t i = 0; i < sw; ++i)
                            shading_row[i] = p0[i] + (p1[i] - p0[i]) * wy;
                        if (sw == 1) {
                            std::fill(out, out + w, shading_row[0] * k);
                        } else {
                            // Column by column of the grid, so that the steps vectorise.
                            const float* gw = grid_w.data();
                            for (uint32_t i = 0; i + 1 < sw; ++i) {
                                const float a = shading_row[i], d = shading_row[i + 1] - shading_row[i];
                                for (uint32_t x = grid_start[i]; x < grid_start[i + 1]; ++x)
                                    out[x] = (a + d * gw[x]) * k;
                            }
                        }
                        sensor[c].isp_gains = out;
                    }
                }

                // In runs of columns that stay in the first-level cache: the sensor's noise and
                // clipping and the ISP's black level, shading and white balance; the colour matrix
                // and the tone curve's index; the table reads; YUV. The table reads are kept out of
                // the arithmetic so that it vectorises.
                const bool chroma_row = !planar || (y & 1) == 0;
                uint8_t* line = dst + size_t(y) * pitch;
                uint8_t* chroma = planar ? dst + size_t(height) * pitch + size_t(y / 2) * pitch : nullptr;
                for (uint32_t x0 = 0; x0 < w; x0 += kRun) {
                    const uint32_t n = std::min(kRun, w - x0);
                    for (int c = 0; c < 3; ++c)
                        sensor[c].Apply(lin[c].data(), x0, n);
                    const float* l0 = lin[0].data() + x0;
                    const float* l1 = lin[1].data() + x0;
                    const float* l2 = lin[2].data() + x0;
                    int32_t* k0 = run_index[0];
                    int32_t* k1 = run_index[1];
                    int32_t* k2 = run_index[2];
                    uint32_t x = 0;
#if defined(__SSE2__)
                    const __m128 c0 = _mm_set1_ps(m0), c1 = _mm_set1_ps(m1), c2 = _mm_set1_ps(m2), c3 = _mm_set1_ps(m3),
                                 c4 = _mm_set1_ps(m4), c5 = _mm_set1_ps(m5), c6 = _mm_set1_ps(m6), c7 = _mm_set1_ps(m7),
                                 c8 = _mm_set1_ps(m8);
                    const auto row_of = [](__m128 a, __m128 b, __m128 c, __m128 r, __m128 g, __m128 bl) {
                        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a, r), _mm_mul_ps(b, g)), _mm_mul_ps(c, bl));
                    };
                    for (; x + 4 <= n; x += 4) {
                        const __m128 r = _mm_loadu_ps(l0 + x), g = _mm_loadu_ps(l1 + x), b = _mm_loadu_ps(l2 + x);
                        _mm_store_si128(reinterpret_cast<__m128i*>(k0 + x), ToneIndex4(row_of(c0, c1, c2, r, g, b)));
                        _mm_store_si128(reinterpret_cast<__m128i*>(k1 + x), ToneIndex4(row_of(c3, c4, c5, r, g, b)));
                        _mm_store_si128(reinterpret_cast<__m128i*>(k2 + x), ToneIndex4(row_of(c6, c7, c8, r, g, b)));
                    }
#endif
                    for (; x < n; ++x) {
                        const float r = l0[x], g = l1[x], b = l2[x];
                        k0[x] = ToneIndex(m0 * r + m1 * g + m2 * b);
                        k1[x] = ToneIndex(m3 * r + m4 * g + m5 * b);
                        k2[x] = ToneIndex(m6 * r + m7 * g + m8 * b);
                    }
                    for (int c = 0; c < 3; ++c) {
                        const int32_t* k = run_index[c];
                        float* o = run_tone[c];
                        for (uint32_t i = 0; i < n; ++i)
                            o[i] = tone[size_t(k[i])];
                    }
                    const float* o0 = run_tone[0];
                    const float* o1 = run_tone[1];
                    const float* o2 = run_tone[2];
                    uint8_t* luma = planar ? line + x0 : run_luma;
                    x = 0;
#if defined(__SSE2__)
                    const auto luma4 = [&](uint32_t i) {
                        const __m128 a = _mm_add_ps(_mm_set1_ps(16.0f), _mm_mul_ps(_mm_set1_ps(65.481f), _mm_load_ps(o0 + i)));
                        const __m128 b = _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(128.553f), _mm_load_ps(o1 + i)));
                        return Clamp8x4(_mm_add_ps(b, _mm_mul_ps(_mm_set1_ps(24.966f), _mm_load_ps(o2 + i))));
                    };
                    for (; x + 16 <= n; x += 16)
                        StoreBytes16(luma + x, luma4(x), luma4(x + 4), luma4(x + 8), luma4(x + 12));
#endif
                    for (; x < n; ++x)
                        luma[x] = Clamp8(16.0f + 65.481f * o0[x] + 128.553f * o1[x] + 24.966f * o2[x]);
                    if (!chroma_row)
                        continue;
                    // Chroma from the first pixel of each pair.
                    uint8_t* cu = run_u;
                    uint8_t* cv = run_v;
                    uint32_t j = 0;
#if defined(__SSE2__)
                    // The first pixels of four pairs.
                    const auto even = [](const float* p) {
                        return _mm_shuffle_ps(_mm_load_ps(p), _mm_load_ps(p + 4), _MM_SHUFFLE(2, 0, 2, 0));
                    };
                    const auto u4 = [&](uint32_t i) {
                        const __m128 r = even(o0 + 2 * i), g = even(o1 + 2 * i), b = even(o2 + 2 * i);
                        const __m128 a = _mm_sub_ps(_mm_set1_ps(128.0f), _mm_mul_ps(_mm_set1_ps(37.797f), r));
                        const __m128 c = _mm_sub_ps(a, _mm_mul_ps(_mm_set1_ps(74.203f), g));
                        return Clamp8x4(_mm_add_ps(c, _mm_mul_ps(_mm_set1_ps(112.0f), b)));
                    };
                    const auto v4 = [&](uint32_t i) {
                        const __m128 r = even(o0 + 2 * i), g = even(o1 + 2 * i), b = even(o2 + 2 * i);
                        const __m128 a = _mm_add_ps(_mm_set1_ps(128.0f), _mm_mul_ps(_mm_set1_ps(112.0f), r));
                        const __m128 c = _mm_sub_ps(a, _mm_mul_ps(_mm_set1_ps(93.786f), g));
                        return Clamp8x4(_mm_sub_ps(c, _mm_mul_ps(_mm_set1_ps(18.214f), b)));
                    };
                    for (; j + 16 <= n / 2; j += 16) {
                        StoreBytes16(cu + j, u4(j), u4(j + 4), u4(j + 8), u4(j + 12));
                        StoreBytes16(cv + j, v4(j), v4(j + 4), v4(j + 8), v4(j + 12));
                    }
#endif
                    for (; j < n / 2; ++j) {
                        const float r = o0[2 * j], g = o1[2 * j], b = o2[2 * j];
                        cu[j] = Clamp8(128.0f - 37.797f * r - 74.203f * g + 112.0f * b);
                        cv[j] = Clamp8(128.0f + 112.0f * r - 93.786f * g - 18.214f * b);
                    }
                    if (planar) {
                        uint8_t* out = chroma + x0;
                        j = 0;
#if defined(__SSE2__)
                        for (; j + 16 <= n / 2; j += 16) {
                            const __m128i u = _mm_load_si128(reinterpret_cast<const __m128i*>(cu + j));
                            const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(cv + j));
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j), _mm_unpacklo_epi8(u, v));
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j + 16), _mm_unpackhi_epi8(u, v));
                        }
#endif
                        for (; j < n / 2; ++j) {
                            out[2 * j] = cu[j];
                            out[2 * j + 1] = cv[j];
                        }
                    } else {
                        uint8_t* out = line + 2 * size_t(x0);
                        for (j = 0; j < n / 2; ++j) {
                            out[4 * j] = run_luma[2 * j];
                            out[4 * j + 1] = cu[j];
                            out[4 * j + 2] = run_luma[2 * j + 1];
                            out[4 * j + 3] = cv[j];
                        }
                    }
                }
            }
        }
    };
    const uint32_t bands = (height + kBandRows - 1) / kBandRows;
    if (config_.render_threads <= 1 || bands == 1) {
        render_rows();
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(pool_lock_);
        if (!pool_)
            pool_ = std::make_unique<WorkerPool>(config_.render_threads - 1);
    }
    pool_->Run(render_rows);
    return true;
}

}  // namespace qvsim
