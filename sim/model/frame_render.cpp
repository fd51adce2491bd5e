// The processed image of the last frame: the scene through the lens blur, the sensor (exposure,
// gains, shading, flicker by row, noise, clipping) and the ISP (black level, shading
// correction, white balance, colour matrix, tone curve), in BT.601 limited-range YUV.
//
// The image is made at the output size directly, one row at a time: a demosaiced sensor, as
// the pins deliver it. Chroma is taken from the first pixel of each pair (and, for NV12, of
// each row pair).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/model/camera_model.h"
#include "sim/model/scene_sampling.h"

namespace qvsim {

namespace {

constexpr uint32_t kNV12 = FourCC('N', 'V', '1', '2');
constexpr uint32_t kQVNV = FourCC('Q', 'V', 'N', 'V');
constexpr uint32_t kYUY2 = FourCC('Y', 'U', 'Y', '2');

// A noise value of unit variance from a pixel's position and the frame (sum of four uniforms).
inline float PixelNoise(uint32_t x, uint32_t y, uint32_t frame)
{
    uint32_t h = x * 0x9E3779B1u ^ (y * 0x85EBCA77u + frame * 0xC2B2AE3Du);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    const float s = float(h & 0xFF) + float((h >> 8) & 0xFF) + float((h >> 16) & 0xFF) + float(h >> 24);
    return (s - 510.0f) * (1.0f / 147.8f);
}

struct ToneTable {
    float v[1025];
    explicit ToneTable(const std::vector<float>& tone)
    {
        for (int i = 0; i <= 1024; ++i) {
            const double x = i / 1024.0;
            if (tone.size() >= 2) {
                const double p = x * (tone.size() - 1);
                const size_t k = std::min(static_cast<size_t>(p), tone.size() - 2);
                v[i] = static_cast<float>(tone[k] + (tone[k + 1] - tone[k]) * (p - k));
            } else {
                v[i] = static_cast<float>(std::pow(x, 1.0 / 2.2));
            }
        }
    }
    float operator()(float x) const
    {
        const float p = std::clamp(x, 0.0f, 1.0f) * 1024.0f;
        const int k = std::min(static_cast<int>(p), 1023);
        return v[k] + (v[k + 1] - v[k]) * (p - k);
    }
};

inline uint8_t Clamp8(float v)
{
    return static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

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

    // The output shows the middle of the sensor at the output's aspect ratio.
    const double sensor_aspect = double(Sensor::kWidth) / Sensor::kHeight, aspect = double(width) / height;
    double fw = 1, fh = 1;
    if (aspect > sensor_aspect)
        fh = sensor_aspect / aspect;
    else
        fw = aspect / sensor_aspect;
    const double fx0 = (1 - fw) / 2, fy0 = (1 - fh) / 2;

    const SceneSampler sampler(scene_, state_);
    const double cct = state_.illuminant.cct;
    double ratio[3];
    ChannelRatios(cct, &ratio[0], &ratio[2]);
    ratio[1] = 1;
    const double full = Sensor::kWhiteLevel - Sensor::kBlackLevel;
    const double e_per_refl = state_.illuminant.lux * Sensor::kElectronsPerLuxSecond * frame_.exposure_us * 1e-6;
    const double dn_per_e = full / Sensor::kFullWell * frame_.analog_gain;
    const double dg = frame_.digital_gain;
    const double clip = std::min(full, full / dg);
    const FlickerModel flicker(scene_.flicker, frame_.index, FrameTimeUs(), LineTimeUs() * (config_.binned ? 2 : 1),
                               frame_.exposure_us);
    const ToneTable tone(isp_.tone);
    const float* m = isp_.color_matrix;
    const float wb[3] = {isp_.wb_gains[1], 0.5f * (isp_.wb_gains[0] + isp_.wb_gains[3]), isp_.wb_gains[2]};
    const float black[3] = {isp_.black_level[0], 0.5f * (isp_.black_level[1] + isp_.black_level[2]), isp_.black_level[3]};
    static const int kPlane[3] = {0, 1, 3};  // R, Gr, B
    const double px_per_out = fw * Sensor::kWidth / width;  // sensor pixels per output pixel

    std::vector<float> row_y(width), row_u(width), row_v(width);
    for (uint32_t y = 0; y < height; ++y) {
        const double fy = fy0 + fh * (y + 0.5) / height;
        const double fl = flicker.Factor(fy * ModeHeight());
        for (uint32_t x = 0; x < width; ++x) {
            const double fx = fx0 + fw * (x + 0.5) / width;
            const SceneSampler::Hit hit = sampler.At(fx, fy);
            double tex = 0;
            if (hit.contrast > 0 && hit.frequency > 0) {
                const double sigma = Lens::kBlurPerStep * std::abs(lens_ - InFocusPosition(hit.depth));
                // The blur and the output's own sampling both soften the texture.
                const double pixel_sigma = 0.5 * px_per_out / Sensor::kWidth;
                const double s2 = sigma * sigma + pixel_sigma * pixel_sigma;
                const double mtf = std::exp(-2.0 * 9.869604401089358 * s2 * hit.frequency * hit.frequency);
                tex = hit.contrast * mtf *
                      TexturePattern(hit.frequency, fx + state_.offset_x, fy + state_.offset_y);
            }
            float rgb[3];
            for (int c = 0; c < 3; ++c) {
                const double e = e_per_refl * hit.reflectance[c] * (1 + tex) * ratio[c] * fl /
                                 ShadingGain(cct, kPlane[c], fx, fy);
                double dn = e * dn_per_e;
                if (config_.noise)
                    dn += PixelNoise(x * 3 + c, y, frame_.index) *
                          std::sqrt(std::max(e, 0.0) + Sensor::kReadNoise * Sensor::kReadNoise) * dn_per_e;
                dn = std::clamp(dn, 0.0, clip) * dg + Sensor::kBlackLevel;
                const double corrected = (dn - black[c]) * IspShading(isp_, kPlane[c], fx, fy) * wb[c];
                rgb[c] = static_cast<float>(corrected / full);
            }
            float out[3];
            for (int r = 0; r < 3; ++r)
                out[r] = tone(m[3 * r] * rgb[0] + m[3 * r + 1] * rgb[1] + m[3 * r + 2] * rgb[2]);
            row_y[x] = 16.0f + 65.481f * out[0] + 128.553f * out[1] + 24.966f * out[2];
            row_u[x] = 128.0f - 37.797f * out[0] - 74.203f * out[1] + 112.0f * out[2];
            row_v[x] = 128.0f + 112.0f * out[0] - 93.786f * out[1] - 18.214f * out[2];
        }
        if (planar) {
            uint8_t* luma = dst + size_t(y) * pitch;
            for (uint32_t x = 0; x < width; ++x)
                luma[x] = Clamp8(row_y[x]);
            if ((y & 1) == 0) {
                uint8_t* chroma = dst + size_t(height) * pitch + size_t(y / 2) * pitch;
                for (uint32_t x = 0; x < width; x += 2) {
                    chroma[x] = Clamp8(row_u[x]);
                    chroma[x + 1] = Clamp8(row_v[x]);
                }
            }
        } else {
            uint8_t* line = dst + size_t(y) * pitch;
            for (uint32_t x = 0; x < width; x += 2) {
                line[2 * x] = Clamp8(row_y[x]);
                line[2 * x + 1] = Clamp8(row_u[x]);
                line[2 * x + 2] = Clamp8(row_y[x + 1]);
                line[2 * x + 3] = Clamp8(row_v[x]);
            }
        }
    }
    return true;
}

}  // namespace qvsim
