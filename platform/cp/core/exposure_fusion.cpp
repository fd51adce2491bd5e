// Exposure fusion of bracketed frames (after Mertens, Kautz and Van Reeth): no radiance map and
// no tone mapping, only a per-pixel choice of the best-exposed frames, made seamless by
// blending their Laplacian pyramids with Gaussian pyramids of the weights.
//
// The frames are NV12, so the measures are taken where the data lives: contrast from the luma
// Laplacian, saturation from the chroma of the pixel's 2 x 2 block, exposedness from the luma.
// The chroma planes are half the luma size, so they blend with the weight pyramid one level
// down: level j of the chroma takes level j + 1 of the weights, which has exactly its size.
// Small floors under contrast and saturation keep flat grey areas (a white wall, a clipped
// window) decided by exposedness instead of by noise.

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "platform/cp/core/cp_core.h"
#include "platform/cp/core/nv12_checks.h"
#include "platform/cp/core/pyramid.h"

namespace qvcp {
namespace {

constexpr float kContrastFloor = 0.01f;
constexpr float kSaturationFloor = 0.01f;
constexpr float kWeightEpsilon = 1e-12f;
// Video-range luma: 16 black, 235 white; chroma 16 .. 240 around 128.
constexpr float kLumaBlack = 16, kLumaRange = 219, kChromaRange = 224;
constexpr int kMaxChromaSquare = 128 * 128 * 2;

struct WeightTables {
    float exposedness[256];
    std::vector<float> contrast;    // by |Laplacian| in code values, 0 .. 4 x 255
    std::vector<float> saturation;  // by du^2 + dv^2

    explicit WeightTables(const FusionParams& p) : contrast(4 * 255 + 1), saturation(kMaxChromaSquare + 1)
    {
        const double s2 = 2.0 * double(p.exposure_sigma) * p.exposure_sigma;
        for (int v = 0; v < 256; ++v) {
            const double y = std::clamp((v - kLumaBlack) / kLumaRange, 0.0f, 1.0f) - 0.5;
            exposedness[v] = float(std::exp(-double(p.exposure_weight) * y * y / s2));
        }
        for (size_t i = 0; i < contrast.size(); ++i)
            contrast[i] = float(std::pow(double(i) / kLumaRange + kContrastFloor, double(p.contrast_weight)));
        for (size_t i = 0; i < saturation.size(); ++i)
            saturation[i] =
                float(std::pow(std::sqrt(double(i)) / kChromaRange + kSaturationFloor, double(p.saturation_weight)));
    }
};

// The frame's weight at every luma pixel, into out (width x height).
void FrameWeights(const Nv12View& f, const WeightTables& t, float* out)
{
    const uint32_t w = f.width, h = f.height;
    std::vector<float> sat(w / 2);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* r = f.y + size_t(y) * f.y_pitch;
        const uint8_t* up = f.y + size_t(y > 0 ? y - 1 : 0) * f.y_pitch;
        const uint8_t* dn = f.y + size_t(y + 1 < h ? y + 1 : y) * f.y_pitch;
        if ((y & 1) == 0) {
            const uint8_t* c = f.uv + size_t(y / 2) * f.uv_pitch;
            for (uint32_t x = 0; x < w / 2; ++x) {
                const int du = c[2 * x] - 128, dv = c[2 * x + 1] - 128;
                sat[x] = t.saturation[du * du + dv * dv];
            }
        }
        float* o = out + size_t(y) * w;
        auto weight = [&](uint32_t x, int left, int right) {
            const int lap = std::abs(left + right + up[x] + dn[x] - 4 * r[x]);
            return t.contrast[lap] * sat[x / 2] * t.exposedness[r[x]];
        };
        o[0] = weight(0, r[0], r[1]);
        for (uint32_t x = 1; x + 1 < w; ++x)
            o[x] = weight(x, r[x - 1], r[x + 1]);
        o[w - 1] = weight(w - 1, r[w - 2], r[w - 1]);
    }
}

void LumaPlane(const Nv12View& f, Plane* p)
{
    p->Resize(f.width, f.height);
    for (uint32_t y = 0; y < f.height; ++y) {
        const uint8_t* r = f.y + size_t(y) * f.y_pitch;
        float* o = p->Row(y);
        for (uint32_t x = 0; x < f.width; ++x)
            o[x] = r[x];
    }
}

void ChromaPlanes(const Nv12View& f, Plane* u, Plane* v)
{
    const uint32_t cw = f.width / 2, ch = f.height / 2;
    u->Resize(cw, ch);
    v->Resize(cw, ch);
    for (uint32_t y = 0; y < ch; ++y) {
        const uint8_t* r = f.uv + size_t(y) * f.uv_pitch;
        float *ou = u->Row(y), *ov = v->Row(y);
        for (uint32_t x = 0; x < cw; ++x) {
            ou[x] = r[2 * x];
            ov[x] = r[2 * x + 1];
        }
    }
}

void GaussianPyramid(std::vector<Plane>* p, size_t levels)
{
    p->resize(levels);
    for (size_t l = 1; l < levels; ++l)
        Reduce((*p)[l - 1], &(*p)[l]);
}

// acc[l] += weights[l + shift] x (laplacian level l of g), for every level of g.
void Accumulate(const std::vector<Plane>& g, const std::vector<Plane>& weights, size_t shift, std::vector<Plane>* acc,
                Plane* tmp, std::vector<float>* scratch)
{
    const size_t levels = g.size();
    for (size_t l = 0; l < levels; ++l) {
        const Plane& gl = g[l];
        const float* wl = weights[l + shift].data.data();
        float* a = (*acc)[l].data.data();
        const float* s = gl.data.data();
        const size_t n = gl.data.size();
        if (l + 1 < levels) {
            tmp->Resize(gl.width, gl.height);
            Expand(g[l + 1], tmp, scratch);
            const float* e = tmp->data.data();
            for (size_t i = 0; i < n; ++i)
                a[i] += wl[i] * (s[i] - e[i]);
        } else {
            for (size_t i = 0; i < n; ++i)
                a[i] += wl[i] * s[i];
        }
    }
}

void Collapse(std::vector<Plane>* acc, Plane* tmp, std::vector<float>* scratch)
{
    for (size_t l = acc->size() - 1; l-- > 0;) {
        Plane& al = (*acc)[l];
        tmp->Resize(al.width, al.height);
        Expand((*acc)[l + 1], tmp, scratch);
        for (size_t i = 0; i < al.data.size(); ++i)
            al.data[i] += tmp->data[i];
    }
}

inline uint8_t ToByte(float v) { return uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

void SizeLike(std::vector<Plane>* acc, const std::vector<Plane>& like)
{
    acc->resize(like.size());
    for (size_t l = 0; l < like.size(); ++l) {
        (*acc)[l].Resize(like[l].width, like[l].height);
        std::fill((*acc)[l].data.begin(), (*acc)[l].data.end(), 0.0f);
    }
}

}  // namespace

Status FuseExposures(const Nv12View* frames, uint32_t count, const Nv12View& out, const FusionParams& params)
{
    if (frames == nullptr || count < 2 || count > kMaxFrames || !ValidView(out))
        return Status::kInvalidArgument;
    for (uint32_t k = 0; k < count; ++k)
        if (!ValidView(frames[k]) || frames[k].width != out.width || frames[k].height != out.height)
            return Status::kInvalidArgument;
    if (!(params.exposure_sigma > 0.0f))
        return Status::kInvalidArgument;
    try {
        const uint32_t w = out.width, h = out.height;
        const size_t levels = PyramidLevels(w, h);
        const size_t chromaLevels = std::max<size_t>(levels - 1, 1);
        const WeightTables tables(params);

        std::vector<float> sum(size_t(w) * h, kWeightEpsilon);
        std::vector<float> one(sum.size());
        for (uint32_t k = 0; k < count; ++k) {
            FrameWeights(frames[k], tables, one.data());
            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] += one[i];
        }

        std::vector<Plane> wp, yp, up, vp, ry, ru, rv;
        Plane tmp;
        std::vector<float> scratch;
        for (uint32_t k = 0; k < count; ++k) {
            wp.resize(std::max(levels, chromaLevels + 1));
            wp[0].Resize(w, h);
            FrameWeights(frames[k], tables, wp[0].data.data());
            for (size_t i = 0; i < sum.size(); ++i)
                wp[0].data[i] /= sum[i];
            GaussianPyramid(&wp, wp.size());

            yp.resize(1);
            LumaPlane(frames[k], &yp[0]);
            GaussianPyramid(&yp, levels);
            up.resize(1);
            vp.resize(1);
            ChromaPlanes(frames[k], &up[0], &vp[0]);
            GaussianPyramid(&up, chromaLevels);
            GaussianPyramid(&vp, chromaLevels);
            if (k == 0) {
                SizeLike(&ry, yp);
                SizeLike(&ru, up);
                SizeLike(&rv, vp);
            }
            Accumulate(yp, wp, 0, &ry, &tmp, &scratch);
            Accumulate(up, wp, 1, &ru, &tmp, &scratch);
            Accumulate(vp, wp, 1, &rv, &tmp, &scratch);
        }
        Collapse(&ry, &tmp, &scratch);
        Collapse(&ru, &tmp, &scratch);
        Collapse(&rv, &tmp, &scratch);

        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* o = out.y + size_t(y) * out.y_pitch;
            const float* r = ry[0].Row(y);
            for (uint32_t x = 0; x < w; ++x)
                o[x] = ToByte(r[x]);
        }
        for (uint32_t y = 0; y < h / 2; ++y) {
            uint8_t* o = out.uv + size_t(y) * out.uv_pitch;
            const float *u = ru[0].Row(y), *v = rv[0].Row(y);
            for (uint32_t x = 0; x < w / 2; ++x) {
                o[2 * x] = ToByte(u[x]);
                o[2 * x + 1] = ToByte(v[x]);
            }
        }
    } catch (const std::bad_alloc&) {
        return Status::kOutOfMemory;
    }
    return Status::kOk;
}

}  // namespace qvcp
