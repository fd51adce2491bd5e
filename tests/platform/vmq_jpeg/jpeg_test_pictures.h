#ifndef QV_TESTS_VMQ_JPEG_TEST_PICTURES_H
#define QV_TESTS_VMQ_JPEG_TEST_PICTURES_H

// Test pictures for the encoder: content as three tight planes (chroma at half size, rounded
// up), laid out as NV12, YV12 or YUY2 with padded pitches whose padding holds a fill byte.

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/vmq/jpeg/jpeg_encoder.h"

namespace vmq_jpeg_test {

inline uint32_t HalfUp(uint32_t n)
{
    return (n + 1) / 2;
}

struct Content {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> y;   // width x height
    std::vector<uint8_t> cb;  // HalfUp(width) x HalfUp(height)
    std::vector<uint8_t> cr;

    uint32_t chroma_width() const { return HalfUp(width); }
    uint32_t chroma_height() const { return HalfUp(height); }
};

inline Content Flat(uint32_t width, uint32_t height, uint8_t y, uint8_t cb, uint8_t cr)
{
    Content c;
    c.width = width;
    c.height = height;
    c.y.assign(static_cast<size_t>(width) * height, y);
    const size_t chroma = static_cast<size_t>(HalfUp(width)) * HalfUp(height);
    c.cb.assign(chroma, cb);
    c.cr.assign(chroma, cr);
    return c;
}

inline uint8_t Clamp8(double v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : std::lround(v)));
}

// Gradients and slow waves: what a camera sees of a plain scene, nothing finer than a few pixels.
inline Content Smooth(uint32_t width, uint32_t height)
{
    Content c = Flat(width, height, 0, 0, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            c.y[static_cast<size_t>(y) * width + x] =
                Clamp8(40 + 150.0 * x / width + 30 * std::sin(x / 23.0) * std::cos(y / 31.0) + 20.0 * y / height);
    for (uint32_t y = 0; y < c.chroma_height(); ++y)
        for (uint32_t x = 0; x < c.chroma_width(); ++x) {
            const size_t i = static_cast<size_t>(y) * c.chroma_width() + x;
            c.cb[i] = Clamp8(128 + 40 * std::sin(x / 37.0 + y / 53.0));
            c.cr[i] = Clamp8(128 + 35 * std::cos(y / 29.0) - 10 * std::sin(x / 41.0));
        }
    return c;
}

// Uniform noise (a fixed linear congruential sequence): the most bits per pixel, many FF bytes.
inline Content Noise(uint32_t width, uint32_t height, uint32_t seed)
{
    Content c = Flat(width, height, 0, 0, 0);
    uint32_t s = seed;
    auto next = [&s]() {
        s = s * 1664525u + 1013904223u;
        return static_cast<uint8_t>(s >> 24);
    };
    for (uint8_t& v : c.y)
        v = next();
    for (uint8_t& v : c.cb)
        v = next();
    for (uint8_t& v : c.cr)
        v = next();
    return c;
}

// A picture in one format, owning its planes. Not copyable: the picture points into them.
struct Laid {
    std::vector<uint8_t> y, u, v;
    Vmq::JpegPicture picture{};

    Laid() = default;
    Laid(const Laid&) = delete;
    Laid& operator=(const Laid&) = delete;
    Laid(Laid&&) = default;
};

// pad: bytes past each row's samples; fill: their value.
inline Laid LayNv12(const Content& c, size_t pad, uint8_t fill)
{
    Laid l;
    const size_t y_pitch = c.width + pad;
    const size_t uv_pitch = 2 * static_cast<size_t>(c.chroma_width()) + pad;
    l.y.assign(y_pitch * c.height, fill);
    l.u.assign(uv_pitch * c.chroma_height(), fill);
    for (uint32_t y = 0; y < c.height; ++y)
        for (uint32_t x = 0; x < c.width; ++x)
            l.y[y * y_pitch + x] = c.y[static_cast<size_t>(y) * c.width + x];
    for (uint32_t y = 0; y < c.chroma_height(); ++y)
        for (uint32_t x = 0; x < c.chroma_width(); ++x) {
            l.u[y * uv_pitch + 2 * x] = c.cb[static_cast<size_t>(y) * c.chroma_width() + x];
            l.u[y * uv_pitch + 2 * x + 1] = c.cr[static_cast<size_t>(y) * c.chroma_width() + x];
        }
    l.picture.format = Vmq::JpegFormat::kNv12;
    l.picture.width = c.width;
    l.picture.height = c.height;
    l.picture.quality = 90;
    l.picture.y = l.y.data();
    l.picture.y_pitch = y_pitch;
    l.picture.u = l.u.data();
    l.picture.u_pitch = uv_pitch;
    return l;
}

inline Laid LayYv12(const Content& c, size_t pad, uint8_t fill)
{
    Laid l;
    const size_t y_pitch = c.width + pad;
    const size_t c_pitch = c.chroma_width() + pad;
    l.y.assign(y_pitch * c.height, fill);
    l.u.assign(c_pitch * c.chroma_height(), fill);
    l.v.assign(c_pitch * c.chroma_height(), fill);
    for (uint32_t y = 0; y < c.height; ++y)
        for (uint32_t x = 0; x < c.width; ++x)
            l.y[y * y_pitch + x] = c.y[static_cast<size_t>(y) * c.width + x];
    for (uint32_t y = 0; y < c.chroma_height(); ++y)
        for (uint32_t x = 0; x < c.chroma_width(); ++x) {
            l.u[y * c_pitch + x] = c.cb[static_cast<size_t>(y) * c.chroma_width() + x];
            l.v[y * c_pitch + x] = c.cr[static_cast<size_t>(y) * c.chroma_width() + x];
        }
    l.picture.format = Vmq::JpegFormat::kYv12;
    l.picture.width = c.width;
    l.picture.height = c.height;
    l.picture.quality = 90;
    l.picture.y = l.y.data();
    l.picture.y_pitch = y_pitch;
    l.picture.u = l.u.data();
    l.picture.u_pitch = c_pitch;
    l.picture.v = l.v.data();
    l.picture.v_pitch = c_pitch;
    return l;
}

// Each chroma row serves two rows of YUY2; with an odd width the last pair's second luma sample
// lies outside the picture and holds the fill byte.
inline Laid LayYuy2(const Content& c, size_t pad, uint8_t fill)
{
    Laid l;
    const size_t pitch = 4 * static_cast<size_t>(c.chroma_width()) + pad;
    l.y.assign(pitch * c.height, fill);
    for (uint32_t y = 0; y < c.height; ++y) {
        uint8_t* row = &l.y[y * pitch];
        for (uint32_t x = 0; x < c.width; ++x)
            row[2 * x] = c.y[static_cast<size_t>(y) * c.width + x];
        for (uint32_t x = 0; x < c.chroma_width(); ++x) {
            row[4 * x + 1] = c.cb[static_cast<size_t>(y / 2) * c.chroma_width() + x];
            row[4 * x + 3] = c.cr[static_cast<size_t>(y / 2) * c.chroma_width() + x];
        }
    }
    l.picture.format = Vmq::JpegFormat::kYuy2;
    l.picture.width = c.width;
    l.picture.height = c.height;
    l.picture.quality = 90;
    l.picture.y = l.y.data();
    l.picture.y_pitch = pitch;
    return l;
}

// Encodes into a buffer of the worst-case size; an empty result on any failure.
inline std::vector<uint8_t> Encode(const Vmq::JpegPicture& picture)
{
    std::vector<uint8_t> out(Vmq::JpegMaxEncodedSize(picture.width, picture.height));
    size_t written = 0;
    if (out.empty() || Vmq::EncodeJpeg(picture, out.data(), out.size(), &written) != Vmq::JpegStatus::kOk)
        return {};
    out.resize(written);
    return out;
}

}  // namespace vmq_jpeg_test

#endif  // QV_TESTS_VMQ_JPEG_TEST_PICTURES_H
