/*
 * Carries one picture through rotation, scaling and format conversion, skipping the stages the two
 * frames do not need. Process checks both frames first, and the helpers rely on that check for
 * even, non-zero sizes and wide enough pitches. A stage whose result is not yet final writes to a
 * temporary picture backed by a local vector; a Frame copied between stages carries pointers, not
 * pixels. Half turns and scaling work through three Channel views that hide the layout differences
 * between NV12 and YUY2, while quarter turns and conversion address the planes directly.
 */
#include "platform/vmq/vpp_kernels.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "plugin/pixel/pixel.h"

namespace VppKernels {

namespace {

// One sample kind of a picture: luma, or one chroma component, on its own grid.
struct Channel {
    uint8_t* base;
    size_t pitch;
    uint32_t step;  // bytes from one sample to the next in a row
    uint32_t width;
    uint32_t height;

    // Row and column count samples on the channel's own grid. Nothing is range-checked here, so
    // callers must stay within width and height.
    uint8_t& At(uint32_t row, uint32_t col) const { return base[row * pitch + size_t{col} * step]; }
};

uint32_t RowBytes(uint32_t fourcc, uint32_t width) { return fourcc == kFourCCYUY2 ? 2 * width : width; }

// Luma, U and V of a picture.
void Channels(const Frame& f, Channel out[3])
{
    if (f.fourcc == kFourCCNV12) {
        out[0] = {f.y, f.pitch, 1, f.width, f.height};
        out[1] = {f.uv, f.pitch, 2, f.width / 2, f.height / 2};
        out[2] = {f.uv + 1, f.pitch, 2, f.width / 2, f.height / 2};
    } else {
        // Two YUY2 pixels are stored as Y0 U Y1 V, so luma is every second byte, U is byte 1 and V
        // byte 3 of each four. Chroma is halved across but keeps the full height.
        out[0] = {f.y, f.pitch, 2, f.width, f.height};
        out[1] = {f.y + 1, f.pitch, 4, f.width / 2, f.height};
        out[2] = {f.y + 3, f.pitch, 4, f.width / 2, f.height};
    }
}

// A tightly packed picture owned by the caller's vector.
bool MakeFrame(uint32_t fourcc, uint32_t width, uint32_t height, std::vector<uint8_t>& storage, Frame& out)
{
    const size_t pitch = RowBytes(fourcc, width);
    const size_t lumaBytes = pitch * height;
    // NV12 chroma adds half as many rows at the luma pitch: a 4 x 2 picture takes 8 + 4 = 12
    // bytes, against 16 for YUY2.
    const size_t total = fourcc == kFourCCNV12 ? lumaBytes + pitch * (height / 2) : lumaBytes;
    try {
        storage.assign(total, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The frame points into storage, so that vector must outlive it and must not be resized
    // meanwhile.
    out = {fourcc, width, height, storage.data(), fourcc == kFourCCNV12 ? storage.data() + lumaBytes : nullptr, pitch};
    return true;
}

// dst is src turned half a turn; dst has src's size.
void HalfTurnChannel(const Channel& src, const Channel& dst)
{
    for (uint32_t i = 0; i < dst.height; ++i)
        for (uint32_t j = 0; j < dst.width; ++j)
            dst.At(i, j) = src.At(src.height - 1 - i, src.width - 1 - j);
}

void HalfTurn(const Frame& src, const Frame& dst)
{
    Channel s[3], d[3];
    Channels(src, s);
    Channels(dst, d);
    // Turning channel by channel keeps U and V in their own byte positions; reversing the bytes of
    // a row would swap them.
    for (int c = 0; c < 3; ++c)
        HalfTurnChannel(s[c], d[c]);
}

// A quarter turn clockwise by the system's own software rotation kernels, so that both roads
// give the same bytes.
void QuarterTurn(const Frame& src, const Frame& dst)
{
    const auto srcPitch = static_cast<int64_t>(src.pitch);
    const auto dstPitch = static_cast<int64_t>(dst.pitch);
    if (src.fourcc == kFourCCNV12) {
        RotatePlaneClockwise(dst.y, dstPitch, src.y, srcPitch, src.width, src.height, 1);
        RotatePlaneClockwise(dst.uv, dstPitch, src.uv, srcPitch, src.width / 2, src.height / 2, 2);
    } else {
        RotateYuy2PlaneClockwise(dst.y, dstPitch, src.y, srcPitch, src.width, src.height);
    }
}

// dst is src turned by angle degrees clockwise; dst's size is the turned size. Three quarters
// are a quarter turn and a half turn.
bool Rotate(const Frame& src, const Frame& dst, uint32_t angle)
{
    if (angle == 180) {
        HalfTurn(src, dst);
        return true;
    }
    if (angle == 90) {
        QuarterTurn(src, dst);
        return true;
    }
    // 270 degrees is what remains here. The half turn needs a separate source, because in place it
    // would read samples it had already overwritten. The first step already has dst's size, since
    // a half turn does not change it.
    std::vector<uint8_t> storage;
    Frame quarter;
    if (!MakeFrame(src.fourcc, dst.width, dst.height, storage, quarter))
        return false;
    QuarterTurn(src, quarter);
    HalfTurn(quarter, dst);
    return true;
}

// Source position of each output sample, in 1/65536: centres mapped onto centres, clamped to
// the first and last sample.
struct Tap {
    uint32_t i0;
    uint32_t i1;
    uint32_t weight;  // of i1, out of 256
};

void Taps(uint32_t source, uint32_t target, std::vector<Tap>& taps)
{
    taps.resize(target);
    const int64_t last = int64_t{source - 1} << 16;
    for (uint32_t d = 0; d < target; ++d) {
        // From 4 samples to 2, output 0 lands at 0.5 and output 1 at 2.5, so each averages two
        // neighbours. From 2 to 4, output 0 lands at -0.25 and is clamped to 0, and output 1 lands
        // at 0.25, a weight of 64.
        int64_t pos = (int64_t{2} * d + 1) * source * 32768 / target - 32768;
        pos = std::min(std::max<int64_t>(pos, 0), last);
        const uint32_t i0 = static_cast<uint32_t>(pos >> 16);
        // i1 stops at the last sample, so a tap at the edge never reads past the row or column.
        // The weight is the top 8 bits of the fraction, 0 to 255.
        taps[d] = {i0, std::min(i0 + 1, source - 1), static_cast<uint32_t>((pos >> 8) & 0xFF)};
    }
}

void ScaleChannel(const Channel& src, const Channel& dst, std::vector<Tap>& xs, std::vector<Tap>& ys)
{
    Taps(src.width, dst.width, xs);
    Taps(src.height, dst.height, ys);
    for (uint32_t r = 0; r < dst.height; ++r) {
        const Tap& ty = ys[r];
        const uint32_t wy1 = ty.weight;
        const uint32_t wy0 = 256 - wy1;
        for (uint32_t c = 0; c < dst.width; ++c) {
            const Tap& tx = xs[c];
            const uint32_t wx1 = tx.weight;
            const uint32_t wx0 = 256 - wx1;
            // The four weight products add up to 65536, so the sum is at most 255 x 65536 and fits
            // 32 bits even with the rounding term. Samples 10 and 13 at half weight on one row
            // give 11.5, stored as 12.
            const uint32_t sum = src.At(ty.i0, tx.i0) * wx0 * wy0 + src.At(ty.i0, tx.i1) * wx1 * wy0 +
                                 src.At(ty.i1, tx.i0) * wx0 * wy1 + src.At(ty.i1, tx.i1) * wx1 * wy1;
            dst.At(r, c) = static_cast<uint8_t>((sum + 32768) >> 16);
        }
    }
}

void Scale(const Frame& src, const Frame& dst)
{
    Channel s[3], d[3];
    Channels(src, s);
    Channels(dst, d);
    std::vector<Tap> xs, ys;
    for (int c = 0; c < 3; ++c)
        ScaleChannel(s[c], d[c], xs, ys);
}

// Same size; formats may differ.
void Convert(const Frame& src, const Frame& dst)
{
    const uint32_t w = src.width;
    const uint32_t h = src.height;
    if (src.fourcc == dst.fourcc) {
        const uint32_t bytes = RowBytes(src.fourcc, w);
        // Rows are copied one at a time because the pitches may differ; padding bytes in dst are
        // left alone.
        for (uint32_t r = 0; r < h; ++r)
            memcpy(dst.y + r * dst.pitch, src.y + r * src.pitch, bytes);
        if (src.fourcc == kFourCCNV12)
            for (uint32_t r = 0; r < h / 2; ++r)
                memcpy(dst.uv + r * dst.pitch, src.uv + r * src.pitch, w);
        return;
    }
    if (src.fourcc == kFourCCNV12) {
        for (uint32_t r = 0; r < h; ++r) {
            const uint8_t* y = src.y + r * src.pitch;
            // Rows 4 and 5 both read chroma row 2.
            const uint8_t* uv = src.uv + (r / 2) * src.pitch;
            uint8_t* d = dst.y + r * dst.pitch;
            for (uint32_t k = 0; k < w / 2; ++k) {
                d[4 * k] = y[2 * k];
                d[4 * k + 1] = uv[2 * k];
                d[4 * k + 2] = y[2 * k + 1];
                d[4 * k + 3] = uv[2 * k + 1];
            }
        }
        return;
    }
    // Odd rows pass null for the chroma output, so each NV12 chroma row is filled once, from the
    // even row above.
    for (uint32_t r = 0; r < h; ++r)
        SplitYuy2Row(src.y + r * src.pitch, dst.y + r * dst.pitch, r % 2 == 0 ? dst.uv + (r / 2) * dst.pitch : nullptr, w);
}

}  // namespace

bool IsSupportedFourCC(uint32_t fourcc) { return fourcc == kFourCCNV12 || fourcc == kFourCCYUY2; }

bool IsValidFrame(const Frame& f)
{
    // Even sizes make the halved chroma grids exact and at least one sample wide and high, which
    // Taps needs when it computes source - 1.
    return IsSupportedFourCC(f.fourcc) && f.width != 0 && f.height != 0 && f.width % 2 == 0 && f.height % 2 == 0 &&
           f.y != nullptr && (f.fourcc != kFourCCNV12 || f.uv != nullptr) && f.pitch >= RowBytes(f.fourcc, f.width);
}

Result Process(const Frame& in, const Frame& out, uint32_t angle)
{
    if (!IsValidFrame(in) || !IsValidFrame(out) || (angle != 0 && angle != 90 && angle != 180 && angle != 270))
        return kUnsupported;
    const bool quarter = angle == 90 || angle == 270;
    const uint32_t turnedWidth = quarter ? in.height : in.width;
    const uint32_t turnedHeight = quarter ? in.width : in.height;
    // Declared at function scope because current may point into either vector until the last stage
    // has run.
    std::vector<uint8_t> turnedBytes, scaledBytes;
    Frame current = in;
    if (angle != 0) {
        // When the turn alone gives the final size and format, it goes straight to out without a
        // temporary. Each kNoMemory return in this function comes before out is written.
        if (turnedWidth == out.width && turnedHeight == out.height && in.fourcc == out.fourcc) {
            return Rotate(in, out, angle) ? kOk : kNoMemory;
        }
        Frame turned;
        if (!MakeFrame(in.fourcc, turnedWidth, turnedHeight, turnedBytes, turned))
            return kNoMemory;
        if (!Rotate(in, turned, angle))
            return kNoMemory;
        current = turned;
    }
    if (current.width != out.width || current.height != out.height) {
        if (current.fourcc == out.fourcc) {
            Scale(current, out);
            return kOk;
        }
        // Scaling keeps the source format, so a change of both size and format needs a temporary
        // for Convert to read.
        Frame scaled;
        if (!MakeFrame(current.fourcc, out.width, out.height, scaledBytes, scaled))
            return kNoMemory;
        Scale(current, scaled);
        current = scaled;
    }
    Convert(current, out);
    return kOk;
}

}  // namespace VppKernels
