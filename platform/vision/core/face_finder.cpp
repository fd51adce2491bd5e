// The search works on the chroma grid (one cell per 2 x 2 pixels, where NV12 and YUY2 both
// carry one chroma sample): a cell is skin when its chroma, averaged over its 3 x 3
// neighbourhood against noise, lies in the skin range of BT.601 video; 4-connected skin cells
// form blobs; a blob of a face's size and fill is a face when the dark cells inside its box
// (eyes are darker than skin by far) form one group on each side of its upper middle band.
// Where "upper" lies follows the rotation the caller gives.
#include "face_finder.h"

#include <algorithm>

namespace qvvision {

namespace {

// Skin in limited-range BT.601: red over neutral, blue under it, and bright enough to tell.
constexpr int kSkinCrMin = 5;
constexpr int kSkinCbMax = -3;
constexpr int kSkinSpreadMin = 12;  // Cr - Cb
constexpr int kSkinLumaMin = 35;
// Dark (an eye or the mouth): under this share of the face's mean luma.
constexpr int kDarkPercent = 60;
// A face's blob fills an ellipse of its box (78 %) less its eyes and mouth.
constexpr float kFillMin = 0.45f;
constexpr float kFillMax = 0.95f;
constexpr uint32_t kMinSideCells = 6;
// Face fractions: the eye band and the mouth band, across and down the upright face.
constexpr float kEyeBandTop = 0.25f, kEyeBandBottom = 0.55f;
constexpr float kMouthBandTop = 0.62f, kMouthBandBottom = 0.85f;
// An open eye's dark area: two ellipses of 0.16 x 0.10 of the box.
constexpr float kOpenEyeArea = 2 * 3.14159265f * 0.08f * 0.05f;

struct Grid {
    uint32_t w = 0, h = 0;  // cells
    const Image* image = nullptr;

    int Luma(uint32_t cx, uint32_t cy) const
    {
        const Image& im = *image;
        const uint8_t* r0 = im.data + uint64_t(2 * cy) * im.pitch;
        const uint8_t* r1 = r0 + im.pitch;
        if (im.layout == Layout::kNv12)
            return (r0[2 * cx] + r0[2 * cx + 1] + r1[2 * cx] + r1[2 * cx + 1] + 2) / 4;
        return (r0[4 * cx] + r0[4 * cx + 2] + r1[4 * cx] + r1[4 * cx + 2] + 2) / 4;
    }
    // Cb and Cr minus 128.
    void Chroma(uint32_t cx, uint32_t cy, int* cb, int* cr) const
    {
        const Image& im = *image;
        if (im.layout == Layout::kNv12) {
            const uint8_t* c = im.data + uint64_t(im.height) * im.pitch + uint64_t(cy) * im.pitch + 2 * cx;
            *cb = c[0] - 128;
            *cr = c[1] - 128;
        } else {
            const uint8_t* c = im.data + uint64_t(2 * cy) * im.pitch + 4 * cx;
            *cb = c[1] - 128;
            *cr = c[3] - 128;
        }
    }
};

bool Readable(const Image& im)
{
    if (im.data == nullptr || im.width < 4 || im.height < 4 || (im.width & 1) || (im.height & 1))
        return false;
    if (im.rotation != 0 && im.rotation != 90 && im.rotation != 180 && im.rotation != 270)
        return false;
    const uint64_t row = im.layout == Layout::kNv12 ? uint64_t(im.width) : uint64_t(im.width) * 2;
    if (im.layout != Layout::kNv12 && im.layout != Layout::kYuy2)
        return false;
    if (im.pitch < row)
        return false;
    const uint64_t rows = im.layout == Layout::kNv12 ? uint64_t(im.height) * 3 / 2 : uint64_t(im.height);
    return im.size >= uint64_t(im.pitch) * (rows - 1) + row;
}

// The skin mask of the whole grid: chroma averaged over 3 x 3 cells.
void SkinMask(const Grid& g, std::vector<uint8_t>* mask)
{
    const uint32_t w = g.w, h = g.h;
    std::vector<int> cb(size_t(w) * h), cr(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            g.Chroma(x, y, &cb[size_t(y) * w + x], &cr[size_t(y) * w + x]);
    mask->assign(size_t(w) * h, 0);
    for (uint32_t y = 1; y + 1 < h; ++y) {
        for (uint32_t x = 1; x + 1 < w; ++x) {
            int sb = 0, sr = 0;
            for (uint32_t j = y - 1; j <= y + 1; ++j)
                for (uint32_t i = x - 1; i <= x + 1; ++i) {
                    sb += cb[size_t(j) * w + i];
                    sr += cr[size_t(j) * w + i];
                }
            const bool skin = sr >= 9 * kSkinCrMin && sb <= 9 * kSkinCbMax && sr - sb >= 9 * kSkinSpreadMin &&
                              g.Luma(x, y) >= kSkinLumaMin;
            (*mask)[size_t(y) * w + x] = skin ? 1 : 0;
        }
    }
}

// Face-local fractions (u across, v down the upright face) of a point of the box.
void ToFace(uint32_t rotation, float bx, float by, float* u, float* v)
{
    switch (rotation) {
    case 90: *u = by; *v = 1 - bx; break;
    case 180: *u = 1 - bx; *v = 1 - by; break;
    case 270: *u = 1 - by; *v = bx; break;
    default: *u = bx; *v = by; break;
    }
}

struct Box {
    uint32_t x0, y0, x1, y1;  // cells, inclusive
};

// Eyes and mouth of a box; false when there are not two eyes.
bool Analyse(const Grid& g, const std::vector<uint8_t>& mask, const Box& b, uint32_t rotation, Face* face)
{
    int64_t skinLuma = 0, skinCells = 0;
    for (uint32_t y = b.y0; y <= b.y1; ++y)
        for (uint32_t x = b.x0; x <= b.x1; ++x)
            if (mask[size_t(y) * g.w + x]) {
                skinLuma += g.Luma(x, y);
                ++skinCells;
            }
    if (skinCells == 0)
        return false;
    const int dark = int(skinLuma * kDarkPercent / (100 * skinCells));
    const float bw = float(b.x1 - b.x0 + 1), bh = float(b.y1 - b.y0 + 1);
    int64_t sx[2] = {0, 0}, sy[2] = {0, 0}, n[2] = {0, 0};
    float mouthMin = 2, mouthMax = -1;
    for (uint32_t y = b.y0; y <= b.y1; ++y) {
        for (uint32_t x = b.x0; x <= b.x1; ++x) {
            if (mask[size_t(y) * g.w + x] || g.Luma(x, y) >= dark)
                continue;
            float u, v;
            ToFace(rotation, (float(x - b.x0) + 0.5f) / bw, (float(y - b.y0) + 0.5f) / bh, &u, &v);
            // Only inside the face's ellipse: the box's corners show the background.
            const float du = u - 0.5f, dv = v - 0.5f;
            if (du * du + dv * dv > 0.25f)
                continue;
            if (v >= kEyeBandTop && v <= kEyeBandBottom) {
                const int side = u < 0.5f ? 0 : 1;
                sx[side] += 2 * x + 1;
                sy[side] += 2 * y + 1;
                ++n[side];
            } else if (v >= kMouthBandTop && v <= kMouthBandBottom) {
                mouthMin = std::min(mouthMin, u);
                mouthMax = std::max(mouthMax, u);
            }
        }
    }
    if (n[0] == 0 || n[1] == 0)
        return false;
    face->eyes.left_x = int32_t(sx[0] / n[0]);
    face->eyes.left_y = int32_t(sy[0] / n[0]);
    face->eyes.right_x = int32_t(sx[1] / n[1]);
    face->eyes.right_y = int32_t(sy[1] / n[1]);
    const float open = float(n[0] + n[1]) / (kOpenEyeArea * bw * bh);
    face->eyes.openness = int32_t(std::min(100.0f, 100.0f * open));
    face->mouth_width = mouthMax >= mouthMin ? int32_t(100.0f * (mouthMax - mouthMin + 1.0f / bw)) : 0;
    return true;
}

Grid MakeGrid(const Image& image)
{
    Grid g;
    g.w = image.width / 2;
    g.h = image.height / 2;
    g.image = &image;
    return g;
}

}  // namespace

bool FindFaces(const Image& image, const SearchParams& params, std::vector<Face>* faces)
{
    if (faces == nullptr || !Readable(image))
        return false;
    faces->clear();
    const Grid g = MakeGrid(image);
    std::vector<uint8_t> mask;
    SkinMask(g, &mask);

    const uint32_t shorter = std::min(g.w, g.h);
    const uint32_t minSide = std::max(kMinSideCells, uint32_t(params.min_face_ratio * float(shorter)));
    std::vector<uint8_t> seen(mask.size(), 0);
    std::vector<uint32_t> stack;
    for (uint32_t start = 0; start < mask.size(); ++start) {
        if (!mask[start] || seen[start])
            continue;
        Box b{start % g.w, start / g.w, start % g.w, start / g.w};
        uint64_t cells = 0;
        stack.assign(1, start);
        seen[start] = 1;
        while (!stack.empty()) {
            const uint32_t c = stack.back();
            stack.pop_back();
            ++cells;
            const uint32_t x = c % g.w, y = c / g.w;
            b.x0 = std::min(b.x0, x);
            b.x1 = std::max(b.x1, x);
            b.y0 = std::min(b.y0, y);
            b.y1 = std::max(b.y1, y);
            const uint32_t next[4] = {x > 0 ? c - 1 : c, x + 1 < g.w ? c + 1 : c, y > 0 ? c - g.w : c,
                                      y + 1 < g.h ? c + g.w : c};
            for (const uint32_t m : next)
                if (mask[m] && !seen[m]) {
                    seen[m] = 1;
                    stack.push_back(m);
                }
        }
        const uint32_t bw = b.x1 - b.x0 + 1, bh = b.y1 - b.y0 + 1;
        if (std::min(bw, bh) < minSide)
            continue;
        const float fill = float(cells) / (float(bw) * float(bh));
        if (fill < kFillMin || fill > kFillMax)
            continue;
        Face f = {};
        if (!Analyse(g, mask, b, image.rotation, &f))
            continue;
        f.left = int32_t(2 * b.x0);
        f.top = int32_t(2 * b.y0);
        f.right = int32_t(2 * (b.x1 + 1));
        f.bottom = int32_t(2 * (b.y1 + 1));
        // A blob that fills its ellipse well and has open eyes is surely a face.
        const float shape = 1.0f - std::min(1.0f, std::abs(fill - 0.72f) / 0.27f);
        f.confidence = int32_t(50.0f + 50.0f * shape);
        faces->push_back(f);
    }
    std::stable_sort(faces->begin(), faces->end(), [](const Face& a, const Face& c) {
        return int64_t(a.right - a.left) * (a.bottom - a.top) > int64_t(c.right - c.left) * (c.bottom - c.top);
    });
    if (faces->size() > params.max_faces)
        faces->resize(params.max_faces);
    return true;
}

bool MeasureFace(const Image& image, Face* face)
{
    if (face == nullptr || !Readable(image))
        return false;
    const Grid g = MakeGrid(image);
    const int32_t l = std::max(0, face->left / 2), t = std::max(0, face->top / 2);
    const int32_t r = std::min(int32_t(g.w), face->right / 2), bt = std::min(int32_t(g.h), face->bottom / 2);
    if (r - l < 2 || bt - t < 2)
        return false;
    const Box b{uint32_t(l), uint32_t(t), uint32_t(r - 1), uint32_t(bt - 1)};
    // The frame's mask: the box's cells need their neighbours' chroma.
    std::vector<uint8_t> mask;
    SkinMask(g, &mask);
    return Analyse(g, mask, b, image.rotation, face);
}

}  // namespace qvvision
