// The encoder's streams decoded by libjpeg-turbo (to YCbCr, so that no colour conversion blurs
// the comparison) and read by djpeg: sizes, fidelity against the source, its rise with quality,
// and exact flat pictures. Native build only.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "jpeg_test_pictures.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace vmq_jpeg_test;

struct Decoded {
    bool ok = false;
    std::string error;
    uint32_t width = 0;
    uint32_t height = 0;
    int components = 0;
    std::vector<uint8_t> ycc;  // Y Cb Cr per pixel, chroma upsampled by the decoder
};

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr cinfo)
{
    ErrorManager* e = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

// Warnings (corrupt data, extraneous bytes) count as failures: the stream must be clean.
void OnMessage(j_common_ptr cinfo, int level)
{
    if (level < 0)
        OnError(cinfo);
}

Decoded Decode(const Bytes& stream)
{
    Decoded d;
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = OnError;
    err.base.emit_message = OnMessage;
    if (setjmp(err.jump)) {
        d.ok = false;
        d.error = err.message;
        jpeg_destroy_decompress(&cinfo);
        return d;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_YCbCr;
    jpeg_start_decompress(&cinfo);
    d.width = cinfo.output_width;
    d.height = cinfo.output_height;
    d.components = cinfo.output_components;
    d.ycc.resize(static_cast<size_t>(d.width) * d.height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &d.ycc[static_cast<size_t>(cinfo.output_scanline) * d.width * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    d.ok = d.components == 3;
    return d;
}

// PSNR of one decoded channel against the source: luma per pixel, chroma against the sample
// that covers the pixel.
double Psnr(const Decoded& d, const Content& c, int channel)
{
    double sum = 0;
    for (uint32_t y = 0; y < c.height; ++y)
        for (uint32_t x = 0; x < c.width; ++x) {
            const size_t ci = static_cast<size_t>(y / 2) * c.chroma_width() + x / 2;
            const int source = channel == 0 ? c.y[static_cast<size_t>(y) * c.width + x]
                                            : (channel == 1 ? c.cb[ci] : c.cr[ci]);
            const int got = d.ycc[(static_cast<size_t>(y) * c.width + x) * 3 + channel];
            sum += static_cast<double>(source - got) * (source - got);
        }
    const double mse = sum / (static_cast<double>(c.width) * c.height);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

Vmq::JpegPicture WithQuality(Vmq::JpegPicture p, uint32_t quality)
{
    p.quality = quality;
    return p;
}

TEST(JpegDecodeTest, SmoothSceneFidelityRisesWithQuality)
{
    const Content scene = Smooth(640, 480);
    const Laid laid = LayNv12(scene, 0, 0);
    double previous = 0;
    for (uint32_t quality : {10u, 50u, 95u}) {
        SCOPED_TRACE(quality);
        const Decoded d = Decode(Encode(WithQuality(laid.picture, quality)));
        ASSERT_TRUE(d.ok) << d.error;
        ASSERT_EQ(d.width, 640u);
        ASSERT_EQ(d.height, 480u);
        const double luma = Psnr(d, scene, 0);
        EXPECT_GT(luma, previous);
        previous = luma;
        if (quality == 95) {
            EXPECT_GT(luma, 38.0);
            // Chroma goes through the same transform with its own tables and gathers.
            EXPECT_GT(Psnr(d, scene, 1), 38.0);
            EXPECT_GT(Psnr(d, scene, 2), 38.0);
        }
    }
}

// Noise at quality 100 (all steps 1) codes nearly every coefficient, the last one included, with
// the longest codes: luma comes back within rounding.
TEST(JpegDecodeTest, NoiseAtQuality100ComesBackNearlyLossless)
{
    const Content noise = Noise(96, 80, 21);
    const Decoded d = Decode(Encode(WithQuality(LayNv12(noise, 0, 0).picture, 100)));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_GT(Psnr(d, noise, 0), 45.0);
}

// A flat picture is DC only; with a DC that the step divides, every pixel comes back exactly, to
// the last column and row of odd sizes (so the padding repeats the edge) and whatever the pitch
// padding holds. At quality 50 the DC steps are 16 (luma) and 17 (chroma): 8 (v - 128) must be
// a multiple of them, so luma 128 + 2k and chroma 128 + 17k.
TEST(JpegDecodeTest, FlatPicturesDecodeExactly)
{
    struct Case {
        uint32_t width, height;
        uint8_t y, cb, cr;
        uint32_t quality;
    };
    const Case cases[] = {
        {1, 1, 128, 128, 128, 50},   {17, 9, 200, 162, 77, 50},   {33, 31, 130, 128, 128, 50},
        {2, 35, 0, 94, 230, 50},     {8, 8, 0, 0, 0, 100},        {31, 17, 255, 255, 255, 100},
        {16, 16, 1, 254, 3, 100},    {47, 1, 77, 128, 128, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " q" + std::to_string(c.quality));
        const Content flat = Flat(c.width, c.height, c.y, c.cb, c.cr);
        for (int layout = 0; layout < 3; ++layout) {
            SCOPED_TRACE(layout);
            const uint8_t fill = static_cast<uint8_t>(c.y ^ 0x80);
            const Laid laid = layout == 0 ? LayNv12(flat, 9, fill)
                                          : (layout == 1 ? LayYv12(flat, 5, fill) : LayYuy2(flat, 6, fill));
            const Decoded d = Decode(Encode(WithQuality(laid.picture, c.quality)));
            ASSERT_TRUE(d.ok) << d.error;
            ASSERT_EQ(d.width, c.width);
            ASSERT_EQ(d.height, c.height);
            size_t wrong = 0;
            for (size_t i = 0; i < d.ycc.size(); i += 3)
                wrong += d.ycc[i] != c.y || d.ycc[i + 1] != c.cb || d.ycc[i + 2] != c.cr;
            EXPECT_EQ(wrong, 0u);
        }
    }
}

// Odd sizes and the sensor's full frame, with pitches rounded up to 64 as the platform's NV12
// buffers have them.
TEST(JpegDecodeTest, OddSizesAndTheFullFrameDecodeAtTheirSize)
{
    struct Size {
        uint32_t width, height;
    };
    for (const Size& s : {Size{1, 1}, Size{17, 9}, Size{9, 17}, Size{4208, 3120}}) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        const Content scene = Smooth(s.width, s.height);
        const size_t pad = (64 - s.width % 64) % 64;
        const Decoded d = Decode(Encode(WithQuality(LayNv12(scene, pad, 0).picture, 95)));
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.width, s.width);
        EXPECT_EQ(d.height, s.height);
        EXPECT_GT(Psnr(d, scene, 0), 38.0);
    }
}

TEST(JpegDecodeTest, DjpegReadsTheStream)
{
    FILE* probe = popen("command -v djpeg", "r");
    ASSERT_NE(probe, nullptr);
    char path_buf[256] = {};
    const bool found = fgets(path_buf, sizeof(path_buf), probe) != nullptr;
    pclose(probe);
    ASSERT_TRUE(found) << "djpeg is missing: install libjpeg-turbo-progs";

    const std::string base = ::testing::TempDir() + "qv_vmq_jpeg_" + std::to_string(::getpid());
    const std::string jpg = base + ".jpg";
    const std::string ppm = base + ".ppm";
    const Bytes stream = Encode(WithQuality(LayYuy2(Smooth(37, 23), 0, 0).picture, 80));
    ASSERT_FALSE(stream.empty());
    {
        std::ofstream f(jpg, std::ios::binary);
        f.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    }
    const int status = std::system(("djpeg -outfile '" + ppm + "' '" + jpg + "' 2>&1").c_str());
    std::ifstream f(ppm, std::ios::binary);
    const std::string out((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::remove(jpg.c_str());
    std::remove(ppm.c_str());
    EXPECT_EQ(status, 0);
    const std::string header = "P6\n37 23\n255\n";
    ASSERT_GE(out.size(), header.size());
    EXPECT_EQ(out.substr(0, header.size()), header);
    EXPECT_EQ(out.size(), header.size() + 37u * 23 * 3);
}

}  // namespace
