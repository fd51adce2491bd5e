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
#include <cmath>
#include <cstring>
#include <thread>

#include "sim/model/camera_model.h"
#include "sim/model/scene_sampling.h"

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

// The tone table's entry for a value.
inline int32_t ToneIndex(float x)
{
    // The same entry as clamping x to [0, 0.99999] first (the scaling by a power of two is
    // exact), in a form the compiler turns into vector min and max.
    return static_cast<int32_t>(std::min(std::max(x * kToneSize, 0.0f), float(kToneSize - 1)));
}

inline uint8_t Clamp8(float v)
{
    return static_cast<uint8_t>(std::min(std::max(v + 0.5f, 0.0f), 255.0f));
}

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
    Region background = scene_.background;
    background.x0 = -1e9;
    background.y0 = -1e9;
    background.x1 = 1e9;
    background.y1 = 1e9;
    background.shape = Shape::kRect;
    add(background, background.depth_m);
    for (size_t i = 0; i < scene_.regions.size(); ++i)
        add(scene_.regions[i], state_.depths[i]);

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
    std::vector<uint32_t> grid_col(width);
    std::vector<float> grid_w(width);
    if (isp_shading)
        for (uint32_t x = 0; x < width; ++x) {
            const double g = std::clamp(double(field_x[x]), 0.0, 1.0) * (sw - 1);
            grid_col[x] = std::min(static_cast<uint32_t>(g), sw > 1 ? sw - 2 : 0);
            grid_w[x] = sw > 1 ? float(g - grid_col[x]) : 0.0f;
        }
    // Rows are independent (their noise too), so bands of rows render in parallel and give the
    // same bytes whatever the number of threads.
    const auto render_rows = [&](uint32_t y_begin, uint32_t y_end) {
        // The width held locally: integer and byte stores could alias the captured one and keep
        // the loops from vectorising.
        const uint32_t w = width;
        std::vector<float> shading_row(sw);

        std::vector<float> lin[3], gain[3], post[3];
        for (int c = 0; c < 3; ++c) {
            lin[c].resize(width);
            gain[c].resize(width);
            post[c].resize(width);
        }
        std::vector<int32_t> index[3];
        for (auto& i : index)
            i.resize(width);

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
            {
                const float row_base = float(ShadingModel::Row(corner, fy).Base(0.5));
                float level[3], plane[3];
                for (int c = 0; c < 3; ++c) {
                    level[c] = float(e_per_refl * ratio[c] * fl) * dn_per_e;
                    plane[c] = float(kPlane[c]) / 4096.0f;
                }
                float* g0 = gain[0].data();
                float* g1 = gain[1].data();
                float* g2 = gain[2].data();
                const float* rise = column_rise.data();
                for (uint32_t x = 0; x < width; ++x) {
                    const float base = row_base + rise[x];
                    g0[x] = level[0] / (base + plane[0]);
                    g1[x] = level[1] / (base + plane[1]);
                    g2[x] = level[2] / (base + plane[2]);
                }
            }
            // The ISP's shading correction and white balance, over full scale.
            for (int c = 0; c < 3; ++c) {
                float* out = post[c].data();
                const float k = wb[c] / full;
                if (!isp_shading) {
                    std::fill(out, out + width, k);
                    continue;
                }
                const double gy = std::clamp(fy, 0.0, 1.0) * (sh - 1);
                const uint32_t r0 = std::min(static_cast<uint32_t>(gy), sh > 1 ? sh - 2 : 0);
                const float wy = sh > 1 ? float(gy - r0) : 0.0f;
                const float* p0 = &isp_.shading[kPlane[c]][size_t{r0} * sw];
                const float* p1 = sh > 1 ? p0 + sw : p0;
                for (uint32_t i = 0; i < sw; ++i)
                    shading_row[i] = p0[i] + (p1[i] - p0[i]) * wy;
                for (uint32_t x = 0; x < width; ++x) {
                    const uint32_t i = grid_col[x];
                    const float s = sw > 1 ? shading_row[i] + (shading_row[i + 1] - shading_row[i]) * grid_w[x] : shading_row[0];
                    out[x] = s * k;
                }
            }

            // Sensor noise and clipping, then the ISP's black level, shading and white balance.
            const float* noise_table = NoiseTable();
            for (int c = 0; c < 3; ++c) {
                float* v = lin[c].data();
                const float* g = gain[c].data();
                const float* k = post[c].data();
                const float offset = float(Sensor::kBlackLevel) - black[c];
                if (noise) {
                    const float* n = noise_table + (RowNoiseOffset(y * 3 + uint32_t(c), frame_.index) & (kNoiseSize - 1));
                    for (uint32_t x = 0; x < width; ++x) {
                        const float dn = v[x] * g[x];
                        v[x] = dn + n[x] * std::sqrt(std::max(dn, 0.0f) * dn_per_e + read_var);
                    }
                } else {
                    for (uint32_t x = 0; x < width; ++x)
                        v[x] *= g[x];
                }
                for (uint32_t x = 0; x < width; ++x)
                    v[x] = (std::min(std::max(v[x], 0.0f), clip) * dg + offset) * k[x];
            }
            // Colour matrix and the tone curve's index of each channel, then the table reads, then
            // YUV: the table reads are kept out of the arithmetic so that it vectorises.
            {
                const float* l0 = lin[0].data();
                const float* l1 = lin[1].data();
                const float* l2 = lin[2].data();
                int32_t* k0 = index[0].data();
                int32_t* k1 = index[1].data();
                int32_t* k2 = index[2].data();
                const float m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3], m4 = m[4], m5 = m[5], m6 = m[6], m7 = m[7],
                            m8 = m[8];
                for (uint32_t x = 0; x < w; ++x) {
                    const float r = l0[x], g = l1[x], b = l2[x];
                    k0[x] = ToneIndex(m0 * r + m1 * g + m2 * b);
                    k1[x] = ToneIndex(m3 * r + m4 * g + m5 * b);
                    k2[x] = ToneIndex(m6 * r + m7 * g + m8 * b);
                }
            }
            for (int c = 0; c < 3; ++c) {
                const int32_t* k = index[c].data();
                float* o = lin[c].data();
                for (uint32_t x = 0; x < width; ++x)
                    o[x] = tone[size_t(k[x])];
            }
            const float* o0 = lin[0].data();
            const float* o1 = lin[1].data();
            const float* o2 = lin[2].data();
            const auto luma_at = [&](uint32_t x) { return Clamp8(16.0f + 65.481f * o0[x] + 128.553f * o1[x] + 24.966f * o2[x]); };
            // Chroma only where it is kept: the first pixel of each pair.
            const auto u_at = [&](uint32_t x) { return Clamp8(128.0f - 37.797f * o0[x] - 74.203f * o1[x] + 112.0f * o2[x]); };
            const auto v_at = [&](uint32_t x) { return Clamp8(128.0f + 112.0f * o0[x] - 93.786f * o1[x] - 18.214f * o2[x]); };

            if (planar) {
                uint8_t* luma = dst + size_t(y) * pitch;
                for (uint32_t x = 0; x < w; ++x)
                    luma[x] = luma_at(x);
                if ((y & 1) == 0) {
                    uint8_t* chroma = dst + size_t(height) * pitch + size_t(y / 2) * pitch;
                    for (uint32_t x = 0; x < w; x += 2) {
                        chroma[x] = u_at(x);
                        chroma[x + 1] = v_at(x);
                    }
                }
            } else {
                uint8_t* line = dst + size_t(y) * pitch;
                for (uint32_t x = 0; x < w; x += 2) {
                    line[2 * x] = luma_at(x);
                    line[2 * x + 1] = u_at(x);
                    line[2 * x + 2] = luma_at(x + 1);
                    line[2 * x + 3] = v_at(x);
                }
            }
        }
    };
    const uint32_t threads = std::max<uint32_t>(1, std::min<uint32_t>(config_.render_threads, height / 32));
    if (threads == 1) {
        render_rows(0, height);
        return true;
    }
    // Bands of whole row pairs: an NV12 chroma row belongs to the band of its first luma row.
    const uint32_t pairs = height / 2, per = (pairs + threads - 1) / threads;
    std::vector<std::thread> workers;
    for (uint32_t t = 1; t < threads; ++t) {
        const uint32_t a = std::min(pairs, t * per) * 2, b = std::min(pairs, (t + 1) * per) * 2;
        if (a < b)
            workers.emplace_back(render_rows, a, b);
    }
    render_rows(0, std::min(pairs, per) * 2);
    for (std::thread& w : workers)
        w.join();
    return true;
}

}  // namespace qvsim
